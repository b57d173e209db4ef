#pragma once
// A file probed by the program's direct route and by ImageMagick's, compared.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "intake/FileBytes.h"
#include "intake/ImageItem.h"
#include "tests/intake/ImageFixtures.h"

namespace probecomparison {

using testimages::LoadImage;
using testimages::ReadAll;
using testimages::TempFolder;

inline ImageItem ItemIn(const TempFolder& folder, const std::string& path, const char* tag) {
    ImageItem item(path);
    item.thumbnailPath =
        folder / (std::string("thumb-") + tag + "-" + std::to_string(g_thumbnailCounter) + ".jpg");
    return item;
}

// The same file probed along both routes, and along the direct route as a worker does it, on
// descriptors opened for it (the file read as the decoder goes).
struct BothProbes {
    ImageItem direct;
    ImageItem magick;
    ImageItem opened;
};

inline BothProbes ProbeBothWays(const TempFolder& folder, const std::string& path) {
    BothProbes probes{ItemIn(folder, path, "direct"), ItemIn(folder, path, "magick"),
                      ItemIn(folder, path, "opened")};
    probes.direct.Probe();
    probes.magick.Probe(ProbeRoute::ImageMagickOnly);
    const int source = OpenForReading(path);
    const int thumbnail =
        open(probes.opened.thumbnailPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    probes.opened.ProbeOpened(source, thumbnail);
    if (source >= 0) close(source);
    if (thumbnail >= 0) close(thumbnail);
    // A failed probe leaves no thumbnail; the empty file made for it here goes too.
    if (!probes.opened.probed) std::filesystem::remove(probes.opened.thumbnailPath);
    return probes;
}

// What a probe on opened descriptors must give: the path-based direct probe's item.
inline void ExpectSameItem(const ImageItem& opened, const ImageItem& direct) {
    EXPECT_EQ(opened.width, direct.width);
    EXPECT_EQ(opened.height, direct.height);
    EXPECT_EQ(opened.probed, direct.probed);
    EXPECT_EQ(opened.sizeText, direct.sizeText);
    if (direct.probed) {
        EXPECT_TRUE(ReadAll(opened.thumbnailPath) == ReadAll(direct.thumbnailPath));
    }
}

// The direct probe's thumbnail is ImageMagick's: the same pixel size, quality, sampling and
// colour space, no EXIF, and the same picture the same way up (a wrong turn or mirror would
// leave the pictures far apart). Prints the figures under `name`.
inline void ExpectLikeImageMagicksThumbnail(const BothProbes& probes, const char* name) {
    Magick::Image ours = LoadImage(probes.direct.thumbnailPath);
    Magick::Image theirs = LoadImage(probes.magick.thumbnailPath);
    EXPECT_EQ(ours.columns(), theirs.columns());
    EXPECT_EQ(ours.rows(), theirs.rows());
    EXPECT_EQ(ours.quality(), theirs.quality());
    EXPECT_EQ(ours.attribute("jpeg:sampling-factor"), theirs.attribute("jpeg:sampling-factor"));
    EXPECT_EQ(ours.attribute("jpeg:colorspace"), theirs.attribute("jpeg:colorspace"));
    EXPECT_EQ(ours.interlaceType(), theirs.interlaceType());
    EXPECT_EQ(ours.profile("EXIF").length(), 0u);
    if (ours.columns() != theirs.columns() || ours.rows() != theirs.rows()) return;
    ours.type(Magick::TrueColorType);
    theirs.type(Magick::TrueColorType);
    const double psnr = ours.compare(theirs, MagickCore::PeakSignalToNoiseRatioMetric);
    EXPECT_GT(psnr, 30.0);
    std::printf("  %-44s %4zux%-4zu q%-3zu %6ju vs %6ju bytes, PSNR %.1f dB\n", name,
                ours.columns(), ours.rows(), ours.quality(),
                std::uintmax_t(std::filesystem::file_size(probes.direct.thumbnailPath)),
                std::uintmax_t(std::filesystem::file_size(probes.magick.thumbnailPath)), psnr);
}

}  // namespace probecomparison
