#pragma once
// IRenderTarget on a cairo ARGB32 image surface whose pixels we own (stride 4 * width), with
// pango for text.
#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <vector>

#include "base/RenderApi.h"

class CairoRenderTargetData : public IRenderTarget {
public:
    CairoRenderTargetData(int width, int height);
    ~CairoRenderTargetData() override;
    CairoRenderTargetData(const CairoRenderTargetData&) = delete;
    CairoRenderTargetData& operator=(const CairoRenderTargetData&) = delete;

    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    const uint32_t* Pixels() override;
    // Also drops every pushed clip and resets the origin to 0,0.
    void Resize(int width, int height) override;
    // Honours the current clip, so a host can clear just the region it repaints.
    void Clear(COLORREF32 color) override;

    void PushClip(const CRect& rect) override;
    void PopClip() override;
    void SetOrigin(int x, int y) override;
    CPoint GetOrigin() const override { return m_origin; }

    void FillRect(const CRect& rect, COLORREF32 color) override;
    void FillRoundRect(const CRect& rect, int radius, COLORREF32 color) override;
    void DrawRect(const CRect& rect, COLORREF32 color, int lineWidth) override;
    void DrawLine(CPoint from, CPoint to, COLORREF32 color, int lineWidth) override;
    void DrawBitmap(IBitmap* bitmap, const CRect& src, const CRect& dst, int alpha) override;
    void DrawBitmap9(IBitmap* bitmap, const CRect& src, const CRect& dst, const CRect& margins,
                     int alpha) override;
    // Clipped to `rect`, as the toolkit's controls expect.
    void DrawText(const std::string& text, const CRect& rect, const SFontDesc& font,
                  COLORREF32 color, unsigned format) override;
    CSize MeasureText(const std::string& text, const SFontDesc& font, int wrapWidth) override;
    bool SavePng(const std::string& path) override;

private:
    void CreateSurface(int width, int height);
    void DestroySurface();
    void SetColor(COLORREF32 color);
    PangoLayout* CreateLayout(const std::string& text, const SFontDesc& font);

    int m_width = 0;
    int m_height = 0;
    std::vector<uint32_t> m_pixels;
    cairo_surface_t* m_surface = nullptr;
    cairo_t* m_cr = nullptr;
    PangoContext* m_pangoContext = nullptr;
    CPoint m_origin;
    std::vector<CPoint> m_savedOrigins;  // one per PushClip
};

using CairoRenderTarget = TObjRefImpl<CairoRenderTargetData>;
