/*
 * Loads shared-object modules, resolves their SCreateInstance entry point and turns the object it
 * creates into a typed factory. A request goes through CreateFromSlot to the loader of a numbered
 * slot, which loads the module on first use, keeps it until Unload and calls the entry point; a
 * dynamic_cast then decides whether the object is the factory wanted. A failure comes back as
 * false with a null out pointer, and the set's error text is taken from the loader or names the
 * mismatch.
 */
#include "toolkit/ComponentLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cassert>
#include <filesystem>
#include <system_error>

#include "platform/AppFolders.h"

namespace {

const char kCreateSymbol[] = "SCreateInstance";

std::string DlError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
}

}  // namespace

bool ComponentLoader::Load(const std::string& fileName) {
    std::string path = fileName;
    if (fileName.find('/') == std::string::npos) {
        // Modules ship next to the program; only when absent there does the system search.
        std::string folder = ExecutableFolder();
        std::error_code error;
        if (!folder.empty() && std::filesystem::exists(folder + fileName, error))
            path = folder + fileName;
    }
    // Drops an error left from an earlier call, so that DlError() reports this one.
    dlerror();
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        m_lastError = "cannot load module " + fileName + ": " + DlError();
        return false;
    }
    dlerror();
    auto create = reinterpret_cast<SCreateInstanceFunc>(dlsym(module, kCreateSymbol));
    if (!create) {
        m_lastError = "module " + path + " has no " + kCreateSymbol + ": " + DlError();
        dlclose(module);
        return false;
    }
    // A module that was used stays mapped: the GObject libraries it pulls in (pango, gdk-pixbuf)
    // register types that outlive an unload, and a later load would crash on them.
    if (void* pinned = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) dlclose(pinned);
    // The fields are set only once both steps have worked, so a failed Load changes nothing but
    // the error text.
    m_module = module;
    m_createFunction = create;
    m_path = path;
    return true;
}

bool ComponentLoader::CreateInstance(const std::string& fileName, IObjRef** out) {
    assert(out);
    *out = nullptr;
    // The file name matters only until a load succeeds; after that the loaded module is used until
    // Unload.
    if (!m_createFunction && !Load(fileName)) return false;
    if (!m_createFunction(out) || !*out) {
        if (*out) (*out)->Release();
        *out = nullptr;
        m_lastError = std::string(kCreateSymbol) + " of " + m_path + " created no object";
        return false;
    }
    m_lastError.clear();
    return true;
}

void ComponentLoader::Unload() {
    // Gives back this handle only; a module pinned in Load stays mapped.
    if (m_module) dlclose(m_module);
    m_module = nullptr;
    m_createFunction = nullptr;
    m_path.clear();
}

ComponentLoaderSet::ComponentLoaderSet(std::string imgDecoderName)
    : m_imgDecoderName(std::move(imgDecoderName)) {}

ComponentLoaderSet::~ComponentLoaderSet() {
    for (int number = kSlotCount; number >= 1; --number) Slot(number).Unload();
}

ComponentLoader& ComponentLoaderSet::Slot(int number) {
    assert(number >= 1 && number <= kSlotCount);
    return m_slots[number - 1];
}

template <class Interface>
bool ComponentLoaderSet::CreateFromSlot(int slot, const std::string& fileName, Interface** out) {
    *out = nullptr;
    IObjRef* object = nullptr;
    ComponentLoader& loader = Slot(slot);
    if (!loader.CreateInstance(fileName, &object)) {
        m_lastError = loader.LastError();
        return false;
    }
    // A module in the wrong slot is reported, not trusted.
    *out = dynamic_cast<Interface*>(object);
    if (!*out) {
        // CreateInstance handed over a reference, so an object of the wrong type has to be
        // released here.
        object->Release();
        m_lastError = "module " + loader.Path() + " does not create the expected factory";
        return false;
    }
    m_lastError.clear();
    return true;
}

bool ComponentLoaderSet::CreateRenderFactory(IRenderFactory** out) {
    return CreateFromSlot(kRenderSlot, "render-cairo.so", out);
}

bool ComponentLoaderSet::CreateImgDecoderFactory(IImgDecoderFactory** out) {
    return CreateFromSlot(kImgDecoderSlot, m_imgDecoderName + ".so", out);
}
