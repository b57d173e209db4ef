// A module whose creation function hands out a new plain object on every call.
#include "base/RenderApi.h"

extern "C" int SCreateInstance(IObjRef** out) {
    *out = new TObjRefImpl<IObjRef>();
    return 1;
}
