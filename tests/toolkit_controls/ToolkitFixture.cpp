/*
 * Creates the shared application on first use and supplies the pictures, window trees and
 * offscreen paintings that the control tests work on. A test usually builds a tree, changes it and
 * paints it, then compares single pixels with a tolerance. Pictures and render targets come from
 * the shared application's modules, so SetUp has to succeed before the helpers are used.
 */
#include "tests/toolkit_controls/ToolkitFixture.h"

#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>

TestToolkit& ToolkitEnvironment::Get() {
    // A function-local static is built on the first call and kept until the program ends, so the
    // tests share one application.
    static TestToolkit environment("controls-test", false);
    return environment;
}

void ToolkitTest::SetUp() {
    ASSERT_TRUE(ToolkitEnvironment::Get().app) << ToolkitEnvironment::Get().error;
}

SAutoRefPtr<IBitmap> ToolkitTest::Strip(int cellWidth, int cellHeight,
                                        const std::vector<COLORREF32>& colours, bool vertical) {
    const int count = static_cast<int>(colours.size());
    const int width = vertical ? cellWidth : cellWidth * count;
    const int height = vertical ? cellHeight * count : cellHeight;
    // Widening to size_t before multiplying keeps a large picture from overflowing int.
    std::vector<uint32_t> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = colours[vertical ? y / cellHeight : x / cellWidth];
    return SAutoRefPtr<IBitmap>::Adopt(Decoder()->CreateBitmap(width, height, pixels.data()));
}

std::unique_ptr<SWindow> ToolkitTest::Build(const std::string& xml, CRect rect) {
    pugi::xml_document doc;
    // EXPECT is used because the ASSERT macros need a function that returns void. Malformed XML is
    // thus reported, and the function carries on.
    EXPECT_TRUE(doc.load_string(xml.c_str())) << xml;
    auto root = std::make_unique<SWindow>();
    root->InitFromXml(doc.document_element());
    // Move comes after the tree is complete, because it lays out the children that exist by then.
    root->Move(rect);
    return root;
}

SAutoRefPtr<IRenderTarget> ToolkitTest::Paint(SWindow* root) {
    const CRect& r = root->GetWindowRect();
    // Sized by the right and bottom edges rather than by width and height, so that window
    // coordinates serve directly as pixel coordinates.
    auto target = SAutoRefPtr<IRenderTarget>::Adopt(
        ToolkitEnvironment::Get().render->CreateRenderTarget(r.right, r.bottom));
    target->Clear(0xFFFFFFFF);
    root->PaintTree(target.get());
    return target;
}

bool NearColour(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        // Converted to int before subtracting, as an unsigned difference would wrap round when b
        // is larger. Alpha is compared like the colours.
        const int difference = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
        if (std::abs(difference) > tolerance) return false;
    }
    return true;
}
