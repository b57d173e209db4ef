#include "engine/RowStreamEncode.h"

#include <Magick++.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include "intake/JpegBlockArrays.h"
#include "intake/LibjpegSupport.h"
#include "intake/MagickJpegRules.h"
#include "intake/PngRows.h"
#include "intake/PngStandIn.h"

// libjpeg reports errors by longjmp. Each call into it runs in a function with its own setjmp
// right around it (StartEncoder, WriteRow, FinishEncoder) that keeps no C++ object alive in
// its frame; the libjpeg structs live in a JpegCodecs owned further up, which frees them on
// every path.

namespace {

// How the rows are written, decided as ImageMagick's JPEG writer decides it.
enum class Writing {
    NeutralSoFar,  // an sRGB picture whose pixels were all neutral so far: gray if they stay so
    Color,
    Gray,  // gray by colour space or type: each pixel's luma
};

struct RowStream {
    int quality = 0;
    size_t expectedSize = 0;  // a first guess at the output's size
    std::vector<JpegSegment> segments;
    PngRowLayout layout;
    size_t rowsTaken = 0;
    Writing writing = Writing::NeutralSoFar;
    std::vector<JSAMPLE> neutralRows;  // NeutralSoFar: each row's one sample a pixel
    std::vector<JSAMPLE> row;          // one row as libjpeg takes it
    JpegCodecs encoder{};              // the encoder only
    char whyNot[sizeof JpegFailure::whyNot] = "";
};

bool StepAside(RowStream& stream, const char* reason) {
    if (stream.whyNot[0] == '\0') std::snprintf(stream.whyNot, sizeof stream.whyNot, "%s", reason);
    return false;
}

// Asks ImageMagick what it makes of the file apart from its pixels (DecodeStandIn): how its
// writer treats the pixels and the segments it writes. False when the file is not a PNG laid
// out soundly or the writer would convert the pixels first. Throws what DecodeImage throws.
bool LearnFromImageMagick(RowStream& stream, const PngInput& input, const std::string& formatKey) {
    Magick::Image image;
    PngHeader header;
    if (!DecodeStandIn(input, formatKey, image, header))
        return StepAside(stream, "not a PNG laid out soundly");
    switch (MagickPixelWritingOf(image)) {
        case MagickPixelWriting::Gray:
            stream.writing = Writing::Gray;
            break;
        case MagickPixelWriting::GrayIfNeutral:
            stream.writing = Writing::NeutralSoFar;
            break;
        case MagickPixelWriting::Converted:
            return StepAside(stream, "a colour space other than sRGB or gray");
    }
    stream.segments = MagickJpegSegmentsOf(image);
    return true;
}

// Creates the encoder as ImageMagick's writer sets it up and writes the segments; ready for
// rows.
bool StartEncoder(RowStream& stream, bool gray) {
    JpegCodecs& encoder = stream.encoder;
    jpeg_compress_struct& out = encoder.out;
    if (setjmp(encoder.failure.jump) != 0) return StepAside(stream, encoder.failure.whyNot);
    UseJpegFailure(*reinterpret_cast<j_common_ptr>(&out), encoder.failure);
    jpeg_create_compress(&out);
    UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&out));
    UseJpegOutputBuffer(out, encoder.output, stream.expectedSize);
    out.image_width = static_cast<JDIMENSION>(stream.layout.width);
    out.image_height = static_cast<JDIMENSION>(stream.layout.height);
    out.input_components = gray ? 1 : 3;
    out.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&out);
    ApplyMagickJpegSettings(out, stream.quality);
    jpeg_start_compress(&out, TRUE);
    WriteJpegSegments(out, stream.segments);
    return true;
}

bool WriteRow(RowStream& stream, JSAMPLE* row) {
    JpegCodecs& encoder = stream.encoder;
    if (setjmp(encoder.failure.jump) != 0) return StepAside(stream, encoder.failure.whyNot);
    jpeg_write_scanlines(&encoder.out, &row, 1);
    return true;
}

bool FinishEncoder(RowStream& stream) {
    JpegCodecs& encoder = stream.encoder;
    if (setjmp(encoder.failure.jump) != 0) return StepAside(stream, encoder.failure.whyNot);
    jpeg_finish_compress(&encoder.out);
    return true;
}

// An all-neutral picture turned out to have colour: the neutral rows so far go to a colour
// encoder (each sample three times over: exactly what the writer makes of them), then the rest.
bool SwitchToColor(RowStream& stream) {
    stream.writing = Writing::Color;
    if (!StartEncoder(stream, false)) return false;
    const size_t columns = stream.layout.width;
    stream.row.resize(columns * 3);
    for (size_t y = 0; y < stream.rowsTaken; ++y) {
        const JSAMPLE* gray = stream.neutralRows.data() + y * columns;
        for (size_t x = 0; x < columns; ++x) std::fill_n(stream.row.data() + 3 * x, 3, gray[x]);
        if (!WriteRow(stream, stream.row.data())) return false;
    }
    std::vector<JSAMPLE>().swap(stream.neutralRows);
    return true;
}

bool IsNeutralRow(const PngRowLayout& layout, const unsigned char* samples) {
    if (layout.channels < 3) return true;
    for (size_t x = 0; x < layout.width; ++x) {
        const uint16_t red = PngQuantumAt(layout, samples, x, 0);
        if (PngQuantumAt(layout, samples, x, 1) != red ||
            PngQuantumAt(layout, samples, x, 2) != red)
            return false;
    }
    return true;
}

bool TakeRow(RowStream& stream, const unsigned char* samples) {
    const PngRowLayout& layout = stream.layout;
    const size_t columns = layout.width;
    const bool rgb = layout.channels >= 3;
    if (stream.rowsTaken == 0 && stream.writing == Writing::Gray && !StartEncoder(stream, true))
        return false;
    if (stream.writing == Writing::NeutralSoFar) {
        if (IsNeutralRow(layout, samples)) {
            stream.neutralRows.reserve(columns * layout.height);
            for (size_t x = 0; x < columns; ++x)
                stream.neutralRows.push_back(MagickJpegSample(PngQuantumAt(layout, samples, x, 0)));
            ++stream.rowsTaken;
            return true;
        }
        if (!SwitchToColor(stream)) return false;
    }
    JSAMPLE* sample;
    if (stream.writing == Writing::Gray) {
        stream.row.resize(columns);
        sample = stream.row.data();
        for (size_t x = 0; x < columns; ++x) {
            const uint16_t red = PngQuantumAt(layout, samples, x, 0);
            *sample++ = rgb ? MagickLumaSample(red, PngQuantumAt(layout, samples, x, 1),
                                               PngQuantumAt(layout, samples, x, 2))
                            : MagickJpegSample(red);
        }
    } else {
        stream.row.resize(columns * 3);
        sample = stream.row.data();
        for (size_t x = 0; x < columns; ++x)
            for (int c = 0; c < 3; ++c)
                *sample++ = MagickJpegSample(PngQuantumAt(layout, samples, x, rgb ? c : 0));
    }
    if (!WriteRow(stream, stream.row.data())) return false;
    ++stream.rowsTaken;
    return true;
}

// Decodes and encodes, once ImageMagick has been asked about the file.
bool Encode(RowStream& stream, const PngInput& input) {
    std::string whyNot;
    const bool decoded = DecodePngRows(
        input,
        [&](const PngRowLayout& layout) {
            stream.layout = layout;
            return true;
        },
        [&](const unsigned char* row) { return TakeRow(stream, row); }, whyNot);
    // A row refused by TakeRow has its reason in stream.whyNot already.
    if (!decoded) return StepAside(stream, whyNot.c_str());
    if (stream.rowsTaken != stream.layout.height || stream.rowsTaken == 0)
        return StepAside(stream, "rows missing");
    if (stream.writing == Writing::NeutralSoFar) {
        // Every pixel neutral: ImageMagick writes the picture gray.
        stream.writing = Writing::Gray;
        if (!StartEncoder(stream, true)) return false;
        for (size_t y = 0; y < stream.rowsTaken; ++y)
            if (!WriteRow(stream, stream.neutralRows.data() + y * stream.layout.width))
                return false;
    }
    return FinishEncoder(stream);
}

}  // namespace

RowStreamEncodeResult EncodeRowByRow(const PngInput& input, const std::string& formatKey,
                                     int quality) {
    RowStreamEncodeResult result;
    auto stream = std::make_unique<RowStream>();
    stream->quality = std::clamp(quality, 1, 100);
    stream->expectedSize = std::max<size_t>(size_t(input.size / 4), 64 * 1024);
    try {
        if (!LearnFromImageMagick(*stream, input, formatKey) || !Encode(*stream, input)) {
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
    result.width = static_cast<int32_t>(stream->layout.width);
    result.height = static_cast<int32_t>(stream->layout.height);
    return result;
}
