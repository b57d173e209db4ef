/*
 * Turns the window trees of the open hosts into JSON and keeps a file in step with them. Change
 * notices go to ScheduleWrite, which has at most one timer pending; when it fires, ToJson walks
 * the trees and WriteTo replaces the file if there is something new. The pending flag, the last
 * text and path and the write count are plain globals shared by these functions, so calls belong
 * on one thread.
 */
#include "toolkit/SLayoutDump.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/IPlatform.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SMessageLoop.h"
#include "toolkit/SWindow.h"

namespace {
// True from the moment the timer is added until it runs; changes in between join the write that is
// already due.
bool g_writeScheduled = false;
// What the file holds now, so a turn that changed nothing visible to a reader writes nothing.
std::string g_lastWritten, g_lastPath;
int g_writeCount = 0;

// Appends `text` as a JSON string. Bytes that are not valid UTF-8 become U+FFFD, so a file
// name in another encoding never makes the whole dump unreadable.
void AppendString(std::string& out, const std::string& text) {
    out += '"';
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:
                    if (c < 0x20) {
                        char escaped[8];
                        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                        out += escaped;
                    } else {
                        out += char(c);
                    }
            }
            ++i;
            continue;
        }
        // The lead byte gives the length of the sequence: 110xxxxx is 2, 1110xxxx is 3, 11110xxx
        // is 4. A stray continuation byte gives 0 and is treated as invalid.
        size_t length = (c & 0xE0) == 0xC0   ? 2
                        : (c & 0xF0) == 0xE0 ? 3
                        : (c & 0xF8) == 0xF0 ? 4
                                             : 0;
        // The length is checked first, so the loop below does not read past the end when the text
        // stops in the middle of a character.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid && length == 2) valid = c >= 0xC2;  // no overlong forms
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            // Only one byte is skipped, so what follows a broken lead byte is kept: the bytes C3
            // 41 become the replacement character and then "A".
            out += "\\ufffd";
            ++i;
        }
    }
    out += '"';
}

void AppendRect(std::string& out, const CRect& r) {
    out += "\"x\":" + std::to_string(r.left) + ",\"y\":" + std::to_string(r.top) +
           ",\"w\":" + std::to_string(r.Width()) + ",\"h\":" + std::to_string(r.Height());
}

void AppendControls(std::string& out, const SWindow* w, CPoint origin, bool& first) {
    CRect rect = SLayoutDump::VisibleRect(w);
    if (rect.IsEmpty()) {
        // A control that is clipped away completely is still listed, at its own top left corner
        // with width and height 0.
        rect = CRect(w->GetWindowRect().left, w->GetWindowRect().top, w->GetWindowRect().left,
                     w->GetWindowRect().top);
    }
    // Adds the host's screen corner to client coordinates: a control at x 10 in a host at x 300 is
    // written as 310.
    rect.Offset(origin.x, origin.y);
    // The whole recursion shares `first`, so the controls of a host form one flat array, parents
    // before their children, with commas only between entries.
    out += first ? "\n    {" : ",\n    {";
    first = false;
    out += "\"name\":";
    AppendString(out, w->GetName());
    out += ",\"class\":";
    AppendString(out, w->GetObjectClass());
    out += ',';
    AppendRect(out, rect);
    out += std::string(",\"visible\":") + (w->IsVisible(true) ? "true" : "false");
    out += std::string(",\"enabled\":") + (w->IsDisabled(true) ? "false" : "true");
    out += std::string(",\"checked\":") + (w->IsChecked() ? "true" : "false");
    out += ",\"text\":";
    AppendString(out, w->GetWindowText());
    out += '}';
    for (size_t i = 0; i < w->GetChildrenCount(); ++i)
        AppendControls(out, w->GetChild(i), origin, first);
}

void WriteScheduledDump() {
    // Cleared before the write, so a change reported from here on can schedule another one.
    g_writeScheduled = false;
    std::string path = SLayoutDump::DumpPath();
    if (!path.empty()) SLayoutDump::WriteTo(path);
}

void ScheduleWrite() {
    if (g_writeScheduled || SLayoutDump::DumpPath().empty()) return;
    IPlatform* platform = GetPlatform();
    // Without a platform there is no timer to wait for, so the dump is written at once.
    if (!platform) {
        WriteScheduledDump();
        return;
    }
    // Changes come in bursts (a relayout moves many windows, a batch step sets several
    // texts): everything changed during this turn of the loop goes out in one write at the
    // start of the next.
    g_writeScheduled = true;
    platform->AddTimer(0, [] {
        WriteScheduledDump();
        return false;
    });
}
}  // namespace

namespace SLayoutDump {

std::string DumpPath() {
    const char* path = std::getenv("VEXOPRESS_LAYOUT_DUMP");
    return path ? path : "";
}

// Which host changed does not matter, because each write covers all open hosts.
void OnHostChanged(SHostWnd*) {
    ScheduleWrite();
}

void OnHostDestroyed(SHostWnd*) {
    ScheduleWrite();
}

int WriteCount() {
    return g_writeCount;
}

std::string LayoutLabel(const SHostWnd* host) {
    const std::string& name = host->GetLayoutName();
    // An opening angle bracket marks XML text, which would otherwise put the whole layout into the
    // dump as its name.
    return !name.empty() && name[0] == '<' ? std::string("inline") : name;
}

std::vector<SHostWnd*> OpenHosts() {
    std::vector<SHostWnd*> open;
    for (SHostWnd* host : SMessageLoop::LiveHosts())
        if (host->IsWindow()) open.push_back(host);
    return open;
}

CRect VisibleRect(const SWindow* w) {
    CRect rect = w->GetWindowRect();
    // Stops once the rectangle is empty, since no ancestor further up can make it larger again.
    for (const SWindow* p = w->GetParent(); p && !rect.IsEmpty(); p = p->GetParent())
        rect = rect.Intersect(p->GetWindowRect());
    return rect;
}

std::string ToJson(const std::vector<SHostWnd*>& hosts) {
    std::string out = "[";
    for (size_t h = 0; h < hosts.size(); ++h) {
        SHostWnd* host = hosts[h];
        CRect screen = host->GetScreenRect();
        out += h ? ",\n{" : "\n{";
        out += "\"title\":";
        AppendString(out, host->GetTitle());
        out += ",\"layout\":";
        AppendString(out, SLayoutDump::LayoutLabel(host));
        out += std::string(",\"visible\":") + (host->IsVisible() ? "true" : "false") + ",";
        AppendRect(out, screen);
        out += ",\"controls\":[";
        bool first = true;
        if (SWindow* root = host->GetRoot()) AppendControls(out, root, screen.TopLeft(), first);
        out += "]}";
    }
    out += "\n]\n";
    return out;
}

bool WriteTo(const std::string& path) {
    std::string text = ToJson(OpenHosts());
    std::error_code error;
    // The file's existence is tested too, so a dump that a reader deleted is written again even if
    // its text is the same.
    if (text == g_lastWritten && path == g_lastPath && std::filesystem::exists(path, error))
        return true;
    std::string temporary = path + ".tmp";
    {
        // The inner block ends the stream's life, which closes the file before it is renamed.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        if (!file) return false;
        file << text;
        if (!file.flush()) return false;
    }
    // Readers never see a half-written file.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) return false;
    // Remembered and counted only after the rename succeeded; after a failure the next call tries
    // the same text again.
    g_lastWritten = std::move(text);
    g_lastPath = path;
    ++g_writeCount;
    return true;
}

}  // namespace SLayoutDump
