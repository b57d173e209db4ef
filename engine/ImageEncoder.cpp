#include "engine/ImageEncoder.h"

#include <Magick++.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <new>

#include "engine/JpegReencode.h"
#include "engine/ReplaceFile.h"
#include "engine/RowStreamEncode.h"
#include "intake/FileBytes.h"
#include "intake/FileNameParts.h"
#include "intake/ImageLibrary.h"
#include "intake/LibjpegSupport.h"

namespace {

bool IsJpegFormat(std::string format) {
    std::transform(format.begin(), format.end(), format.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return format == "jpg" || format == "jpeg";
}

constexpr JpegReencodeLimits kDirectLimits{kImageMaxSide, kImageMaxSide, kImageMaxPixels};

// A direct path's result as the encoder's, when it took the image on.
template <typename DirectResult>
bool TakeDirectResult(DirectResult direct, EncodeResult& result, std::string& encoded) {
    if (!direct.done) return false;
    result.decoded = true;
    result.width = direct.width;
    result.height = direct.height;
    encoded = std::move(direct.bytes);
    return true;
}

// JPEG to JPEG, the common case, goes straight through libjpeg, and PNG to JPEG row by row
// from libpng into libjpeg: the same file as ImageMagick's at a fraction of the time and
// memory. Whatever they do not take on (or find damaged) is left to ImageMagick.
bool EncodeDirectly(const std::string& bytes, const std::string& formatKey, int32_t quality,
                    const std::string& format, EncodeResult& result, std::string& encoded) {
    if (!IsJpegFormat(format)) return false;
    if (LooksLikeJpeg(bytes))
        return TakeDirectResult(ReencodeJpeg(bytes, quality, kDirectLimits), result, encoded);
    return TakeDirectResult(EncodeRowByRow(PngInputOf(bytes), formatKey, quality), result, encoded);
}

// The same for a source still on disk, read a piece at a time as the decoder goes: a large
// photograph is never held whole.
bool EncodeDirectlyFromFile(int sourceFd, const std::string& formatKey, int32_t quality,
                            const std::string& format, EncodeResult& result, std::string& encoded) {
    JpegInput input;
    if (!IsJpegFormat(format) || !JpegInputOfOpenedFile(sourceFd, input)) return false;
    if (InputLooksLikeJpeg(input))
        return TakeDirectResult(ReencodeJpeg(input, quality, kDirectLimits), result, encoded);
    return TakeDirectResult(
        EncodeRowByRow(PngInputOfFile(sourceFd, input.size), formatKey, quality), result, encoded);
}

EncodeResult Failure(EncodeResult result, EncodeStatus status, std::string message) {
    result.status = status;
    result.message = std::move(message);
    return result;
}

// Replaces outputPath with the encoded bytes (never a half-written file), or only stages them
// at stagingPath when one is given.
EncodeResult WriteOutput(EncodeResult result, const std::string& outputPath,
                         const std::string& stagingPath, const void* data, size_t length) {
    std::string error;
    const bool written = stagingPath.empty()
                             ? ReplaceFileWithBytes(outputPath, data, length, error)
                             : StageReplacement(outputPath, stagingPath, data, length, error);
    if (!written) return Failure(result, EncodeStatus::WriteError, error);
    result.status = EncodeStatus::Ok;
    return result;
}

// The encode itself: `readSource` fills the source's bytes, `writeOutput` puts the encoded
// bytes in place. With `sourceFd` (the source opened already), the direct paths read the file
// themselves, and the bytes are read only when ImageMagick has to take over.
template <typename ReadSource, typename WriteEncoded>
EncodeResult Encode(ReadSource readSource, WriteEncoded writeOutput, const std::string& sourcePath,
                    int32_t quality, const std::string& format, JpegRoute route,
                    int sourceFd = -1) {
    EncodeResult result;
    Magick::Blob encoded;
    std::string direct;
    const std::string formatKey = FormatKeyOf(FileNameOf(sourcePath));
    try {
        if (route == JpegRoute::Direct && sourceFd >= 0 &&
            EncodeDirectlyFromFile(sourceFd, formatKey, quality, format, result, direct))
            return writeOutput(result, direct.data(), direct.size());
        std::string bytes;
        if (!readSource(bytes))
            return Failure(result, EncodeStatus::ImageError, "cannot read " + sourcePath);
        if (route == JpegRoute::Direct && sourceFd < 0 &&
            EncodeDirectly(bytes, formatKey, quality, format, result, direct))
            return writeOutput(result, direct.data(), direct.size());
        Magick::Image image;
        DecodeImage(image, std::move(bytes), formatKey);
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

    return writeOutput(result, encoded.data(), encoded.length());
}

}  // namespace

EncodeResult EncodeImageFile(const std::string& sourcePath, const std::string& outputPath,
                             int32_t quality, const std::string& format, JpegRoute route,
                             const std::string& stagingPath) {
    return Encode([&](std::string& bytes) { return ReadFileBytes(sourcePath, bytes); },
                  [&](const EncodeResult& result, const void* data, size_t length) {
                      return WriteOutput(result, outputPath, stagingPath, data, length);
                  },
                  sourcePath, quality, format, route);
}

EncodeResult EncodeOpenedImage(int sourceFd, const std::string& sourcePath,
                               const std::string& outputPath, int32_t quality,
                               const std::string& format, JpegRoute route, int stagingFd,
                               const std::string& stagingError) {
    EncodeResult result = Encode(
        [&](std::string& bytes) {
            return sourceFd >= 0 && ReadRegularFd(sourceFd, bytes) == FileReadStatus::Ok;
        },
        [&](EncodeResult staged, const void* data, size_t length) {
            std::string error = stagingError.empty() ? "no temporary file" : stagingError;
            const bool written =
                stagingFd >= 0 && StageReplacementInto(outputPath, stagingFd, data, length, error);
            stagingFd = -1;  // closed by StageReplacementInto
            if (!written) return Failure(staged, EncodeStatus::WriteError, error);
            staged.status = EncodeStatus::Ok;
            return staged;
        },
        sourcePath, quality, format, route, sourceFd);
    if (stagingFd >= 0) close(stagingFd);
    return result;
}
