/*
 * Reads a PNG through libpng and hands its rows, top to bottom, to the caller's callbacks.
 * DecodePngRows sets up a Decoder and calls Decode, which settles the row format, calls `start`
 * once with the layout and then `takeRow` row by row. Errors jump out of Decode, while warnings
 * only leave a text in `whyNot`, which Decode checks between steps. Rows may already have been
 * handed out when decoding fails, so they count only after a true result.
 */
#include "intake/PngRows.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "intake/FileBytes.h"
#include "intake/ImageLibrary.h"

// libpng reports errors by longjmp back to the setjmp in Decode, which therefore keeps no
// C++ object alive in its frame: what it uses lives in a Decoder owned by the caller, which
// frees it on every path.

namespace {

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
        // Creation may have stopped halfway, leaving either pointer null; free accepts null for
        // buffers never allocated.
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
        std::free(rows);
        std::free(rowPointers);
        std::free(row);
    }
};

void ReadInput(png_structp png, png_bytep out, size_t length) {
    auto* decoder = static_cast<Decoder*>(png_get_io_ptr(png));
    const PngInput& input = decoder->input;
    // `at` never passes the size, so the subtraction cannot wrap: at 90 of 100 bytes a request for
    // 12 fails. png_error does not return.
    if (length > input.size - decoder->at) png_error(png, "the file ends early");
    if (input.fd < 0)
        std::memcpy(out, input.data + decoder->at, length);
    else if (!ReadFdAt(input.fd, decoder->at, out, length))
        png_error(png, "the file could not be read");
    decoder->at += length;
}

void OnError(png_structp png, png_const_charp message) {
    auto* decoder = static_cast<Decoder*>(png_get_error_ptr(png));
    std::snprintf(decoder->whyNot, sizeof decoder->whyNot, "libpng: %s", message);
    png_longjmp(png, 1);
}

// libpng names the chunk a remark is about ("iCCP: ..."). Remarks on ancillary chunks (a
// lower-case first letter) leave the pixels alone; any other may not.
void OnWarning(png_structp png, png_const_charp message) {
    auto* decoder = static_cast<Decoder*>(png_get_error_ptr(png));
    const bool ancillary =
        std::strlen(message) > 5 && message[4] == ':' && message[0] >= 'a' && message[0] <= 'z';
    // The first remark is kept. One without a chunk name, or about a critical chunk such as IDAT,
    // counts against the picture.
    if (!ancillary && decoder->whyNot[0] == '\0')
        std::snprintf(decoder->whyNot, sizeof decoder->whyNot, "libpng: %s", message);
}

bool Failed(const Decoder& decoder) {
    return decoder.whyNot[0] != '\0';
}

bool Decode(Decoder& decoder, const std::function<bool(const PngRowLayout&)>& start,
            const std::function<bool(const unsigned char*)>& takeRow) {
    png_structp png = decoder.png;
    png_infop info = decoder.info;
    // Must come before the first libpng call that can fail here; after a jump only false is
    // returned, and the Decoder still holds what there is to free.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_read_fn(png, &decoder, ReadInput);
    png_read_info(png, info);
    PngRowLayout layout;
    layout.width = png_get_image_width(png, info);
    layout.height = png_get_image_height(png, info);
    if (!FitsImageLimits(layout.width, layout.height)) {
        std::snprintf(decoder.whyNot, sizeof decoder.whyNot, "over the size limits");
        return false;
    }
    const int colorType = png_get_color_type(png, info);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // Scales the samples as well as unpacking them: a four-bit 5 becomes 85.
    if (colorType == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    const int passes = png_set_interlace_handling(png);
    // Comes after the transformations are set, so that the channels, depth and row size read below
    // describe the converted rows.
    png_read_update_info(png, info);
    layout.channels = png_get_channels(png, info);
    layout.sixteenBits = png_get_bit_depth(png, info) == 16;
    const size_t rowBytes = png_get_rowbytes(png, info);
    // `takeRow` gets only a pointer, so the layout must describe the row exactly: ten RGB pixels
    // of 16 bits are 60 bytes.
    if (layout.channels < 1 || layout.channels > 4 ||
        rowBytes != layout.width * layout.channels * (layout.sixteenBits ? 2 : 1)) {
        std::snprintf(decoder.whyNot, sizeof decoder.whyNot, "an unexpected row layout");
        return false;
    }
    if (Failed(decoder) || !start(layout)) return false;

    if (passes == 1) {
        decoder.row = static_cast<unsigned char*>(std::malloc(rowBytes));
        if (decoder.row == nullptr) png_error(png, "out of memory");
        for (size_t y = 0; y < layout.height; ++y) {
            png_read_row(png, decoder.row, nullptr);
            // A warning does not jump, so it is looked for before the row is passed on.
            if (Failed(decoder) || !takeRow(decoder.row)) return false;
        }
    } else {
        // An interlaced picture is complete only after its last pass.
        decoder.rows = static_cast<unsigned char*>(std::malloc(rowBytes * layout.height));
        decoder.rowPointers =
            static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * layout.height));
        if (decoder.rows == nullptr || decoder.rowPointers == nullptr)
            png_error(png, "out of memory");
        for (size_t y = 0; y < layout.height; ++y)
            decoder.rowPointers[y] = decoder.rows + y * rowBytes;
        png_read_image(png, decoder.rowPointers);
        for (size_t y = 0; y < layout.height; ++y)
            if (Failed(decoder) || !takeRow(decoder.rowPointers[y])) return false;
    }
    // Reads on through the chunks after the pixels, so an error behind the last row still makes
    // the result false.
    png_read_end(png, nullptr);
    return !Failed(decoder);
}

}  // namespace

bool DecodePngRows(const PngInput& input, const std::function<bool(const PngRowLayout&)>& start,
                   const std::function<bool(const unsigned char*)>& takeRow, std::string& whyNot) {
    Decoder decoder;
    decoder.input = input;
    decoder.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &decoder, OnError, OnWarning);
    if (decoder.png != nullptr) decoder.info = png_create_info_struct(decoder.png);
    if (decoder.info == nullptr) {
        whyNot = "libpng could not start";
        return false;
    }
    if (Decode(decoder, start, takeRow)) return true;
    // A reason the callbacks put in `whyNot` is kept; "stopped" is for a callback that returned
    // false without one.
    if (whyNot.empty()) whyNot = Failed(decoder) ? decoder.whyNot : "stopped";
    return false;
}
