#include "engine/CWorkerPool.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>

#include "engine/ReplaceFile.h"
#include "engine/TemporaryFileJournal.h"
#include "intake/FileBytes.h"
#include "intake/ImageLibrary.h"
#include "platform/AppFolders.h"
#include "platform/WorkerConfinement.h"
#include "platform/WorkerProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kWorkerProgramName = "vexopress-worker";

// Request ids are unique in the process.
std::atomic<uint64_t> g_nextRequestId{1};

std::string DescribeEnd(int status) {
    if (WIFSIGNALED(status))
        return "the worker was ended by signal " + std::to_string(WTERMSIG(status));
    if (WIFEXITED(status))
        return "the worker exited with code " + std::to_string(WEXITSTATUS(status));
    return "the worker ended";
}

// Consumes a SIGPIPE raised by a write to a worker that has gone; the supervisor blocks it.
void ConsumeBrokenPipe() {
    sigset_t broken;
    sigemptyset(&broken);
    sigaddset(&broken, SIGPIPE);
    timespec now{0, 0};
    while (sigtimedwait(&broken, nullptr, &now) == SIGPIPE) {
    }
}

// Prints once per run that workers go unconfined on this kernel.
void WarnIfUnconfined() {
    static std::once_flag warned;
    std::call_once(warned, [] {
        const std::string problem = WorkerConfinementUnavailable();
        if (!problem.empty()) std::fprintf(stderr, "vexopress: %s\n", problem.c_str());
    });
}

}  // namespace

struct CWorkerPool::Job {
    uint64_t id = 0;
    WorkerRequest request;
    std::string stagingPath;
    WorkerMessage message;  // the request as sent, without its descriptors
    std::promise<WorkerAnswer> promise;
    Clock::time_point deadline;
};

struct CWorkerPool::Slot {
    enum class State { Starting, Idle, Busy };
    WorkerProcess process;
    State state = State::Starting;
    Clock::time_point startDeadline;
    std::unique_ptr<Job> job;
    std::string received;  // answer bytes not yet parsed
    bool gone = false;     // killed and reaped; dropped at the end of the turn
};

// The files of a request, opened by the program at the moment the request is handed to a
// worker, and sent with it. The worker is confined (platform/WorkerConfinement.h) and cannot
// open them itself: it reads the source and writes the thumbnail and the staged output through
// these descriptors only. Opening them here rather than at submission keeps the number of
// open descriptors to a few per worker, however long the queue.
struct CWorkerPool::RequestFiles {
    std::vector<int> fds;  // in the order of the kAttached... bits

    // Opens what the request names; returns its kAttached... bits. `stagingError` says why
    // the staging file could not be created, for the worker's answer.
    uint8_t Open(const Job& job, std::string& stagingError) {
        const WorkerMessageKind kind = job.request.kind;
        const bool test =
            kind == WorkerMessageKind::TestCrash || kind == WorkerMessageKind::TestHang;
        const bool image =
            kind == WorkerMessageKind::ProbeRequest || kind == WorkerMessageKind::EncodeRequest;
        uint8_t attached = 0;
        if (image) {
            // A source that cannot be opened is the worker's to report, as its own probe or
            // encode would.
            const int source = OpenForReading(job.request.sourcePath);
            if (source >= 0) Add(source, kAttachedSource, attached);
        }
        const std::string& thumbnail = job.request.thumbnailPath;
        if ((kind == WorkerMessageKind::ProbeRequest || test) && !thumbnail.empty()) {
            // A file of this name left by an earlier run must not pass for this thumbnail;
            // the new one gets the mode a file created by the program would.
            unlink(thumbnail.c_str());
            const int fd =
                open(thumbnail.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) Add(fd, kAttachedThumbnail, attached);
        }
        if ((kind == WorkerMessageKind::EncodeRequest || test) && !job.stagingPath.empty()) {
            // Journaled at submission; StageReplacementInto gives it its final mode.
            const int fd = open(job.stagingPath.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
                Add(fd, kAttachedStaging, attached);
            else
                stagingError =
                    std::string("cannot create a temporary file: ") + std::strerror(errno);
        }
        return attached;
    }
    void Add(int fd, uint8_t bit, uint8_t& attached) {
        fds.push_back(fd);
        attached |= bit;
    }
    ~RequestFiles() {
        for (int fd : fds) close(fd);
    }
};

WorkerRequest WorkerRequest::Probe(std::string sourcePath, std::string thumbnailPath) {
    WorkerRequest request;
    request.kind = WorkerMessageKind::ProbeRequest;
    request.sourcePath = std::move(sourcePath);
    request.thumbnailPath = std::move(thumbnailPath);
    return request;
}

WorkerRequest WorkerRequest::Encode(std::string sourcePath, std::string outputPath, int32_t quality,
                                    std::string format, int64_t pixelArea, JpegRoute route) {
    WorkerRequest request;
    request.kind = WorkerMessageKind::EncodeRequest;
    request.sourcePath = std::move(sourcePath);
    request.outputPath = std::move(outputPath);
    request.quality = quality;
    request.format = std::move(format);
    request.pixelArea = pixelArea;
    request.route = route;
    return request;
}

void ApplyProbeAnswer(const WorkerAnswer& answer, ImageItem& item) {
    const bool answered = answer.outcome == WorkerOutcome::Answered;
    item.width = answered ? answer.probe.width : -2;
    item.height = answered ? answer.probe.height : -2;
    item.probed = answered && answer.probe.probed;
    if (answered && !answer.probe.sizeText.empty()) item.sizeText = answer.probe.sizeText;
}

std::chrono::milliseconds WorkerTimeLimit(std::chrono::milliseconds base, int64_t pixelArea) {
    if (pixelArea <= kTimeLimitReferenceArea) return base;
    const double scale = static_cast<double>(pixelArea) / kTimeLimitReferenceArea;
    return std::chrono::milliseconds(
        static_cast<int64_t>(static_cast<double>(base.count()) * scale));
}

CWorkerPool::CWorkerPool(Options options) : m_options(std::move(options)) {
    WarnIfUnconfined();
    m_options.workers = std::max(1, m_options.workers);
    m_program = m_options.workerProgram.empty() ? ExecutableFolder() + kWorkerProgramName
                                                : m_options.workerProgram;
    m_arguments = {"--parent", std::to_string(getpid())};
    if (m_options.workers > 1) {
        m_arguments.push_back("--magick-threads");
        m_arguments.push_back("1");
    }
    if (m_options.magickFolder.empty()) m_options.magickFolder = ImageLibraryFolder();
    if (!m_options.magickFolder.empty()) {
        if (m_options.magickFolder.back() != '/') m_options.magickFolder += '/';
        m_arguments.push_back("--magick-folder");
        m_arguments.push_back(m_options.magickFolder);
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category());
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_supervisor = std::thread([this] { Supervise(); });
}

CWorkerPool::~CWorkerPool() {
    Shutdown();
    close(m_wakeRead);
    close(m_wakeWrite);
}

WorkerTicket CWorkerPool::Submit(WorkerRequest request) {
    ++m_submitted;
    auto job = std::make_unique<Job>();
    job->id = g_nextRequestId.fetch_add(1);
    job->request = std::move(request);
    WorkerTicket ticket{job->id, job->promise.get_future()};

    WorkerMessage message;
    message.kind = job->request.kind;
    message.requestId = job->id;
    message.sourcePath = job->request.sourcePath;
    message.thumbnailPath = job->request.thumbnailPath;
    message.outputPath = job->request.outputPath;
    message.format = job->request.format;
    message.quality = job->request.quality;
    message.jpegRoute = static_cast<uint8_t>(job->request.route);
    message.variant = job->request.variant;
    // Test requests may carry an output too: they show what happens to its staging file.
    if (!job->request.outputPath.empty()) {
        // A name of the journal's form, journaled before the worker creates the file, so a
        // run killed mid-batch leaves nothing the next start does not remove.
        job->stagingPath = TemporaryPathBeside(job->request.outputPath, RandomTemporaryTag());
        JournalTemporaryFile(job->stagingPath);
        message.stagingPath = job->stagingPath;
    }
    job->message = message;
    if (EncodeWorkerFrame(message).size() > kWorkerFrameLengthBytes + kMaxWorkerFrameBytes) {
        Fail(*job, WorkerOutcome::ProtocolError, "the request is too large to send");
        return ticket;
    }
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_queued.push_back(std::move(job));
        }
    }
    if (job) {
        Fail(*job, WorkerOutcome::Stopped, "the pool has shut down");
        return ticket;
    }
    Wake();
    return ticket;
}

void CWorkerPool::Abandon(uint64_t id) {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping) return;
        m_abandoned.push_back(id);
    }
    Wake();
}

void CWorkerPool::Shutdown() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    Wake();
    if (m_supervisor.joinable()) m_supervisor.join();
}

std::vector<pid_t> CWorkerPool::WorkerPids() const {
    std::lock_guard lock(m_mutex);
    return m_pids;
}

void CWorkerPool::Wake() {
    const char byte = 1;
    // A full pipe already holds a wake-up.
    (void)!write(m_wakeWrite, &byte, 1);
}

void CWorkerPool::Finish(Job& job, WorkerAnswer answer) {
    job.promise.set_value(std::move(answer));
}

void CWorkerPool::Fail(Job& job, WorkerOutcome outcome, const std::string& detail) {
    // Whatever the worker left half-done goes; the worker is dead by now.
    if (!job.stagingPath.empty()) DiscardStaged(job.stagingPath);
    if (!job.request.thumbnailPath.empty()) unlink(job.request.thumbnailPath.c_str());
    WorkerAnswer answer;
    answer.outcome = outcome;
    answer.detail = detail;
    answer.encode.message = detail;
    Finish(job, std::move(answer));
}

void CWorkerPool::RemoveWorkerFolder(pid_t pid) {
    if (m_options.magickFolder.empty() || pid <= 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(WorkerMagickFolder(m_options.magickFolder, pid), ignored);
}

void CWorkerPool::Retire(Slot& slot, WorkerOutcome outcome, const std::string& detail) {
    const pid_t pid = slot.process.pid;
    const int status = KillWorkerProcess(slot.process);
    RemoveWorkerFolder(pid);
    slot.gone = true;
    const std::string why = detail.empty() ? DescribeEnd(status) : detail;
    if (slot.job) {
        Fail(*slot.job, outcome, why);
        slot.job.reset();
    } else if (slot.state == Slot::State::Starting) {
        // A worker that cannot get ready must not leave the queue waiting for it forever.
        std::unique_ptr<Job> first;
        {
            std::lock_guard lock(m_mutex);
            if (!m_queued.empty()) {
                first = std::move(m_queued.front());
                m_queued.pop_front();
            }
        }
        if (first) Fail(*first, WorkerOutcome::StartFailed, why);
    }
}

void CWorkerPool::HandOutJobs(std::vector<std::unique_ptr<Slot>>& slots) {
    size_t waiting = 0;
    for (auto& slot : slots) {
        if (slot->gone || slot->state != Slot::State::Idle) continue;
        std::unique_ptr<Job> job;
        {
            std::lock_guard lock(m_mutex);
            if (m_queued.empty()) break;
            job = std::move(m_queued.front());
            m_queued.pop_front();
        }
        RequestFiles files;
        WorkerMessage message = job->message;
        message.attached = files.Open(*job, message.text);
        std::string frame = EncodeWorkerFrame(message);
        if (frame.size() > kWorkerFrameLengthBytes + kMaxWorkerFrameBytes) {
            message.text.clear();  // a long reason must not keep the request from being sent
            frame = EncodeWorkerFrame(message);
        }
        const ssize_t written = SendWithDescriptors(slot->process.requestFd, frame, files.fds);
        if (written != static_cast<ssize_t>(frame.size())) {
            // The worker went away while idle (or its channel is stuck): the request is not
            // its fault, so it goes back to the front for the next worker, which gets files of
            // its own.
            if ((message.attached & kAttachedStaging) != 0) unlink(job->stagingPath.c_str());
            ConsumeBrokenPipe();
            {
                std::lock_guard lock(m_mutex);
                m_queued.push_front(std::move(job));
            }
            Retire(*slot, WorkerOutcome::Crashed, "");
            continue;
        }
        job->deadline = Clock::now() + WorkerTimeLimit(m_options.timeLimit, job->request.pixelArea);
        slot->job = std::move(job);
        slot->state = Slot::State::Busy;
    }
    const auto busy = std::count_if(slots.begin(), slots.end(), [](const auto& slot) {
        return !slot->gone && slot->state == Slot::State::Busy;
    });
    if (busy > m_mostBusy.load()) m_mostBusy.store(int(busy));
    {
        std::lock_guard lock(m_mutex);
        waiting = m_queued.size();
    }
    size_t live = 0;
    size_t starting = 0;
    for (auto& slot : slots) {
        if (slot->gone) continue;
        ++live;
        if (slot->state == Slot::State::Starting) ++starting;
    }
    while (waiting > starting && live < static_cast<size_t>(m_options.workers)) {
        auto slot = std::make_unique<Slot>();
        std::string error;
        if (!StartWorkerProcess(m_program, m_arguments, m_options.environment, slot->process,
                                error)) {
            std::unique_ptr<Job> first;
            {
                std::lock_guard lock(m_mutex);
                if (!m_queued.empty()) {
                    first = std::move(m_queued.front());
                    m_queued.pop_front();
                }
            }
            if (first) Fail(*first, WorkerOutcome::StartFailed, error);
            --waiting;
            continue;
        }
        slot->startDeadline = Clock::now() + m_options.startLimit;
        slots.push_back(std::move(slot));
        ++live;
        ++starting;
    }
}

void CWorkerPool::ReadAnswers(Slot& slot) {
    bool ended = false;
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(slot.process.answerFd, buffer, sizeof buffer);
        if (got > 0) {
            slot.received.append(buffer, static_cast<size_t>(got));
            if (slot.received.size() > 2 * (kWorkerFrameLengthBytes + kMaxWorkerFrameBytes)) break;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got == 0 || errno != EAGAIN) ended = true;
        break;
    }

    for (;;) {
        WorkerMessage message;
        size_t frameBytes = 0;
        std::string error;
        const FrameParse parse = ParseWorkerFrame(slot.received.data(), slot.received.size(),
                                                  message, frameBytes, error);
        if (parse == FrameParse::NeedMore) break;
        if (parse == FrameParse::Malformed) {
            Retire(slot, WorkerOutcome::ProtocolError, "malformed answer: " + error);
            return;
        }
        slot.received.erase(0, frameBytes);
        if (message.kind == WorkerMessageKind::Hello && slot.state == Slot::State::Starting) {
            slot.state = Slot::State::Idle;
            continue;
        }
        Job* job = slot.job.get();
        const WorkerMessageKind expected = job == nullptr ? WorkerMessageKind::Hello
                                           : job->request.kind == WorkerMessageKind::ProbeRequest
                                               ? WorkerMessageKind::ProbeAnswer
                                               : WorkerMessageKind::EncodeAnswer;
        if (job == nullptr || message.kind != expected || message.requestId != job->id) {
            Retire(slot, WorkerOutcome::ProtocolError, "an answer that fits no request");
            return;
        }
        WorkerAnswer answer;
        answer.outcome = WorkerOutcome::Answered;
        if (message.kind == WorkerMessageKind::ProbeAnswer) {
            answer.probe.probed = message.done;
            answer.probe.width = message.width;
            answer.probe.height = message.height;
            answer.probe.sizeText = message.text;
            // The thumbnail file was created before the probe: a failed probe, or one that
            // wrote no thumbnail, leaves no file, as the probe in the program would.
            const std::string& thumbnail = job->request.thumbnailPath;
            struct stat info {};
            if (!thumbnail.empty() &&
                (!message.done || (stat(thumbnail.c_str(), &info) == 0 && info.st_size == 0)))
                unlink(thumbnail.c_str());
        } else {
            answer.encode.status = static_cast<EncodeStatus>(message.status);
            answer.encode.decoded = message.done;
            answer.encode.width = message.width;
            answer.encode.height = message.height;
            answer.encode.message = message.text;
            if (answer.encode.status == EncodeStatus::Ok)
                answer.stagingPath = job->stagingPath;
            else
                DiscardStaged(job->stagingPath);
        }
        Finish(*job, std::move(answer));
        slot.job.reset();
        slot.state = Slot::State::Idle;
    }
    if (ended) {
        if (!slot.received.empty())
            Retire(slot, WorkerOutcome::ProtocolError, "the answer ends early");
        else
            Retire(slot,
                   slot.state == Slot::State::Starting ? WorkerOutcome::StartFailed
                                                       : WorkerOutcome::Crashed,
                   "");
    } else if (slot.received.size() > kWorkerFrameLengthBytes + kMaxWorkerFrameBytes) {
        Retire(slot, WorkerOutcome::ProtocolError, "the answer is over the size limit");
    }
}

void CWorkerPool::PublishPids(const std::vector<std::unique_ptr<Slot>>& slots) {
    std::vector<pid_t> pids;
    for (const auto& slot : slots)
        if (!slot->gone) pids.push_back(slot->process.pid);
    std::lock_guard lock(m_mutex);
    m_pids = std::move(pids);
}

void CWorkerPool::Supervise() {
    // Writing to a worker that has just died must not end the program; the write reports
    // EPIPE instead and the pending signal is consumed.
    sigset_t broken;
    sigemptyset(&broken);
    sigaddset(&broken, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken, nullptr);

    std::vector<std::unique_ptr<Slot>>& slots = m_slots;
    for (;;) {
        std::vector<uint64_t> abandoned;
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) break;
            abandoned.swap(m_abandoned);
        }
        for (uint64_t id : abandoned) {
            std::unique_ptr<Job> queued;
            {
                std::lock_guard lock(m_mutex);
                auto it = std::find_if(m_queued.begin(), m_queued.end(),
                                       [id](const auto& job) { return job->id == id; });
                if (it != m_queued.end()) {
                    queued = std::move(*it);
                    m_queued.erase(it);
                }
            }
            if (queued) {
                Fail(*queued, WorkerOutcome::Abandoned, "abandoned before it started");
                continue;
            }
            for (auto& slot : slots)
                if (!slot->gone && slot->job && slot->job->id == id)
                    Retire(*slot, WorkerOutcome::Abandoned, "abandoned while in progress");
        }

        HandOutJobs(slots);
        std::erase_if(slots, [](const auto& slot) { return slot->gone; });
        PublishPids(slots);

        std::vector<pollfd> watch;
        watch.push_back({m_wakeRead, POLLIN, 0});
        Clock::time_point nearest = Clock::time_point::max();
        for (auto& slot : slots) {
            watch.push_back({slot->process.answerFd, POLLIN, 0});
            if (slot->state == Slot::State::Starting)
                nearest = std::min(nearest, slot->startDeadline);
            if (slot->job) nearest = std::min(nearest, slot->job->deadline);
        }
        int timeout = -1;
        if (nearest != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(nearest - Clock::now());
            timeout = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 60 * 60 * 1000));
        }
        const int ready = poll(watch.data(), watch.size(), timeout);
        if (ready < 0 && errno != EINTR) continue;

        if (watch[0].revents != 0) {
            char drain[256];
            while (read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        for (size_t i = 0; i < slots.size(); ++i)
            if (watch[i + 1].revents != 0) ReadAnswers(*slots[i]);

        const Clock::time_point now = Clock::now();
        for (auto& slot : slots) {
            if (slot->gone) continue;
            if (slot->job && slot->job->deadline <= now)
                Retire(*slot, WorkerOutcome::TimedOut, "the request ran over its time limit");
            else if (slot->state == Slot::State::Starting && slot->startDeadline <= now)
                Retire(*slot, WorkerOutcome::StartFailed, "the worker did not get ready in time");
        }
        std::erase_if(slots, [](const auto& slot) { return slot->gone; });
    }

    // Shutting down: nothing queued will run, nothing running is waited for.
    std::deque<std::unique_ptr<Job>> queued;
    {
        std::lock_guard lock(m_mutex);
        queued.swap(m_queued);
        m_abandoned.clear();
    }
    for (auto& job : queued) Fail(*job, WorkerOutcome::Stopped, "the pool has shut down");
    // Every idle worker is told to end first, so they end together.
    for (auto& slot : slots) {
        if (!slot->job && slot->process.requestFd >= 0) {
            close(slot->process.requestFd);
            slot->process.requestFd = -1;
        }
    }
    for (auto& slot : slots) {
        if (slot->job) {
            Retire(*slot, WorkerOutcome::Stopped, "the pool has shut down");
        } else {
            const pid_t pid = slot->process.pid;
            StopWorkerProcess(slot->process, m_options.stopGrace);
            RemoveWorkerFolder(pid);
            slot->gone = true;
        }
    }
    slots.clear();
    PublishPids(slots);
}
