/*
 * Turns a list of full paths into one byte string and back, and checks such a list beforehand. The
 * decoder keeps no state between calls: a reader appends what has arrived and passes the whole
 * buffer again, and parsing restarts from the first byte. Both directions share the header layout
 * and the big-endian helpers, and the check and the decoder apply the same path rule and caps.
 */
#include "platform/InstanceRequest.h"

#include <algorithm>

namespace {

constexpr std::string_view kMagic = "VXOP";
constexpr size_t kHeaderSize = 4 + 4 + 4;

void PutUint32(std::string& out, uint32_t value) {
    out.push_back(char(value >> 24));
    out.push_back(char(value >> 16));
    out.push_back(char(value >> 8));
    out.push_back(char(value));
}

uint32_t GetUint32(std::string_view bytes, size_t at) {
    // char may be signed: without the cast through unsigned char, a byte such as 0xFF would widen
    // to 0xFFFFFFFF and spoil the higher bytes.
    auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

bool IsFullPath(std::string_view path) {
    return !path.empty() && path[0] == '/' && path.find('\0') == std::string_view::npos;
}

}  // namespace

std::string HandOverProblem(const std::vector<std::string>& paths) {
    size_t bytes = 0;
    for (const std::string& path : paths) {
        if (!IsFullPath(path)) return "a path to hand over is not a full path";
        bytes += path.size();
    }
    if (paths.size() > kMaxHandOverPaths || bytes > kMaxHandOverBytes)
        return std::to_string(paths.size()) + " paths of " + std::to_string(bytes) +
               " bytes are more than the running window takes at once (at most " +
               std::to_string(kMaxHandOverPaths) + " paths, " +
               std::to_string(kMaxHandOverBytes / (1024 * 1024)) + " MiB)";
    return "";
}

std::string EncodeInstanceRequest(const std::vector<std::string>& paths) {
    std::string out(kMagic);
    PutUint32(out, kInstanceRequestVersion);
    PutUint32(out, uint32_t(paths.size()));
    for (const std::string& path : paths) {
        PutUint32(out, uint32_t(path.size()));
        out += path;
    }
    return out;
}

RequestDecode DecodeInstanceRequest(std::string_view bytes, std::vector<std::string>& paths) {
    paths.clear();
    // The magic first, as far as it has arrived, so a stranger is told off early.
    if (bytes.substr(0, kMagic.size()) != kMagic.substr(0, std::min(bytes.size(), kMagic.size())))
        return RequestDecode::NotARequest;
    if (bytes.size() < kHeaderSize) return RequestDecode::NeedMore;
    if (GetUint32(bytes, 4) != kInstanceRequestVersion) return RequestDecode::WrongVersion;
    const uint32_t count = GetUint32(bytes, 8);
    if (count > kMaxHandOverPaths) return RequestDecode::TooLarge;
    size_t at = kHeaderSize;
    size_t total = 0;
    // Filled apart from paths, which stays empty on every result but Complete.
    std::vector<std::string> decoded;
    for (uint32_t i = 0; i < count; ++i) {
        // at never passes the end of bytes, so this subtraction cannot wrap. For the single path
        // "/a", at goes from 12 to 16 past the length, then to 18, the full size.
        if (bytes.size() - at < 4) return RequestDecode::NeedMore;
        const uint32_t length = GetUint32(bytes, at);
        at += 4;
        total += length;
        // Tested before the wait for the path's bytes, so an oversized length is refused as soon
        // as its own four bytes are in.
        if (total > kMaxHandOverBytes) return RequestDecode::TooLarge;
        if (bytes.size() - at < length) return RequestDecode::NeedMore;
        const std::string_view path = bytes.substr(at, length);
        if (!IsFullPath(path)) return RequestDecode::BadPath;
        decoded.emplace_back(path);
        at += length;
    }
    if (at != bytes.size()) return RequestDecode::NotARequest;
    paths = std::move(decoded);
    return RequestDecode::Complete;
}
