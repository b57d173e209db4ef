/*
 * Plugs the program into libjpeg's error, progress, source and destination callbacks. Each
 * callback casts libjpeg's pointer back to the larger struct that holds its state. Errors,
 * warnings and the scan limit end in a longjmp to JpegFailure::jump, so setjmp must have run
 * before libjpeg is called. UseJpegFailure comes first, then the create call, then the input, scan
 * limit or output.
 */
#include "intake/LibjpegSupport.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
// clang-format off
#include <jerror.h>
// clang-format on

#include "intake/FileBytes.h"

namespace {

JpegFailure& FailureOf(j_common_ptr cinfo) {
    return *reinterpret_cast<JpegFailure*>(cinfo->err);
}

[[noreturn]] void LeaveWithMessage(j_common_ptr cinfo) {
    JpegFailure& failure = FailureOf(cinfo);
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    // The 32 bytes whyNot has beyond JMSG_LENGTH_MAX leave room for the 9 characters of the
    // prefix, so the longest message still fits.
    std::snprintf(failure.whyNot, sizeof failure.whyNot, "libjpeg: %s", message);
    std::longjmp(failure.jump, 1);
}

// Level -1 is a warning; the others are trace messages, which are ignored.
void OnMessage(j_common_ptr cinfo, int level) {
    if (level < 0) LeaveWithMessage(cinfo);
}

void OnProgress(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    // Valid only after the test above, as an encoder has no such field. Scan 1023 goes on, scan
    // 1024 fails.
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number < kJpegMaxScans) return;
    FailJpeg(*cinfo, "too many scans");
}

// A file source: libjpeg's own stdio source would read through a FILE, whose offset the
// several decoders of one re-encode would share.
constexpr size_t kFileSourceChunk = 64 * 1024;

// Allocated with its buffer in the decoder's permanent pool, so jpeg_destroy_decompress releases
// both; fd stays the caller's to close. offset is the file position just after the bytes now in
// buffer.
struct FileSource {
    jpeg_source_mgr manager;  // first: the decoder's src pointer is this struct's address
    int fd;
    off_t offset;
    JOCTET* buffer;
};

FileSource& SourceOf(j_decompress_ptr cinfo) {
    return *reinterpret_cast<FileSource*>(cinfo->src);
}

void StartFileSource(j_decompress_ptr cinfo) {
    FileSource& source = SourceOf(cinfo);
    source.offset = 0;
    source.manager.bytes_in_buffer = 0;
}

boolean FillFromFile(j_decompress_ptr cinfo) {
    FileSource& source = SourceOf(cinfo);
    ssize_t n;
    do {
        n = pread(source.fd, source.buffer, kFileSourceChunk, source.offset);
    } while (n < 0 && errno == EINTR);
    // Zero is the end of the file and a negative n a read error; both are handled as the end. At
    // offset 0 no byte was ever read, so the stream counts as empty.
    if (n <= 0) {
        if (source.offset == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // As libjpeg's own sources do: a warning (which fails the work here), then an end
        // marker so the decoder could finish.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source.buffer[0] = 0xFF;
        source.buffer[1] = JPEG_EOI;
        n = 2;
    } else {
        source.offset += n;
    }
    source.manager.next_input_byte = source.buffer;
    source.manager.bytes_in_buffer = size_t(n);
    return TRUE;
}

// Uses up whole buffers until the rest of the skip lies inside one. With 100 bytes buffered and
// 70000 to skip, 69900 remain after the first refill, 4364 after a full 65536-byte one, and the
// pointer then moves by 4364. A skip past the end of the file leaves through FillFromFile's
// warning.
void SkipInFile(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr& manager = SourceOf(cinfo).manager;
    while (count > long(manager.bytes_in_buffer)) {
        count -= long(manager.bytes_in_buffer);
        FillFromFile(cinfo);
    }
    manager.next_input_byte += count;
    manager.bytes_in_buffer -= size_t(count);
}

void EndFileSource(j_decompress_ptr) {}

JpegOutputBuffer& OutputOf(j_compress_ptr cinfo) {
    return *reinterpret_cast<JpegOutputBuffer*>(cinfo->dest);
}

void InitOutput(j_compress_ptr cinfo) {
    JpegOutputBuffer& output = OutputOf(cinfo);
    output.data = static_cast<JOCTET*>(std::malloc(output.capacity));
    if (output.data == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    output.manager.next_output_byte = output.data;
    output.manager.free_in_buffer = output.capacity;
}

boolean GrowOutput(j_compress_ptr cinfo) {
    JpegOutputBuffer& output = OutputOf(cinfo);
    const size_t capacity = output.capacity * 2;
    auto* grown = static_cast<JOCTET*>(std::realloc(output.data, capacity));
    // A failed realloc keeps the old block, and output.data still points to it, so the owner can
    // free it after the jump.
    if (grown == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
    // libjpeg calls this only when the buffer is full, so all of the old capacity is data: growing
    // from 65536 to 131072, writing resumes at byte 65536 with 65536 free.
    output.manager.next_output_byte = grown + output.capacity;
    output.manager.free_in_buffer = capacity - output.capacity;
    output.data = grown;
    output.capacity = capacity;
    return TRUE;
}

void TermOutput(j_compress_ptr cinfo) {
    JpegOutputBuffer& output = OutputOf(cinfo);
    // Run by jpeg_finish_compress; until then length stays 0. A capacity of 131072 with 31072 free
    // gives 100000.
    output.length = output.capacity - output.manager.free_in_buffer;
}

}  // namespace

void UseJpegFailure(jpeg_common_struct& cinfo, JpegFailure& failure) {
    // Fills in every handler with its default, so the two replacements must come after it; the
    // default error_exit would end the process.
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = LeaveWithMessage;
    failure.manager.emit_message = OnMessage;
}

void LimitJpegScans(jpeg_decompress_struct& in, JpegFailure& failure) {
    failure.progress.progress_monitor = OnProgress;
    // Must follow jpeg_create_decompress, which clears the struct apart from its error handler and
    // client data.
    in.progress = &failure.progress;
}

void FailJpeg(jpeg_common_struct& cinfo, const char* reason) {
    JpegFailure& failure = FailureOf(&cinfo);
    std::snprintf(failure.whyNot, sizeof failure.whyNot, "%s", reason);
    std::longjmp(failure.jump, 1);
}

JpegInput JpegInputOf(std::string_view bytes) {
    JpegInput input;
    input.data = reinterpret_cast<const unsigned char*>(bytes.data());
    input.size = bytes.size();
    return input;
}

// On false, input is left as it was. On success it only borrows fd, which must stay open while a
// decoder reads from it.
bool JpegInputOfOpenedFile(int fd, JpegInput& input) {
    uint64_t size = 0;
    if (fd < 0 || PrepareRegularFd(fd, size) != FileReadStatus::Ok) return false;
    input = JpegInput{};
    input.fd = fd;
    input.size = size_t(size);
    return true;
}

// Either branch can raise a libjpeg error, for empty memory or a failed allocation, so setjmp must
// already be in place.
void UseJpegInput(jpeg_decompress_struct& in, const JpegInput& input) {
    if (input.fd < 0) {
        jpeg_mem_src(&in, input.data, static_cast<unsigned long>(input.size));
        return;
    }
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(&in);
    auto* source = static_cast<FileSource*>(
        (*in.mem->alloc_small)(common, JPOOL_PERMANENT, sizeof(FileSource)));
    source->fd = input.fd;
    source->offset = 0;
    source->buffer =
        static_cast<JOCTET*>((*in.mem->alloc_small)(common, JPOOL_PERMANENT, kFileSourceChunk));
    source->manager.init_source = StartFileSource;
    source->manager.fill_input_buffer = FillFromFile;
    source->manager.skip_input_data = SkipInFile;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = EndFileSource;
    source->manager.next_input_byte = nullptr;
    source->manager.bytes_in_buffer = 0;
    in.src = &source->manager;
}

bool InputLooksLikeJpeg(const JpegInput& input) {
    if (input.fd < 0)
        return LooksLikeJpeg(
            std::string_view(reinterpret_cast<const char*>(input.data), input.size));
    char start[3];
    ssize_t n;
    do {
        n = pread(input.fd, start, sizeof start, 0);
    } while (n < 0 && errno == EINTR);
    return n == sizeof start && LooksLikeJpeg(std::string_view(start, sizeof start));
}

void UseJpegOutputBuffer(jpeg_compress_struct& out, JpegOutputBuffer& output, size_t capacity) {
    output.data = nullptr;
    output.capacity = capacity;
    output.length = 0;
    output.manager.init_destination = InitOutput;
    output.manager.empty_output_buffer = GrowOutput;
    output.manager.term_destination = TermOutput;
    out.dest = &output.manager;
}

void WriteWholePicture(jpeg_compress_struct& out, const unsigned char* samples, size_t rowLength) {
    while (out.next_scanline < out.image_height) {
        JSAMPROW row[1] = {const_cast<JSAMPLE*>(samples + out.next_scanline * rowLength)};
        jpeg_write_scanlines(&out, row, 1);
    }
    jpeg_finish_compress(&out);
}

bool MarkerStartsWith(const jpeg_saved_marker_ptr marker, const char* prefix, size_t length) {
    // The length is compared first, so memcmp never reads past the payload bytes that were saved.
    return marker->data_length >= length && std::memcmp(marker->data, prefix, length) == 0;
}

bool LooksLikeJpeg(std::string_view bytes) {
    return bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 &&
           static_cast<unsigned char>(bytes[2]) == 0xFF;
}

bool JpegSamplingIsCommon(const jpeg_decompress_struct& in) {
    const jpeg_component_info* c = in.comp_info;
    if (in.num_components == 1) return c[0].h_samp_factor <= 2 && c[0].v_samp_factor <= 2;
    // From here on three components are assumed, as c[1] and c[2] are read without a check.
    const int h = c[0].h_samp_factor, v = c[0].v_samp_factor;
    const bool lumaCommon = (h == 1 && v == 1) || (h == 2 && v == 1) || (h == 2 && v == 2);
    return lumaCommon && c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 &&
           c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

JpegCodecs::~JpegCodecs() {
    jpeg_destroy_compress(&out);  // safe on a struct never created: its pool is null
    jpeg_destroy_decompress(&in);
    // The buffer comes from malloc, not a libjpeg pool. Code that takes it over must set
    // output.data to null first, or it is freed here too.
    std::free(output.data);
}
