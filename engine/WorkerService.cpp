/*
 * Runs a worker's request loop: it says Hello, then reads one frame with its descriptors, checks
 * both, does the work and writes one answer before it reads the next. Descriptors collected while
 * the frame is read are given their roles by the request's attached bits and belong to an Attached
 * object for that round. A closed request pipe ends the loop normally, while a bad frame or a
 * wrong number of descriptors ends the worker with a protocol error. The remaining functions
 * misbehave on purpose for the test requests.
 */
#include "engine/WorkerService.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/ImageEncoder.h"
#include "engine/WorkerProtocol.h"
#include "intake/FileNameParts.h"
#include "intake/ImageItem.h"
#include "platform/WorkerProcess.h"

namespace {

// Reads up to `size` bytes, fewer only at end-of-file or on an error; the descriptors that
// come with them are added to `received`.
size_t ReadFully(int fd, char* data, size_t size, std::vector<int>& received, bool& truncated) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ReceiveWithDescriptors(fd, data + done, size - done, received, truncated);
        // A signal interrupted the call before data arrived; errno still belongs to that call.
        if (got < 0 && errno == EINTR) continue;
        // End-of-file and errors both stop the loop; the caller sees them only as a short count.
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
        // A write of no bytes counts as failure too, otherwise the loop could spin without
        // progress.
        if (written <= 0) return false;
        done += static_cast<size_t>(written);
    }
    return true;
}

// The descriptors that came with one request, by role; closed when the request is done.
struct Attached {
    // -1 means that no such descriptor came with the request. The destructor closes the others, so
    // this object must be passed by reference: a copy would close the same numbers a second time.
    int source = -1;
    int thumbnail = -1;
    int staging = -1;

    // Hands out the received descriptors in the order the bits name them. False when their
    // number does not fit the bits (every received one is closed then).
    bool Take(uint8_t bits, std::vector<int>& received) {
        if (received.size() != AttachedCount(bits)) {
            for (int fd : received) close(fd);
            received.clear();
            return false;
        }
        // With bits 5 and received descriptors 7 and 9, source becomes 7 and staging 9. The count
        // check above keeps next within the vector.
        size_t next = 0;
        if ((bits & kAttachedSource) != 0) source = received[next++];
        if ((bits & kAttachedThumbnail) != 0) thumbnail = received[next++];
        if ((bits & kAttachedStaging) != 0) staging = received[next++];
        // The numbers now belong to this object; clearing the list keeps them out of the next
        // request.
        received.clear();
        return true;
    }
    ~Attached() {
        for (int fd : {source, thumbnail, staging})
            if (fd >= 0) close(fd);
    }
};

// Probes and encodes answer alike: the program's own per-image function on the descriptors
// the program opened, its result copied into the answer.
WorkerMessage Serve(const WorkerMessage& request, Attached& files) {
    WorkerMessage answer;
    // The id is echoed so that the answer can be matched to its request.
    answer.requestId = request.requestId;
    if (request.kind == WorkerMessageKind::ProbeRequest) {
        ImageItem item(request.sourcePath);
        item.ProbeOpened(files.source, files.thumbnail);
        answer.kind = WorkerMessageKind::ProbeAnswer;
        answer.width = item.width;
        answer.height = item.height;
        answer.done = item.probed;
        answer.text = item.sizeText;
        return answer;
    }
    // Any value other than ImageMagickOnly, known or not, takes the direct route.
    const JpegRoute route = request.jpegRoute == static_cast<uint8_t>(JpegRoute::ImageMagickOnly)
                                ? JpegRoute::ImageMagickOnly
                                : JpegRoute::Direct;
    const EncodeResult result =
        EncodeOpenedImage(files.source, request.sourcePath, request.outputPath, request.quality,
                          request.format, route, files.staging, request.text);
    // Without this reset the destructor would close that number again, possibly after it had been
    // reused for another file. The source stays with files and is closed there.
    files.staging = -1;  // closed by the encode
    answer.kind = WorkerMessageKind::EncodeAnswer;
    answer.status = static_cast<int32_t>(result.status);
    answer.done = result.decoded;
    answer.width = result.width;
    answer.height = result.height;
    answer.text = result.message;
    return answer;
}

// What a worker stopped in the middle of writing leaves behind.
void LeavePartialFiles(const Attached& files) {
    for (int fd : {files.thumbnail, files.staging})
        if (fd >= 0) (void)!write(fd, "\xff\xd8\xff", 3);
}

// The error number of each thing a confined worker may not do (0 where it succeeded).
WorkerMessage ReachOut(const WorkerMessage& request) {
    WorkerMessage answer;
    answer.kind = WorkerMessageKind::EncodeAnswer;
    answer.requestId = request.requestId;
    const int reader = open(request.sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
    // errno is saved straight away, before close or the next attempt can change it.
    answer.status = reader >= 0 ? 0 : errno;
    if (reader >= 0) close(reader);
    const int writer =
        open(request.thumbnailPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    answer.width = writer >= 0 ? 0 : errno;
    if (writer >= 0) close(writer);
    const int tcp = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    answer.height = tcp >= 0 ? 0 : errno;
    if (tcp >= 0) close(tcp);
    return answer;
}

[[noreturn]] void Crash() {
    // A decoder's crash, without leaving a core file behind.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // The default action, also in a build whose sanitizer catches the signal itself.
    signal(SIGSEGV, SIG_DFL);
    raise(SIGSEGV);
    // Reached only if raise returns; it also keeps the promise that this function does not.
    _exit(kWorkerExitAnswerFailed);
}

[[noreturn]] void Hang() {
    // pause returns after a handled signal, hence the loop.
    for (;;) pause();
}

std::string MalformedAnswer(const WorkerMessage& request) {
    WorkerMessage answer;
    answer.kind = WorkerMessageKind::EncodeAnswer;
    answer.requestId = request.requestId;
    // Starts from a valid answer, so each variant breaks one thing only. With empty text the frame
    // is 33 bytes: 4 of length, 12 fixed and 17 of fields.
    std::string frame = EncodeWorkerFrame(answer);
    switch (static_cast<MalformedVariant>(request.variant)) {
        case MalformedVariant::Truncated:
            // Half of 33 bytes is 16: the prefix promises 29 more, but only 12 follow.
            return frame.substr(0, frame.size() / 2);
        case MalformedVariant::Oversized:
            // Gives a length of 0x7f7f7f7f, far above the 64 KiB limit.
            frame[0] = frame[1] = frame[2] = frame[3] = '\x7f';
            return frame;
        case MalformedVariant::UnknownVersion:
            // The version is the first field after the length; low byte 0x63 and high byte 0 make
            // it 99.
            frame[kWorkerFrameLengthBytes] = '\x63';
            frame[kWorkerFrameLengthBytes + 1] = 0;
            return frame;
        case MalformedVariant::WrongRequest:
            answer.requestId = request.requestId + 1;
            return EncodeWorkerFrame(answer);
        case MalformedVariant::UnknownKind:
            // The kind follows the two version bytes; 0x0f and 0x27 make 0x270f, which is 9999 and
            // not in the enum.
            frame[kWorkerFrameLengthBytes + 2] = '\x0f';
            frame[kWorkerFrameLengthBytes + 3] = '\x27';
            return frame;
    }
    // An unlisted variant gets the unbroken answer.
    return frame;
}

}  // namespace

int ServeWorkerRequests(int requestFd, int answerFd, bool testRequests) {
    WorkerMessage hello;
    hello.kind = WorkerMessageKind::Hello;
    if (!WriteFully(answerFd, EncodeWorkerFrame(hello))) return kWorkerExitAnswerFailed;

    std::string frame;
    std::vector<int> received;
    for (;;) {
        // Only the prefix is read at first, so the worker never takes bytes beyond the current
        // frame from the pipe.
        frame.assign(kWorkerFrameLengthBytes, '\0');
        bool truncated = false;
        const size_t headGot =
            ReadFully(requestFd, frame.data(), frame.size(), received, truncated);
        // Nothing read before a new frame means the other end closed the pipe between requests,
        // the normal end of a worker; a read error at this point ends it the same way.
        if (headGot == 0) return kWorkerExitDone;
        WorkerMessage request;
        size_t frameBytes = 0;
        std::string error;
        FrameParse parse = FrameParse::NeedMore;
        if (headGot == kWorkerFrameLengthBytes) {
            // With just the prefix at hand this can only refuse the length or ask for more.
            parse = ParseWorkerFrame(frame.data(), frame.size(), request, frameBytes, error);
            if (parse == FrameParse::NeedMore) {
                // The length is within bounds (checked above): read the rest of the frame.
                const uint32_t length = WorkerFrameLength(frame.data());
                frame.resize(kWorkerFrameLengthBytes + length);
                const size_t bodyGot = ReadFully(requestFd, frame.data() + kWorkerFrameLengthBytes,
                                                 length, received, truncated);
                // Cut to what really arrived, so that a short body parses as NeedMore and not as a
                // frame padded with zeros.
                frame.resize(kWorkerFrameLengthBytes + bodyGot);
                parse = ParseWorkerFrame(frame.data(), frame.size(), request, frameBytes, error);
            }
        }
        if (parse == FrameParse::NeedMore) error = "the request frame ends early";
        // Hello and the answer kinds parse well but are refused here, as are test requests unless
        // they are enabled.
        const bool allowed =
            parse == FrameParse::Complete && (request.kind == WorkerMessageKind::ProbeRequest ||
                                              request.kind == WorkerMessageKind::EncodeRequest ||
                                              (testRequests && IsTestRequest(request.kind)));
        Attached files;
        // A kind that sends no attached field has 0 here, so any descriptor that came with it is a
        // mismatch.
        const bool filesFit = !truncated && files.Take(request.attached, received);
        if (!allowed || !filesFit) {
            // For an incomplete or malformed frame, error already holds the reason.
            if (parse == FrameParse::Complete)
                error = allowed ? "the descriptors do not fit the request"
                                : "not a request this worker serves";
            std::fprintf(stderr, "vexopress-worker: %s\n", error.c_str());
            return kWorkerExitProtocolError;
        }

        // In test mode an ordinary probe or encode crashes too when its source file name starts
        // with the prefix.
        if (testRequests && FileNameOf(request.sourcePath).rfind(kWorkerTestCrashPrefix, 0) == 0) {
            LeavePartialFiles(files);
            Crash();
        }
        std::string answerFrame;
        switch (request.kind) {
            case WorkerMessageKind::ProbeRequest:
            case WorkerMessageKind::EncodeRequest:
                answerFrame = EncodeWorkerFrame(Serve(request, files));
                break;
            case WorkerMessageKind::TestReachOut:
                answerFrame = EncodeWorkerFrame(ReachOut(request));
                break;
            case WorkerMessageKind::TestCrash:
                LeavePartialFiles(files);
                // Crash and Hang do not return, so these cases cannot run on into the next.
                Crash();
            case WorkerMessageKind::TestHang:
                LeavePartialFiles(files);
                Hang();
            default:
                // Only TestMalformedAnswer gets here; the allowed check has turned away the other
                // kinds.
                answerFrame = MalformedAnswer(request);
                // The worker has to exit after a partial frame, so that its reader meets the end
                // of the pipe instead of waiting for the rest.
                if (static_cast<MalformedVariant>(request.variant) == MalformedVariant::Truncated) {
                    WriteFully(answerFd, answerFrame);
                    return kWorkerExitDone;
                }
                break;
        }
        if (!WriteFully(answerFd, answerFrame)) return kWorkerExitAnswerFailed;
    }
}
