#pragma once
// The request a later start sends to the running instance over the single-instance socket:
// "present your window, and add these paths". Paths are file names, that is bytes without
// NUL, so each travels length-prefixed (a newline in a name is just another byte).
//
//   "VXOP"            4 bytes
//   version           uint32, big-endian (kInstanceRequestVersion)
//   count             uint32, big-endian, at most kMaxHandOverPaths
//   count times:      uint32 length, big-endian, then that many bytes of one full path
//
// Both caps bound what the listener reads from a peer: it refuses a request whose header
// or a length already says it is too large, before reading the rest.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr uint32_t kInstanceRequestVersion = 1;
inline constexpr size_t kMaxHandOverPaths = 10000;
inline constexpr size_t kMaxHandOverBytes = 4 * 1024 * 1024;  // the paths' bytes together

// Why a list of paths cannot be sent: "" when it can. Each path must be full ('/' first),
// non-empty and free of NUL; the list within both caps.
std::string HandOverProblem(const std::vector<std::string>& paths);

// The request for `paths` (which HandOverProblem accepted; no paths: present only).
std::string EncodeInstanceRequest(const std::vector<std::string>& paths);

enum class RequestDecode {
    Complete,      // `paths` holds the request's paths; the bytes were exactly one request
    NeedMore,      // a valid beginning: read more
    NotARequest,   // wrong magic, or bytes after the request's end
    WrongVersion,  // another version of the program
    TooLarge,      // more paths or bytes than the caps allow
    BadPath,       // an empty path, a NUL inside one, or one that is not a full path
};

// Decodes what was read so far from a peer.
RequestDecode DecodeInstanceRequest(std::string_view bytes, std::vector<std::string>& paths);
