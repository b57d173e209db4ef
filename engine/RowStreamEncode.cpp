#include "engine/RowStreamEncode.h"

#include <Magick++.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "intake/JpegBlockArrays.h"
#include "intake/LibjpegSupport.h"
#include "intake/MagickWarnings.h"

// ImageMagick calls TakeRow from inside its decoder for every row it finishes. TakeRow hands
// the row to libjpeg at once, so nothing may leave it by exception or by a longjmp that
// crosses ImageMagick's frames: each libjpeg call has its own setjmp right around it, C++
// exceptions are caught in TakeRow, and a failure only makes TakeRow refuse the row, which
// stops the decoder. Any failure leaves the picture to the caller's whole-picture route.

namespace {

using MagickCore::Image;
using MagickCore::PixelPacket;

// How the rows are written, decided as ImageMagick's JPEG writer decides it.
enum class Writing {
    Undecided,     // no row yet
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

// The libjpeg side, in plain C structs a longjmp may cross. Zeroed when value-initialised.
struct Encoder {
    JpegFailure failure;
    jpeg_compress_struct out;
    JpegOutputBuffer output;

    ~Encoder() {
        jpeg_destroy_compress(&out);  // safe on a struct never created: its pool is null
        std::free(output.data);
    }
};

struct RowStream {
    int quality = 0;
    size_t expectedSize = 0;  // a first guess at the output's size
    const Image* image = nullptr;  // the picture the rows belong to
    size_t rowsTaken = 0;
    Writing writing = Writing::Undecided;
    MagickCore::ColorspaceType colorspace = MagickCore::UndefinedColorspace;
    bool grayByType = false;
    std::vector<JSAMPLE> neutralRows;  // NeutralSoFar: each row's one value a pixel
    std::vector<JSAMPLE> row;          // one row as libjpeg takes it
    Encoder encoder{};
    char whyNot[sizeof JpegFailure::whyNot] = "";
};

// The row stream of the encode running on this thread: ImageMagick's row callback has no
// pointer of its own to carry it.
thread_local RowStream* t_rowStream = nullptr;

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

// The segments ImageMagick's JPEG writer puts ahead of the picture for `image`. They come
// from its resolution, its comment and its profiles and from nothing else, so a one-pixel
// stand-in carrying the same gets the same segments, in the same order.
std::vector<Segment> HeaderSegmentsFor(const Image* image) {
    Magick::Image standIn(Magick::Geometry(1, 1), Magick::Color("black"));
    standIn.quiet(true);
    standIn.modifyImage();
    Image* target = standIn.image();
    target->x_resolution = image->x_resolution;
    target->y_resolution = image->y_resolution;
    target->units = image->units;
    if (const char* comment = MagickCore::GetImageProperty(image, "comment"))
        MagickCore::SetImageProperty(target, "comment", comment);
    MagickCore::CloneImageProfiles(target, image);
    standIn.magick("JPEG");
    Magick::Blob blob;
    standIn.write(&blob);

    std::vector<Segment> segments;
    const auto* bytes = static_cast<const unsigned char*>(blob.data());
    const size_t length = blob.length();
    size_t at = 2;  // after SOI
    while (at + 4 <= length && bytes[at] == 0xFF && IsSegmentMarker(bytes[at + 1])) {
        const size_t size = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        if (size < 2 || at + 2 + size > length) break;
        segments.push_back({bytes[at + 1],
                            std::string(reinterpret_cast<const char*>(bytes + at + 4), size - 2)});
        at += 2 + size;
    }
    return segments;
}

// What ImageMagick's writer does with the picture's pixels, from what its decoder said of it
// before the first row. False when the writer would first convert the pixels.
bool DecideWriting(RowStream& stream, const Image* image) {
    stream.colorspace = image->colorspace;
    stream.grayByType = IsGrayType(image->type);
    if (IsGrayColorspace(image->colorspace)) {
        stream.writing = Writing::Gray;
    } else if (image->colorspace != MagickCore::sRGBColorspace) {
        return StepAside(stream, "a colour space other than sRGB or gray");
    } else if (stream.grayByType) {
        stream.writing = Writing::Gray;
    } else if (MagickCore::GetImageProperty(image, "colorspace:auto-grayscale") != nullptr) {
        return StepAside(stream, "the picture sets its own gray rule");
    } else {
        stream.writing = Writing::NeutralSoFar;
    }
    return true;
}

// Creates the encoder as ImageMagick's writer sets it up for this quality, ready for rows.
bool StartEncoder(RowStream& stream, bool gray) {
    Encoder& encoder = stream.encoder;
    jpeg_compress_struct& out = encoder.out;
    if (setjmp(encoder.failure.jump) != 0) return StepAside(stream, encoder.failure.whyNot);
    UseJpegFailure(*reinterpret_cast<j_common_ptr>(&out), encoder.failure);
    jpeg_create_compress(&out);
    UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&out));
    UseJpegOutputBuffer(out, encoder.output, stream.expectedSize);
    out.image_width = static_cast<JDIMENSION>(stream.image->columns);
    out.image_height = static_cast<JDIMENSION>(stream.image->rows);
    out.input_components = gray ? 1 : 3;
    out.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&out);
    // The JFIF header is among ImageMagick's own segments (WriteSegmentsAfterRows).
    out.write_JFIF_header = FALSE;
    out.write_Adobe_marker = FALSE;
    out.optimize_coding = TRUE;
    jpeg_set_quality(&out, stream.quality, TRUE);
    out.dct_method = stream.quality <= 90 ? JDCT_IFAST : JDCT_ISLOW;
    if (stream.quality >= 90)
        for (int c = 0; c < MAX_COMPONENTS; ++c)
            out.comp_info[c].h_samp_factor = out.comp_info[c].v_samp_factor = 1;
    jpeg_start_compress(&out, TRUE);
    return true;
}

bool WriteRow(RowStream& stream, JSAMPLE* row) {
    Encoder& encoder = stream.encoder;
    if (setjmp(encoder.failure.jump) != 0) return StepAside(stream, encoder.failure.whyNot);
    jpeg_write_scanlines(&encoder.out, &row, 1);
    return true;
}

// Puts bytes into the encoder's output as libjpeg itself does. Under the caller's setjmp.
void Emit(Encoder& encoder, const void* data, size_t size) {
    jpeg_destination_mgr& destination = encoder.output.manager;
    const auto* bytes = static_cast<const JOCTET*>(data);
    while (size > 0) {
        if (destination.free_in_buffer == 0)
            (*destination.empty_output_buffer)(reinterpret_cast<j_compress_ptr>(&encoder.out));
        const size_t part = std::min(size, destination.free_in_buffer);
        std::memcpy(destination.next_output_byte, bytes, part);
        destination.next_output_byte += part;
        destination.free_in_buffer -= part;
        bytes += part;
        size -= part;
    }
}

// The header segments come last but land where jpeg_write_marker puts them before the first
// row: with Huffman optimisation libjpeg keeps the coefficients until it finishes, so after the
// last row its output holds the start-of-image marker alone. Only then are the segments
// known: a PNG may keep its comment or a profile after its pixels.
bool WriteSegmentsAfterRows(RowStream& stream, const std::vector<Segment>& segments) {
    Encoder& encoder = stream.encoder;
    const JpegOutputBuffer& output = encoder.output;
    if (output.data == nullptr || output.capacity - output.manager.free_in_buffer != 2)
        return StepAside(stream, "the encoder wrote more than its first marker");
    if (setjmp(encoder.failure.jump) != 0) return StepAside(stream, encoder.failure.whyNot);
    for (const Segment& segment : segments) {
        const size_t length = segment.payload.size() + 2;
        const JOCTET head[4] = {0xFF, static_cast<JOCTET>(segment.marker),
                                static_cast<JOCTET>(length >> 8), static_cast<JOCTET>(length)};
        Emit(encoder, head, sizeof head);
        Emit(encoder, segment.payload.data(), segment.payload.size());
    }
    return true;
}

bool FinishEncoder(RowStream& stream) {
    Encoder& encoder = stream.encoder;
    if (setjmp(encoder.failure.jump) != 0) return StepAside(stream, encoder.failure.whyNot);
    jpeg_finish_compress(&encoder.out);
    return true;
}

JSAMPLE Sample(MagickCore::Quantum quantum) {
    return static_cast<JSAMPLE>(MagickCore::ScaleQuantumToChar(quantum));
}

// A pixel as ImageMagick writes it into a gray file: its luma, rounded to the quantum.
JSAMPLE LumaSample(const Image* image, const PixelPacket& pixel) {
    return Sample(MagickCore::ClampToQuantum(MagickCore::GetPixelLuma(image, &pixel)));
}

bool IsNeutral(const PixelPacket& pixel) {
    return pixel.red == pixel.green && pixel.green == pixel.blue;
}

// An all-neutral picture turned out to have colour: the neutral rows so far go to a colour
// encoder (each sample three times over: exactly what the writer makes of them), then the rest.
bool SwitchToColor(RowStream& stream) {
    stream.writing = Writing::Color;
    if (!StartEncoder(stream, false)) return false;
    const size_t columns = stream.image->columns;
    stream.row.resize(columns * 3);
    for (size_t y = 0; y < stream.rowsTaken; ++y) {
        const JSAMPLE* gray = stream.neutralRows.data() + y * columns;
        for (size_t x = 0; x < columns; ++x)
            std::fill_n(stream.row.data() + 3 * x, 3, gray[x]);
        if (!WriteRow(stream, stream.row.data())) return false;
    }
    std::vector<JSAMPLE>().swap(stream.neutralRows);
    return true;
}

bool TakeRow(RowStream& stream, const Image* image, const PixelPacket* pixels, size_t columns) {
    if (stream.rowsTaken == 0) {
        stream.image = image;
        if (!DecideWriting(stream, image)) return false;
        if (stream.writing == Writing::Gray && !StartEncoder(stream, true)) return false;
    }
    if (image != stream.image) return StepAside(stream, "rows of a second picture");
    if (columns != image->columns || stream.rowsTaken >= image->rows)
        return StepAside(stream, "the decoder went over its rows again");

    if (stream.writing == Writing::NeutralSoFar) {
        if (std::all_of(pixels, pixels + columns, IsNeutral)) {
            // A neutral pixel's luma is its own value, so one sample keeps it either way.
            stream.neutralRows.reserve(columns * image->rows);
            for (size_t x = 0; x < columns; ++x)
                stream.neutralRows.push_back(Sample(pixels[x].red));
            ++stream.rowsTaken;
            return true;
        }
        if (!SwitchToColor(stream)) return false;
    }
    if (stream.writing == Writing::Gray) {
        stream.row.resize(columns);
        for (size_t x = 0; x < columns; ++x) stream.row[x] = LumaSample(image, pixels[x]);
    } else {
        stream.row.resize(columns * 3);
        JSAMPLE* sample = stream.row.data();
        for (size_t x = 0; x < columns; ++x) {
            *sample++ = Sample(pixels[x].red);
            *sample++ = Sample(pixels[x].green);
            *sample++ = Sample(pixels[x].blue);
        }
    }
    if (!WriteRow(stream, stream.row.data())) return false;
    ++stream.rowsTaken;
    return true;
}

// ImageMagick's row callback. A refused row (0) stops the decoder.
size_t OnRow(const Image* image, const void* pixels, const size_t columns) {
    RowStream* stream = t_rowStream;
    if (pixels == nullptr) return columns;  // the stream announcing itself, no row yet
    if (stream == nullptr || stream->whyNot[0] != '\0') return 0;
    try {
        if (TakeRow(*stream, image, static_cast<const PixelPacket*>(pixels), columns))
            return columns;
    } catch (const std::exception& error) {
        StepAside(*stream, error.what());
    } catch (...) {
        StepAside(*stream, "an unknown failure");
    }
    return 0;
}

// Whether the decoder's remarks leave the picture sound: no error, no warning that means
// damaged pixels.
bool DecodedSoundly(MagickCore::ExceptionInfo* exception, RowStream& stream) {
    if (exception->severity == MagickCore::UndefinedException) return true;
    try {
        Magick::throwException(exception, false);
    } catch (const Magick::Warning& warning) {
        if (!WarningMeansDamagedPixels(warning)) return true;
        return StepAside(stream, warning.what());
    } catch (const std::exception& error) {
        return StepAside(stream, error.what());
    }
    return true;
}

// The picture as the decoder left it must be the one the rows were written for: the writer
// decides from what the decoder sets last.
bool StillAsDecided(RowStream& stream, const Image* image) {
    if (image->next != nullptr) return StepAside(stream, "several pictures");
    if (stream.rowsTaken == 0 || stream.rowsTaken != image->rows ||
        stream.image->columns != image->columns)
        return StepAside(stream, "rows missing");
    if (image->colorspace != stream.colorspace || IsGrayType(image->type) != stream.grayByType)
        return StepAside(stream, "the decoder changed the picture's colour after its rows");
    return true;
}

struct ImageInfoRelease {
    void operator()(MagickCore::ImageInfo* info) const {
        MagickCore::SetImageInfoBlob(info, nullptr, 0);
        MagickCore::DestroyImageInfo(info);
    }
};
struct ExceptionRelease {
    void operator()(MagickCore::ExceptionInfo* exception) const {
        MagickCore::DestroyExceptionInfo(exception);
    }
};
struct ImageRelease {
    void operator()(Image* image) const { MagickCore::DestroyImageList(image); }
};

}  // namespace

RowStreamEncodeResult EncodeRowByRow(const std::string& bytes, const std::string& decoderName,
                                     int quality) {
    RowStreamEncodeResult result;
    if (decoderName.rfind("PNG:", 0) != 0) {
        result.whyNot = "not a PNG";
        return result;
    }
    auto stream = std::make_unique<RowStream>();
    stream->quality = std::clamp(quality, 1, 100);
    stream->expectedSize = std::max<size_t>(bytes.size() / 4, 64 * 1024);

    std::unique_ptr<MagickCore::ImageInfo, ImageInfoRelease> info(MagickCore::AcquireImageInfo());
    std::unique_ptr<MagickCore::ExceptionInfo, ExceptionRelease> exception(
        MagickCore::AcquireExceptionInfo());
    MagickCore::CopyMagickString(info->filename, decoderName.c_str(), MaxTextExtent);
    MagickCore::SetImageInfoBlob(info.get(), bytes.data(), bytes.size());
    t_rowStream = stream.get();
    std::unique_ptr<Image, ImageRelease> image(
        MagickCore::ReadStream(info.get(), OnRow, exception.get()));
    t_rowStream = nullptr;

    RowStream& work = *stream;
    try {
        bool sound = work.whyNot[0] == '\0' && DecodedSoundly(exception.get(), work);
        if (sound && image == nullptr) sound = StepAside(work, "no picture was decoded");
        sound = sound && StillAsDecided(work, image.get());
        if (sound && work.writing == Writing::NeutralSoFar) {
            // Every pixel neutral: ImageMagick writes the picture gray.
            work.writing = Writing::Gray;
            sound = StartEncoder(work, true);
            const size_t columns = image->columns;
            for (size_t y = 0; sound && y < work.rowsTaken; ++y)
                sound = WriteRow(work, work.neutralRows.data() + y * columns);
        }
        sound = sound && WriteSegmentsAfterRows(work, HeaderSegmentsFor(image.get()));
        sound = sound && FinishEncoder(work);
        if (!sound) {
            result.whyNot = work.whyNot;
            return result;
        }
    } catch (const std::exception& error) {
        result.whyNot = error.what();
        return result;
    }
    result.done = true;
    result.bytes.assign(reinterpret_cast<const char*>(work.encoder.output.data),
                        work.encoder.output.length);
    result.width = static_cast<int32_t>(image->columns);
    result.height = static_cast<int32_t>(image->rows);
    return result;
}
