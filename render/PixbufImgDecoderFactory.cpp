#include "render/PixbufImgDecoderFactory.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "render/GifFrameScan.h"
#include "render/PixelBitmap.h"

namespace {

struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Premultiplied ARGB32 copy of an 8-bit RGB or RGBA pixbuf.
IBitmap* BitmapFromPixbuf(GdkPixbuf* pixbuf) {
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return nullptr;
    int width = gdk_pixbuf_get_width(pixbuf);
    int height = gdk_pixbuf_get_height(pixbuf);
    int channels = gdk_pixbuf_get_n_channels(pixbuf);
    bool hasAlpha = gdk_pixbuf_get_has_alpha(pixbuf);
    if (channels < (hasAlpha ? 4 : 3)) return nullptr;
    int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* rows = gdk_pixbuf_read_pixels(pixbuf);
    auto* bitmap = new PixelBitmap(width, height);
    uint32_t* out = bitmap->MutablePixels();
    for (int y = 0; y < height; ++y) {
        const guint8* in = rows + static_cast<size_t>(y) * rowstride;
        for (int x = 0; x < width; ++x, in += channels) {
            uint32_t a = hasAlpha ? in[3] : 255;
            auto premultiply = [a](uint32_t c) { return (c * a + 127) / 255; };
            *out++ =
                a << 24 | premultiply(in[0]) << 16 | premultiply(in[1]) << 8 | premultiply(in[2]);
        }
    }
    return bitmap;
}

// Feeds the bytes to a pixbuf loader; null when gdk-pixbuf does not take them.
GObjectPtr<GdkPixbufLoader> LoadBytes(const void* data, size_t size) {
    if (!data || size == 0) return nullptr;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    bool written =
        gdk_pixbuf_loader_write(loader.get(), static_cast<const guchar*>(data), size, &error);
    g_clear_error(&error);
    // The loader must be closed even after a failed write.
    bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
    g_clear_error(&error);
    if (!written || !closed) return nullptr;
    return loader;
}

// The still picture with its EXIF orientation applied, as a bitmap.
IBitmap* BitmapFromOrientedPixbuf(GdkPixbuf* pixbuf) {
    if (!pixbuf) return nullptr;
    GObjectPtr<GdkPixbuf> oriented(gdk_pixbuf_apply_embedded_orientation(pixbuf));
    return BitmapFromPixbuf(oriented ? oriented.get() : pixbuf);
}

}  // namespace

IBitmap* PixbufImgDecoderFactoryData::DecodeMemory(const void* data, size_t size) {
    GObjectPtr<GdkPixbufLoader> loader = LoadBytes(data, size);
    if (!loader) return nullptr;
    // For an animation this is its first frame.
    return BitmapFromOrientedPixbuf(gdk_pixbuf_loader_get_pixbuf(loader.get()));
}

IBitmap* PixbufImgDecoderFactoryData::DecodeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return nullptr;
    std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    return DecodeMemory(bytes.data(), bytes.size());
}

std::vector<SAnimationFrame> PixbufImgDecoderFactoryData::DecodeFramesMemory(const void* data,
                                                                             size_t size) {
    std::vector<SAnimationFrame> frames;
    GObjectPtr<GdkPixbufLoader> loader = LoadBytes(data, size);
    if (!loader) return frames;
    GdkPixbufAnimation* animation = gdk_pixbuf_loader_get_animation(loader.get());
    int frameCount = CountGifFrames(static_cast<const unsigned char*>(data), size);
    if (!animation || gdk_pixbuf_animation_is_static_image(animation) || frameCount < 2) {
        if (IBitmap* still = BitmapFromOrientedPixbuf(gdk_pixbuf_loader_get_pixbuf(loader.get())))
            frames.push_back({still, 100});
        return frames;
    }
    // gdk-pixbuf only plays animations against a clock and loops forever; the frame count read
    // from the stream tells where the first round ends. Each step moves the clock by exactly
    // the current frame's delay, so every frame is visited once, fully composed.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GTimeVal clock = {1000, 0};
    GObjectPtr<GdkPixbufAnimationIter> iter(gdk_pixbuf_animation_get_iter(animation, &clock));
    for (int index = 0; index < frameCount; ++index) {
        int delay = gdk_pixbuf_animation_iter_get_delay_time(iter.get());
        IBitmap* bitmap = BitmapFromPixbuf(gdk_pixbuf_animation_iter_get_pixbuf(iter.get()));
        if (!bitmap) break;
        frames.push_back({bitmap, delay > 0 ? delay : 100});
        if (delay < 0) break;  // a finished animation shows its last frame for good
        g_time_val_add(&clock, static_cast<glong>(delay) * 1000);
        gdk_pixbuf_animation_iter_advance(iter.get(), &clock);
    }
    G_GNUC_END_IGNORE_DEPRECATIONS
    return frames;
}

IBitmap* PixbufImgDecoderFactoryData::CreateBitmap(int width, int height, const uint32_t* pixels) {
    return CreatePixelBitmap(width, height, pixels);
}
