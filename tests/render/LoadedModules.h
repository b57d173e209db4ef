#pragma once
// The real render and decoder modules, loaded once for the whole test program.
#include <cstdint>

#include "base/RenderApi.h"
#include "toolkit/ComponentLoader.h"

struct LoadedModules {
    ComponentLoaderSet set;
    // Declared after the set: released before the modules are unloaded.
    SAutoRefPtr<IImgDecoderFactory> decoder;
    SAutoRefPtr<IRenderFactory> render;

    // Loads on first use; the factories are null (and the error printed) when loading failed.
    static LoadedModules& Get();
};

// A render target of the loaded renderer, cleared to `background`.
SAutoRefPtr<IRenderTarget> NewTarget(int width, int height, COLORREF32 background);

inline uint32_t PixelAt(IRenderTarget* target, int x, int y) {
    return target->Pixels()[y * target->Width() + x];
}

// The smallest rectangle holding every pixel that differs from `background`; empty if none.
CRect InkBounds(IRenderTarget* target, uint32_t background);

// Each channel of two ARGB32 pixels differs by at most `tolerance`.
bool NearPixel(uint32_t a, uint32_t b, int tolerance);
