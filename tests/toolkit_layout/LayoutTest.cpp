// Layout of window trees built from small XML snippets: each case names windows and the
// rectangles they must get inside a 200 x 100 root.
#include <gtest/gtest.h>

#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "toolkit/SApplication.h"
#include "toolkit/SWindow.h"

namespace {

// The window factories are all the layout needs; text is not measured here.
class LayoutTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so the application exists before any tree is
    // built.
    static void SetUpTestSuite() {
        s_app = new SApplication(nullptr, nullptr, "layout-test", new SObjectDefaultRegister);
    }
    // Runs after the last test, when the trees, which are local to each test, are already gone.
    static void TearDownTestSuite() {
        delete s_app;
        s_app = nullptr;
    }

    // Builds the tree of `xml` (its element is the root) and lays it out in 200 x 100.
    std::unique_ptr<SWindow> Build(const std::string& xml, CRect rootRect = {0, 0, 200, 100}) {
        pugi::xml_document doc;
        // Reports malformed XML without stopping, as ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
        auto root = std::make_unique<SWindow>();
        root->InitFromXml(doc.document_element());
        // Move runs the layout, so the rectangles of the whole tree can be read as soon as Build
        // returns.
        root->Move(rootRect);
        return root;
    }

    // Static because the suite-wide set-up and tear-down are static functions, called without a
    // test object.
    static SApplication* s_app;
};
SApplication* LayoutTest::s_app = nullptr;

// The rectangle is in the root's coordinates, also for nested windows, and not relative to the
// parent.
struct Expected {
    const char* name;
    CRect rect;
};

// A case need not list all named windows; those left out are simply not checked.
struct Case {
    const char* what;
    const char* xml;
    std::vector<Expected> expected;
};

// The ASSERT leaves only this function: a missing window ends its own case, while the caller's
// loop goes on to the next one.
void CheckCase(SWindow* root, const Case& c) {
    for (const Expected& e : c.expected) {
        SWindow* w = root->FindChildByName(e.name);
        ASSERT_NE(w, nullptr) << c.what << ": no window " << e.name;
        const CRect& r = w->GetWindowRect();
        EXPECT_EQ(r, e.rect) << c.what << ": " << e.name << " is (" << r.left << "," << r.top << ","
                             << r.right << "," << r.bottom << ")";
    }
}

// Coordinates count from the parent's content box, which is its rectangle less the padding. A
// plain number counts from the near edge, a minus from the far edge, and "[" from the far edge of
// the previous visible sibling.
TEST_F(LayoutTest, AbsolutePositions) {
    // For "d" the previous sibling is c = 20,50,60,70, so it gets 60 + 10, 70 + 0 and 60 + 30,
    // with the bottom at 100. Wrapping "b" takes the outermost child edges: the second child
    // starts at 15 + 2 = 17 and ends at 25, and is 30 high, so "b" is 25 x 30. With padding
    // 10,5,10,5 the far corner is 190,95, which puts -20,-10 at 170,85. A nested "c" counts from
    // its parent's box 55,25,145,75, so -10 gives 135.
    const Case cases[] = {
        {"four plain values",
         R"(<window><window name="a" pos="10,20,50,60"/></window>)",
         {{"a", {10, 20, 50, 60}}}},
        {"far edges",
         R"(<window><window name="a" pos="10,20,-10,-0"/></window>)",
         {{"a", {10, 20, 190, 100}}}},
        {"far edge for the top-left corner",
         R"(<window><window name="a" pos="-60,-30" size="50,20"/></window>)",
         {{"a", {140, 70, 190, 90}}}},
        {"previous sibling's far edge",
         R"(<window><window name="a" pos="0,0,-0,40"/>
                    <window name="b" pos="0,[5,-0,-0"/>
                    <window name="c" pos="20,50,60,70"/>
                    <window name="d" pos="[10,[0,[30,-0"/></window>)",
         {{"a", {0, 0, 200, 40}}, {"b", {0, 45, 200, 100}}, {"d", {70, 70, 90, 100}}}},
        {"hidden siblings do not count for '['",
         R"(<window><window name="a" pos="0,0,50,20"/>
                    <window name="hidden" pos="0,0,120,60" visible="0"/>
                    <window name="b" pos="[0,0,[10,20"/></window>)",
         {{"a", {0, 0, 50, 20}}, {"b", {50, 0, 60, 20}}}},
        {"'[' without a previous sibling counts from the near edge",
         R"(<window padding="4,6,0,0"><window name="a" pos="[3,[2,20,20"/></window>)",
         {{"a", {7, 8, 24, 26}}}},
        {"two values with size",
         R"(<window><window name="a" pos="5,5" size="40,10"/>
                    <window name="b" pos="5,50" width="30" height="-2"/></window>)",
         {{"a", {5, 5, 45, 15}}, {"b", {5, 50, 35, 100}}}},
        {"two values fill to the far edges",
         R"(<window><window name="a" pos="20,30" size="-2,-2"/></window>)",
         {{"a", {20, 30, 200, 100}}}},
        {"two values wrap the content",
         R"(<window><window name="a" pos="10,10" size="-1,-1">
                      <window pos="0,0" size="30,20"/></window>
                    <window name="b" pos="100,10">
                      <window pos="5,5" size="10,10"/><window pos="[2,0" size="8,30"/></window>
                    </window>)",
         {{"a", {10, 10, 40, 30}}, {"b", {100, 10, 125, 40}}}},
        {"no pos: top-left corner with the content size",
         R"(<window><window name="a" size="30,-2"/></window>)",
         {{"a", {0, 0, 30, 100}}}},
        {"padding narrows the content box",
         R"(<window padding="10,5,10,5"><window name="a" pos="0,0,-0,-0"/>
                    <window name="b" pos="-20,-10" size="-2,-2"/></window>)",
         {{"a", {10, 5, 190, 95}}, {"b", {170, 85, 190, 95}}}},
        {"negative padding widens it",
         R"(<window padding="-3,0,-2,0"><window name="a" pos="0,0,-0,-0"/></window>)",
         {{"a", {-3, 0, 202, 100}}}},
        {"nested windows count from their parent",
         R"(<window><window name="p" pos="50,20,150,80" padding="5,5,5,5">
                      <window name="c" pos="-10,[0,-0,-0"/></window></window>)",
         {{"p", {50, 20, 150, 80}}, {"c", {135, 25, 145, 75}}}},
    };
    // A fresh tree for each case, so no layout state carries over from one to the next.
    for (const Case& c : cases) {
        auto root = Build(c.xml);
        CheckCase(root.get(), c);
    }
}

// A box stacks its visible children along one axis and ignores their pos. Fixed sizes, margins and
// intervals are taken off first; fills and weights then share the rest, and gravity moves the
// stack if space is left over.
TEST_F(LayoutTest, Boxes) {
    // Weights: 200 - 60 leaves 140, split 1:3 into 35 and 105, so "a" is 20 + 35 = 55 wide and "c"
    // 0 + 105. Two fills: (200 - 50) / 2 = 75 each. Margins: "b" starts at 3 + 20 + 2 = 25 and is
    // 200 - 4 - 6 = 190 wide. Centred stack: 20 + 10 + 30 = 60 leaves 40, so it starts at 20. A
    // right padding of -10 moves the far edge out to 210.
    const Case cases[] = {
        {"hbox with fixed sizes and interval",
         R"(<window layout="hbox" interval="10"><window name="a" size="50,-2"/>
                                                <window name="b" size="30,20"/></window>)",
         {{"a", {0, 0, 50, 100}}, {"b", {60, 0, 90, 20}}}},
        {"pos is ignored inside a box",
         R"(<window layout="vbox"><window name="a" pos="50,50,60,60" size="20,20"/>
                                  <window name="b" pos="-10,-10" size="20,20"/></window>)",
         {{"a", {0, 0, 20, 20}}, {"b", {0, 20, 20, 40}}}},
        {"weights share what fixed sizes leave, on top of their own size",
         R"(<window layout="hbox"><window name="a" size="20,-2" weight="1"/>
                                  <window name="b" size="40,-2"/>
                                  <window name="c" size="0,-2" weight="3"/></window>)",
         {{"a", {0, 0, 55, 100}}, {"b", {55, 0, 95, 100}}, {"c", {95, 0, 200, 100}}}},
        {"fill takes the rest of a vbox",
         R"(<window layout="vbox"><window name="a" size="-2,30"/>
                                  <window name="b" size="-2,-2"/>
                                  <window name="c" size="-2,20"/></window>)",
         {{"a", {0, 0, 200, 30}}, {"b", {0, 30, 200, 80}}, {"c", {0, 80, 200, 100}}}},
        {"two fills split the rest",
         R"(<window layout="hbox"><window name="a" size="-2,10"/><window name="b" size="-2,10"/>
                                  <window name="c" size="50,10"/></window>)",
         {{"a", {0, 0, 75, 10}}, {"b", {75, 0, 150, 10}}, {"c", {150, 0, 200, 10}}}},
        {"wrap content in a box",
         R"(<window layout="vbox"><window name="a" size="-1,-1" layout="hbox" interval="4">
                                    <window size="10,20"/><window size="16,12"/></window>
                                  <window name="b" size="5,5"/></window>)",
         {{"a", {0, 0, 30, 20}}, {"b", {0, 20, 5, 25}}}},
        {"extend makes margins around a child",
         R"(<window layout="vbox"><window name="a" size="50,20" extend="5,3,0,2"/>
                                  <window name="b" size="-2,20" extend="4,0,6,0"/></window>)",
         {{"a", {5, 3, 55, 23}}, {"b", {4, 25, 194, 45}}}},
        {"layout_gravity places a child across an hbox",
         R"(<window layout="hbox"><window name="a" size="20,40" layout_gravity="center"/>
                                  <window name="b" size="20,40" layout_gravity="bottom"/>
                                  <window name="c" size="20,40"/></window>)",
         {{"a", {0, 30, 20, 70}}, {"b", {20, 60, 40, 100}}, {"c", {40, 0, 60, 40}}}},
        {"layout_gravity places a child across a vbox",
         R"(<window layout="vbox"><window name="a" size="40,10" layout_gravity="center"/>
                                  <window name="b" size="40,10" layout_gravity="right"/></window>)",
         {{"a", {80, 0, 120, 10}}, {"b", {160, 10, 200, 20}}}},
        {"gravity centres the stack of a vbox",
         R"(<window layout="vbox" gravity="center" interval="10"><window name="a" size="20,20"/>
                                  <window name="b" size="20,30"/></window>)",
         {{"a", {0, 20, 20, 40}}, {"b", {0, 50, 20, 80}}}},
        {"gravity puts the stack of an hbox at its end",
         R"(<window layout="hbox" gravity="right"><window name="a" size="20,20"/>
                                  <window name="b" size="30,20"/></window>)",
         {{"a", {150, 0, 170, 20}}, {"b", {170, 0, 200, 20}}}},
        {"hidden children take no space",
         R"(<window layout="hbox"><window name="a" size="50,10"/>
                                  <window size="30,10" show="0"/>
                                  <window name="b" size="-2,10"/></window>)",
         {{"a", {0, 0, 50, 10}}, {"b", {50, 0, 200, 10}}}},
        {"box padding, negative on the right",
         R"(<window layout="hbox" padding="10,10,-10,10"><window name="a" size="-2,-2"/></window>)",
         {{"a", {10, 10, 210, 90}}}},
    };
    // The tree is rebuilt for each case, as the layout kind, padding and interval belong to the
    // root itself.
    for (const Case& c : cases) {
        auto root = Build(c.xml);
        CheckCase(root.get(), c);
    }
}

// The list page's column header: fixed widths 521 in a 600 px bar whose right padding of -2
// makes 602; the 81 px left go 3:1:1 to the first three columns.
TEST_F(LayoutTest, ColumnHeaderShareOfWeights) {
    auto root = Build(R"(
        <window layout="hbox" padding="0,0,-2,0">
          <window name="c1" size="294,-2" weight="3"/><window name="r1" size="1,20" layout_gravity="center"/>
          <window name="c2" size="89,-2" weight="1"/><window name="r2" size="1,20" layout_gravity="center"/>
          <window name="c3" size="70,-2" weight="1"/><window name="r3" size="1,20" layout_gravity="center"/>
          <window name="c4" size="64,-2"/><window name="r4" size="1,20" layout_gravity="center"/>
        </window>)",
                      {0, 0, 600, 40});
    // The xml field stays empty because the tree is already built and CheckCase reads only the
    // name and the rectangles. The separators r2 and r3 are covered indirectly: c3 starts 1 px
    // after c2 ends, and c4 1 px after c3.
    const Case c{"header",
                 "",
                 {{"c1", {0, 0, 343, 40}},
                  {"r1", {343, 10, 344, 30}},
                  {"c2", {344, 0, 449, 40}},
                  {"c3", {450, 0, 536, 40}},
                  {"c4", {537, 0, 601, 40}},
                  {"r4", {601, 10, 602, 30}}}};
    CheckCase(root.get(), c);
}

TEST_F(LayoutTest, MeasureChildrenIncludesPaddingIntervalAndMargins) {
    auto root = Build(R"(
        <window>
          <window name="h" layout="hbox" padding="2,3,4,5" interval="6">
            <window size="10,20" extend="1,0,1,4"/><window size="30,8"/>
          </window>
          <window name="a" padding="1,1,1,1">
            <window pos="5,7" size="10,10"/><window pos="0,0,30,12"/>
          </window>
        </window>)");
    // Width: left padding 2, first child 10 plus margins 1 + 1, interval 6, second child 30, right
    // padding 4, together 54. Height: only the tallest child counts, 20 plus its bottom margin 4,
    // with padding 3 + 5 giving 32.
    EXPECT_EQ(MeasureChildren(root->FindChildByName("h"), -1, -1),
              (CSize{2 + 12 + 6 + 30 + 4, 3 + 24 + 5}));
    // Each axis takes its own furthest child edge: 30 from the second child and 7 + 10 = 17 from
    // the first. Padding adds 2 to both.
    EXPECT_EQ(MeasureChildren(root->FindChildByName("a"), -1, -1), (CSize{32, 19}));
}

// The same tree is laid out three times, so sizes kept from an earlier pass must not survive a
// change.
TEST_F(LayoutTest, RelayoutFollowsAttributeChanges) {
    auto root = Build(R"(<window layout="hbox"><window name="a" size="50,10"/>
                                                <window name="b" size="-2,10"/></window>)");
    SWindow* a = root->FindChildByName("a");
    a->SetAttribute("size", "80,10");
    // The rectangle is the same as before, yet Move has to lay out the children again; a shortcut
    // for an unchanged rectangle would leave "b" at 50.
    root->Move({0, 0, 200, 100});
    EXPECT_EQ(root->FindChildByName("b")->GetWindowRect(), CRect(80, 0, 200, 10));
    // A hidden child gives up its space, so "b", which fills the rest, grows from 120 to the full
    // 200.
    a->SetVisible(false);
    root->Move({0, 0, 200, 100});
    EXPECT_EQ(root->FindChildByName("b")->GetWindowRect(), CRect(0, 0, 200, 10));
}

}  // namespace
