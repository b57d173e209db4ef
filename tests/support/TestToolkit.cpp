/*
 * Builds a toolkit application step by step: the platform is registered, the render and decoder
 * factories are created and joined, the message loop is initialised, and the application is made
 * on top of them. A module failure stops the work early with app null and the reason in error.
 * Embedded resources are added last, and only on request.
 */
#include "tests/support/TestToolkit.h"

#include "res/EmbeddedResources.h"
#include "toolkit/SMessageLoop.h"

TestToolkit::TestToolkit(const char* name, bool withProgramResources) {
    SetPlatform(&platform);
    IRenderFactory* renderFactory = nullptr;
    IImgDecoderFactory* decoderFactory = nullptr;
    if (!modules.CreateRenderFactory(&renderFactory) ||
        !modules.CreateImgDecoderFactory(&decoderFactory)) {
        error = modules.LastError();
        // The renderer may exist although the decoder failed. No smart pointer has adopted it yet,
        // so its reference is given back by hand.
        if (renderFactory) renderFactory->Release();
        return;
    }
    render = SAutoRefPtr<IRenderFactory>::Adopt(renderFactory);
    decoder = SAutoRefPtr<IImgDecoderFactory>::Adopt(decoderFactory);
    render->SetImgDecoderFactory(decoder.get());
    SMessageLoop::Init();
    app = std::make_unique<SApplication>(render.get(), nullptr, name, new SObjectDefaultRegister);
    if (!withProgramResources) return;
    size_t count = 0;
    const EmbeddedResource* table = VxEmbeddedResources(&count);
    for (size_t i = 0; i < count; ++i)
        resources.push_back({table[i].type, table[i].name, table[i].data, table[i].size});
    IResProvider* provider = CreateEmbeddedResProvider(resources.data(), resources.size());
    app->AddResProvider(provider, "uidef:xml_init");
    provider->Release();
}
