// The GTK host's translations: key codes, file-filter patterns, dropped URIs, message boxes.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "platform/gtk/GtkMappings.h"

namespace {

TEST(GtkMappings, KeysTheEditAndDialogsUseGetTheirWindowsCodes) {
    // Keypad keys share the code of their main-block twins, and a letter gives its capital
    // whichever case was typed: GDK_KEY_a becomes 'A'. Keys without a translation, here Shift and
    // F5, give 0.
    const std::pair<unsigned, int> cases[] = {
        {GDK_KEY_BackSpace, 8}, {GDK_KEY_Tab, 9},        {GDK_KEY_Return, 13},
        {GDK_KEY_KP_Enter, 13}, {GDK_KEY_Escape, 27},    {GDK_KEY_End, 35},
        {GDK_KEY_Home, 36},     {GDK_KEY_Left, 37},      {GDK_KEY_Right, 39},
        {GDK_KEY_Delete, 46},   {GDK_KEY_KP_Delete, 46}, {GDK_KEY_a, 'A'},
        {GDK_KEY_Z, 'Z'},       {GDK_KEY_7, '7'},        {GDK_KEY_Shift_L, 0},
        {GDK_KEY_F5, 0},
    };
    for (auto [keyval, vk] : cases)
        EXPECT_EQ(GtkMappings::VirtualKeyFromKeyval(keyval), vk) << "keyval " << keyval;
}

TEST(GtkMappings, FilterPatternsMatchEveryLetterCase) {
    // Each letter becomes a bracket pair, so "*.jpg" also finds "A.JPG". "*.*" turns into "*"
    // because as a glob it would miss names without a dot. An empty pattern gives no globs at all.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"*.jpg", {"*.[jJ][pP][gG]"}},
        {"*.*", {"*"}},
        {"*.JPEG", {"*.[jJ][pP][eE][gG]"}},
        {"*.jpg; *.png", {"*.[jJ][pP][gG]", "*.[pP][nN][gG]"}},
        {"", {}},
    };
    for (const auto& [pattern, globs] : cases)
        EXPECT_EQ(GtkMappings::FilterGlobs(pattern), globs) << pattern;
}

TEST(GtkMappings, OnlyLocalFileUrisBecomePathsInDropOrder) {
    // Escapes are decoded exactly once: "%25d" becomes "%d" and is not read as another escape. An
    // empty host or "localhost" counts as local; another host or scheme is dropped without leaving
    // a gap in the result.
    std::vector<std::string> uris{"file:///home/u/b%20c.png",   "http://example.invalid/x.png",
                                  "file:///tmp/%E5%9B%BE.jpg",  "file://otherhost/share/x.jpg",
                                  "file://localhost/tmp/l.png", "file:///tmp/a%25d%5B0%5D.gif"};
    EXPECT_EQ(GtkMappings::LocalPathsFromUris(uris),
              (std::vector<std::string>{"/home/u/b c.png", "/tmp/图.jpg", "/tmp/l.png",
                                        "/tmp/a%d[0].gif"}));
}

TEST(GtkMappings, MessageBoxButtonsAndTheirAnswers) {
    struct Case {
        UINT type;
        std::vector<std::pair<std::string, int>> buttons;
        // The answer when the box is closed without a button. A yes/no box has no cancel button,
        // so it answers IDNO.
        int dismissed;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONINFORMATION, {{"确定", IDOK}}, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, {{"确定", IDOK}, {"取消", IDCANCEL}}, IDCANCEL},
        {MB_YESNO | MB_ICONWARNING, {{"是", IDYES}, {"否", IDNO}}, IDNO},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, int>> buttons;
        // Copied into pairs so that labels, answers and their order are compared in one step.
        for (const auto& b : GtkMappings::MessageBoxButtons(c.type))
            buttons.emplace_back(b.label, b.answer);
        EXPECT_EQ(buttons, c.buttons) << "type " << c.type;
        EXPECT_EQ(GtkMappings::MessageBoxDismissAnswer(c.type), c.dismissed) << "type " << c.type;
    }
}

}  // namespace
