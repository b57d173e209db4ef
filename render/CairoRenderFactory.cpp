/*
 * Creates cairo render targets and keeps the image decoder factory alive through a counted
 * reference.
 */
#include "render/CairoRenderFactory.h"

#include "render/CairoRenderTarget.h"

CairoRenderFactoryData::~CairoRenderFactoryData() {
    if (m_decoder) m_decoder->Release();
}

void CairoRenderFactoryData::SetImgDecoderFactory(IImgDecoderFactory* decoder) {
    // AddRef comes before Release, so setting the factory already held cannot drop its last
    // reference.
    if (decoder) decoder->AddRef();
    if (m_decoder) m_decoder->Release();
    m_decoder = decoder;
}

IRenderTarget* CairoRenderFactoryData::CreateRenderTarget(int width, int height) {
    return new CairoRenderTarget(width, height);
}
