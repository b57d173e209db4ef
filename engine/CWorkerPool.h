#pragma once
// The pool of image worker processes: probes and encodes run in separate processes, started
// once and reused, so a batch uses every core, each worker has its own image-library budget,
// and a decoder that crashes or hangs on a hostile file costs that one image only.
//
// Callers on any thread submit requests and wait for the answers (futures); one supervisor
// thread starts the workers, hands out requests in submission order, reads the answers and
// replaces any worker that dies, runs over its time limit or breaks the protocol.
//
// Workers are confined (platform/WorkerConfinement.h): they open no file of the user. The
// supervisor opens each request's source and creates its thumbnail and staging files when it
// hands the request out, and sends the descriptors with it; what a worker writes lands only
// in those files, and the program alone renames a staged output over its target.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/ImageEncoder.h"
#include "engine/WorkerProtocol.h"
#include "intake/ImageItem.h"

// One request for a worker. Build it with the helpers below.
struct WorkerRequest {
    WorkerMessageKind kind = WorkerMessageKind::ProbeRequest;
    std::string sourcePath;
    std::string thumbnailPath;            // probe: where the thumbnail goes
    std::string outputPath;               // encode: the final output
    std::string format;                   // encode: "jpg" or "jpeg"
    int32_t quality = 0;                  // encode
    JpegRoute route = JpegRoute::Direct;  // encode
    int64_t pixelArea = 0;  // width x height when known; a larger image gets more time
    int32_t variant = 0;    // TestMalformedAnswer: a MalformedVariant

    static WorkerRequest Probe(std::string sourcePath, std::string thumbnailPath);
    static WorkerRequest Encode(std::string sourcePath, std::string outputPath, int32_t quality,
                                std::string format, int64_t pixelArea = 0,
                                JpegRoute route = JpegRoute::Direct);
};

enum class WorkerOutcome {
    Answered,       // the worker answered; the probe or encode result says how it went
    Crashed,        // the worker died during the request
    TimedOut,       // the request ran over its time limit; the worker was killed
    ProtocolError,  // the worker's answer was malformed; the worker was killed
    StartFailed,    // no worker could be started for the request
    Abandoned,      // the caller gave the request up
    Stopped,        // the pool shut down first
};

// What a probe learnt, as ImageItem::Probe leaves it: a failure gives -2 (image error) or -1.
struct ProbeReply {
    bool probed = false;
    int32_t width = -2;
    int32_t height = -2;
    std::string sizeText;
};

struct WorkerAnswer {
    WorkerOutcome outcome = WorkerOutcome::Stopped;
    ProbeReply probe;     // probe requests; an image error unless answered
    EncodeResult encode;  // encode requests; an image error unless answered
    // Encode requests: when encode.status is Ok, the complete output waits here. The caller
    // commits it over outputPath (CommitReplacement) or removes it; the pool never leaves one
    // behind for a request that failed, was abandoned or outlived the pool.
    std::string stagingPath;
    std::string detail;  // why a request was not answered
};

struct WorkerTicket {
    uint64_t id = 0;
    std::future<WorkerAnswer> answer;
};

class CWorkerPool {
public:
    struct Options {
        int workers = 1;
        std::string workerProgram;  // empty: "vexopress-worker" beside the running executable
        std::chrono::milliseconds timeLimit{60000};   // per request, for an image of unknown size
        std::chrono::milliseconds startLimit{30000};  // from start until the worker is ready
        std::chrono::milliseconds stopGrace{2000};    // to end by itself at shutdown
        std::vector<std::string> environment;         // "NAME=value" added for the workers
        // The image library's folder, inside which each worker gets its own (removed when the
        // worker is gone, with whatever a killed worker left there); empty: the program's.
        std::string magickFolder;
    };

    explicit CWorkerPool(Options options);
    ~CWorkerPool();
    CWorkerPool(const CWorkerPool&) = delete;
    CWorkerPool& operator=(const CWorkerPool&) = delete;

    // Queues a request; requests are handed to workers in submission order. Never blocks on a
    // worker. A request that cannot be sent (too large for a frame) is answered at once.
    WorkerTicket Submit(WorkerRequest request);

    // Gives a request up: a queued one is dropped, one in progress ends with its worker killed
    // (and replaced when needed) and its partial output removed. Either answers Abandoned.
    // A request already answered is not affected.
    void Abandon(uint64_t id);

    // Answers every open request Stopped, lets the workers end (killing those that do not)
    // and reaps them. Called by the destructor; later submissions are answered Stopped.
    void Shutdown();

    int Workers() const { return m_options.workers; }
    // Process ids of the live workers (for tests and diagnostics).
    std::vector<pid_t> WorkerPids() const;
    // For tests and diagnostics: requests submitted so far, and the most workers that were
    // ever working on a request at the same moment.
    uint64_t RequestsSubmitted() const { return m_submitted.load(); }
    int MostBusyAtOnce() const { return m_mostBusy.load(); }

private:
    struct Job;
    struct Slot;
    struct RequestFiles;

    void Supervise();
    void HandOutJobs(std::vector<std::unique_ptr<Slot>>& slots);
    void ReadAnswers(Slot& slot);
    void Retire(Slot& slot, WorkerOutcome outcome, const std::string& detail);
    void Finish(Job& job, WorkerAnswer answer);
    void Fail(Job& job, WorkerOutcome outcome, const std::string& detail);
    void Wake();
    void PublishPids(const std::vector<std::unique_ptr<Slot>>& slots);
    void RemoveWorkerFolder(pid_t pid);

    Options m_options;
    std::string m_program;
    std::vector<std::string> m_arguments;

    mutable std::mutex m_mutex;
    std::deque<std::unique_ptr<Job>> m_queued;  // guarded by m_mutex
    std::vector<uint64_t> m_abandoned;          // guarded by m_mutex
    std::vector<pid_t> m_pids;                  // guarded by m_mutex
    uint64_t m_nextId = 1;                      // guarded by m_mutex
    bool m_stopping = false;                    // guarded by m_mutex
    bool m_stopped = false;                     // guarded by m_mutex

    std::atomic<uint64_t> m_submitted{0};
    std::atomic<int> m_mostBusy{0};

    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::thread m_supervisor;
    std::vector<std::unique_ptr<Slot>> m_slots;  // supervisor thread only
};

// Writes a probe's answer into the item as its own Probe would have left it; a request that
// was not answered (crash, time limit, ...) leaves the item failed like a corrupt file (-2).
void ApplyProbeAnswer(const WorkerAnswer& answer, ImageItem& item);

// The per-request time limit: `base` for an image up to kTimeLimitReferenceArea pixels (or of
// unknown size), growing in proportion to the area above it.
constexpr int64_t kTimeLimitReferenceArea = 24 * 1000 * 1000;
std::chrono::milliseconds WorkerTimeLimit(std::chrono::milliseconds base, int64_t pixelArea);
