/*
 * Translates values between GTK and the toolkit with plain functions that share no state. Key
 * values and message-box types go through switches with a fallback, while filter patterns and URIs
 * are taken apart and rebuilt as strings. FilterGlobs splits a pattern and hands each piece to
 * CaseInsensitiveGlob. MessageBoxButtons and MessageBoxDismissAnswer read the same bits of the
 * type and have to stay in step.
 */
#include "platform/gtk/GtkMappings.h"

#include <gdk/gdkkeysyms.h>
#include <glib.h>

#include <cctype>

#include "base/Keys.h"

namespace GtkMappings {

// Keypad navigation keys share the code of their main-block twins, and ISO_Left_Tab is what
// Shift+Tab usually produces. For letters, 'a' (0x61) becomes 'A' (0x41), so both cases give one
// code.
int VirtualKeyFromKeyval(unsigned keyval) {
    switch (keyval) {
        case GDK_KEY_BackSpace:
            return VK_BACK;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            return VK_TAB;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
        case GDK_KEY_ISO_Enter:
            return VK_RETURN;
        case GDK_KEY_Escape:
            return VK_ESCAPE;
        case GDK_KEY_space:
            return VK_SPACE;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
            return VK_PRIOR;
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
            return VK_NEXT;
        case GDK_KEY_End:
        case GDK_KEY_KP_End:
            return VK_END;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home:
            return VK_HOME;
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return VK_LEFT;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            return VK_UP;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return VK_RIGHT;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            return VK_DOWN;
        case GDK_KEY_Delete:
        case GDK_KEY_KP_Delete:
            return VK_DELETE;
        default:
            break;
    }
    // Letters and digits keep their Windows codes (upper-case ASCII, digits as themselves).
    if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return int(keyval - GDK_KEY_a + 'A');
    if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return int(keyval);
    if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return int(keyval);
    return 0;
}

std::string CaseInsensitiveGlob(const std::string& pattern) {
    if (pattern == "*.*") return "*";
    std::string glob;
    // The bytes are read as unsigned because isalpha, tolower and toupper are undefined for
    // negative values, which bytes of UTF-8 text can be in a plain char.
    for (unsigned char c : pattern) {
        if (std::isalpha(c)) {
            glob += '[';
            glob += char(std::tolower(c));
            glob += char(std::toupper(c));
            glob += ']';
        } else {
            glob += char(c);
        }
    }
    return glob;
}

std::vector<std::string> FilterGlobs(const std::string& pattern) {
    std::vector<std::string> globs;
    size_t start = 0;
    // For "*.jpg; *.png" the first round takes positions 0 to 5, the second starts at 6 and ends
    // at 12, the length; start becomes 13 and the loop stops. Blank parts add no glob.
    while (start <= pattern.size()) {
        size_t end = pattern.find(';', start);
        if (end == std::string::npos) end = pattern.size();
        std::string part = pattern.substr(start, end - start);
        while (!part.empty() && part.front() == ' ') part.erase(part.begin());
        while (!part.empty() && part.back() == ' ') part.pop_back();
        if (!part.empty()) globs.push_back(CaseInsensitiveGlob(part));
        start = end + 1;
    }
    return globs;
}

std::vector<std::string> LocalPathsFromUris(const std::vector<std::string>& uris) {
    std::vector<std::string> paths;
    for (const std::string& uri : uris) {
        // g_filename_from_uri refuses other schemes; a file on another host is refused here.
        gchar* host = nullptr;
        // Returns null for a URI that is no valid file URI. `host` is allocated separately, so it
        // is freed even when the path is dropped.
        gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        bool local = !host || !*host || g_strcmp0(host, "localhost") == 0 ||
                     g_strcmp0(host, g_get_host_name()) == 0;
        g_free(host);
        if (!path || !local) {
            g_free(path);
            continue;
        }
        paths.emplace_back(path);
        g_free(path);
    }
    return paths;
}

std::vector<MessageBoxButton> MessageBoxButtons(UINT type) {
    // The low four bits choose the buttons. Types not listed get a single OK button, so the list
    // is never empty, which MessageBox relies on for its default button.
    switch (type & 0xF) {
        case MB_OKCANCEL:
            return {{"确定", IDOK}, {"取消", IDCANCEL}};
        case MB_YESNO:
            return {{"是", IDYES}, {"否", IDNO}};
        default:
            return {{"确定", IDOK}};
    }
}

// Each case must return an answer that MessageBoxButtons offers for the same type; with only an OK
// button, closing the box counts as OK.
int MessageBoxDismissAnswer(UINT type) {
    switch (type & 0xF) {
        case MB_OKCANCEL:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

}  // namespace GtkMappings
