/*
 * Holds the toolkit's process-wide tables and serves lookups from them. Resource addresses are
 * resolved through a list of providers; the bytes found become XML documents or bitmaps, and a UI
 * definition read this way fills the string, colour, skin and style tables that later lookups use.
 * Providers therefore have to be added before anything that names their resources is loaded. The
 * same object drives the message loop, and its count of live workers lets shutdown keep serving
 * messages until the last one has finished.
 */
#include "toolkit/SApplication.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <pugixml.hpp>

#include "base/Text.h"
#include "platform/IPlatform.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SLog.h"
#include "toolkit/SLoopGapMeter.h"
#include "toolkit/SMessageLoop.h"
#include "toolkit/SWindow.h"

namespace {

SApplication* g_app = nullptr;

// Works byte by byte. The cast matters because tolower is undefined for negative values, which a
// plain char can hold for non-ASCII bytes.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// The tables behind the public lookups. Factory keys are stored in lower case; string, colour,
// skin and style names are matched exactly as written.
struct SApplication::Impl {
    std::map<std::string, SWindowFactory> windowFactories;
    std::map<std::string, SSkinFactory> skinFactories;
    std::vector<SAutoRefPtr<IResProvider>> providers;  // searched newest first
    std::map<std::string, std::string> strings;
    std::map<std::string, std::string> colors;
    std::map<std::string, SAutoRefPtr<ISkinObj>> skins;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> styles;
    SFontDesc defaultFont{"微软雅黑", 12};
    std::vector<std::pair<std::string, int>> namedIds;
    // Tells NameToID whether it may use a binary search; it is the caller's word, not checked
    // here.
    bool namedIdsSorted = false;
    bool quit = false;
    int quitCode = 0;
    // Atomic because the loop condition in DrainWorkers and LiveWorkers read it without taking
    // workerMutex.
    std::atomic<int> liveWorkers{0};
    std::mutex workerMutex;
};

SApplication::SApplication(IRenderFactory* renderFactory, void*, const char*,
                           SObjectDefaultRegister* registerDefaults)
    : m_impl(std::make_unique<Impl>()),
      m_renderFactory(SAutoRefPtr<IRenderFactory>::Share(renderFactory)) {
    // Set before the defaults are registered, so code run by the registration can already reach
    // the singleton.
    g_app = this;
    SMessageLoop::Init();
    if (registerDefaults) {
        registerDefaults->RegisterWindows(*this);
        registerDefaults->RegisterSkins(*this);
        // The application takes ownership of the registrar and needs it only once, so it must come
        // from new.
        delete registerDefaults;
    }
}

SApplication::~SApplication() {
    // Skins go first, while the singleton and the render factory are still there. Left to member
    // destruction they would outlive m_renderFactory, because m_impl is declared before it and so
    // is destroyed after it.
    m_impl->skins.clear();
    if (g_app == this) g_app = nullptr;
}

SApplication* SApplication::getSingletonPtr() {
    return g_app;
}

bool SApplication::RegisterWindowFactory(const std::string& element, SWindowFactory factory,
                                         bool replace) {
    std::string key = Lower(element);
    if (!replace && m_impl->windowFactories.count(key)) return false;
    m_impl->windowFactories[key] = std::move(factory);
    return true;
}

bool SApplication::RegisterSkinFactory(const std::string& element, SSkinFactory factory,
                                       bool replace) {
    std::string key = Lower(element);
    if (!replace && m_impl->skinFactories.count(key)) return false;
    m_impl->skinFactories[key] = std::move(factory);
    return true;
}

std::unique_ptr<SWindow> SApplication::CreateWindowByName(const std::string& element) const {
    auto it = m_impl->windowFactories.find(Lower(element));
    return it == m_impl->windowFactories.end() ? nullptr : it->second();
}

ISkinObj* SApplication::CreateSkinByName(const std::string& element) const {
    auto it = m_impl->skinFactories.find(Lower(element));
    return it == m_impl->skinFactories.end() ? nullptr : it->second();
}

IRenderTarget* SApplication::GetMeasureTarget() {
    // Created on first use and then reused. Adopt takes over the reference that CreateRenderTarget
    // returns, without adding another.
    if (!m_measureTarget && m_renderFactory)
        m_measureTarget =
            SAutoRefPtr<IRenderTarget>::Adopt(m_renderFactory->CreateRenderTarget(1, 1));
    return m_measureTarget.get();
}

void SApplication::AddResProvider(IResProvider* provider, const std::string& uidef) {
    // Inserted at the front, so a newer provider overrides older ones for the same address. This
    // happens before the UI definition is loaded, which lets that definition come from the
    // provider just added.
    m_impl->providers.insert(m_impl->providers.begin(), SAutoRefPtr<IResProvider>::Share(provider));
    if (!uidef.empty()) LoadUIDef(uidef);
}

void SApplication::LoadSystemNamedResource(IResProvider* provider) {
    // The toolkit's own skins, if a module supplied them, live in a UIDEF named "sys".
    std::vector<unsigned char> data;
    // The buffer only serves as a probe for the definition; LoadUIDef reads it again by address.
    // The provider goes to the back of the list, so those already present win over it.
    if (provider && provider->GetRawBuffer("UIDEF", "SYS", data)) {
        m_impl->providers.push_back(SAutoRefPtr<IResProvider>::Share(provider));
        LoadUIDef("uidef:sys");
    }
}

// Each provider is asked for both forms before the next one gets its turn. For "ICON_LOGO:38" that
// means type ICON_LOGO with name 38 first, then type ICON with name ICON_LOGO; the number plays no
// part in the second lookup.
bool SApplication::GetRawBuffer(const std::string& address, std::vector<unsigned char>& out) const {
    std::string type, name;
    if (!SplitResourceAddress(address, type, name)) return false;
    for (auto& p : m_impl->providers) {
        if (p->GetRawBuffer(type, name, out)) return true;
        // "ICON_LOGO:38": an icon addressed by name with a size hint.
        if (AllDigits(name) && p->GetRawBuffer("ICON", type, out)) return true;
    }
    return false;
}

bool SApplication::LoadXmlDocument(const std::string& address, pugi::xml_document& doc) const {
    std::vector<unsigned char> data;
    if (!GetRawBuffer(address, data)) return false;
    // load_buffer parses a copy of its own, so the document stays valid after data is gone.
    return bool(doc.load_buffer(data.data(), data.size()));
}

IBitmap* SApplication::LoadImage(const std::string& address) const {
    std::vector<unsigned char> data;
    if (!m_renderFactory || !GetRawBuffer(address, data)) return nullptr;
    IImgDecoderFactory* decoder = m_renderFactory->GetImgDecoderFactory();
    return decoder ? decoder->DecodeMemory(data.data(), data.size()) : nullptr;
}

// Adds to the existing tables rather than replacing them: an entry with a known name overwrites
// the old one, and the others stay. False is returned only when the document itself can't be
// loaded; an unknown skin kind is logged and skipped.
bool SApplication::LoadUIDef(const std::string& address) {
    pugi::xml_document doc;
    if (!LoadXmlDocument(address, doc)) {
        SLog::Write("cannot load the UI definition [%s]", address.c_str());
        return false;
    }
    pugi::xml_node top = doc.document_element();
    // Values first: skins and styles may refer to them.
    auto loadValues = [&](const char* element, std::map<std::string, std::string>& table) {
        for (auto node : top.children(element)) {
            // Declared outside the if because holder may point into this document while its
            // entries are read.
            pugi::xml_document values;
            pugi::xml_node holder = node;
            // With a src attribute that loads, the entries come from that document's root. Without
            // one, or if loading fails, the node's own children are used.
            if (auto src = node.attribute("src"); src && LoadXmlDocument(src.value(), values))
                holder = values.document_element();
            for (auto entry : holder.children())
                if (entry.type() == pugi::node_element)
                    table[entry.name()] = entry.attribute("value").value();
        }
    };
    loadValues("string", m_impl->strings);
    loadValues("color", m_impl->colors);
    if (auto font = top.child("font")) {
        if (auto face = font.attribute("face")) m_impl->defaultFont.face = face.value();
        if (auto size = font.attribute("size")) m_impl->defaultFont.size = size.as_int(12);
        if (auto color = font.attribute("colorText"))
            if (auto c = ParseColor(color.value())) m_defaultTextColor = *c;
    }
    for (auto skinList : top.children("skin")) {
        for (auto node : skinList.children()) {
            if (node.type() != pugi::node_element) continue;
            ISkinObj* skin = CreateSkinByName(node.name());
            if (!skin) {
                SLog::Write("unknown skin kind [%s]", node.name());
                continue;
            }
            // References are resolved here, once, so a later change to a colour or string doesn't
            // reach a skin already built. The name is read only after this loop, since an
            // attribute may set it.
            for (auto attr : node.attributes())
                skin->SetAttribute(attr.name(), ResolveValue(attr.value()));
            m_impl->skins[skin->GetName()] = SAutoRefPtr<ISkinObj>::Adopt(skin);
        }
    }
    for (auto styleList : top.children("style")) {
        for (auto cls : styleList.children("class")) {
            auto& attrs = m_impl->styles[cls.attribute("name").value()];
            // A class defined again replaces the earlier one as a whole; attributes of the two are
            // not merged. Values are stored as written, with references unresolved.
            attrs.clear();
            for (auto attr : cls.attributes())
                if (std::string(attr.name()) != "name")
                    attrs.emplace_back(attr.name(), attr.value());
        }
    }
    return true;
}

std::string SApplication::GetString(const std::string& name) const {
    auto it = m_impl->strings.find(name);
    return it == m_impl->strings.end() ? std::string() : it->second;
}

// A missing string gives empty text, while a missing colour gives the reference back unchanged.
// The offsets 8 and 7 are the lengths of the two prefixes.
std::string SApplication::ResolveValue(const std::string& text) const {
    if (text.rfind("@string/", 0) == 0) return GetString(text.substr(8));
    if (text.rfind("@color/", 0) == 0) {
        auto it = m_impl->colors.find(text.substr(7));
        return it == m_impl->colors.end() ? text : it->second;
    }
    return text;
}

// The table's own reference keeps the skin alive. Loading or adding another skin of the same name
// releases that reference, so a caller that holds on to the pointer needs one of its own.
ISkinObj* SApplication::GetSkin(const std::string& name) const {
    auto it = m_impl->skins.find(name);
    return it == m_impl->skins.end() ? nullptr : it->second.get();
}

void SApplication::AddSkin(ISkinObj* skin) {
    if (skin) m_impl->skins[skin->GetName()] = SAutoRefPtr<ISkinObj>::Share(skin);
}

const std::vector<std::pair<std::string, std::string>>* SApplication::GetStyleClass(
    const std::string& name) const {
    auto it = m_impl->styles.find(name);
    return it == m_impl->styles.end() ? nullptr : &it->second;
}

const SFontDesc& SApplication::GetDefaultFont() const {
    return m_impl->defaultFont;
}

void SApplication::InitXmlNamedID(const SNamedID* table, int count, bool sorted) {
    m_impl->namedIds.clear();
    for (int i = 0; i < count; ++i) m_impl->namedIds.emplace_back(table[i].name, table[i].id);
    m_impl->namedIdsSorted = sorted;
}

int SApplication::NameToID(const std::string& name) const {
    auto& ids = m_impl->namedIds;
    if (m_impl->namedIdsSorted) {
        // Finds the first row not less than name, so the match must still be confirmed. The rows
        // have to be in std::string order, which is by byte value; a table passed as sorted in
        // another order can miss names it contains.
        auto it = std::lower_bound(ids.begin(), ids.end(), name,
                                   [](const std::pair<std::string, int>& row,
                                      const std::string& key) { return row.first < key; });
        return it != ids.end() && it->first == name ? it->second : 0;
    }
    for (auto& row : ids)
        if (row.first == name) return row.second;
    return 0;
}

int SApplication::Run(HWND main) {
    // Cleared on entry, so only a quit posted after this point ends the loop.
    m_impl->quit = false;
    // VEXOPRESS_LOOP_GAPS=1: report the longest time the loop went unserved, at its end:
    // once the main window is on the screen, and during start-up (mapping the window and its
    // first paint, which loads the fonts). VEXOPRESS_LOOP_GAPS=all also reports each block of
    // a frame (16 ms) or more as it ends.
    const char* gaps = std::getenv("VEXOPRESS_LOOP_GAPS");
    const std::string gapMode = gaps ? gaps : "";
    std::unique_ptr<SLoopGapMeter> meter;
    constexpr int64_t kFrameMicros = 16000;
    if (gapMode == "1" || gapMode == "all")
        meter = std::make_unique<SLoopGapMeter>(gapMode == "all" ? kFrameMicros : 0);
    bool shown = false;
    int64_t startupGap = 0, startupBusy = 0;
    // The condition keeps the loop going while it returns true, and a null main ends it. It also
    // watches for the first paint: the figures up to then are saved as start-up and the meter is
    // reset, so the final report covers only the time after it. If the window never paints, the
    // start-up figures stay 0.
    GetPlatform()->RunLoop([&] {
        if (meter && !shown && main && main->HasPainted()) {
            shown = true;
            startupGap = meter->LongestGapMicros();
            startupBusy = meter->LongestBusyMicros();
            meter->Reset();
        }
        return !m_impl->quit && main && main->IsWindow();
    });
    if (meter)
        std::fprintf(stderr,
                     "vexopress: longest window block %.1f ms (window thread busy at most "
                     "%.1f ms of one); during start-up %.1f ms (busy %.1f ms)\n",
                     double(meter->LongestGapMicros()) / 1000.0,
                     double(meter->LongestBusyMicros()) / 1000.0, double(startupGap) / 1000.0,
                     double(startupBusy) / 1000.0);
    return m_impl->quitCode;
}

void SApplication::PostQuitMessage(int code) {
    m_impl->quitCode = code;
    m_impl->quit = true;
    // The wake-up makes a waiting loop test its condition again and see the flag.
    if (IPlatform* p = GetPlatform()) p->WakeUp();
}

void SApplication::WorkerStarted() {
    ++m_impl->liveWorkers;
}

void SApplication::WorkerFinished() {
    // Counted down and woken under one lock, so shutdown can wait until the last worker has
    // left the platform's wake-up before the platform goes away.
    std::lock_guard<std::mutex> lock(m_impl->workerMutex);
    --m_impl->liveWorkers;
    if (IPlatform* p = GetPlatform()) p->WakeUp();
}

int SApplication::LiveWorkers() const {
    return m_impl->liveWorkers.load();
}

void SApplication::DrainWorkers() {
    GetPlatform()->RunLoop([&] { return m_impl->liveWorkers.load() > 0; });
    // A worker may have queued messages just before counting itself down, so what remains is
    // served after the loop ends.
    SMessageLoop::Drain();
    // The count can reach zero while the last worker is still inside WakeUp. Taking the mutex once
    // waits until that worker has let go of it.
    std::lock_guard<std::mutex> lock(m_impl->workerMutex);
}

// Reads a file path directly, without going through the resource providers.
IBitmap* SResLoadFromFile::LoadImageW(const std::string& path) {
    SApplication* app = SApplication::getSingletonPtr();
    if (!app || !app->GetRenderFactory()) return nullptr;
    IImgDecoderFactory* decoder = app->GetRenderFactory()->GetImgDecoderFactory();
    return decoder ? decoder->DecodeFile(path) : nullptr;
}
