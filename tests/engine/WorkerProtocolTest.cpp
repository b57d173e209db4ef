// The worker protocol's frames, the per-request time limit and the jobs setting: pure rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "engine/CWorkerPool.h"
#include "engine/WorkerJobs.h"
#include "engine/WorkerProtocol.h"
#include "platform/WorkerProcess.h"
#include "update/AppConfig.h"

namespace {

// A sample request with its fields filled in, shared by the tests below. They encode it, cut it
// short or corrupt it, so its values are picked to show up mistakes in the byte handling.
WorkerMessage ProbeRequest() {
    WorkerMessage message;
    message.kind = WorkerMessageKind::ProbeRequest;
    // All eight bytes differ, so a byte that is dropped, repeated or put in the wrong order
    // changes the number read back.
    message.requestId = 0x0102030405060708ull;
    // Holds a non-ASCII letter, a space, a percent sign and brackets, all of which must come back
    // untouched.
    message.sourcePath = "/photos/ä b%d[0].png";
    message.thumbnailPath = "/data/temp/7.jpg";
    message.attached = kAttachedSource | kAttachedThumbnail;
    return message;
}

// Passes the data with its explicit size, so zero bytes inside a frame are part of the input and
// do not end it.
FrameParse Parse(const std::string& bytes, WorkerMessage& message, size_t& used,
                 std::string& error) {
    return ParseWorkerFrame(bytes.data(), bytes.size(), message, used, error);
}

// Each message sets only some of its fields, yet all of them are compared afterwards. A field the
// sender left at its default must therefore also arrive at that default, whether or not its kind
// carries it.
TEST(WorkerProtocol, EveryMessageKindComesBackAsItWasSent) {
    std::vector<WorkerMessage> messages;
    messages.push_back(ProbeRequest());
    WorkerMessage encode;
    encode.kind = WorkerMessageKind::EncodeRequest;
    encode.requestId = 9;
    encode.sourcePath = "/a/b.png";
    encode.outputPath = "/out/b_vexopress.jpg";
    encode.stagingPath = "/out/.b_vexopress.jpg.vxw1-9";
    encode.quality = 55;
    encode.format = "jpeg";
    encode.jpegRoute = 1;
    encode.attached = kAttachedSource;
    encode.text = "cannot create a temporary file: Permission denied";
    messages.push_back(encode);
    WorkerMessage probed;
    probed.kind = WorkerMessageKind::ProbeAnswer;
    probed.requestId = 3;
    probed.width = 4000;
    // A negative size has to survive the trip: the probe uses -2 for an image it could not read,
    // so the sign must not be lost.
    probed.height = -2;
    probed.done = true;
    probed.text = "1.50 KB";
    messages.push_back(probed);
    WorkerMessage encoded;
    encoded.kind = WorkerMessageKind::EncodeAnswer;
    encoded.requestId = 4;
    encoded.status = 2;
    encoded.width = 12;
    encoded.height = 34;
    encoded.text = std::string(100, 'x');
    messages.push_back(encoded);
    WorkerMessage hang;
    hang.kind = WorkerMessageKind::TestHang;
    hang.thumbnailPath = "/t.jpg";
    hang.stagingPath = "/s";
    hang.attached = kAttachedThumbnail | kAttachedStaging;
    messages.push_back(hang);
    WorkerMessage reach;
    reach.kind = WorkerMessageKind::TestReachOut;
    reach.sourcePath = "/elsewhere/secret";
    reach.thumbnailPath = "/elsewhere/planted";
    messages.push_back(reach);
    WorkerMessage malformed;
    malformed.kind = WorkerMessageKind::TestMalformedAnswer;
    malformed.variant = 4;
    messages.push_back(malformed);
    messages.push_back(WorkerMessage{});  // Hello

    for (const WorkerMessage& sent : messages) {
        SCOPED_TRACE(static_cast<int>(sent.kind));
        // Two frames back to back: the first is read alone.
        const std::string bytes = EncodeWorkerFrame(sent) + EncodeWorkerFrame(ProbeRequest());
        // Fresh for every round, so a value left from the previous message cannot hide a field the
        // parser failed to fill.
        WorkerMessage got;
        size_t used = 0;
        std::string error;
        // An ASSERT, because the comparisons below mean nothing without a complete message. It
        // ends the whole test, so the kinds after a failing one are not tried.
        ASSERT_EQ(Parse(bytes, got, used, error), FrameParse::Complete) << error;
        // Only the first frame may be counted as used. A reader moves on by this amount, and the
        // second frame starts exactly there.
        EXPECT_EQ(used, EncodeWorkerFrame(sent).size());
        EXPECT_EQ(got.kind, sent.kind);
        EXPECT_EQ(got.requestId, sent.requestId);
        EXPECT_EQ(got.sourcePath, sent.sourcePath);
        EXPECT_EQ(got.thumbnailPath, sent.thumbnailPath);
        EXPECT_EQ(got.outputPath, sent.outputPath);
        EXPECT_EQ(got.stagingPath, sent.stagingPath);
        EXPECT_EQ(got.format, sent.format);
        EXPECT_EQ(got.quality, sent.quality);
        EXPECT_EQ(got.jpegRoute, sent.jpegRoute);
        EXPECT_EQ(got.status, sent.status);
        EXPECT_EQ(got.width, sent.width);
        EXPECT_EQ(got.height, sent.height);
        EXPECT_EQ(got.done, sent.done);
        EXPECT_EQ(got.text, sent.text);
        EXPECT_EQ(got.variant, sent.variant);
        EXPECT_EQ(got.attached, sent.attached);
    }
}

// The text is twice as long as a whole frame may be, so it could not be sent uncut. The encoder
// has to shorten it and still produce a frame that parses, with exactly kMaxWorkerMessageBytes of
// text left.
TEST(WorkerProtocol, LongMessagesAreCutToTheirLimit) {
    WorkerMessage answer;
    answer.kind = WorkerMessageKind::EncodeAnswer;
    answer.text = std::string(kMaxWorkerFrameBytes * 2, 'e');
    const std::string bytes = EncodeWorkerFrame(answer);
    WorkerMessage got;
    size_t used = 0;
    std::string error;
    ASSERT_EQ(Parse(bytes, got, used, error), FrameParse::Complete) << error;
    EXPECT_EQ(got.text.size(), kMaxWorkerMessageBytes);
}

// Tries each length from 0 up to one byte less than the frame, so the cuts fall inside the length
// prefix, the fixed fields and the strings. None of them may be reported as malformed, since the
// rest could still arrive.
TEST(WorkerProtocol, EveryCutOfAFrameWaitsForMore) {
    const std::string frame = EncodeWorkerFrame(ProbeRequest());
    for (size_t size = 0; size < frame.size(); ++size) {
        WorkerMessage got;
        size_t used = 0;
        std::string error;
        EXPECT_EQ(Parse(frame.substr(0, size), got, used, error), FrameParse::NeedMore) << size;
    }
}

// Little-endian bytes of a number, for hand-built frames.
std::string Bytes(uint64_t value, size_t count) {
    std::string bytes;
    // Lowest byte first: Bytes(1000, 4) gives E8 03 00 00. The count must not exceed 8, because
    // shifting a 64-bit value by 64 or more is undefined.
    for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
}

TEST(WorkerProtocol, MalformedFramesAreRefused) {
    const std::string good = EncodeWorkerFrame(ProbeRequest());
    // The frame without its length prefix, so a case can put a different length in front of the
    // same contents.
    const std::string body = good.substr(kWorkerFrameLengthBytes);
    std::string unknownVersion = good;
    // The version comes right after the length prefix, low byte first, so changing this one byte
    // is enough to make it a different version.
    unknownVersion[kWorkerFrameLengthBytes] = static_cast<char>(kWorkerProtocolVersion + 1);
    std::string unknownKind = good;
    // The kind follows the two version bytes, hence the offset of 2. The version stays correct
    // here, so the kind is what must be refused.
    unknownKind[kWorkerFrameLengthBytes + 2] = 77;
    // A probe request whose second path claims more bytes than the frame holds.
    const std::string header = Bytes(kWorkerProtocolVersion, 2) +
                               Bytes(static_cast<uint16_t>(WorkerMessageKind::ProbeRequest), 2) +
                               Bytes(1, 8);
    // The header is 2 + 2 + 8 = 12 bytes, then come a path of one byte and a path that claims 1000
    // bytes but has one. That makes 12 + 5 + 5 = 22 bytes, and the case below gives 22 as the
    // frame length, so only the inner length is wrong.
    const std::string overlong = header + Bytes(1, 4) + "a" + Bytes(1000, 4) + "b";

    struct Case {
        const char* name;
        std::string bytes;
        FrameParse expected;
    };
    // Bad input must be refused as soon as it can be recognised: the first case has nothing but a
    // length, and the early version case stops after 4 + 2 bytes, yet neither may answer NeedMore.
    // In the left-over case the length counts the extra "zz", so the frame is whole but its fields
    // end two bytes early. The last two cases guard the other side, where a frame one byte short
    // is merely incomplete.
    const Case cases[] = {
        {"length over the limit", Bytes(kMaxWorkerFrameBytes + 1, 4), FrameParse::Malformed},
        {"huge length", Bytes(0xffffffffu, 4) + body, FrameParse::Malformed},
        {"length below the fixed part", Bytes(3, 4) + "abc", FrameParse::Malformed},
        {"unknown version, seen early", unknownVersion.substr(0, 6), FrameParse::Malformed},
        {"unknown version", unknownVersion, FrameParse::Malformed},
        {"unknown kind", unknownKind, FrameParse::Malformed},
        {"string past the end", Bytes(overlong.size(), 4) + overlong, FrameParse::Malformed},
        {"bytes left over", Bytes(body.size() + 2, 4) + body + "zz", FrameParse::Malformed},
        {"fields missing", Bytes(header.size(), 4) + header, FrameParse::Malformed},
        {"truncated", good.substr(0, good.size() - 1), FrameParse::NeedMore},
        {"whole", good, FrameParse::Complete},
    };
    for (const Case& c : cases) {
        WorkerMessage got;
        size_t used = 0;
        std::string error;
        EXPECT_EQ(Parse(c.bytes, got, used, error), c.expected) << c.name;
        // A refusal has to come with a reason; for the other results the error text is not
        // checked.
        if (c.expected == FrameParse::Malformed) {
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
}

// Up to the reference area the limit is the base itself, also for an unknown area of 0. Above it
// the limit grows in proportion: twice the area gives 120000 ms. The last line's 400 million
// pixels give 1000000 ms, or 16 2/3 times the base, which puts the reference at about 24 million
// pixels.
TEST(WorkerTimeLimit, GrowsWithTheAreaAboveTheReference) {
    using std::chrono::milliseconds;
    const milliseconds base(60000);
    EXPECT_EQ(WorkerTimeLimit(base, 0), base);
    EXPECT_EQ(WorkerTimeLimit(base, 4000 * 3000), base);
    EXPECT_EQ(WorkerTimeLimit(base, kTimeLimitReferenceArea), base);
    EXPECT_EQ(WorkerTimeLimit(base, 2 * kTimeLimitReferenceArea), milliseconds(120000));
    EXPECT_EQ(WorkerTimeLimit(base, 20000LL * 20000), milliseconds(1000000));
}

TEST(WorkerJobs, TheSettingWinsWhenItIsAWholeNumberInRange) {
    struct Case {
        const char* setting;
        int cores;
        int expected;
    };
    // The accepted range is 1 to 64, and the setting may exceed the core count. Anything else
    // falls back to the cores: 65, zero, a sign, trailing letters, a leading space, or a number
    // too large for an int. With no setting and 0 cores the answer is still 1, so there is always
    // a worker.
    const Case cases[] = {
        {"", 2, 2},   {"3", 2, 3},   {"1", 8, 1},  {"64", 2, 64},
        {"65", 2, 2}, {"0", 4, 4},   {"-2", 4, 4}, {"2x", 4, 4},
        {" 2", 4, 4}, {"two", 4, 4}, {"", 0, 1},   {"99999999999", 3, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WorkerJobsFrom(c.setting, c.cores), c.expected) << '"' << c.setting << '"';
}

TEST(WorkerJobs, TheJobsSettingComesFromTheEnvironmentElseOnePerCore) {
    // As the main window reads it.
    setenv("VEXOPRESS_JOBS", "3", 1);
    // The empty default stands for "not set", which WorkerJobsFrom turns into the core count.
    EXPECT_EQ(WorkerJobsFrom(ConfigValue("jobs", ""), UsableCores()), 3);
    // Removed before the second check, which also keeps the value from reaching later tests in the
    // same process.
    unsetenv("VEXOPRESS_JOBS");
    EXPECT_EQ(WorkerJobsFrom(ConfigValue("jobs", ""), UsableCores()), UsableCores());
    // The comparison above relies on this too: with 0 cores WorkerJobsFrom would answer 1 and the
    // two sides would differ.
    EXPECT_GE(UsableCores(), 1);
}

}  // namespace
