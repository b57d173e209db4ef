#include "intake/JpegProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>

#include "intake/ExifTags.h"
#include "intake/ImageItem.h"
#include "intake/JpegBlockArrays.h"
#include "intake/JpegQuality.h"
#include "intake/LibjpegSupport.h"
#include "intake/MagickPolicy.h"
#include "intake/ThumbnailPixels.h"

// libjpeg reports errors through a callback that must not return; it leaves by longjmp back
// into Decode or Encode. Those functions therefore keep nothing that needs destroying in their
// own frames: the libjpeg structs live in a JpegCodecs owned by the caller, and the pixels in a
// picture the caller owns.

namespace {

// ImageMagick's probe asks its decoder for a picture no smaller than this (jpeg:size); its
// thumbnail's height follows from the proportions of what that decoder returned.
constexpr double kMagickDecodeWidth = 790;
constexpr double kMagickDecodeHeight = 604;

// The decode covers the thumbnail this many times over along each side (when the picture is
// that large). The DCT scaling averages whole 8x8 blocks, so even once over the triangle
// filter has no aliasing to hide; twice over (ImageMagick's choice) sharpens fine texture a
// little (within 1 dB of ImageMagick's thumbnails on most photographs) for more decode work.
constexpr int kDecodeCover = 1;

// ImageMagick writes a JPEG at this quality when it cannot tell the source's.
constexpr int kMagickDefaultQuality = 92;

using Work = JpegCodecs;

// What the header tells, for the thumbnail.
struct Plan {
    int orientation = 1;
    int quality = kMagickDefaultQuality;
    int lumaH = 1, lumaV = 1;  // the luma sampling factors (chroma is 1x1)
    bool gray = false;
    int thumbnailWidth = 0;  // upright
    int thumbnailHeight = 0;
};

// The orientation of the first EXIF block, as ImageMagick takes it; 1 without one.
int OrientationOf(const jpeg_decompress_struct& in) {
    for (jpeg_saved_marker_ptr marker = in.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || !MarkerStartsWith(marker, "Exif\0", 5)) continue;
        const int orientation = ReadExifOrientation(marker->data, marker->data_length);
        return orientation >= 1 && orientation <= 8 ? orientation : 1;
    }
    return 1;
}

// The thumbnail's size as ImageMagick's probe makes it: the width fitted on the upright
// full size; the height in the proportions of the DCT-scaled picture its decoder returned
// for jpeg:size (a scale of 1/n for the largest whole n the request allows, n = 0 meaning
// twice the size), rounded as its resize rounds. 0 x 0 when the picture is too narrow for a
// thumbnail column.
void PlanThumbnailSize(jpeg_decompress_struct& in, Plan& plan) {
    const bool swaps = OrientationSwapsSides(plan.orientation);
    double fittedWidth = swaps ? in.image_height : in.image_width;
    double fittedHeight = swaps ? in.image_width : in.image_height;
    FitThumbnailSize(fittedWidth, fittedHeight);
    const int width = static_cast<int>(fittedWidth);
    if (width < 1) return;

    in.scale_num = 1;
    in.scale_denom = static_cast<unsigned>(
        std::min(in.image_width / kMagickDecodeWidth, in.image_height / kMagickDecodeHeight));
    jpeg_calc_output_dimensions(&in);
    const double magickWidth = swaps ? in.output_height : in.output_width;
    const double magickHeight = swaps ? in.output_width : in.output_height;
    plan.thumbnailWidth = width;
    plan.thumbnailHeight =
        std::max(1, static_cast<int>(std::floor(width / magickWidth * magickHeight + 0.5)));
}

// The smallest scale k/8 whose decoded picture covers `width` x `height` (stored sides)
// kDecodeCover times, or full size.
void ChooseDecodeScale(jpeg_decompress_struct& in, int width, int height) {
    in.scale_denom = 8;
    for (unsigned k = 1; k <= 8; ++k) {
        in.scale_num = k;
        jpeg_calc_output_dimensions(&in);
        if (in.output_width >= JDIMENSION(width) * kDecodeCover &&
            in.output_height >= JDIMENSION(height) * kDecodeCover)
            return;
    }
}

// Reads the header, decides whether the direct probe takes the stream on, and decodes it
// whole into `decoded` at a reduced scale. False (with the reason in failure.whyNot) when it
// steps aside or libjpeg reported anything.
bool Decode(Work& work, const JpegInput& input, bool wantThumbnail, Plan& plan,
            PixelPicture& decoded) {
    jpeg_decompress_struct& in = work.in;
    if (setjmp(work.failure.jump) != 0) return false;
    UseJpegFailure(*reinterpret_cast<j_common_ptr>(&in), work.failure);
    jpeg_create_decompress(&in);
    UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&in));
    LimitJpegScans(in, work.failure);
    UseJpegInput(in, input);
    jpeg_save_markers(&in, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&in, TRUE);

    const j_common_ptr common = reinterpret_cast<j_common_ptr>(&in);
    if (in.arith_code) FailJpeg(*common, "arithmetic coding");
    if (in.data_precision != 8) FailJpeg(*common, "not 8-bit samples");
    plan.gray = in.num_components == 1 && in.jpeg_color_space == JCS_GRAYSCALE;
    const bool ycc = in.num_components == 3 && in.jpeg_color_space == JCS_YCbCr;
    if (!plan.gray && !ycc) FailJpeg(*common, "colour space other than YCbCr or gray");
    if (!JpegSamplingIsCommon(in)) FailJpeg(*common, "unusual chroma sampling");
    const uint64_t width = in.image_width, height = in.image_height;
    if (width > kImageMaxSide || height > kImageMaxSide || width * height > kImageMaxPixels)
        FailJpeg(*common, "image over the size limits");

    plan.orientation = OrientationOf(in);
    const int quality = EstimateJpegQuality(in);
    plan.quality = quality > 0 ? quality : kMagickDefaultQuality;
    plan.lumaH = in.comp_info[0].h_samp_factor;
    plan.lumaV = in.comp_info[0].v_samp_factor;
    PlanThumbnailSize(in, plan);
    if (wantThumbnail && plan.thumbnailWidth < 1) FailJpeg(*common, "no thumbnail size");

    // Without a thumbnail the smallest scale still decodes every coefficient, so damage is
    // found all the same.
    const bool swaps = OrientationSwapsSides(plan.orientation);
    ChooseDecodeScale(in, wantThumbnail ? (swaps ? plan.thumbnailHeight : plan.thumbnailWidth) : 1,
                      wantThumbnail ? (swaps ? plan.thumbnailWidth : plan.thumbnailHeight) : 1);
    in.out_color_space = plan.gray ? JCS_GRAYSCALE : JCS_YCbCr;  // no colour conversion
    in.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&in);

    decoded.width = static_cast<int>(in.output_width);
    decoded.height = static_cast<int>(in.output_height);
    decoded.channels = in.output_components;
    const size_t rowLength = size_t(in.output_width) * in.output_components;
    decoded.samples.resize(rowLength * in.output_height);
    while (in.output_scanline < in.output_height) {
        JSAMPROW rows[4];
        const JDIMENSION count = std::min<JDIMENSION>(4, in.output_height - in.output_scanline);
        for (JDIMENSION r = 0; r < count; ++r)
            rows[r] = &decoded.samples[(in.output_scanline + r) * rowLength];
        if (jpeg_read_scanlines(&in, rows, count) == 0)
            FailJpeg(*common, "the decoder stopped early");
    }
    // Reads on to the end marker, so damage after the last row still counts.
    jpeg_finish_decompress(&in);
    return true;
}

// True when both chroma channels of a YCbCr picture are neutral everywhere: ImageMagick
// writes such a picture as a gray JPEG.
bool ChromaIsNeutral(const PixelPicture& picture) {
    for (size_t i = 0; i < picture.samples.size(); i += 3)
        if (picture.samples[i + 1] != CENTERJSAMPLE || picture.samples[i + 2] != CENTERJSAMPLE)
            return false;
    return true;
}

// Encodes the thumbnail (gray or YCbCr samples) into work.output. False (with the reason in
// failure.whyNot) when libjpeg reported anything.
bool Encode(Work& work, const PixelPicture& picture, const Plan& plan) {
    jpeg_compress_struct& out = work.out;
    if (setjmp(work.failure.jump) != 0) return false;
    out.err = &work.failure.manager;
    jpeg_create_compress(&out);
    UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&out));
    UseJpegOutputBuffer(out, work.output, 64 * 1024);
    out.image_width = static_cast<JDIMENSION>(picture.width);
    out.image_height = static_cast<JDIMENSION>(picture.height);
    const bool gray = picture.channels == 1;
    out.input_components = picture.channels;
    out.in_color_space = gray ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_set_defaults(&out);
    // ImageMagick keeps the source's sampling factors for a colour picture.
    if (!gray) {
        out.comp_info[0].h_samp_factor = plan.lumaH;
        out.comp_info[0].v_samp_factor = plan.lumaV;
    }
    jpeg_set_quality(&out, plan.quality, TRUE);
    out.dct_method = plan.quality <= 90 ? JDCT_IFAST : JDCT_ISLOW;
    out.optimize_coding = TRUE;
    jpeg_start_compress(&out, TRUE);
    WriteWholePicture(out, picture.samples.data(), size_t(picture.width) * picture.channels);
    return true;
}

DirectProbeResult Probe(const JpegInput& input, bool wantThumbnail) {
    DirectProbeResult result;
    if (!InputLooksLikeJpeg(input)) {
        result.whyNot = "not a JPEG stream";
        return result;
    }
    auto work = std::make_unique<Work>();  // value-initialised: every libjpeg struct zeroed
    Plan plan;
    PixelPicture decoded;
    if (!Decode(*work, input, wantThumbnail, plan, decoded)) {
        result.whyNot = work->failure.whyNot;
        return result;
    }
    result.width = static_cast<int32_t>(work->in.image_width);
    result.height = static_cast<int32_t>(work->in.image_height);
    if (wantThumbnail) {
        PixelPicture thumbnail =
            UprightThumbnail(decoded, plan.thumbnailWidth, plan.thumbnailHeight, plan.orientation);
        // The luma of a picture with neutral chroma.
        if (thumbnail.channels == 3 && ChromaIsNeutral(thumbnail))
            thumbnail = FirstChannelOf(thumbnail);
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

DirectProbeResult ProbeJpeg(std::string_view source, bool wantThumbnail) {
    return ProbeJpeg(JpegInputOf(source), wantThumbnail);
}

DirectProbeResult ProbeJpeg(const JpegInput& input, bool wantThumbnail) {
    try {
        return Probe(input, wantThumbnail);
    } catch (const std::bad_alloc&) {
        DirectProbeResult result;
        result.whyNot = "out of memory";
        return result;
    }
}
