// Entry point of imgdecoder-pixbuf.so.
#include "render/ModuleExport.h"
#include "render/PixbufImgDecoderFactory.h"

// *out receives a new IImgDecoderFactory, passed as IObjRef*: callers cast it back with
// static_cast<IImgDecoderFactory*> (or dynamic_cast). Returns 1 on success.
VX_MODULE_EXPORT int SCreateInstance(IObjRef** out) {
    if (!out) return 0;
    IImgDecoderFactory* factory = new PixbufImgDecoderFactory();
    *out = factory;
    return 1;
}
