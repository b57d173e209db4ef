#pragma once

#include <cstdint>
#include <string>

// Which decoder a probe may use for a JPEG: libjpeg directly (ImageMagick for anything the
// direct probe steps aside from), or ImageMagick alone.
enum class ProbeRoute { Direct, ImageMagickOnly };

// Numbers the thumbnail files of this run ("0.jpg", "1.jpg", ...); advanced by every
// ImageItem construction, also for records that are then discarded. Window thread only.
extern int32_t g_thumbnailCounter;

// One image of the list. Holds only strings and numbers, so copies are independent; the
// thumbnail file on disk is deleted by whoever removes the item.
struct ImageItem {
    std::string sizeText;       // source file size for display; empty until a probe read it
    std::string outputName;     // output file name without folder
    std::string fileName;       // text after the last '/' of sourcePath
    std::string sourcePath;     // full path as added; the item's identity in the list
    std::string thumbnailPath;  // "<g_tempFolder><n>.jpg"; empty without a thumbnail folder
    int32_t width = 0;          // pixel size once probed; -2 (image error) or -1 after a failure
    int32_t height = 0;
    bool supported = false;  // the extension is accepted by the format table
    bool probed = false;     // a probe finished: thumbnail written, size known

    // Derives the names and the supported flag from the path alone; no file access.
    explicit ImageItem(const std::string& path);

    // Decodes the source: fills width, height and sizeText and writes the JPEG thumbnail
    // (an item whose thumbnail cannot be written is probed all the same, without one).
    // On failure sets width = height = -2 (image library error, unreadable file) or -1
    // (anything else) and leaves probed false. Never throws. A sound JPEG is probed with
    // libjpeg directly (intake/JpegProbe.h) unless `route` says otherwise; the item is the
    // same either way, and a damaged one is always judged by ImageMagick.
    void Probe(ProbeRoute route = ProbeRoute::Direct);

    // The same probe on a source another process opened (OpenForReading) and a thumbnail file
    // it created (empty, or -1 for none): a confined worker opens no path itself. Neither
    // descriptor is closed. -1 as the source is a source that could not be opened.
    void ProbeOpened(int sourceFd, int thumbnailFd);

private:
    // The probe itself: `readSource` fills the source's bytes, `writeThumbnail(data, length)`
    // stores the thumbnail when one is wanted.
    template <typename ReadSource, typename WriteThumbnail>
    void ProbeWith(ReadSource readSource, WriteThumbnail writeThumbnail, bool wantThumbnail,
                   ProbeRoute route, int sourceFd = -1);
};

// Fits a picture into 395 x 302 keeping its proportions, never enlarging; both in place.
void FitThumbnailSize(double& width, double& height);

// "%.2f B|KB|MB|GB": 1536 gives "1.50 KB".
std::string FormatFileSize(int64_t bytes);
