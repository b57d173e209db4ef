#pragma once
// A bitmap that owns its premultiplied ARGB32 pixels; shared by the render and decoder modules.
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/RenderApi.h"

class PixelBitmapData : public IBitmap {
public:
    // Zero-filled (fully transparent) pixels; negative sizes count as 0.
    PixelBitmapData(int width, int height)
        : m_width(width > 0 && height > 0 ? width : 0),
          m_height(width > 0 && height > 0 ? height : 0),
          m_pixels(static_cast<size_t>(m_width) * m_height, 0u) {}

    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    const uint32_t* Pixels() const override { return m_pixels.data(); }
    uint32_t* MutablePixels() { return m_pixels.data(); }

private:
    int m_width;
    int m_height;
    std::vector<uint32_t> m_pixels;
};

using PixelBitmap = TObjRefImpl<PixelBitmapData>;

// A new bitmap holding a copy of `pixels` (rows of `width` pixels), or blank when null.
inline PixelBitmap* CreatePixelBitmap(int width, int height, const uint32_t* pixels) {
    auto* bitmap = new PixelBitmap(width, height);
    if (pixels && bitmap->Width() > 0)
        std::memcpy(bitmap->MutablePixels(), pixels,
                    static_cast<size_t>(bitmap->Width()) * bitmap->Height() * 4);
    return bitmap;
}
