// The attribute grammar of pos, size and rectangles.
#include <gtest/gtest.h>

#include "toolkit/SLayoutParam.h"

namespace {

// The two lists run in parallel, one entry per coordinate of the text.
struct PosCase {
    const char* text;
    std::vector<SPosItem::Kind> kinds;
    std::vector<int> values;
};

TEST(LayoutParse, PosCoordinates) {
    // A leading minus selects the far edge and is not part of the value: "-160" is FromEnd with
    // 160. It has to be read from the text, because "-0" differs from "0" although the numbers are
    // equal. After "[" a minus is an ordinary sign, so "[-4" keeps -4.
    const PosCase cases[] = {
        {"10,20", {SPosItem::FromStart, SPosItem::FromStart}, {10, 20}},
        {"-160,0", {SPosItem::FromEnd, SPosItem::FromStart}, {160, 0}},
        {"0,0,-0,-0",
         {SPosItem::FromStart, SPosItem::FromStart, SPosItem::FromEnd, SPosItem::FromEnd},
         {0, 0, 0, 0}},
        {"0,[5,-0,-40",
         {SPosItem::FromStart, SPosItem::FromPrev, SPosItem::FromEnd, SPosItem::FromEnd},
         {0, 5, 0, 40}},
        {" 3 , [0 ", {SPosItem::FromStart, SPosItem::FromPrev}, {3, 0}},
        {"[-4,2", {SPosItem::FromPrev, SPosItem::FromStart}, {-4, 2}},
    };
    for (const PosCase& c : cases) {
        SLayoutParam lp;
        ASSERT_TRUE(lp.ParsePos(c.text)) << c.text;
        // Asserted before the loop, which indexes lp.pos by the expected count.
        ASSERT_EQ(lp.pos.size(), c.kinds.size()) << c.text;
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            EXPECT_EQ(lp.pos[i].kind, c.kinds[i]) << c.text << " item " << i;
            EXPECT_EQ(lp.pos[i].value, c.values[i]) << c.text << " item " << i;
        }
    }
}

TEST(LayoutParse, MalformedPosLeavesThePreviousValue) {
    // Covers a count other than two or four, an empty item, a doubled sign, trailing letters and a
    // "[" without a number.
    for (const char* bad : {"", "1", "1,2,3", "1,2,3,4,5", "a,b", "1,,", "--5,0", "1x,2", "[,0"}) {
        SLayoutParam lp;
        // A valid value goes in first, so a parser that cleared or partly overwrote it before
        // failing would be noticed.
        ASSERT_TRUE(lp.ParsePos("7,8"));
        EXPECT_FALSE(lp.ParsePos(bad)) << bad;
        ASSERT_EQ(lp.pos.size(), 2u) << bad;
        EXPECT_EQ(lp.pos[0].value, 7) << bad;
    }
}

TEST(LayoutParse, SizeValues) {
    struct Case {
        const char* text;
        bool ok;
        SSizeSpec::Mode mode;
        int value;
    };
    // Only -1 and -2 have a special meaning, wrap and fill, and both leave the value at 0. Other
    // negative numbers are refused. For refused texts the mode and value columns are not compared.
    const Case cases[] = {
        {"-1", true, SSizeSpec::Wrap, 0},  {"-2", true, SSizeSpec::Fill, 0},
        {"0", true, SSizeSpec::Fixed, 0},  {"120", true, SSizeSpec::Fixed, 120},
        {"-3", false, SSizeSpec::Wrap, 0}, {"12px", false, SSizeSpec::Wrap, 0},
        {"", false, SSizeSpec::Wrap, 0},
    };
    for (const Case& c : cases) {
        SSizeSpec sizeSpec;
        EXPECT_EQ(SLayoutParam::ParseSizeValue(c.text, sizeSpec), c.ok) << c.text;
        if (!c.ok) {
            // A refused text must not mark the size as given, or the layout could take it for a
            // real one.
            EXPECT_FALSE(sizeSpec.specified) << c.text;
            continue;
        }
        EXPECT_TRUE(sizeSpec.specified);
        EXPECT_EQ(sizeSpec.mode, c.mode) << c.text;
        EXPECT_EQ(sizeSpec.value, c.value) << c.text;
    }
    SLayoutParam lp;
    ASSERT_TRUE(lp.ParseSize("-2,40"));
    EXPECT_EQ(lp.width.mode, SSizeSpec::Fill);
    EXPECT_EQ(lp.height.value, 40);
    // A pair is required. In the next text the first number is valid and only the second is wrong,
    // which must still fail the whole parse.
    EXPECT_FALSE(lp.ParseSize("10"));
    EXPECT_FALSE(lp.ParseSize("10,-7"));
    EXPECT_EQ(lp.height.value, 40);  // unchanged by the failed parse
}

TEST(LayoutParse, Rectangles) {
    struct Case {
        const char* text;
        bool ok;
        CRect rect;
    };
    // One number stands for all four sides, but two are refused. A minus is a plain sign here,
    // unlike in pos, so -2 stays -2.
    const Case cases[] = {
        {"3", true, {3, 3, 3, 3}},
        {"10,5,10,5", true, {10, 5, 10, 5}},
        {"0,0,-2,0", true, {0, 0, -2, 0}},
        {"1,2", false, {}},
        {"1,2,x,4", false, {}},
    };
    for (const Case& c : cases) {
        // The nines serve as a marker: a failed parse has to leave them alone, even for "1,2,x,4",
        // where two numbers are read before the error.
        CRect out(9, 9, 9, 9);
        EXPECT_EQ(SLayoutParam::ParseRect(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.rect : CRect(9, 9, 9, 9)) << c.text;
    }
}

// The flag selects the axis: true goes with left, center and right, false with top, middle and
// bottom. Both axes share the same three results.
TEST(LayoutParse, Gravity) {
    EXPECT_EQ(SLayoutParam::ParseGravity("center", true), SGravity::Center);
    EXPECT_EQ(SLayoutParam::ParseGravity("middle", false), SGravity::Center);
    EXPECT_EQ(SLayoutParam::ParseGravity("right", true), SGravity::End);
    EXPECT_EQ(SLayoutParam::ParseGravity("bottom", false), SGravity::End);
    EXPECT_EQ(SLayoutParam::ParseGravity("left", true), SGravity::Start);
    EXPECT_EQ(SLayoutParam::ParseGravity("top", false), SGravity::Start);
}

}  // namespace
