#include "toolkit/SSkinImgFrame.h"

// Everything is shared with imglist; only the element name differs. This file keeps the
// one-source-per-class rule so the class has a home for its own behaviour later.
