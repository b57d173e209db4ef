#include "intake/PngProbe.h"

#include <Magick++.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <memory>
#include <vector>

#include "intake/ImageItem.h"
#include "intake/JpegBlockArrays.h"
#include "intake/LibjpegSupport.h"
#include "intake/MagickJpegRules.h"
#include "intake/PngRows.h"
#include "intake/ThumbnailPixels.h"

namespace {

// ImageMagick writes a JPEG at this quality when it cannot tell the source's.
constexpr int kMagickDefaultQuality = 92;

// What ImageMagick makes of the file, and the thumbnail to make.
struct Plan {
    MagickPixelWriting writing = MagickPixelWriting::GrayIfNeutral;
    int orientation = 1;
    int quality = kMagickDefaultQuality;
    std::vector<JpegSegment> segments;  // of the thumbnail: its JFIF header
    int thumbnailWidth = 0;             // upright
    int thumbnailHeight = 0;
};

// Asks ImageMagick about the file (DecodeStandIn), and plans the thumbnail as its probe makes
// it: the width fitted on the upright size, the height in the picture's proportions rounded as
// its resize rounds. False when the file is not a PNG laid out soundly, its writer would
// convert the pixels or the picture is too narrow for a thumbnail. Throws what DecodeImage
// throws.
bool PlanWithImageMagick(const PngInput& input, const std::string& formatKey, bool wantThumbnail,
                         Plan& plan) {
    Magick::Image image;
    PngHeader header;
    if (!DecodeStandIn(input, formatKey, image, header)) return false;
    plan.writing = MagickPixelWritingOf(image);
    if (plan.writing == MagickPixelWriting::Converted) return false;
    if (!wantThumbnail) return true;
    const int orientation = static_cast<int>(image.orientation());
    plan.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
    const size_t quality = image.quality();
    if (quality >= 1 && quality <= 100) plan.quality = static_cast<int>(quality);
    // The probe's thumbnail is upright and stripped of profiles and comments.
    image.autoOrient();
    image.strip();
    plan.segments = MagickJpegSegmentsOf(image);

    const bool swaps = OrientationSwapsSides(plan.orientation);
    const double uprightWidth = swaps ? header.height : header.width;
    const double uprightHeight = swaps ? header.width : header.height;
    double fittedWidth = uprightWidth, fittedHeight = uprightHeight;
    FitThumbnailSize(fittedWidth, fittedHeight);
    plan.thumbnailWidth = static_cast<int>(fittedWidth);
    if (plan.thumbnailWidth < 1) return false;
    plan.thumbnailHeight = std::max(
        1, static_cast<int>(std::floor(plan.thumbnailWidth / uprightWidth * uprightHeight + 0.5)));
    return true;
}

// Averages the rows down by `factor` along each side as they come: the picture is never
// held whole, only the reduced one.
class BoxShrink {
public:
    BoxShrink(const PngRowLayout& layout, size_t factor, bool luma)
        : m_layout(layout), m_factor(factor), m_luma(luma) {
        m_picture.width = static_cast<int>((layout.width + factor - 1) / factor);
        m_picture.height = static_cast<int>((layout.height + factor - 1) / factor);
        m_picture.channels = 3;
        m_picture.samples.reserve(size_t(m_picture.width) * m_picture.height * 3);
        m_sums.assign(size_t(m_picture.width) * 3, 0);
    }

    void Take(const unsigned char* row) {
        const bool rgb = m_layout.channels >= 3;
        for (size_t x = 0; x < m_layout.width; ++x) {
            uint32_t* sum = &m_sums[(x / m_factor) * 3];
            const uint16_t red = PngQuantumAt(m_layout, row, x, 0);
            const uint16_t green = rgb ? PngQuantumAt(m_layout, row, x, 1) : red;
            const uint16_t blue = rgb ? PngQuantumAt(m_layout, row, x, 2) : red;
            if (m_luma) {
                const uint8_t luma = MagickLumaSample(red, green, blue);
                sum[0] += luma, sum[1] += luma, sum[2] += luma;
            } else {
                sum[0] += MagickJpegSample(red);
                sum[1] += MagickJpegSample(green);
                sum[2] += MagickJpegSample(blue);
            }
        }
        ++m_rows;
        if (++m_rowsTaken == m_layout.height || m_rows == m_factor) Flush();
    }

    PixelPicture Take() { return std::move(m_picture); }

private:
    void Flush() {
        if (m_rows == 0) return;
        for (size_t x = 0; x < size_t(m_picture.width); ++x) {
            const size_t columns = std::min(m_factor, m_layout.width - x * m_factor);
            const uint32_t count = static_cast<uint32_t>(columns * m_rows);
            for (int c = 0; c < 3; ++c)
                m_picture.samples.push_back(
                    static_cast<uint8_t>((m_sums[x * 3 + c] + count / 2) / count));
        }
        std::fill(m_sums.begin(), m_sums.end(), 0);
        m_rows = 0;
    }

    PngRowLayout m_layout;
    size_t m_factor;
    bool m_luma;
    PixelPicture m_picture;
    std::vector<uint32_t> m_sums;
    size_t m_rows = 0;       // rows in the sums
    size_t m_rowsTaken = 0;  // rows in all
};

bool IsNeutral(const PixelPicture& picture) {
    for (size_t i = 0; i < picture.samples.size(); i += 3)
        if (picture.samples[i] != picture.samples[i + 1] ||
            picture.samples[i + 1] != picture.samples[i + 2])
            return false;
    return true;
}

// Encodes the thumbnail (RGB or gray samples) into work.output as ImageMagick's writer does.
// False (with the reason in failure.whyNot) when libjpeg reported anything.
bool Encode(JpegCodecs& work, const PixelPicture& picture, const Plan& plan) {
    jpeg_compress_struct& out = work.out;
    if (setjmp(work.failure.jump) != 0) return false;
    UseJpegFailure(*reinterpret_cast<j_common_ptr>(&out), work.failure);
    jpeg_create_compress(&out);
    UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&out));
    UseJpegOutputBuffer(out, work.output, 64 * 1024);
    out.image_width = static_cast<JDIMENSION>(picture.width);
    out.image_height = static_cast<JDIMENSION>(picture.height);
    out.input_components = picture.channels;
    out.in_color_space = picture.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&out);
    ApplyMagickJpegSettings(out, plan.quality);
    jpeg_start_compress(&out, TRUE);
    WriteJpegSegments(out, plan.segments);
    WriteWholePicture(out, picture.samples.data(), size_t(picture.width) * picture.channels);
    return true;
}

DirectProbeResult Probe(const PngInput& input, const std::string& formatKey, bool wantThumbnail) {
    DirectProbeResult result;
    Plan plan;
    if (!PlanWithImageMagick(input, formatKey, wantThumbnail, plan)) {
        result.whyNot = "not a PNG this probe takes on";
        return result;
    }

    std::unique_ptr<BoxShrink> shrink;
    const bool swaps = OrientationSwapsSides(plan.orientation);
    const int storedWidth = swaps ? plan.thumbnailHeight : plan.thumbnailWidth;
    const int storedHeight = swaps ? plan.thumbnailWidth : plan.thumbnailHeight;
    const bool decoded = DecodePngRows(
        input,
        [&](const PngRowLayout& layout) {
            result.width = static_cast<int32_t>(layout.width);
            result.height = static_cast<int32_t>(layout.height);
            if (wantThumbnail) {
                const size_t factor =
                    std::max<size_t>(1, std::min(layout.width / size_t(storedWidth),
                                                 layout.height / size_t(storedHeight)));
                shrink = std::make_unique<BoxShrink>(layout, factor,
                                                     plan.writing == MagickPixelWriting::Gray);
            }
            return true;
        },
        [&](const unsigned char* row) {
            if (shrink) shrink->Take(row);
            return true;
        },
        result.whyNot);
    if (!decoded) return result;
    if (wantThumbnail) {
        PixelPicture thumbnail = UprightThumbnail(shrink->Take(), plan.thumbnailWidth,
                                                  plan.thumbnailHeight, plan.orientation);
        if (IsNeutral(thumbnail)) thumbnail = FirstChannelOf(thumbnail);
        auto work = std::make_unique<JpegCodecs>();
        if (!Encode(*work, thumbnail, plan)) {
            result.whyNot = work->failure.whyNot;
            return result;
        }
        result.thumbnail.assign(reinterpret_cast<const char*>(work->output.data),
                                work->output.length);
    }
    result.done = true;
    return result;
}

}  // namespace

DirectProbeResult ProbePng(const PngInput& input, const std::string& formatKey,
                           bool wantThumbnail) {
    try {
        return Probe(input, formatKey, wantThumbnail);
    } catch (const std::exception& error) {
        DirectProbeResult result;
        result.whyNot = error.what();
        return result;
    }
}
