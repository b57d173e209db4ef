// Single-line text entry: typing, caret movement and deletion, disabled and read-only edits.
#include "tests/toolkit_controls/ToolkitFixture.h"
#include "toolkit/SEdit.h"

namespace {

// Each test gets its own window tree from SetUp. m_edit is a plain pointer into the tree that
// m_root owns, so it is valid only while m_root lives.
class EditTest : public ToolkitTest {
protected:
    // The base goes first because it checks the shared application, which must exist before Build
    // creates windows.
    void SetUp() override {
        ToolkitTest::SetUp();
        // The edit sits at 0,0 inside the root, so its window coordinates are also pixel positions
        // in the painted picture. The ink and click tests rely on that.
        m_root = Build(R"(<window><edit name="e" pos="0,0" size="160,26" text="ab"/></window>)",
                       {0, 0, 200, 40});
        m_edit = m_root->FindChildByName2<SEdit>("e");
        ASSERT_NE(m_edit, nullptr);
    }
    // Keys: a printable string is typed, a number is a key press.
    struct Key {
        // A null text marks a key press and makes Press use code; with a text set, code is ignored
        // and the tables pass 0.
        const char* text;
        int code;
    };
    // Calls the edit's handlers directly and in list order, so neither focus nor the root's event
    // dispatch takes part.
    void Press(std::initializer_list<Key> keys) {
        for (const Key& key : keys) {
            if (key.text)
                m_edit->OnKeyChar(key.text);
            else
                m_edit->OnKeyDown(key.code);
        }
    }

    std::unique_ptr<SWindow> m_root;
    SEdit* m_edit = nullptr;
};

// The expected caret is a byte offset into UTF-8 text, not a character count: "abc中" is 3 + 3
// bytes, so the caret ends at 6.
TEST_F(EditTest, TypingAndEditingKeys) {
    struct Case {
        const char* what;
        std::initializer_list<Key> keys;
        const char* text;
        size_t caret;
    };
    // In the multi-byte case "ab" plus "é" puts the caret at 4. Two steps left give 2, then 1;
    // typing "-" gives 2. Steps right then give 3 and 5, and the third stays at 5, the end of the
    // text.
    const Case cases[] = {
        {"typing appends at the end", {{"c", 0}, {"中", 0}}, "abc中", 6},
        {"left then typing inserts", {{nullptr, SEdit::kKeyLeft}, {"X", 0}}, "aXb", 2},
        {"home then delete", {{nullptr, SEdit::kKeyHome}, {nullptr, SEdit::kKeyDelete}}, "b", 0},
        {"backspace removes a whole character",
         {{"文", 0}, {nullptr, SEdit::kKeyBackspace}, {nullptr, SEdit::kKeyBackspace}},
         "a",
         1},
        {"backspace at the start does nothing",
         {{nullptr, SEdit::kKeyHome}, {nullptr, SEdit::kKeyBackspace}},
         "ab",
         0},
        {"delete at the end does nothing", {{nullptr, SEdit::kKeyDelete}}, "ab", 2},
        {"caret steps over multi-byte characters",
         {{"é", 0},
          {nullptr, SEdit::kKeyLeft},
          {nullptr, SEdit::kKeyLeft},
          {"-", 0},
          {nullptr, SEdit::kKeyRight},
          {nullptr, SEdit::kKeyRight},
          {nullptr, SEdit::kKeyRight}},
         "a-bé",
         5},
        {"control characters are not typed", {{"\t", 0}, {"x\ny", 0}}, "abxy", 4},
    };
    for (const Case& c : cases) {
        // All cases share one edit, so this must also bring the caret back to the end. The case
        // before may leave it at 0, and typing would then go in front of "ab".
        m_edit->SetWindowText("ab");
        Press(c.keys);
        EXPECT_EQ(m_edit->GetWindowText(), c.text) << c.what;
        EXPECT_EQ(m_edit->GetCaret(), c.caret) << c.what;
    }
}

TEST_F(EditTest, DisabledAndReadOnlyEditsKeepTheirText) {
    m_edit->EnableWindow(false);
    EXPECT_FALSE(m_edit->IsFocusable());
    Press({{"z", 0}, {nullptr, SEdit::kKeyBackspace}});
    EXPECT_EQ(m_edit->GetWindowText(), "ab");

    // Enabled again first, so that read-only alone has to stop the typing and the backspace below.
    m_edit->EnableWindow(true);
    m_edit->SetAttribute("readOnly", "1");
    Press({{"z", 0}, {nullptr, SEdit::kKeyBackspace}, {nullptr, SEdit::kKeyHome}});
    EXPECT_EQ(m_edit->GetWindowText(), "ab");
    EXPECT_EQ(m_edit->GetCaret(), 0u);  // the caret still moves
}

TEST_F(EditTest, DisabledTextIsGreyed) {
    m_edit->SetWindowText("WWWW");
    m_edit->SetAttribute("font", "size:24,bold:1");  // strokes wide enough to hold solid ink
    // Paints afresh on each call, so the count reflects the edit's present state. The loops cover
    // its 160 x 26 rectangle, and each matching pixel adds 1.
    auto inkNear = [&](COLORREF32 colour) {
        auto target = Paint(m_root.get());
        int count = 0;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 160; ++x)
                count += NearColour(PixelAt(target.get(), x, y), colour, 12);
        return count;
    };
    EXPECT_GT(inkNear(0xFF333333), 5);
    m_edit->EnableWindow(false);
    // The two greys differ by 0x66 = 102 in each colour channel, far beyond the tolerance of 12,
    // so no pixel can count for both.
    EXPECT_EQ(inkNear(0xFF333333), 0);
    EXPECT_GT(inkNear(0xFF999999), 5);
}

TEST_F(EditTest, ClickPutsTheCaretAtTheNearestCharacter) {
    m_edit->SetWindowText("WWWWWWWW");
    m_edit->OnLButtonDown({2, 13});  // left of the 6 px inset
    EXPECT_EQ(m_edit->GetCaret(), 0u);
    m_edit->OnLButtonDown({155, 13});  // past the text
    EXPECT_EQ(m_edit->GetCaret(), 8u);
    // Only the range is checked, because the exact character under x = 40 depends on the glyph
    // widths of the font.
    m_edit->OnLButtonDown({40, 13});
    EXPECT_GT(m_edit->GetCaret(), 0u);
    EXPECT_LT(m_edit->GetCaret(), 8u);
}

}  // namespace
