#pragma once

#include <Magick++.h>

#include <string>

// One remark ImageMagick made while decoding a picture.
struct DecodeRemark {
    bool corruptImageClass = false;  // reported as a corrupt-image warning
    std::string text;
};

// Whether a remark says the decoded pixels are not the picture's: data cut short or damaged.
// Every corrupt-image warning means that, and so does any warning that speaks of a premature
// or unexpected end of the data. Other warnings (an unknown TIFF or EXIF tag, an unusual
// colour profile, a damaged ancillary chunk) are harmless remarks.
bool RemarkMeansDamagedPixels(const DecodeRemark& remark);

// True when any warning in `warning` or the ones nested in it means damaged pixels.
bool WarningMeansDamagedPixels(const Magick::Warning& warning);
