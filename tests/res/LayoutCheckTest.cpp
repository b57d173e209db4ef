// Layouts fail loudly: every layout of the program loads on the real toolkit without an
// unknown element or attribute, and every control the program's code looks up by name exists
// in a layout, with the class the code expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <pugixml.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "res/EmbeddedResources.h"
#include "tests/support/TestToolkit.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SLog.h"

namespace {

namespace fs = std::filesystem;

// Brings element names to the lower-case spelling used in kElementOfClass, so that the two can be
// compared.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The program's layouts: name -> XML text.
std::map<std::string, std::string> Layouts() {
    // The type is compared exactly here, in upper case. The text is built from pointer and size,
    // so the closing zero does not become part of it.
    std::map<std::string, std::string> layouts;
    size_t count = 0;
    const EmbeddedResource* table = VxEmbeddedResources(&count);
    for (size_t i = 0; i < count; ++i)
        if (std::string(table[i].type) == "LAYOUT")
            layouts[table[i].name] =
                std::string(reinterpret_cast<const char*>(table[i].data), table[i].size);
    return layouts;
}

TEST(LayoutCheckTest, EveryHostLayoutLoadsWithoutUnknownElementsOrAttributes) {
    // Built on first use and never deleted, so it lives until the process ends.
    static TestToolkit* toolkit = new TestToolkit("layout-check", true);
    ASSERT_TRUE(toolkit->error.empty()) << toolkit->error;
    std::vector<std::string> problems;
    // Collects the toolkit's complaints through the log. Lines with another prefix are dropped, so
    // ordinary log output cannot fail the test.
    SLog::SetSink([&](const std::string& line) {
        if (line.starts_with("layout:")) problems.push_back(line);
    });
    int hosts = 0;
    for (const auto& [name, xml] : Layouts()) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(xml.c_str())) << name;
        if (std::string(doc.document_element().name()) != "SOUI") continue;  // an included page
        SCOPED_TRACE(name);
        ++hosts;
        // Remembers where this layout's complaints begin, so that the loop after Create labels the
        // new lines and does not prefix the earlier ones again.
        const size_t before = problems.size();
        SHostWnd host("LAYOUT:" + name);
        ASSERT_NE(host.Create(nullptr), nullptr);
        for (size_t i = before; i < problems.size(); ++i) problems[i] = name + ": " + problems[i];
        host.DestroyWindow();
    }
    // The sink writes into the local vector, so it is detached here, before the results are
    // judged.
    SLog::SetSink(nullptr);
    EXPECT_GE(hosts, 4);
    // FIXME: <icon> in the question box's caption is not a control the toolkit knows yet, so
    // the caption shows no logo; it is listed here until the toolkit draws it.
    std::erase_if(problems, [](const std::string& line) {
        // Each line already carries its layout's name from the loop above. The exemption thus
        // covers this one element in XML_TIP, and an unknown <icon> in another layout still fails.
        return line.starts_with("XML_TIP: layout: unknown element <icon> inside <caption>");
    });
    // The lambda is called on the spot to join all lines into one message; gtest evaluates it only
    // when the check fails.
    EXPECT_TRUE(problems.empty()) << [&] {
        std::string all;
        for (const std::string& line : problems) all += line + "\n";
        return all;
    }();
}

// Proves that an empty problem list means something. The layout holds one misspelt attribute and
// one misspelt element, both of which must be reported, and a list view template that must pass
// without a complaint.
TEST(LayoutCheckTest, TheUnknownChecksThemselvesFire) {
    static TestToolkit* toolkit = new TestToolkit("layout-check-self", true);
    ASSERT_TRUE(toolkit->error.empty()) << toolkit->error;
    std::vector<std::string> problems;
    SLog::SetSink([&](const std::string& line) {
        if (line.starts_with("layout:")) problems.push_back(line);
    });
    {
        // Here the host gets the XML text itself, where the test above passes a "LAYOUT:" address.
        SHostWnd host(R"(<SOUI width="100" height="50"><root>
            <text name="a" pos="0,0" colr="#ff0000"/>
            <listview name="v" pos="0,0,10,10"><template itemHeight="10"/></listview>
            <txet name="b"/>
        </root></SOUI>)");
        ASSERT_NE(host.Create(nullptr), nullptr);
        host.DestroyWindow();
    }
    SLog::SetSink(nullptr);
    ASSERT_EQ(problems.size(), 2u);
    // Reports come in document order, so the attribute precedes the element. The empty brackets in
    // the second message stand for the root's missing name.
    EXPECT_EQ(problems[0], "layout: unknown attribute [colr] on <text> [a]");
    EXPECT_EQ(problems[1], "layout: unknown element <txet> inside <root> []");
}

// Where the program's code looks a control up by name, and the layout element a typed lookup
// expects.
struct Lookup {
    std::string name;
    std::string element;  // empty: any class
    // File name of the source without its folder, used in failure messages.
    std::string where;
};

// Scans the .cpp files directly inside the ui folder as plain text; subfolders are not entered.
// Since it matches string literals, a name that reaches a lookup through a variable is found only
// if one of the other patterns catches it.
std::vector<Lookup> LookupsInCode() {
    static const std::map<std::string, std::string> kElementOfClass = {
        {"SCheckBox", "check"},      {"SRadioBox", "radio"},      {"SComboBox", "combobox"},
        {"SImageWnd", "img"},        {"SListView", "listview"},   {"SSliderBar", "sliderbar"},
        {"STabCtrl", "tabctrl"},     {"STileView", "tileview"},   {"SEdit", "edit"},
        {"SImgCanvas", "imgcanvas"}, {"SGifPlayer", "gifplayer"},
    };
    // Every pattern has two groups: the class, then the control name. Patterns without a class
    // start with an empty group to keep the numbering, so FindChildByName<SEdit>("a") gives
    // "SEdit" and "a", while name == "a" gives "" and "a".
    static const std::regex kPatterns[] = {
        std::regex(R"re(FindChildByName2?(?:<(\w+)>)?\("([^"]+)")re"),
        std::regex(R"re(()nameFrom == "([^"]+)")re"),
        std::regex(R"re(()\bname == "([^"]+)")re"),
        std::regex(R"re(()IsControlChecked\("([^"]+)")re"),
        std::regex(R"re(()\{"(\w+)", &m_\w+\})re"),  // the question box's text table
        std::regex(R"re(()"(imgcanvas_target\d|btn_addFile1)")re"),  // the drop areas
    };
    std::vector<Lookup> lookups;
    for (const auto& entry : fs::directory_iterator(fs::path(VX_SOURCE_DIR) / "ui")) {
        if (entry.path().extension() != ".cpp") continue;
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        const std::string source = text.str();
        for (const std::regex& pattern : kPatterns) {
            for (std::sregex_iterator it(source.begin(), source.end(), pattern), end; it != end;
                 ++it) {
                std::string element;
                if ((*it)[1].length() > 0) {
                    auto found = kElementOfClass.find((*it)[1].str());
                    // A class missing from the map fails the test, yet the lookup is still
                    // recorded with an empty element, so at least the existence of its name gets
                    // checked.
                    EXPECT_NE(found, kElementOfClass.end())
                        << "no element known for class " << (*it)[1].str();
                    if (found != kElementOfClass.end()) element = found->second;
                }
                lookups.push_back({(*it)[2].str(), element, entry.path().filename().string()});
            }
        }
    }
    return lookups;
}

TEST(LayoutCheckTest, EveryControlTheCodeLooksUpIsInALayoutWithTheExpectedClass) {
    // name -> lower-case elements that carry it, over every layout (item templates included)
    std::map<std::string, std::set<std::string>> named;
    for (const auto& [layout, xml] : Layouts()) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string(xml.c_str())) << layout;
        // One name may occur in several layouts on different elements, hence a set. A typed lookup
        // passes as soon as one of these elements is the expected one.
        for (pugi::xpath_node node : doc.select_nodes("//*[@name]"))
            named[node.node().attribute("name").value()].insert(Lower(node.node().name()));
    }
    const std::vector<Lookup> lookups = LookupsInCode();
    // Without this a wrong source folder or patterns that no longer match would leave nothing to
    // check, and the test would pass.
    EXPECT_GT(lookups.size(), 40u) << "the code's lookups were not found";
    for (const Lookup& lookup : lookups) {
        auto found = named.find(lookup.name);
        EXPECT_NE(found, named.end())
            << lookup.where << " looks up \"" << lookup.name << "\", which no layout has";
        // The missing name is already reported, and continuing here keeps the code below from
        // dereferencing end().
        if (found == named.end() || lookup.element.empty()) continue;
        EXPECT_TRUE(found->second.count(lookup.element))
            << lookup.where << " expects \"" << lookup.name << "\" to be a <" << lookup.element
            << ">";
    }
}

}  // namespace
