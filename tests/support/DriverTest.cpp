// The headless test driver and the layout dump, on a real host window built from an inline
// layout with the real render modules.
#include <gtest/gtest.h>
#include <json/json.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/headless/HeadlessWindow.h"
#include "tests/support/HeadlessDriver.h"
#include "tests/support/TestToolkit.h"
#include "toolkit/ComponentLoader.h"
#include "toolkit/SApplication.h"
#include "toolkit/SDropTarget.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SLayoutDump.h"
#include "toolkit/SMessageLoop.h"

namespace {

// One application and headless platform for the whole test program.
struct DriverEnvironment {
    // The toolkit is built on the first call and shared by all tests of the program. A null result
    // means that it has no application, which SetUp reports as missing render modules.
    static TestToolkit* Get() {
        static TestToolkit environment("driver-test", false);
        return environment.app ? &environment : nullptr;
    }
};

// A 300x200 window: a check box, a button with a hover colour, a hidden button, a button
// under an overlay, a panel whose child sticks out to the right, and a drop area.
const char* const kLayout = R"(<SOUI title="Driver &quot;test&quot;" width="300" height="200">
  <root size="-2,-2" colorBkgnd="#ffffff">
    <check name="chk_a" pos="10,10" size="100,20" text="A"/>
    <button name="btn_hover" pos="10,40" size="80,30" colorBkgnd="#ffffff"
            colorBkgndHover="#ff0000" text="hover"/>
    <button name="btn_hidden" pos="100,40" size="60,30" visible="0" text="hidden"/>
    <button name="btn_covered" pos="170,40" size="60,30" text="covered"/>
    <window name="overlay" pos="160,30" size="80,50" colorBkgnd="#80000000"/>
    <window name="panel" pos="10,90" size="100,40">
      <text name="txt_wide" pos="50,5" size="120,20" text="wide"/>
    </window>
    <window name="drop_area" pos="150,100" size="100,60" colorBkgnd="#eeeeee"/>
    <window name="no_drop" pos="260,100" size="30,60"/>
  </root>
</SOUI>)";

// Accepts each drag with the link effect and keeps the file list of every drop, one entry per
// drop, so a test can check both the count and the order. A drop that carries no file list leaves
// no entry.
struct RecordingDropTarget : SUnknownImpl<IDropTarget> {
    std::vector<std::vector<std::string>> drops;
    int DragEnter(IDataObject*, CPoint, unsigned* effect) override {
        *effect = DROPEFFECT_LINK;
        return HRESULT_S_OK;
    }
    int DragOver(CPoint, unsigned* effect) override {
        *effect = DROPEFFECT_LINK;
        return HRESULT_S_OK;
    }
    int DragLeave() override { return HRESULT_S_OK; }
    int Drop(IDataObject* data, CPoint, unsigned*) override {
        std::vector<std::string> paths;
        if (data && data->GetFileList(CF_HDROP, paths)) drops.push_back(paths);
        return HRESULT_S_OK;
    }
};

// Gives each test a fresh host window built from kLayout, while the toolkit behind it is shared.
// Tests reach the window through the driver, as a user would, and look at its state directly.
class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = DriverEnvironment::Get();
        ASSERT_NE(env, nullptr) << "render modules missing";
        host = std::make_unique<SHostWnd>(kLayout);
        // The position 20, 30 matters: the dump tests expect screen coordinates computed from it.
        ASSERT_NE(host->Create(nullptr, 20, 30), nullptr);
        host->ShowWindow(SW_SHOWNORMAL);
    }
    void TearDown() override {
        if (host) host->DestroyWindow();
        host.reset();
    }

    // Paints the window first, so the value shows the current state and not an earlier picture.
    // Rows follow each other without padding, hence y * Width() + x, in coordinates of the window.
    uint32_t PixelAt(int x, int y) {
        IRenderTarget* target = host->OnNativePaint();
        return target->Pixels()[y * target->Width() + x];
    }

    TestToolkit* env = nullptr;
    HeadlessDriver driver{DriverEnvironment::Get()->platform};
    std::unique_ptr<SHostWnd> host;
};

// Both windows come from the same layout and share their title, so only their age can decide which
// one is found. Hosts() lists the older one first, whereas FindHost returns the newer.
TEST_F(DriverTest, FindsOpenHostsByLayoutAndTitleNewestFirst) {
    SHostWnd second(kLayout);
    ASSERT_NE(second.Create(nullptr), nullptr);
    std::vector<SHostWnd*> hosts = driver.Hosts();
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_EQ(hosts[0], host.get());
    // A host built from XML text instead of a resource address goes by the layout name "inline".
    EXPECT_EQ(driver.FindHost("inline"), &second);
    EXPECT_EQ(driver.FindHost("Driver \"test\""), &second);
    second.DestroyWindow();
    // With the newer window destroyed, the same search falls back to the older one.
    EXPECT_EQ(driver.FindHost("inline"), host.get());
    EXPECT_EQ(driver.FindHost("LAYOUT:XML_NONE"), nullptr);
}

TEST_F(DriverTest, ClicksReachOnlyWhatAUserCouldClick) {
    SWindow* check = driver.FindControl(host.get(), "chk_a");
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(driver.Click(host.get(), "chk_a")) << driver.LastError();
    EXPECT_TRUE(check->IsChecked());

    struct Case {
        const char* name;
        const char* reason;
    };
    // Each refused click must also give the right reason. The text is searched for inside the
    // driver's last error, so the wording around it may vary.
    const Case refused[] = {
        {"btn_hidden", "not visible"},
        {"btn_covered", "covered by 'overlay'"},
        {"missing", "no control named"},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(driver.Click(host.get(), c.name)) << c.name;
        EXPECT_NE(driver.LastError().find(c.reason), std::string::npos)
            << c.name << ": " << driver.LastError();
    }

    // A window disabled by a modal child, and a minimised one, take no clicks.
    host->GetNative()->SetInputEnabled(false);
    // The refusal is checked again at the end through the check box, whose state would reveal a
    // click that got through.
    EXPECT_FALSE(driver.Click(host.get(), "chk_a"));
    host->GetNative()->SetInputEnabled(true);
    host->ShowWindow(SW_MINIMIZE);
    EXPECT_FALSE(driver.Click(host.get(), "chk_a"));
    host->ShowWindow(SW_RESTORE);
    // Each click toggles the box. The first one switched it on and this one switches it off; had
    // one of the refused clicks arrived as well, the box would now be checked.
    ASSERT_TRUE(driver.Click(host.get(), "chk_a")) << driver.LastError();
    EXPECT_FALSE(check->IsChecked()) << "exactly two clicks reached the check box";
}

TEST_F(DriverTest, HoverChangesThePictureAndLeaveRestoresIt) {
    SWindow* button = driver.FindControl(host.get(), "btn_hover");
    // A point two pixels inside the button's corner, where the background colour shows.
    CPoint corner{button->GetWindowRect().left + 2, button->GetWindowRect().top + 2};
    uint32_t before = PixelAt(corner.x, corner.y);
    ASSERT_TRUE(driver.Hover(host.get(), "btn_hover")) << driver.LastError();
    EXPECT_TRUE(button->IsHover());
    uint32_t hovered = PixelAt(corner.x, corner.y);
    EXPECT_NE(before, hovered);
    // Opaque red in ARGB order, the colorBkgndHover of the layout.
    EXPECT_EQ(hovered, 0xFFFF0000u);
    // The cursor is in screen coordinates but the button's rectangle is relative to the window, so
    // the window's origin is subtracted before the two are compared.
    CRect screen = host->GetScreenRect();
    CPoint cursor = env->platform.GetCursorPos();
    EXPECT_TRUE(button->GetWindowRect().PtInRect({cursor.x - screen.left, cursor.y - screen.top}))
        << "the pointer position follows the driver";
    // Once the pointer has left, the same pixel must return to the value taken before the hover.
    driver.Leave(host.get());
    EXPECT_EQ(PixelAt(corner.x, corner.y), before);

    std::string png = ::testing::TempDir() + "/driver-hover.png";
    ASSERT_TRUE(driver.SavePng(host.get(), png));
    EXPECT_GT(std::filesystem::file_size(png), 100u);
    std::filesystem::remove(png);
}

TEST_F(DriverTest, DropsGoToTheControlsDropTargetInOrder) {
    auto target = SAutoRefPtr<RecordingDropTarget>::Adopt(new RecordingDropTarget);
    host->RegisterDragDrop(driver.FindControl(host.get(), "drop_area"), target.get());
    // The list is deliberately unsorted and holds a space, a percent sign and brackets, so
    // sorting, splitting or decoding along the way would change it.
    std::vector<std::string> paths{"/data/b.png", "/data/a b.jpg", "/data/%d[0].gif"};
    ASSERT_TRUE(driver.Drop(host.get(), paths, "drop_area")) << driver.LastError();
    ASSERT_EQ(target->drops.size(), 1u);
    EXPECT_EQ(target->drops[0], paths);
    // This window has no drop target registered, so the drop must be refused, and the other target
    // must not receive it instead.
    EXPECT_FALSE(driver.Drop(host.get(), paths, "no_drop"));
    EXPECT_EQ(target->drops.size(), 1u);
}

TEST_F(DriverTest, PumpUntilRunsTheLoopUntilTheConditionHolds) {
    bool flag = false;
    // The comma expression sets the flag and returns false to the timer. The flag can change only
    // while the loop runs, so the wait below proves that it does.
    env->platform.AddTimer(5, [&] { return flag = true, false; });
    EXPECT_TRUE(driver.PumpUntil([&] { return flag; }));
    // A short limit of 20 ms keeps the failing case quick.
    EXPECT_FALSE(driver.PumpUntil([] { return false; }, 20)) << "a condition that never holds";
}

// The dump file as JSON, read when it exists.
bool ReadDump(const std::string& path, Json::Value& root) {
    // A file that does not exist and one that does not parse both give false, so callers can
    // simply poll until a readable dump is there.
    std::ifstream file(path);
    if (!file) return false;
    Json::CharReaderBuilder builder;
    std::string errors;
    return Json::parseFromStream(builder, file, &root, &errors);
}

// Returns a pointer into the given JSON value. It goes stale when that value is read again, so the
// tests look the control up anew after each ReadDump. Null means that no control has the name.
const Json::Value* FindDumpControl(const Json::Value& host, const std::string& name) {
    for (const Json::Value& control : host["controls"])
        if (control["name"].asString() == name) return &control;
    return nullptr;
}

TEST_F(DriverTest, TheLayoutDumpFollowsLayoutAndTextChanges) {
    // The process id keeps test programs that run at the same time from sharing a dump file.
    std::string path = ::testing::TempDir() + "/layout-dump-" + std::to_string(getpid()) + ".json";
    // A file left from before could be taken for the new dump.
    std::filesystem::remove(path);
    setenv("VEXOPRESS_LAYOUT_DUMP", path.c_str(), 1);
    SWindow* check = driver.FindControl(host.get(), "chk_a");
    // Quotes, a newline, Chinese and a byte that is not UTF-8 all survive as valid JSON.
    const std::string text = "say \"hi\"\n图片\\ \xff end";
    check->SetWindowText(text);

    Json::Value dump;
    // Waiting for the file alone is not enough, since a dump may still show the old text "A". The
    // condition holds once the window is listed and its text has changed.
    ASSERT_TRUE(driver.PumpUntil([&] {
        return ReadDump(path, dump) && dump.size() == 1 &&
               (*FindDumpControl(dump[0], "chk_a"))["text"].asString() != "A";
    })) << "the dump was not written";
    const Json::Value& top = dump[0];
    EXPECT_EQ(top["title"].asString(), "Driver \"test\"");
    EXPECT_EQ(top["layout"].asString(), "inline");
    // Position and size come from Create(nullptr, 20, 30) and the layout's width and height.
    EXPECT_EQ(top["x"].asInt(), 20);
    EXPECT_EQ(top["y"].asInt(), 30);
    EXPECT_EQ(top["w"].asInt(), 300);
    EXPECT_EQ(top["h"].asInt(), 200);

    const Json::Value* chk = FindDumpControl(top, "chk_a");
    // The lone byte 0xFF is not UTF-8 and is written as U+FFFD, whose bytes are EF BF BD. The
    // other characters come back unchanged.
    EXPECT_EQ((*chk)["text"].asString(), "say \"hi\"\n图片\\ \xEF\xBF\xBD end");
    EXPECT_EQ((*chk)["class"].asString(), "check");
    // The window's 20 plus the control's 10 across, and 30 plus 10 down.
    EXPECT_EQ((*chk)["x"].asInt(), 30);  // screen coordinates
    EXPECT_EQ((*chk)["y"].asInt(), 40);

    // A child sticking out of its parent is reported clipped to what shows.
    const Json::Value* wide = FindDumpControl(top, "txt_wide");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ((*wide)["x"].asInt(), 20 + 10 + 50);
    // The panel spans 10 to 110 and the text begins at 60, so 50 of its 120 pixels show.
    EXPECT_EQ((*wide)["w"].asInt(), 50);
    const Json::Value* hidden = FindDumpControl(top, "btn_hidden");
    EXPECT_FALSE((*hidden)["visible"].asBool());
    // Hidden and disabled are reported separately: an invisible button still counts as enabled.
    EXPECT_TRUE((*hidden)["enabled"].asBool());

    // State changes are written too, and a destroyed window leaves the dump.
    ASSERT_TRUE(driver.Click(host.get(), "chk_a"));
    check->SetWindowText("B");
    // The dump is read afresh on every poll, and the new text shows that this version also
    // includes the click made before it.
    ASSERT_TRUE(driver.PumpUntil([&] {
        const Json::Value* c = ReadDump(path, dump) ? FindDumpControl(dump[0], "chk_a") : nullptr;
        return c && (*c)["text"].asString() == "B";
    }));
    EXPECT_TRUE((*FindDumpControl(dump[0], "chk_a"))["checked"].asBool());
    host->DestroyWindow();
    // With the last window gone the file still exists and parses, but its list is empty.
    EXPECT_TRUE(driver.PumpUntil([&] { return ReadDump(path, dump) && dump.size() == 0; }));
    // The environment belongs to the whole process, so the variable is cleared for the tests that
    // follow.
    unsetenv("VEXOPRESS_LAYOUT_DUMP");
    std::filesystem::remove(path);
}

// A change the dump reports reaches the file even when nothing is laid out again (a check box
// clicked, a button disabled or shown by code), and a burst of changes in one turn of the loop
// is written once.
TEST_F(DriverTest, TheLayoutDumpIsRewrittenOncePerTurnAfterEveryReportedChange) {
    std::string path =
        ::testing::TempDir() + "/layout-dump-state-" + std::to_string(getpid()) + ".json";
    std::filesystem::remove(path);
    setenv("VEXOPRESS_LAYOUT_DUMP", path.c_str(), 1);
    // Nothing has changed in the window yet, so this report is what triggers the first write.
    host->NotifyContentChanged();
    Json::Value dump;
    // Builds the value shown in failure messages. It says "nothing" when the file, the window or
    // the control is missing.
    auto field = [&](const char* name, const char* key) -> std::string {
        const Json::Value* c =
            ReadDump(path, dump) && dump.size() == 1 ? FindDumpControl(dump[0], name) : nullptr;
        return c ? (*c)[key].toStyledString() : std::string("nothing");
    };
    // The isBool test matters because a missing key reads as null, which asBool would turn into
    // false and so match an expected false.
    auto dumpSays = [&](const char* name, const char* key, bool value) {
        const Json::Value* c =
            ReadDump(path, dump) && dump.size() == 1 ? FindDumpControl(dump[0], name) : nullptr;
        return c && (*c)[key].isBool() && (*c)[key].asBool() == value;
    };
    ASSERT_TRUE(driver.PumpUntil([&] { return dumpSays("chk_a", "checked", false); }))
        << "the dump was not written: " << field("chk_a", "checked");

    struct Case {
        const char* what;
        std::function<void()> change;
        const char* name;
        const char* key;
        bool value;
    };
    SWindow* button = driver.FindControl(host.get(), "btn_hover");
    SWindow* hidden = driver.FindControl(host.get(), "btn_hidden");
    // The cases run in order on the same window, and each expects the opposite of the state before
    // it. The check box goes from off to on and back to off, so an old dump cannot satisfy the
    // wait.
    const Case cases[] = {
        {"a click checks", [&] { ASSERT_TRUE(driver.Click(host.get(), "chk_a")); }, "chk_a",
         "checked", true},
        {"code unchecks", [&] { driver.FindControl(host.get(), "chk_a")->SetCheck(false); },
         "chk_a", "checked", false},
        {"code disables", [&] { button->EnableWindow(false, false); }, "btn_hover", "enabled",
         false},
        {"code shows without relayout", [&] { hidden->SetVisible(true, false); }, "btn_hidden",
         "visible", true},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_TRUE(driver.PumpUntil([&] { return dumpSays(c.name, c.key, c.value); }))
            << c.what << ": the dump still says " << field(c.name, c.key);
    }

    // Ten changes in one turn: one write, and nothing more once the loop is idle.
    const int writesBefore = SLayoutDump::WriteCount();
    SWindow* check = driver.FindControl(host.get(), "chk_a");
    // Two changes per round make ten, with no pumping in between, so all fall into one turn of the
    // loop. The box is checked for i = 0, 2 and 4 and therefore ends checked, with the text "burst
    // 4".
    for (int i = 0; i < 5; ++i) {
        check->SetCheck(i % 2 == 0);
        check->SetWindowText("burst " + std::to_string(i));
    }
    ASSERT_TRUE(driver.PumpUntil([&] {
        const Json::Value* c = ReadDump(path, dump) ? FindDumpControl(dump[0], "chk_a") : nullptr;
        return c && (*c)["text"].asString() == "burst 4" && (*c)["checked"].asBool();
    }));
    // Keeps the loop running for another 300 ms, so that a late second write would still be
    // counted.
    driver.PumpUntil([] { return false; }, 300);
    EXPECT_EQ(SLayoutDump::WriteCount() - writesBefore, 1);

    unsetenv("VEXOPRESS_LAYOUT_DUMP");
    std::filesystem::remove(path);
}

}  // namespace
