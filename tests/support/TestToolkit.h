#pragma once
// A toolkit application for toolkit-level tests: the headless platform, the real render and
// image-decoder modules (found next to the test program) and, when asked, the program's
// embedded resources (skins, styles, menu style).
#include <memory>
#include <string>
#include <vector>

#include "platform/headless/HeadlessPlatform.h"
#include "toolkit/ComponentLoader.h"
#include "toolkit/SApplication.h"

struct TestToolkit {
    // Members are destroyed in reverse order: the application before the factories, the
    // factories before their modules, the platform last.
    HeadlessPlatform platform;
    ComponentLoaderSet modules;
    SAutoRefPtr<IImgDecoderFactory> decoder;
    SAutoRefPtr<IRenderFactory> render;
    std::vector<SEmbeddedResourceEntry> resources;
    std::unique_ptr<SApplication> app;
    std::string error;  // why the modules could not be loaded; app is null then

    TestToolkit(const char* name, bool withProgramResources);
};
