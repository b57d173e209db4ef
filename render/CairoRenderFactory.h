/*
 * Declares the factory that makes cairo render targets and shares one image decoder factory.
 */
#pragma once
// IRenderFactory of the render-cairo module.
#include "base/RenderApi.h"

class CairoRenderFactoryData : public IRenderFactory {
public:
    CairoRenderFactoryData() = default;
    ~CairoRenderFactoryData() override;
    // A member-wise copy would share m_decoder without a reference of its own, and both
    // destructors would release it.
    CairoRenderFactoryData(const CairoRenderFactoryData&) = delete;
    CairoRenderFactoryData& operator=(const CairoRenderFactoryData&) = delete;

    void SetImgDecoderFactory(IImgDecoderFactory* decoder) override;
    // Adds no reference for the caller; null until a factory is set.
    IImgDecoderFactory* GetImgDecoderFactory() override { return m_decoder; }
    IRenderTarget* CreateRenderTarget(int width, int height) override;

private:
    IImgDecoderFactory* m_decoder = nullptr;  // holds one reference
};

using CairoRenderFactory = TObjRefImpl<CairoRenderFactoryData>;
