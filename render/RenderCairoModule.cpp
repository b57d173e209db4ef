// Entry point of render-cairo.so.
#include "render/CairoRenderFactory.h"
#include "render/FontAliases.h"
#include "render/ModuleExport.h"

// *out receives a new IRenderFactory, passed as IObjRef*: callers cast it back with
// static_cast<IRenderFactory*> (or dynamic_cast). Returns 1 on success.
VX_MODULE_EXPORT int SCreateInstance(IObjRef** out) {
    if (!out) return 0;
    // Before any font map of ours matches a face.
    RegisterFontAliases();
    IRenderFactory* factory = new CairoRenderFactory();
    *out = factory;
    return 1;
}
