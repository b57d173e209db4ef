#pragma once
// SApplication: the toolkit's process-wide state: render factory, window and skin
// factories, resources (providers, UI definition: strings, colours, skins, style classes,
// default font), the named identifier table and the message loop.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/ObjRef.h"
#include "base/RenderApi.h"
#include "base/Win32Types.h"
#include "toolkit/ISkinObj.h"
#include "toolkit/SResProvider.h"

class SWindow;
class SHostWnd;
namespace pugi {
class xml_node;
class xml_document;
}  // namespace pugi

// One row of the named identifier table: layout names mapped to fixed ids.
struct SNamedID {
    const char* name;
    int id;
};

using SWindowFactory = std::function<std::unique_ptr<SWindow>()>;
using SSkinFactory = std::function<ISkinObj*()>;  // returns a new object (one reference)

class SObjectDefaultRegister;

class SApplication {
public:
    // `renderFactory` gets one more reference; `hostClassName` is kept for diagnostics.
    SApplication(IRenderFactory* renderFactory, void* instance, const char* hostClassName,
                 SObjectDefaultRegister* registerDefaults);
    ~SApplication();
    static SApplication* getSingletonPtr();
    static SApplication& getSingleton() { return *getSingletonPtr(); }

    IRenderFactory* GetRenderFactory() const { return m_renderFactory.get(); }
    // A small target for measuring text (window thread); null without a render factory.
    IRenderTarget* GetMeasureTarget();

    // Factories by XML element name (case-insensitive). RegisterFactory keeps an existing
    // entry unless `replace`.
    bool RegisterWindowFactory(const std::string& element, SWindowFactory factory,
                               bool replace = false);
    bool RegisterSkinFactory(const std::string& element, SSkinFactory factory,
                             bool replace = false);
    template <class T>
    bool RegisterWindowClass(bool replace = false) {
        return RegisterWindowFactory(
            T::GetClassNameStatic(), [] { return std::unique_ptr<SWindow>(new T()); }, replace);
    }
    template <class T>
    bool RegisterSkinClass(bool replace = false) {
        return RegisterSkinFactory(
            T::GetClassNameStatic(), [] { return static_cast<ISkinObj*>(new T()); }, replace);
    }
    std::unique_ptr<SWindow> CreateWindowByName(const std::string& element) const;
    ISkinObj* CreateSkinByName(const std::string& element) const;  // new reference or null

    // Resources. AddResProvider takes a reference; when uidef is given ("uidef:xml_init") the
    // UI definition is loaded from it at once.
    void AddResProvider(IResProvider* provider, const std::string& uidef = "");
    bool GetRawBuffer(const std::string& address, std::vector<unsigned char>& out) const;
    bool LoadXmlDocument(const std::string& address, pugi::xml_document& doc) const;
    // Decodes a picture resource ("png:NAME", "gif:NAME", "ICON_LOGO:38") through the
    // render factory's decoder; new reference or null.
    IBitmap* LoadImage(const std::string& address) const;
    // Built-in resources of the toolkit (default skins); loaded from a resource module.
    void LoadSystemNamedResource(IResProvider* provider);

    // UI definition.
    bool LoadUIDef(const std::string& address);
    std::string GetString(const std::string& name) const;  // "" when missing
    // Resolves "@string/x" and "@color/x" references; other text is returned unchanged.
    std::string ResolveValue(const std::string& text) const;
    ISkinObj* GetSkin(const std::string& name) const;  // no reference added
    void AddSkin(ISkinObj* skin);                      // takes a reference
    // The attributes of a style class ("cls_normal_txt"), in document order; null if none.
    const std::vector<std::pair<std::string, std::string>>* GetStyleClass(
        const std::string& name) const;
    const struct SFontDesc& GetDefaultFont() const;
    uint32_t GetDefaultTextColor() const { return m_defaultTextColor; }

    // Named identifiers: layouts name controls; the table gives their ids.
    void InitXmlNamedID(const SNamedID* table, int count, bool sorted);
    int NameToID(const std::string& name) const;  // 0 when not in the table

    // Runs the message loop until `main` is destroyed or PostQuitMessage; returns the exit
    // code (0 unless PostQuitMessage gave another).
    int Run(HWND main);
    void PostQuitMessage(int code);

    // Workers the program started and that may still send messages; shutdown keeps serving
    // messages until they are done.
    void WorkerStarted();
    void WorkerFinished();
    int LiveWorkers() const;
    // Serves messages until no worker is alive.
    void DrainWorkers();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    SAutoRefPtr<IRenderFactory> m_renderFactory;
    SAutoRefPtr<IRenderTarget> m_measureTarget;
    uint32_t m_defaultTextColor = 0xFF333333;
};

// Registers the toolkit's built-in controls and skins with an application.
class SObjectDefaultRegister {
public:
    virtual ~SObjectDefaultRegister() = default;
    virtual void RegisterWindows(SApplication& app);
    virtual void RegisterSkins(SApplication& app);
};

// Loads a picture file through the application's decoder (null when missing or undecodable).
struct SResLoadFromFile {
    static IBitmap* LoadImageW(const std::string& path);
};
