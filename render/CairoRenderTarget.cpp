/*
 * Draws shapes, bitmaps and text with cairo and pango into a pixel buffer that the target itself
 * owns. The cairo surface wraps m_pixels without copying, so buffer, surface and context are
 * created and torn down together, and Pixels() must flush before anyone reads. Clips and origins
 * nest: PushClip saves cairo's state and m_origin side by side, PopClip restores both, and the
 * drawing calls work in the coordinates that result. DrawText and MeasureText build their layouts
 * through the same CreateLayout, so both use the same font set-up.
 */
#include "render/CairoRenderTarget.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// Crisp text: grey antialiasing, slight hinting, glyph advances on whole pixels.
cairo_font_options_t* CreateFontOptions() {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    return options;
}

void AddRectPath(cairo_t* cr, const CRect& rect) {
    cairo_rectangle(cr, rect.left, rect.top, rect.Width(), rect.Height());
}

// A cairo view of part of a bitmap's pixels, no copy. Cairo only reads from it.
cairo_surface_t* CreateSourceSurface(IBitmap* bitmap, const CRect& part) {
    // Steps to the first pixel of the part; the stride stays that of the whole bitmap. In a bitmap
    // 100 pixels wide, a part at left 20, top 2 starts at pixel 220 and its rows are 400 bytes
    // apart. The part must lie inside the bitmap, and the pixels must outlive the surface.
    auto* first = const_cast<uint32_t*>(bitmap->Pixels()) +
                  static_cast<size_t>(part.top) * bitmap->Width() + part.left;
    return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(first),
                                               CAIRO_FORMAT_ARGB32, part.Width(), part.Height(),
                                               bitmap->Width() * 4);
}

// Splits [from, to) into three spans whose outer two are `lead` and `trail` long; the outer
// spans shrink proportionally when they do not fit.
void SplitSpan(int from, int to, int lead, int trail, int edges[4]) {
    int length = std::max(0, to - from);
    lead = std::max(0, lead);
    trail = std::max(0, trail);
    if (lead + trail > length && lead + trail > 0) {
        // The trailing span takes the remainder, so rounding loses no pixel. A length of 20 with
        // lead 30 and trail 10 gives 30 * 20 / 40 = 15 and 5, hence edges 0, 15, 15, 20 and an
        // empty middle.
        int scaledLead = lead * length / (lead + trail);
        trail = length - scaledLead;
        lead = scaledLead;
    }
    edges[0] = from;
    edges[1] = from + lead;
    edges[2] = from + length - trail;
    edges[3] = from + length;
}

}  // namespace

CairoRenderTargetData::CairoRenderTargetData(int width, int height) {
    // The default font map belongs to pango and is not released here; the context made from it is
    // ours until the destructor.
    PangoFontMap* fontMap = pango_cairo_font_map_get_default();
    m_pangoContext = pango_font_map_create_context(fontMap);
    cairo_font_options_t* options = CreateFontOptions();
    // Pango copies the options, so ours can be destroyed right after. Options set this way take
    // precedence over those of the surface being drawn to.
    pango_cairo_context_set_font_options(m_pangoContext, options);
    cairo_font_options_destroy(options);
    CreateSurface(width, height);
}

CairoRenderTargetData::~CairoRenderTargetData() {
    DestroySurface();
    g_object_unref(m_pangoContext);
}

// Negative sizes become 0. The new picture is fully transparent, and clips and origin start afresh
// because the new cairo context knows nothing of the old ones.
void CairoRenderTargetData::CreateSurface(int width, int height) {
    m_width = std::max(0, width);
    m_height = std::max(0, height);
    // ARGB32 rows are always 4-byte aligned, so cairo's stride is exactly 4 * width.
    int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, m_width);
    // Pixels() hands the buffer out without a stride, so the rows must be packed with no padding.
    assert(stride == 4 * m_width);
    m_pixels.assign(static_cast<size_t>(m_width) * m_height, 0u);
    m_surface =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(m_pixels.data()),
                                            CAIRO_FORMAT_ARGB32, m_width, m_height, stride);
    m_cr = cairo_create(m_surface);
    m_origin = {};
    m_savedOrigins.clear();
}

// The context holds a reference to the surface and goes first. Finishing the surface ends cairo's
// use of m_pixels, which CreateSurface may then reallocate.
void CairoRenderTargetData::DestroySurface() {
    cairo_destroy(m_cr);
    cairo_surface_finish(m_surface);
    cairo_surface_destroy(m_surface);
    m_cr = nullptr;
    m_surface = nullptr;
}

// Flushing completes pending drawing before the memory is read directly. The pixels are
// premultiplied ARGB, and the pointer holds until the next Resize.
const uint32_t* CairoRenderTargetData::Pixels() {
    cairo_surface_flush(m_surface);
    return m_pixels.data();
}

// The old picture is not carried over, and open clips are dropped; the caller has to paint again.
void CairoRenderTargetData::Resize(int width, int height) {
    DestroySurface();
    CreateSurface(width, height);
}

void CairoRenderTargetData::SetColor(COLORREF32 color) {
    // Reads the colour as 0xAARRGGBB with alpha not multiplied in; cairo does that itself.
    // 0x80FF0000 becomes red 1.0 at alpha 128 / 255, about half.
    cairo_set_source_rgba(m_cr, ((color >> 16) & 0xff) / 255.0, ((color >> 8) & 0xff) / 255.0,
                          (color & 0xff) / 255.0, ((color >> 24) & 0xff) / 255.0);
}

void CairoRenderTargetData::Clear(COLORREF32 color) {
    cairo_save(m_cr);
    // SOURCE replaces the pixels including their alpha; the default operator would blend a
    // translucent colour over the old picture. The current clip still limits the area.
    cairo_set_operator(m_cr, CAIRO_OPERATOR_SOURCE);
    SetColor(color);
    cairo_paint(m_cr);
    cairo_restore(m_cr);
}

// The rectangle is taken relative to the current origin, and nested clips intersect. Each call
// needs its own PopClip.
void CairoRenderTargetData::PushClip(const CRect& rect) {
    cairo_save(m_cr);
    m_savedOrigins.push_back(m_origin);
    // Cairo would turn a reversed rectangle into a valid one; an empty clip stays empty.
    if (rect.IsEmpty())
        cairo_rectangle(m_cr, 0, 0, 0, 0);
    else
        AddRectPath(m_cr, rect);
    cairo_clip(m_cr);
}

void CairoRenderTargetData::PopClip() {
    assert(!m_savedOrigins.empty() && "PopClip without PushClip");
    if (m_savedOrigins.empty()) return;
    cairo_restore(m_cr);
    // cairo_restore has also undone the translation, so m_origin must follow; otherwise the next
    // SetOrigin would move by a wrong difference.
    m_origin = m_savedOrigins.back();
    m_savedOrigins.pop_back();
}

void CairoRenderTargetData::SetOrigin(int x, int y) {
    // cairo_translate is relative while x and y are absolute, so only the difference is applied:
    // going from (10, 10) to (30, 15) translates by (20, 5). A clip already set stays where it is.
    cairo_translate(m_cr, x - m_origin.x, y - m_origin.y);
    m_origin = {x, y};
}

void CairoRenderTargetData::FillRect(const CRect& rect, COLORREF32 color) {
    if (rect.IsEmpty()) return;
    SetColor(color);
    AddRectPath(m_cr, rect);
    cairo_fill(m_cr);
}

void CairoRenderTargetData::FillRoundRect(const CRect& rect, int radius, COLORREF32 color) {
    if (rect.IsEmpty()) return;
    // At most half the shorter side, so opposite corners cannot overlap: a 40x10 rectangle with
    // radius 20 gets 5 and ends in half circles.
    double r = std::clamp(radius, 0, std::min(rect.Width(), rect.Height()) / 2);
    if (r <= 0) {
        FillRect(rect, color);
        return;
    }
    double left = rect.left, top = rect.top, right = rect.right, bottom = rect.bottom;
    // Four quarter circles, clockwise from the top right corner. cairo_arc joins each one to the
    // previous end with a straight line, which makes the sides; the new sub-path keeps the first
    // arc from being joined to an earlier point.
    cairo_new_sub_path(m_cr);
    cairo_arc(m_cr, right - r, top + r, r, -M_PI / 2, 0);
    cairo_arc(m_cr, right - r, bottom - r, r, 0, M_PI / 2);
    cairo_arc(m_cr, left + r, bottom - r, r, M_PI / 2, M_PI);
    cairo_arc(m_cr, left + r, top + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(m_cr);
    SetColor(color);
    cairo_fill(m_cr);
}

void CairoRenderTargetData::DrawRect(const CRect& rect, COLORREF32 color, int lineWidth) {
    if (rect.IsEmpty()) return;
    lineWidth = std::max(1, lineWidth);
    // The frame is the outer rectangle minus the inner one, filled once, so translucent
    // corners are not painted twice.
    cairo_save(m_cr);
    // With the even-odd rule the inner rectangle cuts a hole into the outer one, so the frame lies
    // wholly inside `rect`. If the lines meet in the middle, there is no hole and the rectangle is
    // filled solid.
    cairo_set_fill_rule(m_cr, CAIRO_FILL_RULE_EVEN_ODD);
    AddRectPath(m_cr, rect);
    CRect inner = rect.Deflate(lineWidth, lineWidth, lineWidth, lineWidth);
    if (!inner.IsEmpty()) AddRectPath(m_cr, inner);
    SetColor(color);
    cairo_fill(m_cr);
    cairo_restore(m_cr);
}

void CairoRenderTargetData::DrawLine(CPoint from, CPoint to, COLORREF32 color, int lineWidth) {
    lineWidth = std::max(1, lineWidth);
    // Odd widths centred on a pixel centre cover whole pixels instead of two half pixels.
    double shift = lineWidth % 2 ? 0.5 : 0.0;
    // A horizontal or vertical line is shifted only across its direction, a slanted one both ways.
    // From (2, 5) to (10, 5) at width 1, y becomes 5.5 and fills row 5, while x stays whole, so
    // pixels 2 to 9 are covered and the ends are not half painted.
    double shiftX = from.x == to.x || from.y != to.y ? shift : 0.0;
    double shiftY = from.y == to.y || from.x != to.x ? shift : 0.0;
    cairo_save(m_cr);
    cairo_set_line_width(m_cr, lineWidth);
    cairo_set_line_cap(m_cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(m_cr, from.x + shiftX, from.y + shiftY);
    cairo_line_to(m_cr, to.x + shiftX, to.y + shiftY);
    SetColor(color);
    cairo_stroke(m_cr);
    cairo_restore(m_cr);
}

void CairoRenderTargetData::DrawBitmap(IBitmap* bitmap, const CRect& src, const CRect& dst,
                                       int alpha) {
    if (!bitmap || alpha <= 0 || dst.IsEmpty()) return;
    CRect part = src.Intersect(CRect(0, 0, bitmap->Width(), bitmap->Height()));
    if (part.IsEmpty() || part != src) {
        // Only the part inside the bitmap is drawn, into the matching part of dst.
        if (part.IsEmpty()) return;
        // A source 0..20 over a bitmap 10 wide, drawn to 0..40, has scale 2; the part 0..10 goes
        // to 0..20. The second call gets a source inside the bitmap, so it does not come back
        // here.
        double scaleX = double(dst.Width()) / src.Width();
        double scaleY = double(dst.Height()) / src.Height();
        CRect clipped(dst.left + int(std::lround((part.left - src.left) * scaleX)),
                      dst.top + int(std::lround((part.top - src.top) * scaleY)),
                      dst.left + int(std::lround((part.right - src.left) * scaleX)),
                      dst.top + int(std::lround((part.bottom - src.top) * scaleY)));
        DrawBitmap(bitmap, part, clipped, alpha);
        return;
    }
    // Cairo takes ARGB32 pixels as premultiplied, so the bitmap has to supply them that way.
    cairo_surface_t* source = CreateSourceSurface(bitmap, part);
    cairo_save(m_cr);
    cairo_translate(m_cr, dst.left, dst.top);
    bool scaled = dst.Width() != part.Width() || dst.Height() != part.Height();
    if (scaled)
        cairo_scale(m_cr, double(dst.Width()) / part.Width(), double(dst.Height()) / part.Height());
    // The source sits at the translated and scaled origin, so the rectangle below is given in
    // source pixels and still covers dst.
    cairo_set_source_surface(m_cr, source, 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(m_cr);
    // Unscaled pictures keep their exact pixels; scaled ones are filtered, and padding keeps
    // the neighbouring states of an image strip from bleeding into the edges.
    cairo_pattern_set_filter(pattern, scaled ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_rectangle(m_cr, 0, 0, part.Width(), part.Height());
    if (alpha >= 255) {
        cairo_fill(m_cr);
    } else {
        // A fill takes no extra alpha, so the rectangle becomes the clip and the source is painted
        // through it.
        cairo_clip(m_cr);
        cairo_paint_with_alpha(m_cr, alpha / 255.0);
    }
    cairo_restore(m_cr);
    // The restore above has dropped the context's hold on this source; finishing it ends access to
    // the bitmap's pixels.
    cairo_surface_finish(source);
    cairo_surface_destroy(source);
}

void CairoRenderTargetData::DrawBitmap9(IBitmap* bitmap, const CRect& src, const CRect& dst,
                                        const CRect& margins, int alpha) {
    if (!bitmap || dst.IsEmpty() || src.IsEmpty()) return;
    int srcX[4], srcY[4], dstX[4], dstY[4];
    // Cuts source and destination into three by three cells. Corners keep their size, edges
    // stretch along one axis and the centre along both. With source margins of 10 and a
    // destination 15 wide, the outer columns shrink to 7 and 8 and the middle one is empty.
    SplitSpan(src.left, src.right, margins.left, margins.right, srcX);
    SplitSpan(src.top, src.bottom, margins.top, margins.bottom, srcY);
    // The destination keeps the source's (possibly shrunk) margins.
    SplitSpan(dst.left, dst.right, srcX[1] - srcX[0], srcX[3] - srcX[2], dstX);
    SplitSpan(dst.top, dst.bottom, srcY[1] - srcY[0], srcY[3] - srcY[2], dstY);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            CRect from(srcX[column], srcY[row], srcX[column + 1], srcY[row + 1]);
            CRect to(dstX[column], dstY[row], dstX[column + 1], dstY[row + 1]);
            // Cells without area are skipped, such as the edges when a margin is 0.
            if (!from.IsEmpty() && !to.IsEmpty()) DrawBitmap(bitmap, from, to, alpha);
        }
    }
}

// The caller owns the returned layout and must unref it. The context is first brought in line with
// the current transformation and surface of m_cr.
PangoLayout* CairoRenderTargetData::CreateLayout(const std::string& text, const SFontDesc& font) {
    pango_cairo_update_context(m_cr, m_pangoContext);
    PangoLayout* layout = pango_layout_new(m_pangoContext);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description,
                                      font.face.empty() ? "sans-serif" : font.face.c_str());
    // An absolute size is in device units, here pixels, not points. A size of 0 or less falls back
    // to 12.
    pango_font_description_set_absolute_size(description,
                                             (font.size > 0 ? font.size : 12) * PANGO_SCALE);
    pango_font_description_set_weight(description,
                                      font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description,
                                     font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    if (font.underline) {
        PangoAttrList* attributes = pango_attr_list_new();
        // The list takes over the attribute, and the layout keeps its own reference to the list,
        // so only ours is released.
        pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }
    // File names need not be UTF-8; bytes that are not show as replacement characters.
    if (g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) {
        pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    } else {
        gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
        // The repaired copy can differ in length from `text`, so pango is told to read up to its
        // terminating zero.
        pango_layout_set_text(layout, valid, -1);
        g_free(valid);
    }
    return layout;
}

void CairoRenderTargetData::DrawText(const std::string& text, const CRect& rect,
                                     const SFontDesc& font, COLORREF32 color, unsigned format) {
    if (text.empty() || rect.IsEmpty()) return;
    PangoLayout* layout = CreateLayout(text, font);
    bool wordBreak = format & DT_WORDBREAK_;
    // An ellipsis without word breaking implies a single line, even when DT_SINGLELINE_ is
    // missing.
    bool singleLine = (format & DT_SINGLELINE_) || ((format & DT_END_ELLIPSIS_) && !wordBreak);
    if (singleLine) pango_layout_set_single_paragraph_mode(layout, TRUE);
    // With a width pango aligns each line itself; without one the block is placed below.
    bool hasWidth = wordBreak || (format & DT_END_ELLIPSIS_);
    if (hasWidth) pango_layout_set_width(layout, rect.Width() * PANGO_SCALE);
    if (wordBreak && !singleLine) pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    if (format & DT_END_ELLIPSIS_) {
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        // Wrapped text loses the lines below the rectangle, the last one ends in "...".
        if (!singleLine) pango_layout_set_height(layout, rect.Height() * PANGO_SCALE);
    }
    PangoAlignment alignment = PANGO_ALIGN_LEFT;
    // If both flags are set, centring wins over right alignment; likewise vertical centring over
    // bottom alignment further down.
    if (format & DT_CENTER_)
        alignment = PANGO_ALIGN_CENTER;
    else if (format & DT_RIGHT_)
        alignment = PANGO_ALIGN_RIGHT;
    pango_layout_set_alignment(layout, alignment);

    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    int x = rect.left;
    // Text 60 wide centred in a rectangle 100 wide starts 20 in. Text 140 wide starts at -20, and
    // the clip below cuts both ends alike.
    if (!hasWidth) {
        if (alignment == PANGO_ALIGN_CENTER)
            x += (rect.Width() - logical.width) / 2;
        else if (alignment == PANGO_ALIGN_RIGHT)
            x = rect.right - logical.width;
    }
    int y = rect.top;
    if (format & DT_VCENTER_)
        y += (rect.Height() - logical.height) / 2;
    else if (format & DT_BOTTOM_)
        y = rect.bottom - logical.height;

    cairo_save(m_cr);
    AddRectPath(m_cr, rect);
    cairo_clip(m_cr);
    SetColor(color);
    // Sets the top left corner of the layout, not a baseline; subtracting logical.y puts the top
    // of the logical box at y.
    cairo_move_to(m_cr, x, y - logical.y);
    pango_cairo_show_layout(m_cr, layout);
    cairo_restore(m_cr);
    g_object_unref(layout);
}

CSize CairoRenderTargetData::MeasureText(const std::string& text, const SFontDesc& font,
                                         int wrapWidth) {
    PangoLayout* layout = CreateLayout(text, font);
    // A width of 0 or less leaves wrapping off, so lines end only at breaks in the text. The
    // result is the size the text takes up, which can be narrower than wrapWidth.
    if (wrapWidth > 0) {
        pango_layout_set_width(layout, wrapWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    }
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return {logical.width, logical.height};
}

bool CairoRenderTargetData::SavePng(const std::string& path) {
    cairo_surface_flush(m_surface);
    // Any cairo error, such as a path that cannot be written, comes back as false.
    return cairo_surface_write_to_png(m_surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}
