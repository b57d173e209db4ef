/*
 * Loads the render and decoder modules once per process and offers helpers to create targets and
 * examine their pixels. The first call to Get creates both factories and hands the decoder to the
 * renderer; later calls return the same object. NewTarget builds on that, while InkBounds and
 * NearPixel work on pixels alone.
 */
#include "tests/render/LoadedModules.h"

#include <cstdio>
#include <cstdlib>

LoadedModules& LoadedModules::Get() {
    static LoadedModules modules;
    // The initialiser of a static runs once, so the lambda loads the modules on the first call
    // only.
    static bool loaded = [] {
        IRenderFactory* render = nullptr;
        if (!modules.set.CreateRenderFactory(&render))
            std::fprintf(stderr, "%s\n", modules.set.LastError().c_str());
        modules.render = SAutoRefPtr<IRenderFactory>::Adopt(render);
        IImgDecoderFactory* decoder = nullptr;
        if (!modules.set.CreateImgDecoderFactory(&decoder))
            std::fprintf(stderr, "%s\n", modules.set.LastError().c_str());
        modules.decoder = SAutoRefPtr<IImgDecoderFactory>::Adopt(decoder);
        if (render) render->SetImgDecoderFactory(decoder);
        return true;
    }();
    (void)loaded;
    return modules;
}

SAutoRefPtr<IRenderTarget> NewTarget(int width, int height, COLORREF32 background) {
    IRenderFactory* render = LoadedModules::Get().render.get();
    // The helper has no way to report a failed load to its caller, so it ends the program.
    if (!render) std::abort();
    auto target = SAutoRefPtr<IRenderTarget>::Adopt(render->CreateRenderTarget(width, height));
    target->Clear(background);
    return target;
}

CRect InkBounds(IRenderTarget* target, uint32_t background) {
    int left = target->Width(), top = target->Height(), right = 0, bottom = 0;
    for (int y = 0; y < target->Height(); ++y) {
        for (int x = 0; x < target->Width(); ++x) {
            if (PixelAt(target, x, y) == background) continue;
            left = std::min(left, x);
            top = std::min(top, y);
            // Right and bottom are exclusive, so ink at x = 0 already gives 1, and a right of 0
            // after the loops means no ink.
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
        }
    }
    if (right == 0) return CRect();
    return CRect(left, top, right, bottom);
}

bool NearPixel(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        // The channels are widened to int first, since an unsigned difference would wrap when b is
        // larger.
        int difference = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
        if (std::abs(difference) > tolerance) return false;
    }
    return true;
}
