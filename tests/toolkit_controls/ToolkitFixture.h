#pragma once
// One application for the whole test program, on the real render and decoder modules, and
// helpers to build a window tree from XML and paint it offscreen.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestToolkit.h"
#include "toolkit/ComponentLoader.h"
#include "toolkit/SApplication.h"
#include "toolkit/SWindow.h"

// The one application of this test program.
struct ToolkitEnvironment {
    static TestToolkit& Get();
};

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override;

    SApplication& App() { return *ToolkitEnvironment::Get().app; }
    IImgDecoderFactory* Decoder() { return ToolkitEnvironment::Get().decoder.get(); }

    // A picture of `width` x `height` made of equal columns (or rows) of solid colours.
    SAutoRefPtr<IBitmap> Strip(int cellWidth, int cellHeight,
                               const std::vector<COLORREF32>& colours, bool vertical);
    // Builds the tree of `xml` (its element is the root) and lays it out in `rect`.
    std::unique_ptr<SWindow> Build(const std::string& xml, CRect rect);
    // Paints `root` onto a white target of its size.
    SAutoRefPtr<IRenderTarget> Paint(SWindow* root);
};

inline uint32_t PixelAt(IRenderTarget* target, int x, int y) {
    return target->Pixels()[y * target->Width() + x];
}

// Each channel differs by at most `tolerance`.
bool NearColour(uint32_t a, uint32_t b, int tolerance = 8);
