#pragma once
// Loads the toolkit's shared modules (renderer, image decoder) and creates their factories
// through the exported "SCreateInstance" function.
#include <array>
#include <string>

#include "base/ObjRef.h"
#include "base/RenderApi.h"

// One module slot: the loaded module, its creation function and the file it came from.
class ComponentLoader {
public:
    ComponentLoader() = default;
    ComponentLoader(const ComponentLoader&) = delete;
    ComponentLoader& operator=(const ComponentLoader&) = delete;
    ~ComponentLoader() { Unload(); }

    // Loads `fileName` on the first call (a bare name is looked up in the executable's folder
    // first, then by the system's library search), then calls its creation function. A later
    // call on a filled slot only calls the remembered function again. False on any failure,
    // with the reason in LastError().
    bool CreateInstance(const std::string& fileName, IObjRef** out);
    // Closes the module; objects it created must already be released.
    void Unload();

    bool IsLoaded() const { return m_module != nullptr; }
    void* Module() const { return m_module; }
    // The path the module was opened from; empty while the slot is empty.
    const std::string& Path() const { return m_path; }
    const std::string& LastError() const { return m_lastError; }

private:
    bool Load(const std::string& fileName);

    void* m_module = nullptr;
    SCreateInstanceFunc m_createFunction = nullptr;
    std::string m_path;
    std::string m_lastError;
};

// The program's seven module slots: slot 1 holds the image decoder, slot 2 the renderer.
// Destroying the set unloads slot 7 down to slot 1.
class ComponentLoaderSet {
public:
    static constexpr int kSlotCount = 7;
    static constexpr int kImgDecoderSlot = 1;
    static constexpr int kRenderSlot = 2;

    explicit ComponentLoaderSet(std::string imgDecoderName = "imgdecoder-pixbuf");
    ComponentLoaderSet(const ComponentLoaderSet&) = delete;
    ComponentLoaderSet& operator=(const ComponentLoaderSet&) = delete;
    ~ComponentLoaderSet();

    // Loads "render-cairo.so" through slot 2; *out receives a new reference.
    bool CreateRenderFactory(IRenderFactory** out);
    // Loads the decoder base name + ".so" through slot 1; *out receives a new reference.
    bool CreateImgDecoderFactory(IImgDecoderFactory** out);

    // Slot by number, 1 to 7.
    ComponentLoader& Slot(int number);
    const std::string& ImgDecoderName() const { return m_imgDecoderName; }
    // Why the last Create... call failed.
    const std::string& LastError() const { return m_lastError; }

private:
    template <class Interface>
    bool CreateFromSlot(int slot, const std::string& fileName, Interface** out);

    std::array<ComponentLoader, kSlotCount> m_slots;
    std::string m_imgDecoderName;
    std::string m_lastError;
};
