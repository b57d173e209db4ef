/*
 * Turns a WorkerMessage into one length-prefixed frame and back. The writer collects the body and
 * adds the length last; the parser checks length, version and kind before it reads fields through
 * a bounds-checked reader. Both sides switch on the message kind, and their field order must match
 * case by case, because the frame carries no field names or tags. A change to the fields of a kind
 * therefore has to be made in both switches together.
 */
#include "engine/WorkerProtocol.h"

namespace {

// version, kind, request id
constexpr size_t kFixedPartBytes = 2 + 2 + 8;

// Gathers the body of a frame field by field. The length prefix can only be known at the end, so
// Finish puts it in front.
class FrameWriter {
public:
    void U8(uint8_t value) { m_bytes.push_back(static_cast<char>(value)); }
    void U16(uint16_t value) { Little(value, 2); }
    void U32(uint32_t value) { Little(value, 4); }
    void U64(uint64_t value) { Little(value, 8); }
    void I32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void Text(const std::string& text) {
        // The byte count goes first, so text may hold any byte, including NUL. An empty string is
        // four zero bytes.
        U32(static_cast<uint32_t>(text.size()));
        m_bytes += text;
    }
    std::string Finish() {
        std::string frame;
        const uint32_t length = static_cast<uint32_t>(m_bytes.size());
        // The prefix counts the body only, not itself. A Hello has a 12-byte body, so its frame
        // starts 0c 00 00 00 and is 16 bytes long.
        for (size_t i = 0; i < kWorkerFrameLengthBytes; ++i)
            frame.push_back(static_cast<char>((length >> (8 * i)) & 0xff));
        return frame + m_bytes;
    }

private:
    void Little(uint64_t value, size_t bytes) {
        // The cast keeps the low eight bits of each shift, so 0x0102 in two bytes is written as 02
        // 01, whatever the byte order of the machine.
        for (size_t i = 0; i < bytes; ++i) m_bytes.push_back(static_cast<char>(value >> (8 * i)));
    }
    std::string m_bytes;
};

// Reads fields from one frame's body; any read past its end marks the frame bad.
class FrameReader {
public:
    FrameReader(const char* data, size_t size) : m_data(data), m_size(size) {}
    uint8_t U8() { return static_cast<uint8_t>(Little(1)); }
    uint16_t U16() { return static_cast<uint16_t>(Little(2)); }
    uint32_t U32() { return static_cast<uint32_t>(Little(4)); }
    uint64_t U64() { return Little(8); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    std::string Text() {
        const uint32_t length = U32();
        // m_offset never passes m_size, so the subtraction cannot wrap. Adding length to the
        // offset instead could overflow where size_t is 32 bits. The check also comes before the
        // string is built, so a false length allocates nothing.
        if (!m_good || length > m_size - m_offset) {
            m_good = false;
            return {};
        }
        std::string text(m_data + m_offset, length);
        m_offset += length;
        return text;
    }
    // Once bad, a reader stays bad and yields zeros and empty strings. The parser can thus read
    // all fields of a kind in a row and ask once at the end.
    bool Good() const { return m_good; }
    bool AtEnd() const { return m_offset == m_size; }

private:
    uint64_t Little(size_t bytes) {
        // A field that does not fit is not read in part; the offset stays where it was.
        if (!m_good || bytes > m_size - m_offset) {
            m_good = false;
            return 0;
        }
        uint64_t value = 0;
        for (size_t i = 0; i < bytes; ++i)
            value |= static_cast<uint64_t>(static_cast<unsigned char>(m_data[m_offset + i]))
                     << (8 * i);
        m_offset += bytes;
        return value;
    }
    const char* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_good = true;
};

// The enum has a fixed 16-bit underlying type, so casting an unlisted number is valid and simply
// matches no case. A new kind must be added here, or the parser refuses its frames.
bool KnownKind(uint16_t kind) {
    switch (static_cast<WorkerMessageKind>(kind)) {
        case WorkerMessageKind::Hello:
        case WorkerMessageKind::ProbeRequest:
        case WorkerMessageKind::EncodeRequest:
        case WorkerMessageKind::ProbeAnswer:
        case WorkerMessageKind::EncodeAnswer:
        case WorkerMessageKind::TestCrash:
        case WorkerMessageKind::TestHang:
        case WorkerMessageKind::TestMalformedAnswer:
        case WorkerMessageKind::TestReachOut:
            return true;
    }
    return false;
}

}  // namespace

uint32_t WorkerFrameLength(const char* data) {
    uint32_t length = 0;
    // The cast to unsigned char keeps bytes of 0x80 and above from being sign-extended and setting
    // the higher bits of the length.
    for (size_t i = 0; i < kWorkerFrameLengthBytes; ++i)
        length |= static_cast<uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    return length;
}

bool IsTestRequest(WorkerMessageKind kind) {
    return kind == WorkerMessageKind::TestCrash || kind == WorkerMessageKind::TestHang ||
           kind == WorkerMessageKind::TestMalformedAnswer ||
           kind == WorkerMessageKind::TestReachOut;
}

size_t AttachedCount(uint8_t attached) {
    size_t count = 0;
    // For bits 5 (source and staging) the result is 2. Bits outside these three are not counted.
    for (uint8_t bit : {kAttachedSource, kAttachedThumbnail, kAttachedStaging})
        if ((attached & bit) != 0) ++count;
    return count;
}

// Builds the common part first, then the fields of the kind. Fields that a kind does not use are
// not sent and have their default values after parsing.
std::string EncodeWorkerFrame(const WorkerMessage& message) {
    FrameWriter out;
    out.U16(kWorkerProtocolVersion);
    out.U16(static_cast<uint16_t>(message.kind));
    out.U64(message.requestId);
    switch (message.kind) {
        case WorkerMessageKind::Hello:
            break;
        case WorkerMessageKind::ProbeRequest:
            out.Text(message.sourcePath);
            out.Text(message.thumbnailPath);
            out.U8(message.attached);
            break;
        case WorkerMessageKind::TestReachOut:
            out.Text(message.sourcePath);
            out.Text(message.thumbnailPath);
            break;
        case WorkerMessageKind::TestCrash:
        case WorkerMessageKind::TestHang:
            out.Text(message.thumbnailPath);
            out.Text(message.stagingPath);
            out.U8(message.attached);
            break;
        case WorkerMessageKind::EncodeRequest:
            out.Text(message.sourcePath);
            out.Text(message.outputPath);
            out.Text(message.stagingPath);
            out.I32(message.quality);
            out.Text(message.format);
            out.U8(message.jpegRoute);
            out.U8(message.attached);
            // The cut counts bytes, so it may fall inside a multi-byte character. Paths and the
            // format are written whole, and the total is not checked against kMaxWorkerFrameBytes
            // here.
            out.Text(message.text.substr(0, kMaxWorkerMessageBytes));
            break;
        case WorkerMessageKind::ProbeAnswer:
            out.I32(message.width);
            out.I32(message.height);
            out.U8(message.done ? 1 : 0);
            out.Text(message.text.substr(0, kMaxWorkerMessageBytes));
            break;
        case WorkerMessageKind::EncodeAnswer:
            out.I32(message.status);
            out.U8(message.done ? 1 : 0);
            out.I32(message.width);
            out.I32(message.height);
            out.Text(message.text.substr(0, kMaxWorkerMessageBytes));
            break;
        case WorkerMessageKind::TestMalformedAnswer:
            out.I32(message.variant);
            break;
    }
    return out.Finish();
}

// Can be called again with a longer buffer after NeedMore, since it keeps no state between calls.
// message and frameBytes are set only on Complete, error only on Malformed.
FrameParse ParseWorkerFrame(const char* data, size_t size, WorkerMessage& message,
                            size_t& frameBytes, std::string& error) {
    if (size < kWorkerFrameLengthBytes) return FrameParse::NeedMore;
    const uint32_t length = WorkerFrameLength(data);
    if (length > kMaxWorkerFrameBytes) {
        error = "frame of " + std::to_string(length) + " bytes is over the limit";
        return FrameParse::Malformed;
    }
    // The shortest valid body is the fixed part alone: 2 + 2 + 8 = 12 bytes, as in a Hello.
    if (length < kFixedPartBytes) {
        error = "frame too short";
        return FrameParse::Malformed;
    }
    const size_t available = size - kWorkerFrameLengthBytes;
    // Two bytes of the body are enough to judge the version. With only the length prefix at hand
    // this is skipped and the answer below is NeedMore.
    if (available >= 2) {
        FrameReader head(data + kWorkerFrameLengthBytes, 2);
        const uint16_t version = head.U16();
        if (version != kWorkerProtocolVersion) {
            error = "unknown protocol version " + std::to_string(version);
            return FrameParse::Malformed;
        }
    }
    if (available < length) return FrameParse::NeedMore;

    // The reader is limited to this frame's length, so bytes of a following frame in the same
    // buffer cannot be taken for its fields.
    FrameReader in(data + kWorkerFrameLengthBytes, length);
    // The version was checked above; this only steps over it.
    in.U16();
    const uint16_t kind = in.U16();
    if (!KnownKind(kind)) {
        error = "unknown message kind " + std::to_string(kind);
        return FrameParse::Malformed;
    }
    WorkerMessage parsed;
    parsed.kind = static_cast<WorkerMessageKind>(kind);
    parsed.requestId = in.U64();
    switch (parsed.kind) {
        case WorkerMessageKind::Hello:
            break;
        case WorkerMessageKind::ProbeRequest:
            parsed.sourcePath = in.Text();
            parsed.thumbnailPath = in.Text();
            parsed.attached = in.U8();
            break;
        case WorkerMessageKind::TestReachOut:
            parsed.sourcePath = in.Text();
            parsed.thumbnailPath = in.Text();
            break;
        case WorkerMessageKind::TestCrash:
        case WorkerMessageKind::TestHang:
            parsed.thumbnailPath = in.Text();
            parsed.stagingPath = in.Text();
            parsed.attached = in.U8();
            break;
        case WorkerMessageKind::EncodeRequest:
            parsed.sourcePath = in.Text();
            parsed.outputPath = in.Text();
            parsed.stagingPath = in.Text();
            parsed.quality = in.I32();
            parsed.format = in.Text();
            parsed.jpegRoute = in.U8();
            parsed.attached = in.U8();
            parsed.text = in.Text();
            break;
        case WorkerMessageKind::ProbeAnswer:
            parsed.width = in.I32();
            parsed.height = in.I32();
            parsed.done = in.U8() != 0;
            parsed.text = in.Text();
            break;
        case WorkerMessageKind::EncodeAnswer:
            parsed.status = in.I32();
            parsed.done = in.U8() != 0;
            parsed.width = in.I32();
            parsed.height = in.I32();
            parsed.text = in.Text();
            break;
        case WorkerMessageKind::TestMalformedAnswer:
            parsed.variant = in.I32();
            break;
    }
    // Checked before AtEnd, because a failed read leaves the offset short of the end and would be
    // reported as leftover bytes.
    if (!in.Good()) {
        error = "fields run past the end of the frame";
        return FrameParse::Malformed;
    }
    if (!in.AtEnd()) {
        error = "bytes left over after the fields";
        return FrameParse::Malformed;
    }
    message = std::move(parsed);
    // Tells the caller how much of the buffer to drop before parsing the next frame.
    frameBytes = kWorkerFrameLengthBytes + length;
    return FrameParse::Complete;
}

std::string WorkerMagickFolder(const std::string& programFolder, int pid) {
    // Folder "/tmp/m/" and pid 42 give "/tmp/m/worker-42/". Without the ending slash on
    // programFolder the two names would run together.
    return programFolder + "worker-" + std::to_string(pid) + "/";
}
