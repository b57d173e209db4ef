#pragma once

// What every direct use of libjpeg in the program shares: errors and warnings that leave by
// longjmp, a bound on progressive scans, an encoder output that grows in malloc'd memory, and
// the checks that decide whether a stream is one the direct paths take on.

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

#include <string_view>

// ImageMagick refuses a stream with this many scans; the direct paths step aside at the same
// count, so a hostile progressive file cannot keep them busy.
constexpr int kJpegMaxScans = 1024;

// libjpeg's error handling for one piece of work. Any error, and any warning (libjpeg warns
// about damaged data: a bad Huffman code, a premature end, extraneous bytes), writes its text
// to whyNot and jumps back to `jump`: the caller then leaves the file to ImageMagick, whose
// decoder decides what a damaged file yields. The code between setjmp and the jump must keep
// no C++ object alive that needs destroying.
struct JpegFailure {
    jpeg_error_mgr manager;  // first: libjpeg's err pointer is then this struct's address
    jpeg_progress_mgr progress;
    jmp_buf jump;
    char whyNot[JMSG_LENGTH_MAX + 32];
};

// Makes `failure` the error handler of a decoder or encoder; call before jpeg_create_*.
// Several libjpeg structs may share one failure.
void UseJpegFailure(jpeg_common_struct& cinfo, JpegFailure& failure);

// Stops a decoder that uses `failure` once it reaches kJpegMaxScans scans.
void LimitJpegScans(jpeg_decompress_struct& in, JpegFailure& failure);

// Leaves through the failure of `cinfo` with `reason` as its text.
[[noreturn]] void FailJpeg(jpeg_common_struct& cinfo, const char* reason);

// An encoder destination in malloc'd memory that doubles as it fills; libjpeg's own memory
// destination cannot be freed safely after an error in the middle of a write. The owner
// frees `data` on every path, success or failure.
struct JpegOutputBuffer {
    jpeg_destination_mgr manager;  // first: the encoder's dest pointer is this struct's address
    JOCTET* data;
    size_t capacity;  // the first allocation's size until the encoder starts
    size_t length;    // bytes written, once the encoder finished
};

// A decoder and an encoder sharing one failure handler, and the encoder's output. Zeroed when
// value-initialised (`JpegCodecs{}`, `std::make_unique<JpegCodecs>()`); the destructor
// releases everything on every path, success or failure, whichever structs were created.
struct JpegCodecs {
    JpegFailure failure;
    jpeg_decompress_struct in;
    jpeg_compress_struct out;
    JpegOutputBuffer output;

    ~JpegCodecs();
};

// Where a decoder reads its stream: `size` bytes at `data`, or, with `fd` set, a file read a
// piece at a time from its start (pread, so the descriptor's offset is left alone and each
// decoder set up on it reads the whole stream again); `size` is then the file's size.
struct JpegInput {
    const unsigned char* data = nullptr;
    size_t size = 0;
    int fd = -1;
};

// The input of `bytes` in memory.
JpegInput JpegInputOf(std::string_view bytes);

// The input of an opened file, read as the decoder goes: only a regular file within the image
// file limit, as ReadRegularFd takes it; false for anything else.
bool JpegInputOfOpenedFile(int fd, JpegInput& input);

// Makes `input` the source of `in`; call after jpeg_create_decompress.
void UseJpegInput(jpeg_decompress_struct& in, const JpegInput& input);

// True when the stream of `input` starts like a JPEG stream (see LooksLikeJpeg).
bool InputLooksLikeJpeg(const JpegInput& input);

// Makes `output` the destination of `out`, starting with `capacity` bytes.
void UseJpegOutputBuffer(jpeg_compress_struct& out, JpegOutputBuffer& output, size_t capacity);

// Writes every row of a picture held whole, `rowLength` bytes a row from `samples`, and
// finishes the encode; call under the failure's setjmp, after jpeg_start_compress.
void WriteWholePicture(jpeg_compress_struct& out, const unsigned char* samples, size_t rowLength);

// True when a saved marker's payload starts with the `length` bytes at `prefix`.
bool MarkerStartsWith(const jpeg_saved_marker_ptr marker, const char* prefix, size_t length);

// True when `bytes` starts like a JPEG stream (SOI followed by a marker).
bool LooksLikeJpeg(std::string_view bytes);

// Gray, or YCbCr 4:4:4, 4:2:2 or 4:2:0, for a frame already known to be gray or YCbCr. Rarer
// layouts (4:4:0, 4:1:1, chroma sampled as densely as luma in factors of 2) are left to
// ImageMagick, whose handling of them the direct paths would not match.
bool JpegSamplingIsCommon(const jpeg_decompress_struct& in);
