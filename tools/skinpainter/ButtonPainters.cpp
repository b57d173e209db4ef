// Painters of pictures with states. State order everywhere: normal, hover, pushed, disabled.
#include <numbers>

#include "Glyphs.h"
#include "Paint.h"
#include "Painters.h"

namespace skinpainter {
namespace {

// Caption buttons: no face at rest, a grey (or red, for close) face under the mouse.
// Returns the glyph colour for the state.
Rgba CaptionFace(cairo_t* cr, int w, int h, int state, bool danger) {
    // Normal and disabled paint no face, so whatever lies beneath stays visible. Hover and pushed
    // cover the whole box, so a caller must draw its glyph after this call.
    switch (state) {
        case Hover:
            FillRect(cr, 0, 0, w, h, danger ? Hex(0xe81123) : Hex(0xeeeeee));
            return danger ? Hex(0xffffff) : Hex(0x333333);
        case Pushed:
            FillRect(cr, 0, 0, w, h, danger ? Hex(0xbf0f1d) : Hex(0xdddddd));
            return danger ? Hex(0xffffff) : Hex(0x222222);
        case Disabled:
            return Hex(0xc4c4c4);
        default:
            return Hex(0x555555);
    }
}

// Glyph colour of small icon buttons that turn blue under the mouse.
Rgba ToggleGlyphColor(int state) {
    // The default branch takes normal and any unlisted number. PaintPathChoice and
    // PaintComboChevron choose their own normal colour and come here for the other states.
    switch (state) {
        case Hover:
            return Hex(kAccent);
        case Pushed:
            return Hex(kAccentPushed);
        case Disabled:
            return Hex(0xd0d0d0);
        default:
            return Hex(0x8a8a8a);
    }
}

// Footer link buttons: a tinted rounded face under the mouse; returns the glyph opacity.
double LinkFace(cairo_t* cr, int w, int h, int state) {
    // Normal and disabled get no face. Disabled differs by the returned 0.35, which the callers
    // apply to the glyph themselves, through Faded or a group painted with alpha.
    if (state == Hover)
        FillRoundedRect(cr, 0, 0, w, h, 4, Hex(0xeef3fe));
    else if (state == Pushed)
        FillRoundedRect(cr, 0, 0, w, h, 4, Hex(0xdce7fd));
    return state == Disabled ? 0.35 : 1.0;
}

}  // namespace

void PaintCaptionClose(cairo_t* cr, int w, int h, int state) {
    const Rgba glyph = CaptionFace(cr, w, h, state, true);
    CrossGlyph(cr, w / 2.0, h / 2.0, 5, 1.2, glyph);
}

void PaintCaptionMaximize(cairo_t* cr, int w, int h, int state) {
    // CaptionFace paints the face while the arguments are evaluated, before SquareGlyph's body
    // runs, so the square lands on top of it. Starting 5 pixels before the middle centres a size
    // of 10: w = 45 gives columns 17 to 26.
    SquareGlyph(cr, w / 2 - 5, h / 2 - 5, 10, CaptionFace(cr, w, h, state, false));
}

void PaintCaptionRestore(cairo_t* cr, int w, int h, int state) {
    RestoreGlyph(cr, w / 2 - 5, h / 2 - 5, 10, CaptionFace(cr, w, h, state, false));
}

void PaintCaptionMinimize(cairo_t* cr, int w, int h, int state) {
    MinusGlyph(cr, w / 2 - 5, h / 2, 10, CaptionFace(cr, w, h, state, false));
}

void PaintCaptionMenu(cairo_t* cr, int w, int h, int state) {
    // MenuGlyph spaces its bars 4 rows apart, so starting 4 above the middle puts the second bar
    // on row h / 2.
    MenuGlyph(cr, w / 2 - 6, h / 2 - 4, 12, CaptionFace(cr, w, h, state, false));
}

void PaintPlainButton(cairo_t* cr, int w, int h, int state) {
    const FaceColors face = PlainFace(state);
    FramedRoundedRect(cr, 0, 0, w, h, 4, face.fill, face.border);
}

void PaintAccentButton(cairo_t* cr, int w, int h, int state) {
    // AccentFace gives fill and border the same colour, so the fill alone makes the whole face.
    FillRoundedRect(cr, 0, 0, w, h, 4, AccentFace(state).fill);
}

void PaintPathChoice(cairo_t* cr, int w, int h, int state) {
    const FaceColors face = PlainFace(state);
    FramedRoundedRect(cr, 0, 0, w, h, 3, face.fill, face.border);
    const Rgba glyph = state == Normal ? Hex(0x7a8599) : ToggleGlyphColor(state);
    // Integer division keeps the 14 x 11 folder on whole pixels, which its half-pixel outline
    // relies on: w = 31 gives x = 8.
    FolderGlyph(cr, (w - 14) / 2, (h - 11) / 2, 14, 11, glyph);
}

void PaintAddTo(cairo_t* cr, int w, int h, int state) {
    struct Look {
        uint32_t fill, dash, plus;
    };
    // Indexed directly by state, so the rows must follow the State enum and state must lie in 0 to
    // 3.
    static constexpr Look looks[] = {
        {0xfafbfd, 0xc8d3e6, 0xa9b6cc},
        {0xf4f8ff, kAccentHover, kAccent},
        {0xe6efff, kAccentPushed, kAccentPushed},
        {0xf7f7f7, 0xe2e2e2, 0xd6d6d6},
    };
    const Look& look = looks[state];
    // The fill ends under the middle of the 1 px dashed border, with the same corner radius as
    // that path (6 - 0.5), and shows through the gaps between dashes.
    FillRoundedRect(cr, 0.5, 0.5, w - 1, h - 1, 5.5, Hex(look.fill));
    StrokeDashedRoundedRectInside(cr, 0, 0, w, h, 6, Hex(look.dash), 1, 4, 3);
    // Both 35 and 3 are odd, so the plus is symmetric about pixel (w / 2, h / 2). With w = 101 it
    // covers columns 33 to 67, leaving 33 on either side.
    PlusGlyph(cr, w / 2, h / 2, 35, 3, Hex(look.plus));
}

void PaintLinkGlobe(cairo_t* cr, int w, int h, int state) {
    const double alpha = LinkFace(cr, w, h, state);
    // The size is odd because GlobeGlyph puts its middle lines on pixel centres.
    GlobeGlyph(cr, 6, (h - 15) / 2, 15, Faded(Hex(kAccent), alpha));
}

void PaintLinkQq(cairo_t* cr, int w, int h, int state) {
    const double alpha = LinkFace(cr, w, h, state);
    const double top = (h - 16) / 2.0;
    BubbleGlyph(cr, 6, top + 1, 16, 15, Faded(Hex(kAccent), alpha));
    // The dots start at columns 10, 13 and 16, two wide with one between. They span 10 to 18,
    // centred on 14, the middle of the 16 px bubble that begins at 6.
    for (int i = 0; i < 3; ++i)
        FillRect(cr, 10 + i * 3, static_cast<int>(top) + 6, 2, 2, Hex(0xffffff));
}

void PaintLinkWeixin(cairo_t* cr, int w, int h, int state) {
    const double alpha = LinkFace(cr, w, h, state);
    // TwoBubblesGlyph clears a circle to cut its gap. Inside a group that erases only the group's
    // own pixels; drawn directly it would punch through the link face. The group also lets one
    // alpha fade both bubbles together.
    cairo_push_group(cr);
    TwoBubblesGlyph(cr, 6, (h - 16) / 2.0, 16, Hex(0x07c160));
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
}

void PaintVersionPill(cairo_t* cr, int w, int h, int state) {
    static constexpr uint32_t fills[] = {0xff8a00, 0xff9f33, 0xe67700, 0xffc98a};
    // A radius of half the height turns the ends into semicircles. The table is indexed by state,
    // 0 to 3.
    FillRoundedRect(cr, 0, 0, w, h, h / 2.0, Hex(fills[state]));
    ArrowGlyph(cr, 14, 7, 10, 1.6, false, Hex(0xffffff));
}

void PaintComboChevron(cairo_t* cr, int w, int h, int state) {
    const int drop = state == Pushed ? 1 : 0;
    const Rgba glyph = state == Normal ? Hex(0x777777) : ToggleGlyphColor(state);
    // A width of 8 makes a triangle four rows tall, so starting 2 rows above the middle centres
    // it. While pushed it sits one pixel lower.
    TriangleDownGlyph(cr, w / 2, h / 2 - 2 + drop, 8, glyph);
}

void PaintListToggle(cairo_t* cr, int w, int h, int state) {
    if (state == Pushed) FillRoundedRect(cr, 0, 0, w, h, 3, Hex(0xe6efff));
    // The glyph's size comes from the width alone, with 3 px margins, so the box should be square.
    // w = 20 gives size 14, ending at 17 in both directions.
    ListGlyph(cr, 3, 3, w - 6, ToggleGlyphColor(state));
}

void PaintThumbnailToggle(cairo_t* cr, int w, int h, int state) {
    if (state == Pushed) FillRoundedRect(cr, 0, 0, w, h, 3, Hex(0xe6efff));
    GridGlyph(cr, 3, 3, w - 6, ToggleGlyphColor(state));
}

void PaintThumbClose(cairo_t* cr, int w, int h, int state) {
    static constexpr uint32_t badges[] = {0x9e9e9e, 0xe81123, 0xbf0f1d, 0xdadada};
    // The radius is half the width, so a box lower than it is wide would cut the disc off at top
    // and bottom.
    cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0, 0, 2 * std::numbers::pi);
    SetColor(cr, Hex(badges[state]));
    cairo_fill(cr);
    CrossGlyph(cr, w / 2.0, h / 2.0, 3, 1.5, Hex(0xffffff));
}

void PaintDarkBadgeClose(cairo_t* cr, int w, int h, int state) {
    static constexpr double shades[] = {0.35, 0.55, 0.70, 0.15};
    cairo_arc(cr, w / 2.0, h / 2.0, w / 2.0, 0, 2 * std::numbers::pi);
    // Black at a per-state opacity, so the picture beneath shows through; the cross is drawn
    // afterwards and keeps its own opacity.
    SetColor(cr, Hex(0x000000, shades[state]));
    cairo_fill(cr);
    CrossGlyph(cr, w / 2.0, h / 2.0, 4.5, 1.5, Hex(0xffffff, state == Disabled ? 0.6 : 1.0));
}

void PaintScrollBar(cairo_t* cr, int w, int h, int state) {
    // Row 1 (the rail) stays transparent. The thumb keeps its rounded ends inside the 3 px
    // nine-slice margin so stretching it never distorts them.
    static constexpr uint32_t thumbs[] = {0xc8c8c8, 0xa8a8a8, 0x909090, 0xe0e0e0};
    // States from 4 up draw nothing, which also keeps them from indexing past the four thumb
    // colours.
    if (state >= 4) return;
    FillRoundedRect(cr, 4, 0, w - 8, h, 3, Hex(thumbs[state]));
}

void PaintTabItem(cairo_t* cr, int w, int h, int state) {
    // There are three looks and no disabled one, so state must be 0 to 2.
    static constexpr uint32_t fills[] = {0xffffff, 0xeef3fe, kAccent};
    FillRect(cr, 0, 0, w, h, Hex(fills[state]));
}

void PaintSliderThumb(cairo_t* cr, int w, int h, int state) {
    // The fifth state repeats the normal look.
    if (state == 4) state = Normal;
    // Both looks share the outer radius r. The ring's path runs at r - 1 with a 2 px pen, so w =
    // 16 gives r = 7 and a band from 5 to 7, as wide outside as the pushed disc.
    const double cx = w / 2.0, cy = h / 2.0, r = w / 2.0 - 1;
    if (state == Pushed) {
        cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
        SetColor(cr, Hex(kAccentPushed));
        cairo_fill(cr);
        cairo_arc(cr, cx, cy, 2.5, 0, 2 * std::numbers::pi);
        SetColor(cr, Hex(0xffffff));
        cairo_fill(cr);
        return;
    }
    // The zeros hold the pushed slot so that disabled stays at index 3; pushed has already
    // returned above.
    static constexpr uint32_t rings[] = {kAccent, kAccentHover, 0, 0xc8c8c8};
    static constexpr uint32_t fills[] = {0xffffff, 0xf4f8ff, 0, 0xf5f5f5};
    cairo_arc(cr, cx, cy, r - 1, 0, 2 * std::numbers::pi);
    SetColor(cr, Hex(fills[state]));
    // Preserving the path lets the stroke below reuse the same circle. The ring goes on second so
    // that it covers the edge of the fill.
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 2);
    SetColor(cr, Hex(rings[state]));
    cairo_stroke(cr);
}

}  // namespace skinpainter
