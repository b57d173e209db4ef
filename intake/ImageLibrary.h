#pragma once

#include <Magick++.h>

#include <string>

#include "intake/MagickPolicy.h"

// How ImageMagick is set up for this process.
struct ImageLibrarySetup {
    // Folder of ours for ImageMagick's temporary files and the policy it reads; created with
    // its parents (mode 0700) and emptied. When it cannot be used, a private folder under
    // $TMPDIR takes its place for this run.
    std::string workFolder;
    // Extra coder rights for a test process that makes its own pictures with ImageMagick.
    ExtraCoderRights extraRights;
};

// Configures ImageMagick before its first use: our policy.xml (limits sized for the largest
// picture the program takes, the coder allow-list, no external programs, no file outside the
// work folder) is put first on its search path, and its temporary files go to the work folder.
// Configuration happens once per process; a later call only makes sure the folder exists.
// Returns false, after one line on standard error, when the policy is not in force; every
// decode is then refused.
bool InitImageLibrary(const ImageLibrarySetup& setup);

// Empties the work folder (ImageMagick's temporary files). Call at exit, after the last image.
void ShutdownImageLibrary();

// The work folder in use (absolute, ending with '/'); empty before InitImageLibrary.
const std::string& ImageLibraryFolder();

// True when our policy is in force (InitImageLibrary succeeded).
bool ImageLibraryConfined();

// True when a picture of this stored size is within the program's limits.
bool FitsImageLimits(size_t width, size_t height);

// ImageMagick's name for the format of `bytes` as it would decode them ("PNG", "JPEG"):
// taken from the content's signature, or from `formatKey` (a format-table key) for formats
// without one. Empty when neither tells.
std::string ContentFormatOf(const std::string& bytes, const std::string& formatKey);

// The name under which ImageMagick decodes `bytes` ("PNG:hint.png"): it names the decoder,
// so the one checked is the one that runs, and no file-name syntax reaches ImageMagick.
// Throws Magick::Error when the content is not a format the program reads (see DecodeImage)
// or the policy is not in force.
std::string DecoderNameFor(const std::string& bytes, const std::string& formatKey);

// Decodes `bytes` into `image`. The content's format must be one the program reads
// (ReadableImageFormats); the size in the header is checked against the limits before any
// pixel is decoded. `formatKey` only helps formats that have no signature. The bytes never
// pass through file-name syntax, so names like "100%.png" or "x:y.png" are read as themselves.
// A warning that means damaged pixel data (a JPEG cut short) fails the decode; harmless
// remarks do not. Afterwards the image is quiet, so later steps do not throw on warnings.
// Throws Magick::Error when no sound picture was decoded. The bytes are taken: once
// ImageMagick has its copy they are given back, so a large file is held once, not twice,
// while its pixels are decoded.
void DecodeImage(Magick::Image& image, std::string bytes, const std::string& formatKey);

// Encodes the image in its current format and quality; throws Magick::Error when the encoder
// produced nothing.
Magick::Blob EncodeImage(Magick::Image& image);
