#include "engine/ImageEncoder.h"

#include <Magick++.h>

#include <algorithm>
#include <new>

#include "engine/ReplaceFile.h"
#include "intake/FileBytes.h"
#include "intake/FileNameParts.h"
#include "intake/ImageLibrary.h"

namespace {

EncodeResult Failure(EncodeResult result, EncodeStatus status, std::string message) {
    result.status = status;
    result.message = std::move(message);
    return result;
}

}  // namespace

EncodeResult EncodeImageFile(const std::string& sourcePath, const std::string& outputPath,
                             int32_t quality, const std::string& format) {
    EncodeResult result;
    Magick::Blob encoded;
    try {
        std::string bytes;
        if (!ReadFileBytes(sourcePath, bytes))
            return Failure(result, EncodeStatus::ImageError, "cannot read " + sourcePath);
        Magick::Image image;
        DecodeImage(image, bytes, FormatKeyOf(FileNameOf(sourcePath)));
        result.decoded = true;
        result.width = static_cast<int32_t>(image.baseColumns());
        result.height = static_cast<int32_t>(image.baseRows());
        image.quality(static_cast<size_t>(std::clamp(quality, 1, 100)));
        image.magick(format);
        encoded = EncodeImage(image);
    } catch (const std::bad_alloc& error) {
        return Failure(result, EncodeStatus::OutOfMemory, error.what());
    } catch (const Magick::Exception& error) {
        // Resource-limit errors included: a file that asks for an absurd allocation (a colour
        // table of millions of entries, a header claiming gigapixels) is a corrupt file, and
        // ImageMagick refused it within its limits, so the machine is not out of memory.
        return Failure(result, EncodeStatus::ImageError, error.what());
    } catch (const std::exception& error) {
        return Failure(result, EncodeStatus::ImageError, error.what());
    }

    std::string error;
    if (!ReplaceFileWithBytes(outputPath, encoded.data(), encoded.length(), error))
        return Failure(result, EncodeStatus::WriteError, error);
    result.status = EncodeStatus::Ok;
    return result;
}
