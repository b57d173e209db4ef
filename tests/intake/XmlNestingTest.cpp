/*
 * Exercises the XML depth counter on small literal texts and generated SVG drawings, then checks
 * that the same limit decides whether an image probe succeeds. Nested() supplies drawings of a
 * chosen depth to both kinds of test. The probe test writes them to a temporary folder, so
 * ImageItem reads real files.
 */
#include <gtest/gtest.h>

#include <string>

#include "intake/ImageItem.h"
#include "intake/XmlNesting.h"
#include "tests/intake/ImageFixtures.h"

namespace {

// Builds a drawing whose counted depth is `depth` + 1, because the root svg element is a level too
// and the self-closed rect adds none. Nested(10) therefore gives 11.
std::string Nested(size_t depth) {
    std::string text = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"8\">";
    for (size_t i = 0; i < depth; ++i) text += "<g>";
    text += "<rect width=\"4\" height=\"4\"/>";
    for (size_t i = 0; i < depth; ++i) text += "</g>";
    return text + "</svg>";
}

TEST(XmlNesting, CountsElementsAndSkipsWhatIsNotAnElement) {
    struct Case {
        const char* what;
        std::string text;
        size_t depth;
    };
    // Only an opened element adds a level: "<svg/>" stays at 0, and the unfinished "<c" in the
    // cut-short text leaves the depth at 2.
    const Case cases[] = {
        {"empty", "", 0},
        {"one empty element", "<svg/>", 0},
        {"siblings", "<a><b/><c></c><d></d></a>", 2},
        {"nested", "<a><b><c>x</c></b></a>", 3},
        {"quoted '>' in attributes", "<a t=\"1>2\" u='>'><b/></a>", 1},
        {"comment with tags", "<a><!-- <b><c><d> --></a>", 1},
        {"CDATA with tags", "<a><![CDATA[<b><c>]]></a>", 1},
        {"declaration and instruction", "<?xml version=\"1.0\"?><!DOCTYPE svg><a/>", 0},
        {"internal DTD subset",
         "<!DOCTYPE svg [<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">]><svg><text>&b;</text></svg>", 2},
        {"cut short", "<a><b><c", 2},
        {"svg of 10 groups", Nested(10), 11},
    };
    for (const Case& c : cases) EXPECT_EQ(XmlNestingDepth(c.text, 1000), c.depth) << c.what;
}

TEST(XmlNesting, StopsCountingPastTheLimit) {
    // The count stops one past the limit, so 257 means "deeper than 256", not the real depth of
    // 100001.
    EXPECT_EQ(XmlNestingDepth(Nested(100000), 256), 257u);
}

// ImageMagick's SVG reader crashes the process on a few hundred nested groups; the probe
// refuses such a drawing like a damaged picture and still reads one nested within reason.
TEST(XmlNesting, DeeplyNestedSvgFailsTheProbeAndAShallowOneIsDrawn) {
    testimages::TempFolder folder;
    struct Case {
        const char* name;
        size_t depth;
        bool sound;
    };
    // With kSvgMaxNesting groups the root makes the depth kSvgMaxNesting + 1, one level over the
    // limit.
    for (const Case& c : {Case{"shallow.svg", 100, true}, Case{"deep.svg", 20000, false},
                          Case{"just-over.svg", kSvgMaxNesting, false}}) {
        testimages::WriteAll(folder / c.name, Nested(c.depth));
        ImageItem item(folder / c.name);
        item.thumbnailPath = folder / (std::string(c.name) + ".thumb.jpg");
        item.Probe();
        EXPECT_EQ(item.probed, c.sound) << c.name;
        if (!c.sound) {
            EXPECT_EQ(item.width, -2) << c.name;
        }
    }
}

}  // namespace
