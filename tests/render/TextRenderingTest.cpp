/*
 * Checks how the loaded renderer draws and measures text, by looking at ink bounds, measured sizes
 * and whole pixel copies. Most expectations are ranges rather than exact glyph pixels, since
 * bearings and line heights depend on the font. Exact comparison is kept for pairs of renderings
 * that must match or differ, which Render supplies as vectors. ResolvedFamilies asks pango
 * directly which fonts it picks, and relies on the renderer having been created before in the same
 * process. The tests expect WenQuanYi Micro Hei to be installed.
 */
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include "tests/render/LoadedModules.h"

namespace {

constexpr uint32_t kWhite = 0xffffffff;
constexpr COLORREF32 kBlack = 0xff000000;
// Four full-width characters, which is why the width checks below expect about four times the font
// size.
const char kCompress[] = "开始压缩";

SFontDesc Font(const char* face, int size) {
    SFontDesc font;
    font.face = face;
    font.size = size;
    return font;
}

// The pixels of `text` drawn black on white into a fresh target.
std::vector<uint32_t> Render(const std::string& text, const SFontDesc& font, const CRect& rect,
                             unsigned format, int width = 200, int height = 60) {
    auto target = NewTarget(width, height, kWhite);
    target->DrawText(text, rect, font, kBlack, format);
    // The pixels are copied out because the target is released when this function returns.
    const uint32_t* pixels = target->Pixels();
    return std::vector<uint32_t>(pixels, pixels + width * height);
}

// The families pango picks for each run of `text` in `face`, as this process resolves them.
std::vector<std::string> ResolvedFamilies(const char* face, const char* text) {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, face);
    // An absolute size is in device units, so the result does not depend on the screen resolution.
    pango_font_description_set_absolute_size(description, 16 * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_layout_set_text(layout, text, -1);
    std::vector<std::string> families;
    // Pango starts a new run where the font changes, so mixed Latin and CJK text can report
    // several families. The list belongs to the layout and needs no freeing here.
    for (GSList* run = pango_layout_get_line_readonly(layout, 0)->runs; run; run = run->next) {
        auto* glyphs = static_cast<PangoGlyphItem*>(run->data);
        PangoFontDescription* used = pango_font_describe(glyphs->item->analysis.font);
        // The name is owned by the description; storing it as a std::string copies it before the
        // description is freed.
        families.push_back(pango_font_description_get_family(used));
        pango_font_description_free(used);
    }
    pango_font_description_free(description);
    g_object_unref(layout);
    g_object_unref(context);
    return families;
}

TEST(TextRenderingTest, YaHeiFaceResolvesToWenQuanYiForLatinAndCjk) {
    LoadedModules::Get();  // the renderer registers the face aliases when it is created
    struct Case {
        const char* face;
        const char* text;
    };
    // Latin text in the YaHei faces uses WenQuanYi too, not the default Latin face.
    const Case cases[] = {{"微软雅黑", "Abc开始压缩"}, {"Microsoft YaHei", "Abc 开始"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        std::vector<std::string> families = ResolvedFamilies(c.face, c.text);
        ASSERT_FALSE(families.empty());
        for (const std::string& family : families) EXPECT_EQ(family, "WenQuanYi Micro Hei");
    }
    // The renderer draws "微软雅黑" exactly as the installed face, and unlike a Latin face.
    const CRect rect(4, 4, 196, 56);
    const unsigned format = DT_SINGLELINE_ | DT_VCENTER_;
    auto yahei = Render("Abc 开始压缩", Font("微软雅黑", 18), rect, format);
    EXPECT_EQ(yahei, Render("Abc 开始压缩", Font("WenQuanYi Micro Hei", 18), rect, format));
    // Without this check the equality above would also hold if nothing had been drawn at all.
    EXPECT_NE(yahei, Render("Abc 开始压缩", Font("DejaVu Serif", 18), rect, format));
}

TEST(TextRenderingTest, CjkTextInksInsideItsRectAndMeasuresAboutOneEmPerCharacter) {
    auto target = NewTarget(200, 60, kWhite);
    const CRect rect(10, 10, 190, 50);
    target->DrawText(kCompress, rect, Font("微软雅黑", 16), kBlack, DT_SINGLELINE_ | DT_VCENTER_);
    CRect ink = InkBounds(target.get(), kWhite);
    ASSERT_FALSE(ink.IsEmpty());
    // Intersecting with the rectangle changes nothing only if the ink lies fully inside it.
    EXPECT_EQ(ink.Intersect(rect), ink);
    EXPECT_GT(ink.Width(), 40);

    for (int size : {12, 16, 24}) {
        SCOPED_TRACE(size);
        CSize measured = target->MeasureText(kCompress, Font("微软雅黑", size));
        // At size 16 the width must be 62 to 66 and the height 16 to 32.
        EXPECT_GE(measured.cx, 4 * size - 2);
        EXPECT_LE(measured.cx, 4 * size + 2);
        EXPECT_GE(measured.cy, size);
        EXPECT_LE(measured.cy, 2 * size);
    }
}

TEST(TextRenderingTest, AlignmentFlagsPlaceTheText) {
    enum Place { Start, Middle, End };
    struct Case {
        unsigned format;
        Place horizontal;
        Place vertical;
    };
    // The last two cases add the ellipsis flag, which must not disturb the alignment.
    const Case cases[] = {
        {DT_SINGLELINE_ | DT_LEFT_, Start, Start},
        {DT_SINGLELINE_ | DT_CENTER_ | DT_VCENTER_, Middle, Middle},
        {DT_SINGLELINE_ | DT_RIGHT_ | DT_BOTTOM_, End, End},
        {DT_SINGLELINE_ | DT_CENTER_ | DT_END_ELLIPSIS_, Middle, Start},
        {DT_SINGLELINE_ | DT_RIGHT_ | DT_VCENTER_ | DT_END_ELLIPSIS_, End, Middle},
    };
    const CRect rect(10, 5, 190, 75);
    auto expectPlace = [](Place place, int inkStart, int inkEnd, int from, int to) {
        const int slack = 6;  // side bearings, ascent above the glyphs, descent below
        switch (place) {
            case Start:
                EXPECT_LE(inkStart - from, slack);
                break;
            case Middle:
                // Compares the sums of both ends, twice the centres, to avoid halves. In the
                // 10..190 rectangle the sum is 200, so the ink's sum may be 188 to 212, a shift of
                // 6 pixels at most.
                EXPECT_LE(std::abs((inkStart + inkEnd) - (from + to)), 2 * slack);
                break;
            case End:
                EXPECT_LE(to - inkEnd, slack);
                break;
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        auto target = NewTarget(200, 80, kWhite);
        target->DrawText("Exact 开始", rect, Font("微软雅黑", 20), kBlack, c.format);
        CRect ink = InkBounds(target.get(), kWhite);
        ASSERT_FALSE(ink.IsEmpty());
        expectPlace(c.horizontal, ink.left, ink.right, rect.left, rect.right);
        expectPlace(c.vertical, ink.top, ink.bottom, rect.top, rect.bottom);
    }
}

TEST(TextRenderingTest, EllipsisShortensOnlyTextThatDoesNotFit) {
    const std::string name = "compressed_picture_with_a_long_name.jpg";
    const SFontDesc font = Font("微软雅黑", 14);
    const unsigned plain = DT_SINGLELINE_ | DT_VCENTER_;
    const unsigned ellipsis = plain | DT_END_ELLIPSIS_;
    // Both rectangles are drawn on a target 400 wide, so ink past the narrow one's edge at 120
    // would be visible.
    const CRect wide(0, 0, 400, 30), narrow(0, 0, 120, 30);
    EXPECT_EQ(Render(name, font, wide, ellipsis, 400, 30),
              Render(name, font, wide, plain, 400, 30));
    auto clipped = Render(name, font, narrow, plain, 400, 30);
    auto shortened = Render(name, font, narrow, ellipsis, 400, 30);
    EXPECT_NE(shortened, clipped);
    // The shortened text ends with the ellipsis, so its last inked column sits before the
    // rectangle's edge, while the clipped text runs into it.
    auto lastInkedColumn = [](const std::vector<uint32_t>& pixels) {
        int last = -1;
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != kWhite) last = std::max(last, int(i % 400));
        return last;
    };
    // The clipped text must come within three columns of the edge at 120, while the shortened one
    // must end past 90, so that not too much is dropped.
    EXPECT_GE(lastInkedColumn(clipped), 117);
    EXPECT_LT(lastInkedColumn(shortened), 120);
    EXPECT_GT(lastInkedColumn(shortened), 90);
}

TEST(TextRenderingTest, WordBreakWrapsIntoSeveralLines) {
    const std::string text = "one two three four five six seven eight";
    const SFontDesc font = Font("微软雅黑", 14);
    auto target = NewTarget(100, 200, kWhite);
    // Measured without a width limit, the text is one line; its height is the unit for the checks
    // below.
    const int lineHeight = target->MeasureText(text, font).cy;
    const CRect rect(0, 0, 80, 200);

    // Without the word break flag the text stays on one line although 80 pixels are too narrow for
    // it.
    target->DrawText(text, rect, font, kBlack, DT_LEFT_);
    CRect oneLine = InkBounds(target.get(), kWhite);
    EXPECT_LT(oneLine.Height(), lineHeight + 2);

    target->Clear(kWhite);
    target->DrawText(text, rect, font, kBlack, DT_LEFT_ | DT_WORDBREAK_);
    CRect wrapped = InkBounds(target.get(), kWhite);
    // Ink taller than two line heights needs at least a third line.
    EXPECT_GT(wrapped.Height(), 2 * lineHeight);
    EXPECT_LE(wrapped.right, 80);

    // The third argument limits the width, so measuring has to wrap the way drawing does.
    CSize measured = target->MeasureText(text, font, 80);
    EXPECT_LE(measured.cx, 80);
    EXPECT_GE(measured.cy, 3 * lineHeight);
}

}  // namespace
