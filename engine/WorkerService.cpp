#include "engine/WorkerService.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "engine/ImageEncoder.h"
#include "engine/WorkerProtocol.h"
#include "intake/FileNameParts.h"
#include "intake/ImageItem.h"

namespace {

// Reads up to `size` bytes, fewer only at end-of-file or on an error.
size_t ReadFully(int fd, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, data + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool WriteFully(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

WorkerMessage Probe(const WorkerMessage& request) {
    // The item's own probe, with the thumbnail path the program chose.
    ImageItem item(request.sourcePath);
    item.thumbnailPath = request.thumbnailPath;
    item.Probe();
    WorkerMessage answer;
    answer.kind = WorkerMessageKind::ProbeAnswer;
    answer.width = item.width;
    answer.height = item.height;
    answer.done = item.probed;
    answer.text = item.sizeText;
    return answer;
}

WorkerMessage Encode(const WorkerMessage& request) {
    const JpegRoute route = request.jpegRoute == static_cast<uint8_t>(JpegRoute::ImageMagickOnly)
                                ? JpegRoute::ImageMagickOnly
                                : JpegRoute::Direct;
    const EncodeResult result =
        EncodeImageFile(request.sourcePath, request.outputPath, request.quality, request.format,
                        route, request.stagingPath);
    WorkerMessage answer;
    answer.kind = WorkerMessageKind::EncodeAnswer;
    answer.status = static_cast<int32_t>(result.status);
    answer.done = result.decoded;
    answer.width = result.width;
    answer.height = result.height;
    answer.text = result.message;
    return answer;
}

// What a worker stopped in the middle of writing leaves behind.
void LeavePartialFiles(const WorkerMessage& request) {
    for (const std::string* path : {&request.thumbnailPath, &request.stagingPath}) {
        if (path->empty()) continue;
        const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) continue;
        (void)!write(fd, "\xff\xd8\xff", 3);
        close(fd);
    }
}

[[noreturn]] void Crash() {
    // A decoder's crash, without leaving a core file behind.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The default action, also in a build whose sanitizer catches the signal itself.
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    _exit(kWorkerExitAnswerFailed);
}

[[noreturn]] void Hang() {
    for (;;) pause();
}

std::string MalformedAnswer(const WorkerMessage& request) {
    WorkerMessage answer;
    answer.kind = WorkerMessageKind::EncodeAnswer;
    answer.requestId = request.requestId;
    std::string frame = EncodeWorkerFrame(answer);
    switch (static_cast<MalformedVariant>(request.variant)) {
        case MalformedVariant::Truncated:
            return frame.substr(0, frame.size() / 2);
        case MalformedVariant::Oversized:
            frame[0] = frame[1] = frame[2] = frame[3] = '\x7f';
            return frame;
        case MalformedVariant::UnknownVersion:
            frame[kWorkerFrameLengthBytes] = '\x63';
            frame[kWorkerFrameLengthBytes + 1] = 0;
            return frame;
        case MalformedVariant::WrongRequest:
            answer.requestId = request.requestId + 1;
            return EncodeWorkerFrame(answer);
        case MalformedVariant::UnknownKind:
            frame[kWorkerFrameLengthBytes + 2] = '\x0f';
            frame[kWorkerFrameLengthBytes + 3] = '\x27';
            return frame;
    }
    return frame;
}

}  // namespace

int ServeWorkerRequests(int requestFd, int answerFd, bool testRequests) {
    WorkerMessage hello;
    hello.kind = WorkerMessageKind::Hello;
    if (!WriteFully(answerFd, EncodeWorkerFrame(hello))) return kWorkerExitAnswerFailed;

    std::string frame;
    for (;;) {
        frame.assign(kWorkerFrameLengthBytes, '\0');
        const size_t headGot = ReadFully(requestFd, frame.data(), frame.size());
        if (headGot == 0) return kWorkerExitDone;
        WorkerMessage request;
        size_t frameBytes = 0;
        std::string error;
        FrameParse parse = FrameParse::NeedMore;
        if (headGot == kWorkerFrameLengthBytes) {
            parse = ParseWorkerFrame(frame.data(), frame.size(), request, frameBytes, error);
            if (parse == FrameParse::NeedMore) {
                // The length is within bounds (checked above): read the rest of the frame.
                const uint32_t length = WorkerFrameLength(frame.data());
                frame.resize(kWorkerFrameLengthBytes + length);
                const size_t bodyGot =
                    ReadFully(requestFd, frame.data() + kWorkerFrameLengthBytes, length);
                frame.resize(kWorkerFrameLengthBytes + bodyGot);
                parse = ParseWorkerFrame(frame.data(), frame.size(), request, frameBytes, error);
            }
        }
        if (parse == FrameParse::NeedMore) error = "the request frame ends early";
        const bool allowed =
            parse == FrameParse::Complete && (request.kind == WorkerMessageKind::ProbeRequest ||
                                              request.kind == WorkerMessageKind::EncodeRequest ||
                                              (testRequests && IsTestRequest(request.kind)));
        if (!allowed) {
            if (parse == FrameParse::Complete) error = "not a request this worker serves";
            std::fprintf(stderr, "vexopress-worker: %s\n", error.c_str());
            return kWorkerExitProtocolError;
        }

        if (testRequests && FileNameOf(request.sourcePath).rfind(kWorkerTestCrashPrefix, 0) == 0) {
            LeavePartialFiles(request);
            Crash();
        }
        std::string answerFrame;
        switch (request.kind) {
            case WorkerMessageKind::ProbeRequest: {
                WorkerMessage answer = Probe(request);
                answer.requestId = request.requestId;
                answerFrame = EncodeWorkerFrame(answer);
                break;
            }
            case WorkerMessageKind::EncodeRequest: {
                WorkerMessage answer = Encode(request);
                answer.requestId = request.requestId;
                answerFrame = EncodeWorkerFrame(answer);
                break;
            }
            case WorkerMessageKind::TestCrash:
                LeavePartialFiles(request);
                Crash();
            case WorkerMessageKind::TestHang:
                LeavePartialFiles(request);
                Hang();
            default:
                answerFrame = MalformedAnswer(request);
                if (static_cast<MalformedVariant>(request.variant) == MalformedVariant::Truncated) {
                    WriteFully(answerFd, answerFrame);
                    return kWorkerExitDone;
                }
                break;
        }
        if (!WriteFully(answerFd, answerFrame)) return kWorkerExitAnswerFailed;
    }
}
