#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The largest picture the program takes: at most 32768 pixels a side and 512 megapixels.
// Larger ones are refused from their header, before any pixel is decoded.
constexpr size_t kImageMaxSide = 32768;
constexpr size_t kImageMaxPixels = 512ull * 1000 * 1000;

// ImageMagick's budget for one process. A 512-megapixel picture needs 4 GB of pixel cache
// (5 GB for CMYK): up to kImageMaxMemory it is held on the heap, up to kImageMaxMap in a
// memory-mapped file and beyond that in a plain file, both in our own temporary folder, which
// may hold kImageMaxDisk in all (room for such a picture and an upright copy of it).
constexpr size_t kImageMaxMemory = 2ull * 1024 * 1024 * 1024;
constexpr size_t kImageMaxMap = 4ull * 1024 * 1024 * 1024;
constexpr size_t kImageMaxDisk = 16ull * 1024 * 1024 * 1024;

// ImageMagick's names of the formats of the format table that it decodes by itself, as it
// reports them for a file's content ("JPEG" for a .jpg, "PNG" for a .png24). Formats that need
// an external program (PostScript and PDF through Ghostscript, camera raw, vector formats
// through converters) or exist only on Windows are left out, and so is JBIG.
const std::vector<std::string>& ReadableImageFormats();

// True when `format` (an ImageMagick format name, any case) is one of ReadableImageFormats().
bool IsReadableImageFormat(const std::string& format);

// The formats the program writes: JPEG outputs and thumbnails ("jpg" and "jpeg" alike).
const std::vector<std::string>& WritableImageFormats();

// ImageMagick's own SVG renderer draws through its vector-drawing coder (MVG) from a file in
// the temporary folder: these may be read as steps inside an SVG decode, never as a file's
// content.
const std::vector<std::string>& InternalDrawingFormats();

// Extra rights for a test process that makes and checks its pictures with ImageMagick.
struct ExtraCoderRights {
    std::vector<std::string> read;   // coders it may read with (e.g. "XC" for a plain canvas)
    std::vector<std::string> write;  // coders it may write with
    std::vector<std::string> paths;  // path patterns ImageMagick may open (e.g. "/tmp/t-*")
};

// The text of the policy.xml the program puts first on ImageMagick's search path: the limits
// above, no external programs (delegates), every coder refused except the readable formats,
// the internal drawing steps and the writable formats, and no file anywhere but in
// `workFolder` (ImageMagick's temporary files), since the program hands ImageMagick bytes, not
// paths. `workFolder` is an absolute path ending with '/'.
std::string BuildMagickPolicy(const std::string& workFolder, const ExtraCoderRights& extra = {});
