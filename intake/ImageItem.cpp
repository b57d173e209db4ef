#include "intake/ImageItem.h"

#include <Magick++.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <utility>

#include "intake/FileBytes.h"
#include "intake/FileNameParts.h"
#include "intake/FormatTable.h"
#include "intake/ImageLibrary.h"
#include "intake/IntakeSort.h"
#include "intake/JpegProbe.h"
#include "intake/LibjpegSupport.h"
#include "intake/PngProbe.h"
#include "platform/AppFolders.h"

int32_t g_thumbnailCounter = 0;

namespace {

constexpr double kThumbnailMaxWidth = 395;
constexpr double kThumbnailMaxHeight = 302;

// Orientations 5 to 8 store the picture turned by a quarter: upright, width and height swap.
bool SwapsSides(Magick::OrientationType orientation) {
    return orientation == Magick::LeftTopOrientation ||
           orientation == Magick::RightTopOrientation ||
           orientation == Magick::RightBottomOrientation ||
           orientation == Magick::LeftBottomOrientation;
}

}  // namespace

ImageItem::ImageItem(const std::string& path) {
    sourcePath = path;
    // Without a usable thumbnail folder the item has no thumbnail file at all (start-up has
    // told the user why); the number is used all the same.
    if (AppFoldersUsable())
        thumbnailPath = g_tempFolder + std::to_string(g_thumbnailCounter) + ".jpg";
    ++g_thumbnailCounter;
    fileName = FileNameOf(sourcePath);
    supported = IsAcceptedImageName(fileName);
    probed = false;
    if (!supported) return;
    outputName = WithExtension(WithOutputSuffix(fileName), "jpg");
}

void ImageItem::Probe(ProbeRoute route) {
    SetCurrentDirToExeFolder();
    // A file of this number left by an earlier run must not pass for this item's thumbnail
    // when the probe fails.
    if (!thumbnailPath.empty()) std::remove(thumbnailPath.c_str());
    ProbeWith(
        [this](std::string& bytes) { return ReadFileBytes(sourcePath, bytes); },
        [this](const void* data, size_t length) { WriteFileBytes(thumbnailPath, data, length); },
        !thumbnailPath.empty(), route);
}

void ImageItem::ProbeOpened(int sourceFd, int thumbnailFd) {
    ProbeWith(
        [sourceFd](std::string& bytes) {
            return sourceFd >= 0 && ReadRegularFd(sourceFd, bytes) == FileReadStatus::Ok;
        },
        [thumbnailFd](const void* bytes, size_t length) {
            const char* data = static_cast<const char*>(bytes);
            size_t left = length;
            while (left > 0) {
                const ssize_t written = write(thumbnailFd, data, left);
                if (written < 0 && errno == EINTR) continue;
                if (written <= 0) return;
                data += written;
                left -= static_cast<size_t>(written);
            }
        },
        thumbnailFd >= 0, ProbeRoute::Direct, sourceFd);
}

template <typename ReadSource, typename WriteThumbnail>
void ImageItem::ProbeWith(ReadSource readSource, WriteThumbnail writeThumbnail, bool wantThumbnail,
                          ProbeRoute route, int sourceFd) {
    try {
        // Most files are JPEGs: libjpeg probes them at a fraction of ImageMagick's time.
        // PNGs go through libpng, row by row, never held whole.
        auto tookDirect = [&](const DirectProbeResult& direct, uint64_t fileSize) {
            if (!direct.done) return false;
            width = direct.width;
            height = direct.height;
            sizeText = FormatFileSize(static_cast<int64_t>(fileSize));
            if (wantThumbnail) writeThumbnail(direct.thumbnail.data(), direct.thumbnail.size());
            probed = true;
            return true;
        };
        const std::string formatKey = FormatKeyOf(fileName);
        // An opened JPEG or PNG is read a piece at a time as the decoder goes.
        JpegInput input;
        if (route == ProbeRoute::Direct && JpegInputOfOpenedFile(sourceFd, input)) {
            if (tookDirect(ProbeJpeg(input, wantThumbnail), input.size)) return;
            if (tookDirect(ProbePng(PngInputOfFile(sourceFd, input.size), formatKey, wantThumbnail),
                           input.size))
                return;
            route = ProbeRoute::ImageMagickOnly;  // the bytes would fail the same way
        }

        std::string bytes;
        if (!readSource(bytes)) throw Magick::ErrorFileOpen("cannot read the file");
        if (route == ProbeRoute::Direct &&
            (tookDirect(ProbeJpeg(bytes, wantThumbnail), bytes.size()) ||
             tookDirect(ProbePng(PngInputOf(bytes), formatKey, wantThumbnail), bytes.size())))
            return;

        Magick::Image image;
        // A JPEG may be decoded at a reduced scale, no smaller than twice the thumbnail box;
        // the base size still reports the stored size. Other decoders ignore this hint.
        image.defineValue("jpeg", "size", "790x604");
        const int64_t fileSize = static_cast<int64_t>(bytes.size());
        DecodeImage(image, std::move(bytes), formatKey);
        width = static_cast<int32_t>(image.baseColumns());
        height = static_cast<int32_t>(image.baseRows());
        sizeText = FormatFileSize(fileSize);

        // The picture's own facts are known now; the thumbnail is an extra. Without a folder
        // for it, or when it cannot be written, the item is listed without one.
        if (!wantThumbnail) {
            probed = true;
            return;
        }

        // The thumbnail shows the picture upright (phone photos store it turned and say so in
        // EXIF), so it is fitted on the upright full size.
        double fittedWidth = static_cast<double>(image.baseColumns());
        double fittedHeight = static_cast<double>(image.baseRows());
        if (SwapsSides(image.orientation())) std::swap(fittedWidth, fittedHeight);
        FitThumbnailSize(fittedWidth, fittedHeight);
        image.autoOrient();
        // The thumbnail is upright now; dropping the profiles keeps a viewer from turning it
        // a second time and keeps the file small.
        image.strip();
        image.magick("JPG");
        image.resize(Magick::Geometry(static_cast<size_t>(fittedWidth), 0, 0, 0));
        const Magick::Blob thumbnail = EncodeImage(image);
        writeThumbnail(thumbnail.data(), thumbnail.length());
        probed = true;
    } catch (const Magick::Error&) {
        width = height = -2;
    } catch (...) {
        width = height = -1;
    }
}

void FitThumbnailSize(double& width, double& height) {
    const double ratio = height / width;
    if (height >= kThumbnailMaxHeight) {
        const double fittedWidth = kThumbnailMaxHeight / ratio;
        if (fittedWidth <= kThumbnailMaxWidth) {
            width = fittedWidth;
            height = kThumbnailMaxHeight;
            return;
        }
    } else if (width < kThumbnailMaxWidth) {
        return;
    }
    const double fittedHeight = ratio * kThumbnailMaxWidth;
    if (fittedHeight < kThumbnailMaxHeight) {
        width = kThumbnailMaxWidth;
        height = fittedHeight;
    } else {
        width = kThumbnailMaxHeight / ratio;
        height = kThumbnailMaxHeight;
    }
}

std::string FormatFileSize(int64_t bytes) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // Stops at GB: larger sizes are shown as a number of GB above 1024.
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value *= 0.0009765625;
        ++unit;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", value, kUnits[unit]);
    return text;
}
