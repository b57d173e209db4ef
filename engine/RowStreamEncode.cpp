#include "engine/RowStreamEncode.h"

#include <Magick++.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/PngStandIn.h"
#include "intake/ImageLibrary.h"
#include "intake/JpegBlockArrays.h"
#include "intake/LibjpegSupport.h"
#include "intake/MagickPolicy.h"

// libpng and libjpeg both report errors by longjmp. Each call into one of them runs in a
// function with its own setjmp right around it (DecodeRows, StartEncoder, WriteRow,
// FinishEncoder) that keeps no C++ object alive in its frame; the state they share lives in
// plain structs owned further up, which free what they hold on every path.

namespace {

using MagickCore::PixelPacket;
using MagickCore::Quantum;

// How the rows are written, decided as ImageMagick's JPEG writer decides it.
enum class Writing {
    NeutralSoFar,  // an sRGB picture whose pixels were all neutral so far: gray if they stay so
    Color,
    Gray,  // gray by colour space or type: each pixel's luma
};

// One segment ImageMagick's writer puts ahead of the picture: the JFIF header, the comment,
// a profile or a piece of one.
struct Segment {
    int marker = 0;
    std::string payload;
};

// What ImageMagick makes of the file apart from its pixels.
struct PictureTraits {
    MagickCore::ColorspaceType colorspace = MagickCore::UndefinedColorspace;
    MagickCore::ImageType type = MagickCore::UndefinedType;
    std::vector<Segment> segments;
};

// The libjpeg side. Zeroed when value-initialised.
struct Encoder {
    JpegFailure failure;
    jpeg_compress_struct out;
    JpegOutputBuffer output;

    ~Encoder() {
        jpeg_destroy_compress(&out);  // safe on a struct never created: its pool is null
        std::free(output.data);
    }
};

// Where the PNG file is: in memory, or with `fd` set, in a file read as the work goes.
struct PngInput {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    int fd = -1;
};

// The libpng side.
struct Decoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngInput input;
    uint64_t at = 0;                   // how far libpng has read
    unsigned char* rows = nullptr;     // the decoded picture, for an interlaced file only
    png_bytep* rowPointers = nullptr;  // into `rows`
    unsigned char* row = nullptr;      // one decoded row otherwise
    char whyNot[200] = "";

    ~Decoder() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        std::free(rows);
        std::free(rowPointers);
        std::free(row);
    }
};

// The layout of the decoded rows libpng hands out.
struct RowLayout {
    size_t columns = 0;
    int channels = 0;  // 1 gray, 2 gray and alpha, 3 RGB, 4 RGB and alpha
    bool sixteenBits = false;
};

struct RowStream {
    int quality = 0;
    size_t expectedSize = 0;  // a first guess at the output's size
    PictureTraits traits;
    RowLayout layout;
    size_t width = 0;
    size_t height = 0;
    size_t rowsTaken = 0;
    Writing writing = Writing::NeutralSoFar;
    std::vector<JSAMPLE> neutralRows;  // NeutralSoFar: each row's one sample a pixel
    std::vector<JSAMPLE> row;          // one row as libjpeg takes it
    Encoder encoder{};
    Decoder decoder{};
    char whyNot[sizeof JpegFailure::whyNot] = "";
};

bool StepAside(RowStream& stream, const char* reason) {
    if (stream.whyNot[0] == '\0') std::snprintf(stream.whyNot, sizeof stream.whyNot, "%s", reason);
    return false;
}

bool IsGrayType(MagickCore::ImageType type) {
    return type == MagickCore::BilevelType || type == MagickCore::GrayscaleType ||
           type == MagickCore::GrayscaleMatteType;
}

bool IsGrayColorspace(MagickCore::ColorspaceType colorspace) {
    return colorspace == MagickCore::GRAYColorspace ||
           colorspace == MagickCore::LinearGRAYColorspace ||
           colorspace == MagickCore::Rec601LumaColorspace ||
           colorspace == MagickCore::Rec709LumaColorspace;
}

bool IsSegmentMarker(int marker) {
    return (marker >= JPEG_APP0 && marker <= JPEG_APP0 + 15) || marker == JPEG_COM;
}

// The segments between the start-of-image marker and the first table of a JPEG file.
std::vector<Segment> LeadingSegments(const Magick::Blob& blob) {
    std::vector<Segment> segments;
    const auto* bytes = static_cast<const unsigned char*>(blob.data());
    const size_t length = blob.length();
    size_t at = 2;  // after SOI
    while (at + 4 <= length && bytes[at] == 0xFF && IsSegmentMarker(bytes[at + 1])) {
        const size_t size = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (size < 2 || at + 2 + size > length) break;
        segments.push_back(
            {bytes[at + 1], std::string(reinterpret_cast<const char*>(bytes + at + 4), size - 2)});
        at += 2 + size;
    }
    return segments;
}

// Asks ImageMagick what it makes of the file apart from its pixels: it decodes the one-pixel
// copy as it would the file, and writes it as a JPEG, whose segments come from the picture's
// resolution, comment and profiles and from nothing else. Throws what DecodeImage throws.
PictureTraits TraitsOf(const std::string& standIn, const std::string& formatKey) {
    Magick::Image image;
    DecodeImage(image, standIn, formatKey);
    PictureTraits traits;
    traits.colorspace = image.constImage()->colorspace;
    traits.type = image.constImage()->type;
    image.magick("JPEG");
    traits.segments = LeadingSegments(EncodeImage(image));
    return traits;
}

// --- libpng ---

void ReadInput(png_structp png, png_bytep out, size_t length) {
    auto* decoder = static_cast<Decoder*>(png_get_io_ptr(png));
    const PngInput& input = decoder->input;
    if (length > input.size - decoder->at) png_error(png, "the file ends early");
    if (input.fd < 0)
        std::memcpy(out, input.data + decoder->at, length);
    else if (!ReadAt(input.fd, decoder->at, out, length))
        png_error(png, "the file could not be read");
    decoder->at += length;
}

void OnPngError(png_structp png, png_const_charp message) {
    auto* decoder = static_cast<Decoder*>(png_get_error_ptr(png));
    std::snprintf(decoder->whyNot, sizeof decoder->whyNot, "libpng: %s", message);
    png_longjmp(png, 1);
}

// libpng names the chunk a remark is about ("iCCP: ..."). Remarks on ancillary chunks (a
// lower-case first letter) concern what the one-pixel copy showed ImageMagick too; any other
// may concern the pixels, and ImageMagick's decoder must judge the file.
void OnPngWarning(png_structp png, png_const_charp message) {
    auto* decoder = static_cast<Decoder*>(png_get_error_ptr(png));
    const bool ancillary =
        std::strlen(message) > 5 && message[4] == ':' && message[0] >= 'a' && message[0] <= 'z';
    if (!ancillary && decoder->whyNot[0] == '\0')
        std::snprintf(decoder->whyNot, sizeof decoder->whyNot, "libpng: %s", message);
}

bool TakeRow(RowStream& stream, const unsigned char* samples);

// Decodes the file row by row into TakeRow. False when libpng failed or warned about the
// pixels, or TakeRow refused a row.
bool DecodeRows(RowStream& stream) {
    Decoder& decoder = stream.decoder;
    png_structp png = decoder.png;
    png_infop info = decoder.info;
    if (setjmp(png_jmpbuf(png)) != 0) return StepAside(stream, decoder.whyNot);
    png_set_read_fn(png, &decoder, ReadInput);
    png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
    png_read_info(png, info);
    stream.width = png_get_image_width(png, info);
    stream.height = png_get_image_height(png, info);
    if (uint64_t(stream.width) * stream.height > kImageMaxPixels)
        return StepAside(stream, "over the size limits");
    // Samples as ImageMagick takes them: a palette looked up, gray below 8 bits scaled to 8,
    // 16 bits kept; nothing else (no gamma, no significant-bits shift).
    const int colorType = png_get_color_type(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    stream.layout.columns = stream.width;
    stream.layout.channels = png_get_channels(png, info);
    stream.layout.sixteenBits = png_get_bit_depth(png, info) == 16;
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (stream.layout.channels < 1 || stream.layout.channels > 4 ||
        rowBytes != stream.width * stream.layout.channels * (stream.layout.sixteenBits ? 2 : 1))
        return StepAside(stream, "an unexpected row layout");
    if (decoder.whyNot[0] != '\0') return StepAside(stream, decoder.whyNot);

    if (passes == 1) {
        decoder.row = static_cast<unsigned char*>(std::malloc(rowBytes));
        if (decoder.row == nullptr) return StepAside(stream, "out of memory");
        for (size_t y = 0; y < stream.height; ++y) {
            png_read_row(png, decoder.row, nullptr);
            if (decoder.whyNot[0] != '\0') return StepAside(stream, decoder.whyNot);
            if (!TakeRow(stream, decoder.row)) return false;
        }
    } else {
        // An interlaced picture is complete only after its last pass.
        decoder.rows = static_cast<unsigned char*>(std::malloc(rowBytes * stream.height));
        decoder.rowPointers =
            static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * stream.height));
        if (decoder.rows == nullptr || decoder.rowPointers == nullptr)
            return StepAside(stream, "out of memory");
        for (size_t y = 0; y < stream.height; ++y)
            decoder.rowPointers[y] = decoder.rows + y * rowBytes;
        png_read_image(png, decoder.rowPointers);
        if (decoder.whyNot[0] != '\0') return StepAside(stream, decoder.whyNot);
        for (size_t y = 0; y < stream.height; ++y)
            if (!TakeRow(stream, decoder.rowPointers[y])) return false;
    }
    png_read_end(png, nullptr);
    if (decoder.whyNot[0] != '\0') return StepAside(stream, decoder.whyNot);
    return true;
}

// --- libjpeg ---

// Creates the encoder as ImageMagick's writer sets it up for this quality and writes the
// segments; ready for rows.
bool StartEncoder(RowStream& stream, bool gray) {
    Encoder& encoder = stream.encoder;
    jpeg_compress_struct& out = encoder.out;
    if (setjmp(encoder.failure.jump) != 0) return StepAside(stream, encoder.failure.whyNot);
    UseJpegFailure(*reinterpret_cast<j_common_ptr>(&out), encoder.failure);
    jpeg_create_compress(&out);
    UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&out));
    UseJpegOutputBuffer(out, encoder.output, stream.expectedSize);
    out.image_width = static_cast<JDIMENSION>(stream.width);
    out.image_height = static_cast<JDIMENSION>(stream.height);
    out.input_components = gray ? 1 : 3;
    out.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&out);
    // The JFIF header is among ImageMagick's segments, written below as they are.
    out.write_JFIF_header = FALSE;
    out.write_Adobe_marker = FALSE;
    out.optimize_coding = TRUE;
    jpeg_set_quality(&out, stream.quality, TRUE);
    out.dct_method = stream.quality <= 90 ? JDCT_IFAST : JDCT_ISLOW;
    if (stream.quality >= 90)
        for (int c = 0; c < MAX_COMPONENTS; ++c)
            out.comp_info[c].h_samp_factor = out.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&out, TRUE);
    for (const Segment& segment : stream.traits.segments)
        jpeg_write_marker(&out, segment.marker,
                          reinterpret_cast<const JOCTET*>(segment.payload.data()),
                          static_cast<unsigned int>(segment.payload.size()));
    return true;
}

bool WriteRow(RowStream& stream, JSAMPLE* row) {
    Encoder& encoder = stream.encoder;
    if (setjmp(encoder.failure.jump) != 0) return StepAside(stream, encoder.failure.whyNot);
    jpeg_write_scanlines(&encoder.out, &row, 1);
    return true;
}

bool FinishEncoder(RowStream& stream) {
    Encoder& encoder = stream.encoder;
    if (setjmp(encoder.failure.jump) != 0) return StepAside(stream, encoder.failure.whyNot);
    jpeg_finish_compress(&encoder.out);
    return true;
}

// --- samples ---

// Sample `c` of pixel `x` as ImageMagick's 16-bit quantum holds it.
Quantum QuantumAt(const RowLayout& layout, const unsigned char* samples, size_t x, int c) {
    const size_t index = x * layout.channels + c;
    if (layout.sixteenBits) return Quantum(samples[2 * index] << 8 | samples[2 * index + 1]);
    return Quantum(257 * samples[index]);  // 8 bits widened to 16 as ImageMagick does
}

PixelPacket PixelAt(const RowLayout& layout, const unsigned char* samples, size_t x) {
    PixelPacket pixel{};
    if (layout.channels < 3) {
        pixel.red = pixel.green = pixel.blue = QuantumAt(layout, samples, x, 0);
    } else {
        pixel.red = QuantumAt(layout, samples, x, 0);
        pixel.green = QuantumAt(layout, samples, x, 1);
        pixel.blue = QuantumAt(layout, samples, x, 2);
    }
    return pixel;
}

JSAMPLE Sample(Quantum quantum) {
    return static_cast<JSAMPLE>(MagickCore::ScaleQuantumToChar(quantum));
}

// A pixel as ImageMagick writes it into a gray file: its luma, rounded to the quantum. A
// neutral pixel's luma is its own value.
JSAMPLE LumaSample(const PixelPacket& pixel) {
    return Sample(MagickCore::ClampToQuantum(MagickCore::GetPixelLuma(nullptr, &pixel)));
}

bool IsNeutral(const PixelPacket& pixel) {
    return pixel.red == pixel.green && pixel.green == pixel.blue;
}

// An all-neutral picture turned out to have colour: the neutral rows so far go to a colour
// encoder (each sample three times over: exactly what the writer makes of them), then the rest.
bool SwitchToColor(RowStream& stream) {
    stream.writing = Writing::Color;
    if (!StartEncoder(stream, false)) return false;
    const size_t columns = stream.width;
    stream.row.resize(columns * 3);
    for (size_t y = 0; y < stream.rowsTaken; ++y) {
        const JSAMPLE* gray = stream.neutralRows.data() + y * columns;
        for (size_t x = 0; x < columns; ++x) std::fill_n(stream.row.data() + 3 * x, 3, gray[x]);
        if (!WriteRow(stream, stream.row.data())) return false;
    }
    std::vector<JSAMPLE>().swap(stream.neutralRows);
    return true;
}

bool TakeRow(RowStream& stream, const unsigned char* samples) {
    const RowLayout& layout = stream.layout;
    const size_t columns = layout.columns;
    if (stream.rowsTaken == 0 && stream.writing == Writing::Gray && !StartEncoder(stream, true))
        return false;
    if (stream.writing == Writing::NeutralSoFar) {
        bool neutral = true;
        for (size_t x = 0; x < columns && neutral; ++x)
            neutral = IsNeutral(PixelAt(layout, samples, x));
        if (neutral) {
            stream.neutralRows.reserve(columns * stream.height);
            for (size_t x = 0; x < columns; ++x)
                stream.neutralRows.push_back(Sample(PixelAt(layout, samples, x).red));
            ++stream.rowsTaken;
            return true;
        }
        if (!SwitchToColor(stream)) return false;
    }
    if (stream.writing == Writing::Gray) {
        stream.row.resize(columns);
        for (size_t x = 0; x < columns; ++x)
            stream.row[x] = LumaSample(PixelAt(layout, samples, x));
    } else {
        stream.row.resize(columns * 3);
        JSAMPLE* sample = stream.row.data();
        for (size_t x = 0; x < columns; ++x) {
            const PixelPacket pixel = PixelAt(layout, samples, x);
            *sample++ = Sample(pixel.red);
            *sample++ = Sample(pixel.green);
            *sample++ = Sample(pixel.blue);
        }
    }
    if (!WriteRow(stream, stream.row.data())) return false;
    ++stream.rowsTaken;
    return true;
}

// How ImageMagick's writer treats the pixels, from the colour space and type its decoder
// gives the picture. False when the writer would first convert the pixels.
bool DecideWriting(RowStream& stream) {
    const PictureTraits& traits = stream.traits;
    if (IsGrayColorspace(traits.colorspace))
        stream.writing = Writing::Gray;
    else if (traits.colorspace != MagickCore::sRGBColorspace)
        return StepAside(stream, "a colour space other than sRGB or gray");
    else if (IsGrayType(traits.type))
        stream.writing = Writing::Gray;
    else
        stream.writing = Writing::NeutralSoFar;
    return true;
}

// The whole encode, once the traits are known.
bool Encode(RowStream& stream, const PngInput& input) {
    Decoder& decoder = stream.decoder;
    decoder.input = input;
    decoder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoder, OnPngError, OnPngWarning);
    if (decoder.png != nullptr) decoder.info = png_create_info_struct(decoder.png);
    if (decoder.info == nullptr) return StepAside(stream, "libpng could not start");
    // The encoder starts with the first row, or for a picture that may yet turn out gray, with
    // its first pixel of colour.
    if (!DecideWriting(stream) || !DecodeRows(stream)) return false;
    if (stream.rowsTaken != stream.height || stream.height == 0)
        return StepAside(stream, "rows missing");
    if (stream.writing == Writing::NeutralSoFar) {
        // Every pixel neutral: ImageMagick writes the picture gray.
        stream.writing = Writing::Gray;
        if (!StartEncoder(stream, true)) return false;
        for (size_t y = 0; y < stream.height; ++y)
            if (!WriteRow(stream, stream.neutralRows.data() + y * stream.width)) return false;
    }
    return FinishEncoder(stream);
}

// Asks ImageMagick about the file (`file`: the file, or its skeleton), then encodes it.
RowStreamEncodeResult EncodeFrom(const PngInput& input, std::string_view file,
                                 const std::string& formatKey, int quality) {
    RowStreamEncodeResult result;
    auto stream = std::make_unique<RowStream>();
    try {
        PngHeader header;
        const std::string standIn = OnePixelStandIn(file, header);
        // The copy has the file's signature: its decoder is the file's.
        if (standIn.empty() || DecoderNameFor(standIn, formatKey).rfind("PNG:", 0) != 0) {
            result.whyNot = "not a PNG laid out soundly";
            return result;
        }
        stream->quality = std::clamp(quality, 1, 100);
        stream->expectedSize = std::max<size_t>(size_t(input.size / 4), 64 * 1024);
        stream->traits = TraitsOf(standIn, formatKey);
        if (!Encode(*stream, input)) {
            result.whyNot = stream->whyNot;
            return result;
        }
    } catch (const std::exception& error) {
        result.whyNot = error.what();
        return result;
    }
    const JpegOutputBuffer& output = stream->encoder.output;
    result.done = true;
    result.bytes.assign(reinterpret_cast<const char*>(output.data), output.length);
    result.width = static_cast<int32_t>(stream->width);
    result.height = static_cast<int32_t>(stream->height);
    return result;
}

}  // namespace

RowStreamEncodeResult EncodeRowByRow(const std::string& bytes, const std::string& formatKey,
                                     int quality) {
    PngInput input;
    input.data = reinterpret_cast<const unsigned char*>(bytes.data());
    input.size = bytes.size();
    return EncodeFrom(input, bytes, formatKey, quality);
}

RowStreamEncodeResult EncodeRowByRow(int fd, uint64_t size, const std::string& formatKey,
                                     int quality) {
    std::string skeleton;
    if (!ReadPngSkeleton(fd, size, skeleton)) {
        RowStreamEncodeResult result;
        result.whyNot = "not a PNG laid out soundly";
        return result;
    }
    PngInput input;
    input.fd = fd;
    input.size = size;
    return EncodeFrom(input, skeleton, formatKey, quality);
}
