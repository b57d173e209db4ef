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

constexpr uint16_t kWorkerProtocolVersion = 1;
// Paths are at most a few KiB each; a frame above this is a fault, not a large request.
constexpr uint32_t kMaxWorkerFrameBytes = 64 * 1024;
constexpr size_t kWorkerFrameLengthBytes = 4;
// Strings longer than this (library messages) are cut when an answer is built.
constexpr size_t kMaxWorkerMessageBytes = 4096;

enum class WorkerMessageKind : uint16_t {
    Hello = 1,          // worker -> program, once, when it is ready for requests
    ProbeRequest = 2,   // source, thumbnail
    EncodeRequest = 3,  // source, output, staging path, quality, format, JPEG route
    ProbeAnswer = 4,    // width, height, probed, size text
    EncodeAnswer = 5,   // status, decoded, width, height, message
    // Requests that make a worker misbehave on purpose, so tests can show that the program
    // survives it. A worker honours them only when its environment enables them.
    // Both first leave a partial file at the thumbnail and staging paths they are given, as
    // a worker stopped half-way through writing would.
    TestCrash = 100,            // die by a signal; thumbnail, staging path
    TestHang = 101,             // never answer; thumbnail, staging path
    TestMalformedAnswer = 102,  // answer with the broken frame named by `variant`
};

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
    std::string text;           // ProbeAnswer: size text; EncodeAnswer: message
    int32_t variant = 0;        // TestMalformedAnswer: a MalformedVariant
};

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
