#include "engine/JpegReencode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "intake/ExifTags.h"
#include "intake/JpegBlockArrays.h"
#include "intake/LibjpegSupport.h"

// libjpeg reports errors through a callback that must not return; it leaves by longjmp back
// into Transcode. Everything Transcode touches therefore lives in one plain struct owned by
// the caller (a JpegCodecs: no C++ object is alive in a frame that a longjmp skips), and the
// row bands and the output buffer come from libjpeg's own pools or malloc.

namespace {

using Work = JpegCodecs;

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
    UsePlanes,   // the coefficients cannot be carried over: decode and encode the planes
};

Outcome StepAside(Work& work, const char* reason) {
    std::snprintf(work.failure.whyNot, sizeof work.failure.whyNot, "%s", reason);
    return Outcome::StepAside;
}

// Sets up the decoder on `input` and reads the source's header and segments. False (with
// work.failure.whyNot) for what the direct path does not take on. Called under the caller's setjmp.
bool ReadSourceHeader(Work& work, const JpegInput& input, const JpegReencodeLimits& limits) {
    jpeg_decompress_struct& in = work.in;
    UseJpegFailure(*reinterpret_cast<j_common_ptr>(&in), work.failure);
    jpeg_create_decompress(&in);
    // A worker may re-encode large photographs side by side: their coefficients are kept
    // packed even while a progressive source's scans fill them in.
    UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&in), BlockArrayKeeping::Smallest);
    LimitJpegScans(in, work.failure);
    UseJpegInput(in, input);
    jpeg_save_markers(&in, JPEG_COM, 0xFFFF);
    for (int m = 0; m < 16; ++m) jpeg_save_markers(&in, JPEG_APP0 + m, 0xFFFF);
    jpeg_read_header(&in, TRUE);

    const char* reason = nullptr;
    const bool gray = in.num_components == 1 && in.jpeg_color_space == JCS_GRAYSCALE;
    const bool ycc = in.num_components == 3 && in.jpeg_color_space == JCS_YCbCr;
    const uint64_t width = in.image_width, height = in.image_height;
    if (in.arith_code)
        reason = "arithmetic coding";
    else if (in.data_precision != 8)
        reason = "not 8-bit samples";
    else if (!gray && !ycc)
        reason = "colour space other than YCbCr or gray";
    else if (!JpegSamplingIsCommon(in))
        reason = "unusual chroma sampling";
    else if ((limits.maxWidth && width > limits.maxWidth) ||
             (limits.maxHeight && height > limits.maxHeight) ||
             (limits.maxArea && width * height > limits.maxArea))
        reason = "image over the size limits";
    if (reason == nullptr) return true;
    StepAside(work, reason);
    return false;
}

// Creates the encoder, writing into work.output, with what ImageMagick sets for this source
// and quality: the IJG tables, the source's sampling (unless the file is written gray), its
// JFIF density, optimised Huffman tables, a baseline stream.
void SetUpEncoder(Work& work, size_t sourceSize, int quality, bool writeGray) {
    jpeg_decompress_struct& in = work.in;
    jpeg_compress_struct& out = work.out;
    out.err = &work.failure.manager;
    jpeg_create_compress(&out);
    UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&out));
    UseJpegOutputBuffer(out, work.output, std::max<size_t>(sourceSize / 2, 64 * 1024));
    out.image_width = in.image_width;
    out.image_height = in.image_height;
    out.input_components = writeGray ? 1 : 3;
    out.in_color_space = writeGray ? JCS_GRAYSCALE : JCS_YCbCr;
    jpeg_set_defaults(&out);
    // ImageMagick keeps the source's sampling factors unless it turned a colour file gray.
    if (!writeGray) {
        for (int c = 0; c < in.num_components; ++c) {
            out.comp_info[c].h_samp_factor = in.comp_info[c].h_samp_factor;
            out.comp_info[c].v_samp_factor = in.comp_info[c].v_samp_factor;
        }
    }
    SetDensityLikeImageMagick(in, out);
    jpeg_set_quality(&out, quality, TRUE);
    out.dct_method = quality <= 90 ? JDCT_IFAST : JDCT_ISLOW;
    out.optimize_coding = TRUE;
}

// Every APPn and COM segment of the source but the ones that describe its encoding; called
// once the encoder has written its own header.
void CopySegments(Work& work) {
    for (jpeg_saved_marker_ptr marker = work.in.marker_list; marker; marker = marker->next)
        if (!IsEncodingMarker(marker))
            jpeg_write_marker(&work.out, marker->marker, marker->data, marker->data_length);
}

// Streams the source's component rows, band by band (one decoder iMCU row), into the
// encoder: no colour conversion, no resampling. With lumaOnly, only the Y rows go to a
// one-component encoder.
Outcome TranscodePlanes(Work& work, const JpegInput& input, int quality,
                        const JpegReencodeLimits& limits, bool lumaOnly) {
    jpeg_decompress_struct& in = work.in;
    jpeg_compress_struct& out = work.out;
    if (setjmp(work.failure.jump) != 0) return Outcome::StepAside;
    if (!ReadSourceHeader(work, input, limits)) return Outcome::StepAside;
    const bool gray = in.num_components == 1;

    // The decoder hands out the components as stored: no upsampling, no colour conversion.
    in.raw_data_out = TRUE;
    in.out_color_space = in.jpeg_color_space;
    in.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&in);

    SetUpEncoder(work, input.size, quality, gray || lumaOnly);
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
    CopySegments(work);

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

// The coefficient rows of one component, one block row at a time.
JBLOCKROW BlockRow(jpeg_decompress_struct& in, jvirt_barray_ptr array, JDIMENSION row,
                   bool writable) {
    return (*in.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&in), array, row, 1,
                                         writable ? TRUE : FALSE)[0];
}

enum class Chroma { Neutral, Coloured, Unsure };

// Whether the planes path would find the chroma planes neutral (every decoded sample inside
// the picture at the centre value), decided from the coefficients where that is certain.
// All chroma coefficients zero decode to the centre value exactly: neutral. A block wholly
// inside the picture whose dequantised coefficients carry an energy over 64 x 4^2 cannot
// decode to the centre value everywhere: the DCT is orthonormal, so that energy is the sum of
// the squared deviations of its 64 exact samples from the centre, and the decoder's integer
// transform is within 1 of the exact one (IEEE 1180), far from the 4 this bound allows.
// Anything between is left to the planes path, which decides on the decoded samples.
Chroma ChromaOf(jpeg_decompress_struct& in, jvirt_barray_ptr* coefficients) {
    constexpr int64_t kSurelyColouredEnergy = 64 * 4 * 4;
    bool anyNonZero = false;
    for (int c = 1; c < in.num_components; ++c) {
        const jpeg_component_info& component = in.comp_info[c];
        const UINT16* quantiser = component.quant_table->quantval;
        const JDIMENSION wholeColumns = component.downsampled_width / DCTSIZE;
        const JDIMENSION wholeRows = component.downsampled_height / DCTSIZE;
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            const JBLOCKROW blocks = BlockRow(in, coefficients[c], row, false);
            for (JDIMENSION column = 0; column < component.width_in_blocks; ++column) {
                const JCOEF* block = blocks[column];
                int64_t energy = 0;
                for (int k = 0; k < DCTSIZE2; ++k) {
                    const int64_t value = int64_t(block[k]) * quantiser[k];
                    energy += value * value;
                }
                if (energy == 0) continue;
                anyNonZero = true;
                if (row < wholeRows && column < wholeColumns && energy > kSurelyColouredEnergy)
                    return Chroma::Coloured;
            }
        }
    }
    return anyNonZero ? Chroma::Unsure : Chroma::Neutral;
}

// One coefficient position's move from step `from` to step `to`, without a division per
// coefficient: n / to is (n * multiplier) >> 40 for every n below 2^24 (multiplier =
// ceil(2^40 / to), to < 2^16), and n = |value| * from + to / 2 stays below 2^24 for steps up
// to 511 (|value| <= 32768). Larger source steps (16-bit tables) divide.
struct StepChange {
    uint32_t from = 1;
    uint32_t to = 1;
    uint64_t multiplier = 0;
    uint32_t tieMask = 0;  // 1 when `to` is even: a quotient can then be a tie
    bool divides = false;
};

StepChange StepChangeOf(uint32_t from, uint32_t to) {
    StepChange change;
    change.from = from;
    change.to = to;
    change.multiplier = ((uint64_t(1) << 40) + to - 1) / to;
    change.tieMask = to % 2 == 0 ? 1u : 0u;
    change.divides = from > 511;
    return change;
}

template <bool kDivides>
void RequantiseBlock(JCOEF* block, const StepChange* changes, uint32_t& tieGoesDown) {
    constexpr uint32_t kLargestMagnitude = 1023;
    for (int first = 0; first < DCTSIZE2; first += 4) {
        uint64_t four;  // most runs of four are zero in the higher frequencies
        std::memcpy(&four, block + first, sizeof four);
        if (four == 0) continue;
        // No branch per coefficient: zero and non-zero ones mix unpredictably in the lower
        // frequencies. A zero stays zero and is never a tie (n = to / 2 is below one step, and
        // only a step of 1, which has no ties, would make it one).
        for (int k = first; k < first + 4; ++k) {
            const int32_t value = block[k];
            const int32_t sign = value >> 31;  // 0 or -1
            const StepChange& change = changes[k];
            const uint32_t n = uint32_t((value ^ sign) - sign) * change.from + change.to / 2;
            uint32_t magnitude = kDivides ? n / change.to : uint32_t((n * change.multiplier) >> 40);
            const uint32_t tie = uint32_t(magnitude * change.to == n) & change.tieMask;
            magnitude -= tie & tieGoesDown;
            tieGoesDown ^= tie;
            magnitude = std::min(magnitude, kLargestMagnitude);
            block[k] = static_cast<JCOEF>((int32_t(magnitude) ^ sign) - sign);
        }
    }
}

// Moves every coefficient of the picture from the source's quantisation tables to the
// encoder's, in place: each dequantised value goes to the nearest step of the new table,
// within the magnitudes a baseline stream codes (AC up to 1023, DC differences up to 2047).
// A value exactly halfway between two steps is as near to either; such ties go up and down
// in turn, as the rounding noise of decoded samples breaks them when ImageMagick quantises
// anew, so coefficient magnitudes are not pushed either way.
void Requantise(jpeg_decompress_struct& in, jvirt_barray_ptr* coefficients,
                const jpeg_compress_struct& out) {
    uint32_t tieGoesDown = 0;  // 0 or 1
    for (int c = 0; c < in.num_components; ++c) {
        const jpeg_component_info& component = in.comp_info[c];
        const UINT16* from = component.quant_table->quantval;
        const UINT16* to = out.quant_tbl_ptrs[out.comp_info[c].quant_tbl_no]->quantval;
        StepChange changes[DCTSIZE2];
        bool divides = false;
        for (int k = 0; k < DCTSIZE2; ++k) {
            changes[k] = StepChangeOf(from[k], to[k]);
            divides = divides || changes[k].divides;
        }
        for (JDIMENSION row = 0; row < component.height_in_blocks; ++row) {
            const JBLOCKROW blocks = BlockRow(in, coefficients[c], row, true);
            for (JDIMENSION column = 0; column < component.width_in_blocks; ++column) {
                if (divides)
                    RequantiseBlock<true>(blocks[column], changes, tieGoesDown);
                else
                    RequantiseBlock<false>(blocks[column], changes, tieGoesDown);
            }
        }
    }
}

// Whether every step of the encoder's tables is at least the source's for each component.
// A finer target cannot bring back what the source's steps dropped; there ImageMagick
// quantises the decoded samples' rounding noise as detail, and the planes path matches it.
bool TargetIsCoarser(const jpeg_decompress_struct& in, const jpeg_compress_struct& out,
                     bool latched) {
    for (int c = 0; c < in.num_components; ++c) {
        const jpeg_component_info& component = in.comp_info[c];
        // The header's table number is only checked by the decoder when it latches the table.
        const int number = component.quant_tbl_no;
        const bool numberValid = number >= 0 && number < NUM_QUANT_TBLS;
        const JQUANT_TBL* source = latched       ? component.quant_table
                                   : numberValid ? in.quant_tbl_ptrs[number]
                                                 : nullptr;
        if (source == nullptr && latched) return false;  // a component never scanned
        if (source == nullptr) continue;  // defined before a later scan: checked when latched
        const UINT16* to = out.quant_tbl_ptrs[out.comp_info[c].quant_tbl_no]->quantval;
        for (int k = 0; k < DCTSIZE2; ++k)
            if (to[k] < source->quantval[k]) return false;
    }
    return true;
}

// A colour source written in colour keeps its sampling, so its DCT blocks carry over as they
// are: they are only quantised anew for the target quality and entropy-coded again, in the
// one whole-picture coefficient buffer the decoder fills (the encoder's Huffman optimisation
// reads it twice). That is the common case: a photograph recompressed at a lower quality.
// The rest goes through the planes: gray output (a gray source or neutral chroma), so it stays
// byte for byte what ImageMagick writes; a target finer than the source anywhere; and
// qualities above 90, where ImageMagick's exact transform of the decoded samples lands closer
// to them than requantised coefficients, which carry none of the decoder's rounding.
Outcome TranscodeCoefficients(Work& work, const JpegInput& input, int quality,
                              const JpegReencodeLimits& limits) {
    jpeg_decompress_struct& in = work.in;
    jpeg_compress_struct& out = work.out;
    if (setjmp(work.failure.jump) != 0) return Outcome::StepAside;
    if (!ReadSourceHeader(work, input, limits)) return Outcome::StepAside;
    if (in.num_components != 3 || quality > 90) return Outcome::UsePlanes;
    SetUpEncoder(work, input.size, quality, false);
    // The tables defined so far; a table redefined between scans is caught below.
    if (!TargetIsCoarser(in, out, false)) return Outcome::UsePlanes;

    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    // The tables each component's scans were coded with.
    if (!TargetIsCoarser(in, out, true)) return Outcome::UsePlanes;
    switch (ChromaOf(in, coefficients)) {
        case Chroma::Neutral:
            return Outcome::RedoAsGray;
        case Chroma::Unsure:
            return Outcome::UsePlanes;
        case Chroma::Coloured:
            break;
    }

    Requantise(in, coefficients, out);
    jpeg_write_coefficients(&out, coefficients);
    CopySegments(work);
    jpeg_finish_compress(&out);
    // The whole stream was read up to its end marker; this releases the decoder's data.
    jpeg_finish_decompress(&in);
    return Outcome::Done;
}

}  // namespace

JpegReencodeResult ReencodeJpeg(std::string_view source, int quality,
                                const JpegReencodeLimits& limits) {
    return ReencodeJpeg(JpegInputOf(source), quality, limits);
}

JpegReencodeResult ReencodeJpeg(const JpegInput& input, int quality,
                                const JpegReencodeLimits& limits) {
    JpegReencodeResult result;
    if (!InputLooksLikeJpeg(input)) {
        result.whyNot = "not a JPEG stream";
        return result;
    }
    auto work = std::make_unique<Work>();  // value-initialised: every libjpeg struct zeroed
    quality = std::clamp(quality, 1, 100);
    Outcome outcome = TranscodeCoefficients(*work, input, quality, limits);
    result.fromCoefficients = outcome == Outcome::Done;
    if (outcome == Outcome::UsePlanes) {
        work = std::make_unique<Work>();
        outcome = TranscodePlanes(*work, input, quality, limits, false);
    }
    if (outcome == Outcome::RedoAsGray) {
        work = std::make_unique<Work>();
        outcome = TranscodePlanes(*work, input, quality, limits, true);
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
