#pragma once
// The drawing interfaces the toolkit paints through. The real implementations live in two
// shared modules (render/): the render factory (cairo + pango) and the image decoder
// (gdk-pixbuf). Both export `SCreateInstance(IObjRef** out)` and are loaded at start-up by
// ComponentLoader. Colours are 0xAARRGGBB; pixels are premultiplied ARGB32 (cairo's format).
#include <cstdint>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "base/ObjRef.h"

using COLORREF32 = uint32_t;  // 0xAARRGGBB

// A decoded picture, premultiplied ARGB32, rows of Width() pixels (stride = 4 * Width()).
struct IBitmap : IObjRef {
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual const uint32_t* Pixels() const = 0;
};

// One frame of an animation and how long it stays, in milliseconds.
struct SAnimationFrame {
    IBitmap* bitmap = nullptr;  // owns one reference
    int delayMs = 100;
};

struct IImgDecoderFactory : IObjRef {
    // Null when the bytes are not a picture the decoder knows (PNG, JPEG, GIF at least).
    virtual IBitmap* DecodeMemory(const void* data, size_t size) = 0;
    virtual IBitmap* DecodeFile(const std::string& path) = 0;
    // Every frame of an animated picture (one frame for a still picture); empty on failure.
    virtual std::vector<SAnimationFrame> DecodeFramesMemory(const void* data, size_t size) = 0;
    // Builds a bitmap from raw premultiplied ARGB32 pixels (copied).
    virtual IBitmap* CreateBitmap(int width, int height, const uint32_t* pixels) = 0;
};

// "face:微软雅黑,size:12,bold:1,underline:0": size in pixels.
struct SFontDesc {
    std::string face;
    int size = 12;
    bool bold = false;
    bool underline = false;
    bool italic = false;
    bool operator==(const SFontDesc&) const = default;
};

enum TextFormat : unsigned {
    DT_LEFT_ = 0x0,
    DT_CENTER_ = 0x1,
    DT_RIGHT_ = 0x2,
    DT_VCENTER_ = 0x4,
    DT_BOTTOM_ = 0x8,
    DT_SINGLELINE_ = 0x20,
    DT_WORDBREAK_ = 0x10,
    DT_END_ELLIPSIS_ = 0x8000,
};

// An offscreen ARGB32 canvas; the hosts blit its pixels to the screen or save them.
struct IRenderTarget : IObjRef {
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    virtual const uint32_t* Pixels() = 0;  // flushed, premultiplied ARGB32, stride 4*Width()
    virtual void Resize(int width, int height) = 0;  // content is undefined afterwards
    virtual void Clear(COLORREF32 color) = 0;        // replaces pixels, alpha included

    // Clipping and origin, saved and restored together.
    virtual void PushClip(const CRect& rect) = 0;  // intersects with the current clip
    virtual void PopClip() = 0;
    virtual void SetOrigin(int x, int y) = 0;  // translation applied to every call below
    virtual CPoint GetOrigin() const = 0;

    virtual void FillRect(const CRect& rect, COLORREF32 color) = 0;
    virtual void FillRoundRect(const CRect& rect, int radius, COLORREF32 color) = 0;
    virtual void DrawRect(const CRect& rect, COLORREF32 color, int lineWidth) = 0;  // inside
    virtual void DrawLine(CPoint from, CPoint to, COLORREF32 color, int lineWidth) = 0;
    // Draws part `src` of a bitmap into `dst`, scaled; alpha 0..255 multiplies the picture.
    virtual void DrawBitmap(IBitmap* bitmap, const CRect& src, const CRect& dst, int alpha) = 0;
    // Nine-slice: the margins of `src` keep their size, the middle stretches.
    virtual void DrawBitmap9(IBitmap* bitmap, const CRect& src, const CRect& dst,
                             const CRect& margins, int alpha) = 0;
    // Text in UTF-8 inside `rect` with TextFormat flags.
    virtual void DrawText(const std::string& text, const CRect& rect, const SFontDesc& font,
                          COLORREF32 color, unsigned format) = 0;
    virtual CSize MeasureText(const std::string& text, const SFontDesc& font,
                              int wrapWidth = -1) = 0;
    virtual bool SavePng(const std::string& path) = 0;
};

struct IRenderFactory : IObjRef {
    virtual void SetImgDecoderFactory(IImgDecoderFactory* decoder) = 0;  // adds a reference
    virtual IImgDecoderFactory* GetImgDecoderFactory() = 0;              // no reference added
    virtual IRenderTarget* CreateRenderTarget(int width, int height) = 0;
};

// The symbol every toolkit module exports.
extern "C" {
using SCreateInstanceFunc = int (*)(IObjRef** out);  // 1 on success
}
