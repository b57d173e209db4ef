// The request a later start sends the running instance: what encodes, and what the listener
// takes, waits for or refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/InstanceRequest.h"

namespace {

// The most significant byte comes first, so 257 becomes 00 00 01 01. The braces build a string of
// exactly four chars, which keeps zero bytes that a C string would end at.
std::string Uint32(uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// Twelve bytes in all: the four-letter mark, the version in bytes 4 to 7 and the path count in
// bytes 8 to 11.
std::string Header(uint32_t version, uint32_t count) {
    return "VXOP" + Uint32(version) + Uint32(count);
}

// The length counts bytes, not characters, and leaves itself out: "/ab" becomes 00 00 00 03
// followed by its three bytes.
std::string Path(const std::string& path) {
    return Uint32(uint32_t(path.size())) + path;
}

TEST(InstanceRequest, EncodesLengthPrefixedAndDecodesBackByteForByte) {
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"/a.png"},
        {"/two\nlines.png", "/tab\there.jpg", "/\xff\xfe not utf-8.bmp", "/folder/"},
        {std::string("/") + std::string(1 << 20, 'x')},
    };
    for (const auto& paths : lists) {
        ASSERT_EQ(HandOverProblem(paths), "");
        const std::string bytes = EncodeInstanceRequest(paths);
        // The leftover entry shows that decoding replaces the list rather than adding to it.
        std::vector<std::string> decoded = {"stale"};
        EXPECT_EQ(DecodeInstanceRequest(bytes, decoded), RequestDecode::Complete);
        EXPECT_EQ(decoded, paths);
        // Every proper beginning asks for more; none is taken for a whole request.
        for (size_t cut : {size_t(0), size_t(3), size_t(11), bytes.size() / 2, bytes.size() - 1}) {
            if (cut >= bytes.size()) continue;
            // The empty list encodes to 12 bytes, so its cuts at 0, 3, 6 and 11 all fall inside
            // the header.
            EXPECT_EQ(DecodeInstanceRequest(bytes.substr(0, cut), decoded), RequestDecode::NeedMore)
                << "cut at " << cut;
        }
    }
    // The round trip above would still pass if both sides changed the layout together; this
    // comparison with hand-built bytes pins it down.
    EXPECT_EQ(EncodeInstanceRequest({"/ab"}), Header(kInstanceRequestVersion, 1) + Path("/ab"));
}

TEST(InstanceRequest, DecodeRefusesWhatIsNotOneWellFormedRequest) {
    const uint32_t v = kInstanceRequestVersion;
    // Half the cap plus one: a single path of this size fits, but two of them exceed the cap.
    const std::string big(kMaxHandOverBytes / 2 + 1, 'x');
    struct Case {
        const char* what;
        std::string bytes;
        RequestDecode expected;
    };
    // A refusal must come as soon as the bytes rule a request out, so a lone "X" is refused while
    // an empty input still asks for more. Input that merely stops early, such as one path where
    // two were counted, is NeedMore.
    const std::vector<Case> cases = {
        {"the old line request", "present\n", RequestDecode::NotARequest},
        {"a wrong first byte", "X", RequestDecode::NotARequest},
        {"another version", Header(v + 1, 0), RequestDecode::WrongVersion},
        {"version zero", Header(0, 1) + Path("/a"), RequestDecode::WrongVersion},
        // The caps are judged on the header and the lengths, before the bytes arrive.
        {"a count over the cap", Header(v, uint32_t(kMaxHandOverPaths) + 1),
         RequestDecode::TooLarge},
        {"a length over the cap", Header(v, 1) + Uint32(uint32_t(kMaxHandOverBytes) + 1),
         RequestDecode::TooLarge},
        {"lengths that add up over the cap",
         Header(v, 2) + Path("/" + big) + Uint32(uint32_t(big.size() + 1)),
         RequestDecode::TooLarge},
        {"a length near 4 GiB", Header(v, 1) + Uint32(0xffffffffu), RequestDecode::TooLarge},
        {"an empty path", Header(v, 1) + Path(""), RequestDecode::BadPath},
        {"a relative path", Header(v, 1) + Path("a.png"), RequestDecode::BadPath},
        {"a NUL inside a path", Header(v, 1) + Path(std::string("/a\0b", 4)),
         RequestDecode::BadPath},
        {"bytes after the request", Header(v, 1) + Path("/a") + "x", RequestDecode::NotARequest},
        {"a second request after the first", Header(v, 0) + Header(v, 0),
         RequestDecode::NotARequest},
        {"fewer paths than counted", Header(v, 2) + Path("/a"), RequestDecode::NeedMore},
    };
    for (const Case& c : cases) {
        std::vector<std::string> paths = {"stale"};
        EXPECT_EQ(DecodeInstanceRequest(c.bytes, paths), c.expected) << c.what;
        // Whatever the reason for not completing, NeedMore included, the caller's old list must be
        // emptied.
        EXPECT_TRUE(paths.empty()) << c.what;
    }
}

TEST(InstanceRequest, TheSenderChecksTheSameCapsAndRulesBeforeSending) {
    EXPECT_EQ(HandOverProblem(std::vector<std::string>(kMaxHandOverPaths, "/a")), "");
    EXPECT_NE(HandOverProblem(std::vector<std::string>(kMaxHandOverPaths + 1, "/a")), "");
    // The slash counts towards the byte cap: 1 + (cap - 1) is exactly the cap and passes, while
    // one more byte fails. The four-byte length prefix is not counted here.
    EXPECT_EQ(HandOverProblem({"/" + std::string(kMaxHandOverBytes - 1, 'x')}), "");
    EXPECT_NE(HandOverProblem({"/" + std::string(kMaxHandOverBytes, 'x')}), "");
    EXPECT_NE(HandOverProblem({"relative.png"}), "");
    EXPECT_NE(HandOverProblem({""}), "");
    // The explicit length of 4 carries the NUL and the "b" into the string; without it the path
    // would end as "/a", which is valid.
    EXPECT_NE(HandOverProblem({std::string("/a\0b", 4)}), "");
    // What the sender accepts at the caps, the listener takes.
    const std::vector<std::string> most(kMaxHandOverPaths, "/a");
    std::vector<std::string> decoded;
    EXPECT_EQ(DecodeInstanceRequest(EncodeInstanceRequest(most), decoded), RequestDecode::Complete);
    EXPECT_EQ(decoded.size(), kMaxHandOverPaths);
}

}  // namespace
