#pragma once

#include <cstdint>
#include <string>

enum class EncodeStatus {
    Ok,
    ImageError,   // the source could not be read or decoded (damaged, too large, refused by
                  // ImageMagick's limits), or the encoder failed
    OutOfMemory,  // an allocation failed (std::bad_alloc); `message` describes it
    WriteError,   // the output could not be written; the target is untouched
};

struct EncodeResult {
    EncodeStatus status = EncodeStatus::ImageError;
    bool decoded = false;  // the source was read: width and height hold its stored size
    int32_t width = 0;
    int32_t height = 0;
    std::string message;  // the failure's own description; empty on success
};

// Which encoder may write a JPEG output.
enum class JpegRoute {
    Direct,           // libjpeg where it can: straight from a JPEG source's decoded planes, or
                      // row by row from libpng for a PNG (the program's)
    ImageMagickOnly,  // always ImageMagick's own writer (benchmarks and comparisons)
};

// Re-encodes one image at its own pixel size: reads the source's bytes, sets quality and format
// (metadata such as EXIF and ICC profiles is kept) and replaces outputPath only after a
// complete encode, so a failure never damages an existing file, even when outputPath is the
// source itself. A write-protected outputPath is kept (WriteError). Quality 0 (and below) is
// encoded as 1, because the library reads 0 as "use its default", which would give the best
// quality for the lowest setting; above 100 is 100. Harmless warnings from the library do not
// fail an image; damaged pixel data does. JPEG to JPEG goes through ReencodeJpeg
// (engine/JpegReencode.h) and PNG to JPEG through EncodeRowByRow (engine/RowStreamEncode.h)
// unless `route` says otherwise or that path steps aside.
// With a `stagingPath`, the encoded file is only staged there, complete, its write to disk
// under way (see StageReplacement), and the caller commits it over outputPath later.
EncodeResult EncodeImageFile(const std::string& sourcePath, const std::string& outputPath,
                             int32_t quality, const std::string& format,
                             JpegRoute route = JpegRoute::Direct,
                             const std::string& stagingPath = {});

// EncodeImageFile on a source another process opened (OpenForReading; -1: it could not be
// opened) with the output staged into a temporary file that process created (`stagingFd`,
// closed here; -1: none could be created, `stagingError` says why): a confined worker opens no
// path itself. `sourcePath` and `outputPath` only name the files (the format key, messages,
// the permission bits the output gets). `sourceFd` stays open.
EncodeResult EncodeOpenedImage(int sourceFd, const std::string& sourcePath,
                               const std::string& outputPath, int32_t quality,
                               const std::string& format, JpegRoute route, int stagingFd,
                               const std::string& stagingError);
