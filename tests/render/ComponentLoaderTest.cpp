#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/render/LoadedModules.h"
#include "toolkit/ComponentLoader.h"

namespace {

// Whether the module at `path` is in the process right now (without loading it).
bool IsInProcess(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle);
    return handle != nullptr;
}

std::string ExecutableFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

TEST(ComponentLoaderTest, FailsWithAReasonAndLeavesTheSlotEmpty) {
    struct Case {
        std::string fileName;
        std::string expectedInMessage;
    };
    const Case cases[] = {
        {"no-such-module.so", "no-such-module.so"},
        {"/nonexistent/folder/render-cairo.so", "/nonexistent/folder/render-cairo.so"},
        {VX_TEST_MODULE_NOSYMBOL, "SCreateInstance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        ComponentLoader loader;
        IObjRef* object = reinterpret_cast<IObjRef*>(0x1);
        EXPECT_FALSE(loader.CreateInstance(c.fileName, &object));
        EXPECT_EQ(object, nullptr);
        EXPECT_FALSE(loader.IsLoaded());
        EXPECT_TRUE(loader.Path().empty());
        EXPECT_NE(loader.LastError().find(c.expectedInMessage), std::string::npos)
            << loader.LastError();
    }
    // A module without the creation function is not kept loaded.
    EXPECT_FALSE(IsInProcess(VX_TEST_MODULE_NOSYMBOL));
}

TEST(ComponentLoaderTest, SecondRequestCallsTheSameFunctionWithoutReloading) {
    ASSERT_FALSE(IsInProcess(VX_TEST_MODULE_COUNTER));
    ComponentLoader loader;
    IObjRef* first = nullptr;
    ASSERT_TRUE(loader.CreateInstance(VX_TEST_MODULE_COUNTER, &first)) << loader.LastError();
    void* module = loader.Module();
    // The file name is ignored once the slot is filled.
    IObjRef* second = nullptr;
    ASSERT_TRUE(loader.CreateInstance("no-such-module.so", &second)) << loader.LastError();
    EXPECT_NE(first, second);
    EXPECT_EQ(loader.Module(), module);
    EXPECT_EQ(loader.Path(), VX_TEST_MODULE_COUNTER);
    first->Release();
    second->Release();
    // Unloading empties the slot; the module itself stays mapped (its GObject types cannot
    // be unregistered), and the next load finds it without opening the file again.
    EXPECT_TRUE(IsInProcess(VX_TEST_MODULE_COUNTER));
    loader.Unload();
    EXPECT_FALSE(loader.IsLoaded());
    IObjRef* third = nullptr;
    ASSERT_TRUE(loader.CreateInstance(VX_TEST_MODULE_COUNTER, &third)) << loader.LastError();
    third->Release();
}

TEST(ComponentLoaderTest, BareNameIsFoundInTheExecutablesFolder) {
    // The tests run from another folder, and that folder is not on the library path.
    ASSERT_NE(std::filesystem::current_path().string(), ExecutableFolder());
    ComponentLoader loader;
    IObjRef* object = nullptr;
    ASSERT_TRUE(loader.CreateInstance("imgdecoder-pixbuf.so", &object)) << loader.LastError();
    EXPECT_EQ(loader.Path(), ExecutableFolder() + "/imgdecoder-pixbuf.so");
    object->Release();
}

TEST(ComponentLoaderSetTest, LoadsRendererIntoSlotTwoAndDecoderIntoSlotOne) {
    ComponentLoaderSet set;
    EXPECT_EQ(set.ImgDecoderName(), "imgdecoder-pixbuf");
    IRenderFactory* render = nullptr;
    ASSERT_TRUE(set.CreateRenderFactory(&render)) << set.LastError();
    IImgDecoderFactory* decoder = nullptr;
    ASSERT_TRUE(set.CreateImgDecoderFactory(&decoder)) << set.LastError();

    EXPECT_EQ(std::filesystem::path(set.Slot(2).Path()).filename(), "render-cairo.so");
    EXPECT_EQ(std::filesystem::path(set.Slot(1).Path()).filename(), "imgdecoder-pixbuf.so");
    for (int slot = 3; slot <= ComponentLoaderSet::kSlotCount; ++slot)
        EXPECT_FALSE(set.Slot(slot).IsLoaded()) << slot;

    // The factories work across the module boundary, including a decoder handed to the
    // renderer.
    render->SetImgDecoderFactory(decoder);
    EXPECT_EQ(render->GetImgDecoderFactory(), decoder);
    uint32_t pixel = 0xff102030;
    IBitmap* bitmap = decoder->CreateBitmap(1, 1, &pixel);
    IRenderTarget* target = render->CreateRenderTarget(2, 2);
    target->Clear(0);
    target->DrawBitmap(bitmap, CRect(0, 0, 1, 1), CRect(1, 1, 2, 2), 255);
    EXPECT_EQ(PixelAt(target, 1, 1), pixel);
    target->Release();
    bitmap->Release();
    render->Release();  // still holds the decoder
    EXPECT_EQ(decoder->Release(), 0);
}

TEST(ComponentLoaderSetTest, ReportsAMissingOrMismatchedDecoderModule) {
    struct Case {
        std::string decoderName;
        std::string expectedInMessage;
    };
    const Case cases[] = {
        {"no-such-decoder", "no-such-decoder.so"},
        // A renderer where the decoder belongs is refused, not miscast.
        {"render-cairo", "expected factory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.decoderName);
        ComponentLoaderSet set(c.decoderName);
        IImgDecoderFactory* decoder = reinterpret_cast<IImgDecoderFactory*>(0x1);
        EXPECT_FALSE(set.CreateImgDecoderFactory(&decoder));
        EXPECT_EQ(decoder, nullptr);
        EXPECT_NE(set.LastError().find(c.expectedInMessage), std::string::npos) << set.LastError();
    }
}

}  // namespace
