#include "LoadingGif.h"

#include <Magick++.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "Paint.h"

namespace skinpainter {
namespace {

// GIF transparency is all or nothing, so anti-aliased dot edges are blended onto the grey
// the animation is normally seen on (the 45 % black mask over a white window).
constexpr double kMatte = 0x8c / 255.0;

void DrawDots(cairo_t* cr, int size, int frame, int frames) {
    const double centre = size / 2.0, ring = size * 0.33;
    for (int dot = 0; dot < frames; ++dot) {
        const int age = (frame - dot + frames) % frames;  // 0 is the head
        const double intensity = std::max(0.15, 1.0 - age / (frames * 0.75));
        const double radius = size * (0.035 + 0.025 * intensity);
        const double angle = 2 * std::numbers::pi * dot / frames - std::numbers::pi / 2;
        cairo_arc(cr, centre + ring * std::cos(angle), centre + ring * std::sin(angle), radius, 0,
                  2 * std::numbers::pi);
        const double grey = kMatte + (1 - kMatte) * intensity;
        cairo_set_source_rgb(cr, grey, grey, grey);
        cairo_fill(cr);
    }
}

// Turns premultiplied cairo pixels into straight BGRA with alpha 0 or 255.
std::vector<unsigned char> ToBinaryAlpha(cairo_surface_t* surface, int size) {
    cairo_surface_flush(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<unsigned char> out(static_cast<size_t>(size) * size * 4, 0);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const unsigned char* in = data + y * stride + x * 4;
            const double alpha = in[3] / 255.0;
            if (alpha < 0.5) continue;
            unsigned char* px = &out[(static_cast<size_t>(y) * size + x) * 4];
            for (int c = 0; c < 3; ++c)
                px[c] = static_cast<unsigned char>(std::lround(in[c] + kMatte * 255 * (1 - alpha)));
            px[3] = 255;
        }
    }
    return out;
}

}  // namespace

void WriteLoadingGif(const std::string& path, int size, int frames, int delayCentiseconds) {
    std::vector<Magick::Image> images;
    for (int frame = 0; frame < frames; ++frame) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
        cairo_t* cr = cairo_create(surface);
        DrawDots(cr, size, frame, frames);
        cairo_destroy(cr);
        const std::vector<unsigned char> pixels = ToBinaryAlpha(surface, size);
        cairo_surface_destroy(surface);

        Magick::Image image(size, size, "BGRA", Magick::CharPixel, pixels.data());
        image.animationDelay(delayCentiseconds);
        image.animationIterations(0);  // loop forever
        // Each frame replaces the previous one instead of drawing over it.
        image.gifDisposeMethod(MagickCore::BackgroundDispose);
        images.push_back(std::move(image));
    }
    Magick::writeImages(images.begin(), images.end(), "gif:" + path);
}

}  // namespace skinpainter
