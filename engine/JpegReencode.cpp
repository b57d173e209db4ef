#include "engine/JpegReencode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "intake/ExifTags.h"
#include "intake/LibjpegSupport.h"

// libjpeg reports errors through a callback that must not return; it leaves by longjmp back
// into Transcode. Everything Transcode touches therefore lives in one plain struct owned by
// the caller (no C++ object is alive in a frame that a longjmp skips), and the row bands and
// the output buffer come from libjpeg's own pools or malloc, released by ~Work on every path.

namespace {

struct Work {
    JpegFailure failure;
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    JpegOutputBuffer output;

    ~Work() {
        jpeg_destroy_compress(&out);  // safe on a struct never created: its pool is null
        jpeg_destroy_decompress(&in);
        std::free(output.data);
    }
};

// The JFIF header and Adobe's transform flag describe the source's encoding; the encoder
// writes its own.
bool IsEncodingMarker(const jpeg_saved_marker_ptr marker) {
    if (marker->marker == JPEG_APP0)
        return MarkerStartsWith(marker, "JFIF\0", 5) || MarkerStartsWith(marker, "JFXX\0", 5);
    if (marker->marker == JPEG_APP0 + 14) return MarkerStartsWith(marker, "Adobe", 5);
    return false;
}

// The density ImageMagick writes into the JFIF header: the source's JFIF density (unless it
// is the 1:1 aspect placeholder), overridden by the EXIF resolution tags where present.
void SetDensityLikeImageMagick(const jpeg_decompress_struct& in, jpeg_compress_struct& out) {
    double x = 0, y = 0;
    int unit = 0;  // 0 unspecified, 1 per inch, 2 per centimetre
    if (in.saw_JFIF_marker && in.X_density != 1 && in.Y_density != 1) {
        x = in.X_density;
        y = in.Y_density;
        unit = in.density_unit == 1 || in.density_unit == 2 ? in.density_unit : 0;
    }
    for (jpeg_saved_marker_ptr marker = in.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1 || !MarkerStartsWith(marker, "Exif", 4)) continue;
        const ExifResolution exif = ReadExifResolution(marker->data, marker->data_length);
        if (exif.x) x = *exif.x;
        if (exif.y) y = *exif.y;
        if (exif.unit) unit = *exif.unit == 2 ? 1 : *exif.unit == 3 ? 2 : 0;
        break;
    }
    if (x == 0 || y == 0) return;
    out.X_density = static_cast<UINT16>(std::clamp(x, 0.0, 65535.0));
    out.Y_density = static_cast<UINT16>(std::clamp(y, 0.0, 65535.0));
    if (unit != 0) out.density_unit = static_cast<UINT8>(unit);
}

// The chroma rows of one decoded band hold the neutral value everywhere inside the picture.
bool ChromaBandIsNeutral(const jpeg_decompress_struct& in, JSAMPARRAY* band, JDIMENSION imcu) {
    for (int c = 1; c < in.num_components; ++c) {
        const jpeg_component_info& component = in.comp_info[c];
        const JDIMENSION rows = component.v_samp_factor * DCTSIZE;
        for (JDIMENSION row = 0; row < rows; ++row) {
            if (imcu * rows + row >= component.downsampled_height) break;
            const JSAMPLE* sample = band[c][row];
            for (JDIMENSION column = 0; column < component.downsampled_width; ++column)
                if (sample[column] != CENTERJSAMPLE) return false;
        }
    }
    return true;
}

enum class Outcome {
    Done,
    StepAside,   // work.failure.whyNot says why
    RedoAsGray,  // a colour file with neutral chroma: ImageMagick would write it gray
};

Outcome StepAside(Work& work, const char* reason) {
    std::snprintf(work.failure.whyNot, sizeof work.failure.whyNot, "%s", reason);
    return Outcome::StepAside;
}

// Streams the source's component rows, band by band (one decoder iMCU row), into the
// encoder: memory stays at libjpeg's coefficient buffers. With lumaOnly, only the Y rows go
// to a one-component encoder.
Outcome Transcode(Work& work, const unsigned char* data, size_t size, int quality,
                  const JpegReencodeLimits& limits, bool lumaOnly) {
    jpeg_decompress_struct& in = work.in;
    jpeg_compress_struct& out = work.out;
    if (setjmp(work.failure.jump) != 0) return Outcome::StepAside;

    UseJpegFailure(*reinterpret_cast<j_common_ptr>(&in), work.failure);
    jpeg_create_decompress(&in);
    LimitJpegScans(in, work.failure);
    jpeg_mem_src(&in, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&in, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&in, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&in, TRUE);

    if (in.arith_code) return StepAside(work, "arithmetic coding");
    if (in.data_precision != 8) return StepAside(work, "not 8-bit samples");
    const bool gray = in.num_components == 1 && in.jpeg_color_space == JCS_GRAYSCALE;
    const bool ycc = in.num_components == 3 && in.jpeg_color_space == JCS_YCbCr;
    if (!gray && !ycc) return StepAside(work, "colour space other than YCbCr or gray");
    if (!JpegSamplingIsCommon(in)) return StepAside(work, "unusual chroma sampling");
    const uint64_t width = in.image_width, height = in.image_height;
    if ((limits.maxWidth && width > limits.maxWidth) ||
        (limits.maxHeight && height > limits.maxHeight) ||
        (limits.maxArea && width * height > limits.maxArea))
        return StepAside(work, "image over the size limits");

    // The decoder hands out the components as stored: no upsampling, no colour conversion.
    in.raw_data_out = TRUE;
    in.out_color_space = in.jpeg_color_space;
    in.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&in);

    const bool writeGray = gray || lumaOnly;
    out.err = &work.failure.manager;
    jpeg_create_compress(&out);
    UseJpegOutputBuffer(out, work.output, std::max<size_t>(size / 2, 64 * 1024));
    out.image_width = in.image_width;
    out.image_height = in.image_height;
    out.input_components = writeGray ? 1 : 3;
    out.in_color_space = writeGray ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_set_defaults(&out);
    // ImageMagick keeps the source's sampling factors unless it turned a colour file gray.
    if (!lumaOnly) {
        for (int c = 0; c < in.num_components; ++c) {
            out.comp_info[c].h_samp_factor = in.comp_info[c].h_samp_factor;
            out.comp_info[c].v_samp_factor = in.comp_info[c].v_samp_factor;
        }
    }
    SetDensityLikeImageMagick(in, out);
    jpeg_set_quality(&out, quality, TRUE);
    out.dct_method = quality <= 90 ? JDCT_IFAST : JDCT_ISLOW;
    out.optimize_coding = TRUE;
    out.raw_data_in = TRUE;
    jpeg_start_compress(&out, TRUE);

    // One decoder band feeds `calls` encoder bands (two when a 4:2:0 file is written gray).
    const int calls = in.max_v_samp_factor / out.max_v_samp_factor;
    for (int c = 0; c < out.num_components; ++c) {
        const jpeg_component_info& from = in.comp_info[c];
        const jpeg_component_info& to = out.comp_info[c];
        if (to.width_in_blocks > from.width_in_blocks ||
            calls * to.v_samp_factor != from.v_samp_factor)
            return StepAside(work, "bands do not fit the encoder");
    }
    for (jpeg_saved_marker_ptr marker = in.marker_list; marker; marker = marker->next)
        if (!IsEncodingMarker(marker))
            jpeg_write_marker(&out, marker->marker, marker->data, marker->data_length);

    JSAMPARRAY band[MAX_COMPONENTS];
    for (int c = 0; c < in.num_components; ++c) {
        const jpeg_component_info& component = in.comp_info[c];
        band[c] = (*in.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&in), JPOOL_IMAGE,
                                          component.width_in_blocks * DCTSIZE,
                                          component.v_samp_factor * DCTSIZE);
    }
    bool neutral = !gray && !lumaOnly;  // until a chroma sample says otherwise
    for (JDIMENSION imcu = 0; in.output_scanline < in.output_height; ++imcu) {
        if (jpeg_read_raw_data(&in, band, in.max_v_samp_factor * DCTSIZE) == 0)
            return StepAside(work, "the decoder stopped early");
        neutral = neutral && ChromaBandIsNeutral(in, band, imcu);
        for (int call = 0; call < calls && out.next_scanline < out.image_height; ++call) {
            JSAMPARRAY part[MAX_COMPONENTS];
            for (int c = 0; c < out.num_components; ++c)
                part[c] = band[c] + call * out.comp_info[c].v_samp_factor * DCTSIZE;
            if (jpeg_write_raw_data(&out, part, out.max_v_samp_factor * DCTSIZE) == 0)
                return StepAside(work, "the encoder stopped early");
        }
    }
    if (neutral) return Outcome::RedoAsGray;
    jpeg_finish_compress(&out);
    // Reads on to the end marker, so damage after the last row still counts. Only now: it
    // releases the header data (components, saved segments) the encoder used above.
    jpeg_finish_decompress(&in);
    return Outcome::Done;
}

}  // namespace

JpegReencodeResult ReencodeJpeg(std::string_view source, int quality,
                                const JpegReencodeLimits& limits) {
    JpegReencodeResult result;
    if (!LooksLikeJpeg(source)) {
        result.whyNot = "not a JPEG stream";
        return result;
    }
    auto work = std::make_unique<Work>();  // value-initialised: every libjpeg struct zeroed
    const auto* data = reinterpret_cast<const unsigned char*>(source.data());
    quality = std::clamp(quality, 1, 100);
    Outcome outcome = Transcode(*work, data, source.size(), quality, limits, false);
    if (outcome == Outcome::RedoAsGray) {
        work = std::make_unique<Work>();
        outcome = Transcode(*work, data, source.size(), quality, limits, true);
    }
    if (outcome != Outcome::Done) {
        result.whyNot = work->failure.whyNot;
        return result;
    }
    result.done = true;
    result.width = static_cast<int32_t>(work->in.image_width);
    result.height = static_cast<int32_t>(work->in.image_height);
    result.bytes.assign(reinterpret_cast<const char*>(work->output.data), work->output.length);
    return result;
}
