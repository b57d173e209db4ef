// Run-time changes of size, position, padding and visibility reach the layout on their own:
// the next paint or mouse event of the host finds every control where the change put it, with
// no relayout called by the test.
#include <gtest/gtest.h>

#include <string>

#include "tests/toolkit_views/ViewsTestEnv.h"

namespace {

constexpr const char* kLayout = R"(<SOUI width="300" height="100"><root layout="hbox">
    <window name="a" size="50,20"/>
    <window name="b" size="-2,20"/>
    <window name="c" size="40,20"/>
</root></SOUI>)";

// How each change is noticed by the host: its next paint, or the next mouse move.
enum class Trigger { Paint, MouseMove };

void Notice(SHostWnd& host, Trigger trigger) {
    if (trigger == Trigger::Paint) {
        ASSERT_NE(host.OnNativePaint(), nullptr);
    } else {
        SMouseEvent move;
        move.kind = SMouseEvent::Move;
        move.pt = {1, 1};
        host.OnNativeMouse(move);
    }
}

TEST(RelayoutTest, AttributeChangesAreLaidOutBeforeTheNextPaintOrMouseEvent) {
    ASSERT_NE(ViewsPlatform(), nullptr);
    struct Step {
        const char* what;
        const char* control;
        const char* attribute;
        const char* value;
        CRect a, b, c;  // where the three stand afterwards
    };
    // Each step starts from the one before.
    const Step steps[] = {
        {"wider first", "a", "size", "80,20", {0, 0, 80, 20}, {80, 0, 260, 20}, {260, 0, 300, 20}},
        {"hidden middle", "b", "visible", "0", {0, 0, 80, 20}, {80, 0, 260, 20}, {80, 0, 120, 20}},
        {"shown again", "b", "visible", "1", {0, 0, 80, 20}, {80, 0, 260, 20}, {260, 0, 300, 20}},
        {"root padding",
         "",
         "padding",
         "10,5,10,5",
         {10, 5, 90, 25},
         {90, 5, 250, 25},
         {250, 5, 290, 25}},
        {"last hidden", "c", "show", "0", {10, 5, 90, 25}, {90, 5, 290, 25}, {250, 5, 290, 25}},
    };
    for (Trigger trigger : {Trigger::Paint, Trigger::MouseMove}) {
        RecordingHost host(kLayout);
        ASSERT_TRUE(host.CreateShown());
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.what) +
                         (trigger == Trigger::Paint ? " (paint)" : " (mouse)"));
            SWindow* target = *step.control ? host.FindChildByName(step.control) : host.GetRoot();
            ASSERT_NE(target, nullptr);
            target->SetAttribute(step.attribute, step.value);
            Notice(host, trigger);
            EXPECT_EQ(host.FindChildByName("a")->GetWindowRect(), step.a);
            if (host.FindChildByName("b")->IsVisible(true)) {
                EXPECT_EQ(host.FindChildByName("b")->GetWindowRect(), step.b);
            }
            if (host.FindChildByName("c")->IsVisible(true)) {
                EXPECT_EQ(host.FindChildByName("c")->GetWindowRect(), step.c);
            }
        }
        host.DestroyWindow();
    }
}

}  // namespace
