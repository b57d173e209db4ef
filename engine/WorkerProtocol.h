#pragma once
// The protocol between the program and its image worker processes: length-prefixed binary
// frames over a pair of pipes, one request at a time per worker.
//
// Frame: u32 length of what follows (at most kMaxWorkerFrameBytes), u16 protocol version,
// u16 message kind, u64 request id, then the fields of that kind. Integers are little-endian;
// a string is a u32 byte count and its bytes. A frame must hold exactly its kind's fields.
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint16_t kWorkerProtocolVersion = 2;
// Paths are at most a few KiB each; a frame above this is a fault, not a large request.
constexpr uint32_t kMaxWorkerFrameBytes = 64 * 1024;
constexpr size_t kWorkerFrameLengthBytes = 4;
// Strings longer than this (library messages) are cut when an answer is built.
constexpr size_t kMaxWorkerMessageBytes = 4096;

enum class WorkerMessageKind : uint16_t {
    Hello = 1,          // worker -> program, once, when it is ready for requests
    ProbeRequest = 2,   // source, thumbnail, attached
    EncodeRequest = 3,  // source, output, staging path, quality, format, JPEG route, attached,
                        // text (why no staging file is attached)
    ProbeAnswer = 4,    // width, height, probed, size text
    EncodeAnswer = 5,   // status, decoded, width, height, message
    // Requests that make a worker misbehave on purpose, so tests can show that the program
    // survives it. A worker honours them only when its environment enables them.
    // Both first leave a partial file at the thumbnail and staging paths they are given, as
    // a worker stopped half-way through writing would.
    TestCrash = 100,            // die by a signal; thumbnail, staging path, attached
    TestHang = 101,             // never answer; thumbnail, staging path, attached
    TestMalformedAnswer = 102,  // answer with the broken frame named by `variant`
    // Tries what a confined worker must not do: read the source path, create a file at the
    // thumbnail path, open a TCP socket. Answers an EncodeAnswer whose status, width and
    // height hold the error numbers of the three attempts (0 where one succeeded).
    TestReachOut = 103,  // source, thumbnail
};

// The descriptors that travel with a request (see engine/CWorkerPool.h), in this order, each
// only when its bit is set in `attached`: the source opened for reading, the thumbnail file
// and the staging file, both created empty for writing.
constexpr uint8_t kAttachedSource = 1;
constexpr uint8_t kAttachedThumbnail = 2;
constexpr uint8_t kAttachedStaging = 4;

// How TestMalformedAnswer breaks its answer.
enum class MalformedVariant : int32_t {
    Truncated = 1,       // part of a frame, then the worker exits
    Oversized = 2,       // a length above kMaxWorkerFrameBytes
    UnknownVersion = 3,  // a version this program does not speak
    WrongRequest = 4,    // a well-formed answer to another request id
    UnknownKind = 5,     // a kind no side knows
};

bool IsTestRequest(WorkerMessageKind kind);

// One message, requests and answers alike; each kind uses the fields its comment names.
struct WorkerMessage {
    WorkerMessageKind kind = WorkerMessageKind::Hello;
    uint64_t requestId = 0;
    std::string sourcePath;     // ProbeRequest, EncodeRequest
    std::string thumbnailPath;  // ProbeRequest, TestCrash, TestHang
    std::string outputPath;     // EncodeRequest: gives the staged file its permission bits
    std::string stagingPath;    // EncodeRequest (where the output is written), TestCrash, TestHang
    std::string format;         // EncodeRequest
    int32_t quality = 0;        // EncodeRequest
    uint8_t jpegRoute = 0;      // EncodeRequest: a JpegRoute value
    int32_t status = 0;         // EncodeAnswer: an EncodeStatus value
    int32_t width = 0;          // ProbeAnswer, EncodeAnswer
    int32_t height = 0;         // ProbeAnswer, EncodeAnswer
    bool done = false;          // ProbeAnswer: probed; EncodeAnswer: decoded
    std::string text;           // ProbeAnswer: size text; EncodeAnswer: message;
                                // EncodeRequest: why no staging file is attached
    int32_t variant = 0;        // TestMalformedAnswer: a MalformedVariant
    uint8_t attached = 0;       // ProbeRequest, EncodeRequest, TestCrash, TestHang: kAttached...
};

// How many descriptors travel with a request whose `attached` bits are these.
size_t AttachedCount(uint8_t attached);

// The whole frame of `message`, length prefix included.
std::string EncodeWorkerFrame(const WorkerMessage& message);

enum class FrameParse {
    Complete,   // `message` holds the first frame of the buffer; `frameBytes` says its size
    NeedMore,   // the buffer holds the start of a frame that may still be valid
    Malformed,  // the buffer cannot start a valid frame; `error` says why
};

// The length field at the start of a frame (at least kWorkerFrameLengthBytes bytes).
uint32_t WorkerFrameLength(const char* data);

// Reads the frame at the start of `data`. Malformed as soon as the bytes seen prove it
// (a length out of bounds or a foreign version is refused before the rest arrives).
FrameParse ParseWorkerFrame(const char* data, size_t size, WorkerMessage& message,
                            size_t& frameBytes, std::string& error);

// The image library's folder of the worker `pid` inside the program's own (`programFolder`,
// ending with '/'): each worker has one, since a worker empties its folder when it starts.
std::string WorkerMagickFolder(const std::string& programFolder, int pid);
