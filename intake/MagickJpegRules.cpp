/*
 * Reproduces ImageMagick's JPEG choices for code that drives libjpeg itself. The header segments
 * are learnt by letting ImageMagick encode the image and cutting them from the result, while pixel
 * treatment and encoder settings are worked out by fixed rules. ApplyMagickJpegSettings has to run
 * before jpeg_start_compress, WriteJpegSegments after it.
 */
#include "intake/MagickJpegRules.h"

#include <Magick++.h>

#include "intake/ImageLibrary.h"

namespace {

bool IsSegmentMarker(int marker) {
    return (marker >= JPEG_APP0 && marker <= JPEG_APP0 + 15) || marker == JPEG_COM;
}

}  // namespace

std::vector<JpegSegment> MagickJpegSegmentsOf(Magick::Image image) {
    image.magick("JPEG");
    const Magick::Blob blob = EncodeImage(image);
    std::vector<JpegSegment> segments;
    const auto* bytes = static_cast<const unsigned char*>(blob.data());
    const size_t length = blob.length();
    size_t at = 2;  // after SOI
    while (at + 4 <= length && bytes[at] == 0xFF && IsSegmentMarker(bytes[at + 1])) {
        // The big-endian length counts its own two bytes but not the marker's. A first segment of
        // length 16 has 14 payload bytes, and the next one starts at 2 + 2 + 16 = 20.
        const size_t size = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        // A length below 2 would make size - 2 wrap round to a huge count.
        if (size < 2 || at + 2 + size > length) break;
        segments.push_back(
            {bytes[at + 1], std::string(reinterpret_cast<const char*>(bytes + at + 4), size - 2)});
        at += 2 + size;
    }
    return segments;
}

void WriteJpegSegments(jpeg_compress_struct& out, const std::vector<JpegSegment>& segments) {
    for (const JpegSegment& segment : segments)
        jpeg_write_marker(&out, segment.marker,
                          reinterpret_cast<const JOCTET*>(segment.payload.data()),
                          static_cast<unsigned int>(segment.payload.size()));
}

MagickPixelWriting MagickPixelWritingOf(const Magick::Image& image) {
    switch (image.constImage()->colorspace) {
        case MagickCore::GRAYColorspace:
        case MagickCore::LinearGRAYColorspace:
        case MagickCore::Rec601LumaColorspace:
        case MagickCore::Rec709LumaColorspace:
            return MagickPixelWriting::Gray;
        case MagickCore::sRGBColorspace:
            break;
        default:
            return MagickPixelWriting::Converted;
    }
    switch (image.constImage()->type) {
        case MagickCore::BilevelType:
        case MagickCore::GrayscaleType:
        case MagickCore::GrayscaleMatteType:
            return MagickPixelWriting::Gray;
        default:
            return MagickPixelWriting::GrayIfNeutral;
    }
}

void ApplyMagickJpegSettings(jpeg_compress_struct& out, int quality) {
    out.write_JFIF_header = FALSE;
    out.write_Adobe_marker = FALSE;
    out.optimize_coding = TRUE;
    jpeg_set_quality(&out, quality, TRUE);
    // The two limits overlap at 90, which gets both the fast DCT and full chroma; 89 keeps the
    // default sampling, and 91 uses the slow DCT.
    out.dct_method = quality <= 90 ? JDCT_IFAST : JDCT_ISLOW;
    if (quality >= 90)
        for (int c = 0; c < MAX_COMPONENTS; ++c)
            out.comp_info[c].h_samp_factor = out.comp_info[c].v_samp_factor = 1;
}

uint8_t MagickJpegSample(uint16_t quantum) {
    return MagickCore::ScaleQuantumToChar(quantum);
}

uint8_t MagickLumaSample(uint16_t red, uint16_t green, uint16_t blue) {
    MagickCore::PixelPacket pixel{};
    pixel.red = red;
    pixel.green = green;
    pixel.blue = blue;
    // Rounds twice, to 16 bits and then to 8; going straight to 8 bits could differ by one near a
    // halfway value.
    return MagickJpegSample(MagickCore::ClampToQuantum(MagickCore::GetPixelLuma(nullptr, &pixel)));
}
