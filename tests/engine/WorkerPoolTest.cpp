// The pool of image worker processes with real workers (build/bin/vexopress-worker), real
// images and real signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <thread>

#include "engine/CWorkerPool.h"
#include "engine/PooledBatchJob.h"
#include "engine/ReplaceFile.h"
#include "engine/RunInListOrder.h"
#include "engine/WorkerService.h"
#include "intake/ImageItem.h"
#include "intake/ImageLibrary.h"
#include "platform/AppFolders.h"
#include "platform/WorkerProcess.h"
#include "tests/engine/BatchRecorder.h"
#include "tests/intake/ImageFixtures.h"
#include "tests/support/ProcessTable.h"

namespace {

using namespace std::chrono_literals;
using testimages::ListFolder;
using testimages::LoadImage;
using testimages::SaveImage;
using testimages::TempFolder;
using testimages::TwoHalves;

// Generous: the machine may be loaded several times over.
constexpr auto kPatience = 120s;

// Every pool here starts its workers with the test switch set, because without it a worker refuses
// the Test requests and ends with its protocol-error code. Tests that need a time limit or another
// worker program change the returned options before they build the pool.
CWorkerPool::Options TestOptions(int workers) {
    CWorkerPool::Options options;
    options.workers = workers;
    options.environment = {std::string(kWorkerTestRequestsVariable) + "=1"};
    return options;
}

// The wait is bounded, so a request that never gets its answer shows as a failed test and not as a
// run that hangs. On a timeout the failure is recorded without leaving the calling test, which
// goes on with a default answer; its next checks may then fail as well.
WorkerAnswer Await(WorkerTicket& ticket) {
    if (ticket.answer.wait_for(kPatience) != std::future_status::ready) {
        ADD_FAILURE() << "no answer for request " << ticket.id;
        return {};
    }
    return ticket.answer.get();
}

bool WaitUntil(const std::function<bool()>& condition) {
    return testprocs::WaitUntil(condition, kPatience);
}

using testprocs::ProcessEnded;

// Children of this process (zombies included).
std::set<pid_t> ChildProcesses() {
    return testprocs::ChildrenOf(getpid());
}

// Builds a request that makes the worker fail on purpose. The two paths name files the worker
// begins to write before it misbehaves, which lets a test wait for such a file to know that the
// request is really running, and later check that the pool removed it. An empty path leaves that
// file out.
WorkerRequest Misbehave(WorkerMessageKind kind, std::string thumbnail = {},
                        std::string output = {}) {
    WorkerRequest request;
    request.kind = kind;
    request.thumbnailPath = std::move(thumbnail);
    request.outputPath = std::move(output);
    return request;
}

// The image-library folders of live workers inside the program's.
std::vector<std::string> WorkerFolders() {
    std::vector<std::string> names;
    // Searching backwards from position 0 can match only at position 0, so the rfind is a prefix
    // test: "worker-12" is taken, "old-worker-12" is not.
    for (const auto& entry : std::filesystem::directory_iterator(ImageLibraryFolder()))
        if (entry.path().filename().string().rfind("worker-", 0) == 0)
            names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted to make the result
    // comparable with FoldersOf.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the folder names that WorkerFolders should find for these process ids. The sort has to
// come after the ids have become text: 999 is less than 1000 as a number, but "worker-1000" sorts
// before "worker-999".
std::vector<std::string> FoldersOf(std::vector<pid_t> pids) {
    std::vector<std::string> names;
    for (pid_t pid : pids) names.push_back("worker-" + std::to_string(pid));
    std::sort(names.begin(), names.end());
    return names;
}

// One worker, started and waited for until it answers: proves the pool goes on.
void ExpectProbeWorks(CWorkerPool& pool, const TempFolder& folder) {
    // The source and its thumbnail stay in the folder. Tests that call this helper therefore find
    // check.png and check-thumb.jpg in their listings, and some use check.png as the source of
    // their own requests. A second call on the same folder reuses the image.
    const std::string source = folder / "check.png";
    if (!std::filesystem::exists(source)) SaveImage(TwoHalves(50, 40), source, "PNG");
    WorkerTicket ticket = pool.Submit(WorkerRequest::Probe(source, folder / "check-thumb.jpg"));
    const WorkerAnswer answer = Await(ticket);
    EXPECT_EQ(answer.outcome, WorkerOutcome::Answered) << answer.detail;
    EXPECT_TRUE(answer.probe.probed);
    EXPECT_EQ(answer.probe.width, 50);
}

// Covers staging without any worker: the encoder writes a complete file beside the output, and a
// separate commit puts it in place. Until that commit the old output has to stay readable and
// unchanged.
TEST(StagedEncode, TheOutputChangesOnlyWhenTheStagedFileIsCommitted) {
    TempFolder folder;
    SaveImage(TwoHalves(200, 100), folder / "a.png", "PNG");
    const std::string output = folder / "a_vexopress.jpg";
    testimages::WriteAll(output, "old");
    // Set with chmod because the mode of a newly created file depends on the umask. With 0640
    // fixed on the old output, the check on the staged file below shows that the mode was taken
    // over from it.
    ASSERT_EQ(chmod(output.c_str(), 0640), 0);
    const std::string staging = TemporaryPathBeside(output, "stage1");
    // The staging name is the output's name with a dot in front and the tag behind, in the same
    // folder. Staying in that folder keeps the later rename within one file system, where it can
    // replace the output in one step.
    EXPECT_EQ(staging, folder / ".a_vexopress.jpg.stage1");

    const EncodeResult staged =
        EncodeImageFile(folder / "a.png", output, 40, "jpg", JpegRoute::Direct, staging);
    ASSERT_EQ(staged.status, EncodeStatus::Ok) << staged.message;
    EXPECT_EQ(testimages::ReadAll(output), "old");
    struct stat info {};
    ASSERT_EQ(stat(staging.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);  // the target's permission bits, ready for the rename

    // A staging name that exists already is never written through.
    const EncodeResult again =
        EncodeImageFile(folder / "a.png", output, 40, "jpg", JpegRoute::Direct, staging);
    // The staged file of the first encode is still there, so the second encode has to refuse the
    // name. The quality read afterwards shows that the refused attempt left a whole image behind
    // and did not cut it short.
    EXPECT_EQ(again.status, EncodeStatus::WriteError);
    EXPECT_EQ(LoadImage(staging).quality(), 40u);

    std::string error;
    ASSERT_TRUE(CommitReplacement(staging, output, error)) << error;
    EXPECT_EQ(LoadImage(output).columns(), 200u);
    // The staging name is missing from the listing because the commit moved the file and did not
    // copy it.
    EXPECT_EQ(ListFolder(folder.path()), "a.png a_vexopress.jpg");

    // A folder that is gone: nothing is created, the failure says why.
    const std::string lost = folder / "gone/b.jpg";
    const EncodeResult failed = EncodeImageFile(folder / "a.png", lost, 40, "jpg",
                                                JpegRoute::Direct, TemporaryPathBeside(lost, "s"));
    EXPECT_EQ(failed.status, EncodeStatus::WriteError);
    EXPECT_FALSE(failed.message.empty());
    // Committing a staged file that does not exist must fail before it touches the output, which
    // still reads as the 200 pixel wide image of the earlier commit.
    EXPECT_FALSE(CommitReplacement(folder / "nothing", output, error));
    EXPECT_EQ(LoadImage(output).columns(), 200u);
}

TEST(WorkerPool, ProbeAndEncodeGiveWhatTheProgramsOwnFunctionsGive) {
    TempFolder folder;
    SaveImage(TwoHalves(1600, 1200), folder / "wide.png", "PNG");
    SaveImage(TwoHalves(300, 400), folder / "tall.jpg", "JPEG", 92);
    testimages::WriteAll(folder / "broken.jpg", "\xff\xd8\xff\xe0 not really");
    CWorkerPool pool(TestOptions(1));

    // All three probes are handed in before the first is awaited, so with one worker at least some
    // of them wait in the pool's queue. The broken image comes last and must be answered like the
    // others, not end the worker.
    WorkerTicket probeWide =
        pool.Submit(WorkerRequest::Probe(folder / "wide.png", folder / "0.jpg"));
    WorkerTicket probeTall =
        pool.Submit(WorkerRequest::Probe(folder / "tall.jpg", folder / "1.jpg"));
    WorkerTicket probeBroken =
        pool.Submit(WorkerRequest::Probe(folder / "broken.jpg", folder / "2.jpg"));
    const WorkerAnswer wide = Await(probeWide);
    ASSERT_EQ(wide.outcome, WorkerOutcome::Answered) << wide.detail;
    EXPECT_TRUE(wide.probe.probed);
    EXPECT_EQ(wide.probe.width, 1600);
    EXPECT_EQ(wide.probe.height, 1200);
    EXPECT_EQ(
        wide.probe.sizeText,
        FormatFileSize(static_cast<int64_t>(std::filesystem::file_size(folder / "wide.png"))));
    EXPECT_EQ(LoadImage(folder / "0.jpg").columns(), 395u);
    const WorkerAnswer tall = Await(probeTall);
    ASSERT_EQ(tall.outcome, WorkerOutcome::Answered);
    EXPECT_EQ(tall.probe.width, 300);
    EXPECT_EQ(LoadImage(folder / "1.jpg").columns(), 226u);
    const WorkerAnswer broken = Await(probeBroken);
    // An image that cannot be decoded is still an answered request: the worker is fine and the
    // failure stands in the probe. Only trouble with the worker itself gives another outcome. The
    // size -2 by -2 marks a probe that failed.
    ASSERT_EQ(broken.outcome, WorkerOutcome::Answered);
    EXPECT_FALSE(broken.probe.probed);
    EXPECT_EQ(broken.probe.width, -2);
    EXPECT_EQ(broken.probe.height, -2);
    EXPECT_FALSE(std::filesystem::exists(folder / "2.jpg"));

    // The answers land in the items as the items' own probes would have left them.
    ImageItem item(folder / "wide.png");
    ApplyProbeAnswer(wide, item);
    EXPECT_TRUE(item.probed);
    EXPECT_EQ(item.width, 1600);
    EXPECT_EQ(item.sizeText, wide.probe.sizeText);
    ImageItem failedItem(folder / "broken.jpg");
    ApplyProbeAnswer(broken, failedItem);
    EXPECT_FALSE(failedItem.probed);
    EXPECT_EQ(failedItem.width, -2);
    // The crashed answer is applied to the item that was probed successfully just above. It has to
    // clear the probed mark and overwrite the height of 1200 with -2, so that no stale size
    // survives a failed probe.
    WorkerAnswer crashed;
    crashed.outcome = WorkerOutcome::Crashed;
    ApplyProbeAnswer(crashed, item);
    EXPECT_FALSE(item.probed);
    EXPECT_EQ(item.height, -2);

    // An encode stages the complete output; the output itself appears only on commit.
    const std::string output = folder / "wide_vexopress.jpg";
    WorkerTicket encode =
        pool.Submit(WorkerRequest::Encode(folder / "wide.png", output, 55, "jpg"));
    const WorkerAnswer encoded = Await(encode);
    ASSERT_EQ(encoded.outcome, WorkerOutcome::Answered) << encoded.detail;
    ASSERT_EQ(encoded.encode.status, EncodeStatus::Ok) << encoded.encode.message;
    EXPECT_TRUE(encoded.encode.decoded);
    EXPECT_EQ(encoded.encode.width, 1600);
    EXPECT_EQ(encoded.encode.height, 1200);
    EXPECT_FALSE(std::filesystem::exists(output));
    // From here on the staged file belongs to the caller, who has to commit it or remove it. The
    // pool does neither once the answer is out.
    ASSERT_TRUE(std::filesystem::exists(encoded.stagingPath));
    EXPECT_EQ(std::filesystem::path(encoded.stagingPath).parent_path(), folder.path());
    std::string error;
    ASSERT_TRUE(CommitReplacement(encoded.stagingPath, output, error)) << error;
    const Magick::Image written = LoadImage(output);
    EXPECT_EQ(written.magick(), "JPEG");
    EXPECT_EQ(written.quality(), 55u);
    EXPECT_EQ(written.columns(), 1600u);

    // JPEG to JPEG takes the direct path in the worker, staged the same way.
    WorkerTicket jpeg =
        pool.Submit(WorkerRequest::Encode(folder / "tall.jpg", folder / "t.jpg", 35, "jpeg"));
    const WorkerAnswer jpegAnswer = Await(jpeg);
    ASSERT_EQ(jpegAnswer.encode.status, EncodeStatus::Ok) << jpegAnswer.detail;
    EXPECT_EQ(LoadImage(jpegAnswer.stagingPath).quality(), 35u);
    EXPECT_EQ(LoadImage(jpegAnswer.stagingPath).columns(), 300u);
    // This output is never committed, so the test removes the staged file itself; otherwise it
    // would turn up in the listing at the end.
    std::filesystem::remove(jpegAnswer.stagingPath);

    // A broken source: an image error with its message, and nothing left on disk.
    WorkerTicket failing =
        pool.Submit(WorkerRequest::Encode(folder / "broken.jpg", folder / "b.jpg", 55, "jpg"));
    const WorkerAnswer failed = Await(failing);
    ASSERT_EQ(failed.outcome, WorkerOutcome::Answered);
    EXPECT_EQ(failed.encode.status, EncodeStatus::ImageError);
    EXPECT_FALSE(failed.encode.message.empty());
    // A failed encode names no staging path, so the caller has nothing to clean up.
    EXPECT_TRUE(failed.stagingPath.empty());
    // What is absent matters as much as what is listed: 2.jpg and b.jpg come from the broken
    // source, t.jpg was staged but not committed, and no dot-named staging file is left over.
    EXPECT_EQ(ListFolder(folder.path()),
              "0.jpg 1.jpg broken.jpg tall.jpg wide.png wide_vexopress.jpg");
}

TEST(WorkerPool, ThreeWorkersAnswerTenImagesOfDifferentSizes) {
    TempFolder folder;
    // Large ones first, so the small ones after them finish first.
    const std::pair<size_t, size_t> sizes[] = {{1800, 1200}, {1500, 1000}, {1200, 1200}, {64, 48},
                                               {120, 90},    {33, 77},     {800, 600},   {17, 19},
                                               {400, 300},   {1, 1}};
    CWorkerPool pool(TestOptions(3));
    std::vector<WorkerTicket> encodes;
    std::vector<WorkerTicket> probes;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const std::string source = folder / ("img" + std::to_string(i) + ".png");
        SaveImage(TwoHalves(sizes[i].first, sizes[i].second), source, "PNG");
        // A probe and an encode for each image make twenty requests for three workers. They are
        // handed in while later sources are still being written, so the pool is already busy as
        // the queue grows.
        probes.push_back(
            pool.Submit(WorkerRequest::Probe(source, folder / ("t" + std::to_string(i) + ".jpg"))));
        encodes.push_back(pool.Submit(
            WorkerRequest::Encode(source, folder / ("out" + std::to_string(i) + ".jpg"), 70, "jpeg",
                                  static_cast<int64_t>(sizes[i].first * sizes[i].second))));
    }
    // Collects every process id met during the run. A worker that was replaced on the way would
    // add a fourth id, so a final size of three shows that the same workers served throughout.
    std::set<pid_t> seen;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE(i);
        for (pid_t pid : pool.WorkerPids()) seen.insert(pid);
        // The answers are awaited in list order although small images may finish before large
        // ones. A ticket keeps its answer until it is asked for, so the checks also prove that
        // each answer reached the ticket of its own request.
        const WorkerAnswer probe = Await(probes[i]);
        ASSERT_EQ(probe.outcome, WorkerOutcome::Answered) << probe.detail;
        EXPECT_EQ(probe.probe.width, static_cast<int32_t>(sizes[i].first));
        EXPECT_EQ(probe.probe.height, static_cast<int32_t>(sizes[i].second));
        const WorkerAnswer encode = Await(encodes[i]);
        ASSERT_EQ(encode.outcome, WorkerOutcome::Answered) << encode.detail;
        ASSERT_EQ(encode.encode.status, EncodeStatus::Ok) << encode.encode.message;
        EXPECT_EQ(encode.encode.width, static_cast<int32_t>(sizes[i].first));
        const Magick::Image staged = LoadImage(encode.stagingPath);
        EXPECT_EQ(staged.columns(), sizes[i].first);
        EXPECT_EQ(staged.rows(), sizes[i].second);
        EXPECT_EQ(staged.quality(), 70u);
    }
    // The workers were started once and are kept for the next requests.
    const std::vector<pid_t> workers = pool.WorkerPids();
    EXPECT_EQ(workers.size(), 3u);
    for (pid_t pid : workers) seen.insert(pid);
    EXPECT_EQ(seen.size(), 3u);
    ExpectProbeWorks(pool, folder);
    // The lists are compared element by element, so this expects the same processes in the same
    // order, not just the same number of them.
    EXPECT_EQ(pool.WorkerPids(), workers);
}

// The workers run below the program: a lower priority and the batch scheduling class, so the
// window thread never waits behind image work for a core.
TEST(WorkerPool, WorkersGiveWayToTheProgram) {
    TempFolder folder;
    CWorkerPool pool(TestOptions(1));
    // The probe is there for its side effect: a worker that has answered is certainly running, so
    // the pool can list its process id.
    ExpectProbeWorks(pool, folder);
    const std::vector<pid_t> workers = pool.WorkerPids();
    ASSERT_EQ(workers.size(), 1u);
    const int ours = getpriority(PRIO_PROCESS, 0);
    for (pid_t pid : workers) {
        SCOPED_TRACE(pid);
        // getpriority may return -1 as a real priority, so its result alone does not tell an
        // error. Clearing errno first and checking it afterwards does.
        errno = 0;
        // Nice values end at 19 on Linux, hence the cap: when the tests already run at 19, the
        // workers can go no lower and the expected value stays 19.
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(pid)), std::min(19, ours + kWorkerNiceSteps));
        EXPECT_EQ(errno, 0);
        EXPECT_EQ(sched_getscheduler(pid), SCHED_BATCH);
    }
    // The program itself is left as it was.
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
}

TEST(WorkerPool, AWorkerKilledByASignalFailsThatImageOnly) {
    TempFolder folder;
    SaveImage(TwoHalves(640, 480), folder / "a.png", "PNG");
    CWorkerPool pool(TestOptions(2));
    // Ordinary encodes are queued on both sides of the crashing request, so the two workers have
    // sound work around the time one of them dies. Both encodes must still come out well.
    WorkerTicket before =
        pool.Submit(WorkerRequest::Encode(folder / "a.png", folder / "a1.jpg", 50, "jpg"));
    // The crashing request leaves a half-written thumbnail and output behind, as a decoder
    // dying in the middle of an image would.
    WorkerRequest crash =
        Misbehave(WorkerMessageKind::TestCrash, folder / "9.jpg", folder / "c.jpg");
    WorkerTicket crashed = pool.Submit(crash);
    WorkerTicket after =
        pool.Submit(WorkerRequest::Encode(folder / "a.png", folder / "a2.jpg", 50, "jpg"));

    const WorkerAnswer crashAnswer = Await(crashed);
    EXPECT_EQ(crashAnswer.outcome, WorkerOutcome::Crashed);
    EXPECT_NE(crashAnswer.detail.find("signal 11"), std::string::npos) << crashAnswer.detail;
    // A crash also fills in the encode and probe parts of the answer as failures. Code that looks
    // only at those parts therefore treats the image as failed and never takes a default value for
    // a result.
    EXPECT_EQ(crashAnswer.encode.status, EncodeStatus::ImageError);
    EXPECT_FALSE(crashAnswer.probe.probed);
    EXPECT_EQ(crashAnswer.probe.width, -2);
    for (WorkerTicket* ticket : {&before, &after}) {
        const WorkerAnswer answer = Await(*ticket);
        EXPECT_EQ(answer.outcome, WorkerOutcome::Answered) << answer.detail;
        EXPECT_EQ(answer.encode.status, EncodeStatus::Ok);
        std::filesystem::remove(answer.stagingPath);
    }
    // With the two good staged files removed by the test, only the source may be left. The crashed
    // request's 9.jpg and c.jpg must have been cleared by the pool, since the dead worker could
    // not do it.
    EXPECT_EQ(ListFolder(folder.path()), "a.png");

    // Workers killed from outside, one of them in the middle of an image: the same.
    WorkerTicket hung = pool.Submit(Misbehave(WorkerMessageKind::TestHang, folder / "8.jpg"));
    // The partial thumbnail appears only once a worker has begun the request. Killing the workers
    // earlier could hit the request while it was still queued, and it would then not fail with
    // signal 9.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder / "8.jpg"); }));
    const std::vector<pid_t> victims = pool.WorkerPids();
    ASSERT_FALSE(victims.empty());
    for (pid_t pid : victims) kill(pid, SIGKILL);
    const WorkerAnswer killed = Await(hung);
    EXPECT_EQ(killed.outcome, WorkerOutcome::Crashed);
    EXPECT_NE(killed.detail.find("signal 9"), std::string::npos) << killed.detail;
    // (A request handed to an idle worker at the very moment it is killed would fail too.)
    for (pid_t pid : victims) EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(pid); }));
    ExpectProbeWorks(pool, folder);
    // The killed workers' folders went with them (a live worker has made its own by now).
    EXPECT_EQ(WorkerFolders(), FoldersOf(pool.WorkerPids()));
    EXPECT_FALSE(std::filesystem::exists(folder / "8.jpg"));
}

TEST(WorkerPool, ARequestOverItsTimeLimitIsKilledAndItsWorkerReplaced) {
    TempFolder folder;
    CWorkerPool::Options options = TestOptions(1);
    // The limit belongs to the whole pool, so it has to leave room for the ordinary probes in this
    // test as well as cut off the request that hangs.
    options.timeLimit = 1500ms;
    CWorkerPool pool(options);
    ExpectProbeWorks(pool, folder);
    const std::vector<pid_t> first = pool.WorkerPids();
    ASSERT_EQ(first.size(), 1u);

    WorkerTicket hung =
        pool.Submit(Misbehave(WorkerMessageKind::TestHang, folder / "5.jpg", folder / "o.jpg"));
    // With a single worker this probe sits behind the hanging request for the full 1500 ms and
    // must still be answered. Time spent in the queue therefore must not count towards a request's
    // own limit.
    WorkerTicket queued = pool.Submit(WorkerRequest::Probe(folder / "check.png", folder / "6.jpg"));
    const WorkerAnswer timedOut = Await(hung);
    EXPECT_EQ(timedOut.outcome, WorkerOutcome::TimedOut);
    const WorkerAnswer next = Await(queued);
    EXPECT_EQ(next.outcome, WorkerOutcome::Answered) << next.detail;
    EXPECT_TRUE(next.probe.probed);
    EXPECT_NE(pool.WorkerPids(), first);
    // Checked without waiting: by the time the next request has been answered, the worker that ran
    // over its limit must already be gone, not merely told to stop.
    EXPECT_TRUE(ProcessEnded(first[0]));
    // The partial files of the killed request are gone.
    EXPECT_EQ(ListFolder(folder.path()), "6.jpg check-thumb.jpg check.png");
}

TEST(WorkerPool, MalformedAnswersRestartTheWorker) {
    TempFolder folder;
    CWorkerPool pool(TestOptions(1));
    const MalformedVariant variants[] = {
        MalformedVariant::Truncated, MalformedVariant::Oversized, MalformedVariant::UnknownVersion,
        MalformedVariant::WrongRequest, MalformedVariant::UnknownKind};
    for (MalformedVariant variant : variants) {
        SCOPED_TRACE(static_cast<int>(variant));
        // Each round needs a healthy worker at its start, so that the id noted next belongs to the
        // process that will send the malformed answer.
        ExpectProbeWorks(pool, folder);
        const std::vector<pid_t> before = pool.WorkerPids();
        WorkerRequest request = Misbehave(WorkerMessageKind::TestMalformedAnswer);
        request.variant = static_cast<int32_t>(variant);
        WorkerTicket ticket = pool.Submit(request);
        const WorkerAnswer answer = Await(ticket);
        EXPECT_EQ(answer.outcome, WorkerOutcome::ProtocolError) << answer.detail;
        ASSERT_EQ(before.size(), 1u);
        // No waiting here: the pool has to be done with the misbehaving worker before it hands out
        // the protocol error, because nothing more read from that worker could be matched to a
        // request.
        EXPECT_TRUE(ProcessEnded(before[0]));
        // The comparison below needs a new worker to exist. Straight after the failure the list
        // could be empty, which would also differ from the old one and prove nothing.
        ExpectProbeWorks(pool, folder);
        EXPECT_NE(pool.WorkerPids(), before);
    }
}

// Reads until `size` bytes arrived or the pipe ended; empty when nothing came in time.
std::string ReadSome(int fd, size_t size) {
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (bytes.size() < size && std::chrono::steady_clock::now() < deadline) {
        pollfd watch{fd, POLLIN, 0};
        // The poll lasts at most one second, so the deadline is looked at again even when no data
        // comes. An interrupted or failed poll is simply tried again.
        if (poll(&watch, 1, 1000) <= 0) continue;
        char buffer[4096];
        // Never asks for more than is still missing. What follows stays in the pipe for the next
        // call, which is how the hello frame can be read first and the silence after it checked
        // separately.
        const ssize_t got = read(fd, buffer, std::min(sizeof buffer, size - bytes.size()));
        // The end of the pipe and a read error both stop the loop. The caller gets what has
        // arrived so far, which may be shorter than the size it asked for.
        if (got <= 0) break;
        bytes.append(buffer, static_cast<size_t>(got));
    }
    return bytes;
}

// Talks to worker processes directly, without a pool, because the pool would not send such frames.
// Each case ends its worker, so each one starts a new process.
TEST(WorkerPool, AWorkerEndsCleanlyOnAMalformedRequest) {
    WorkerMessage hello;
    hello.kind = WorkerMessageKind::Hello;
    // A worker greets with this frame before it takes requests. Encoding it here gives both the
    // bytes to expect and the exact number to read.
    const std::string helloFrame = EncodeWorkerFrame(hello);
    WorkerMessage probe;
    probe.kind = WorkerMessageKind::ProbeRequest;
    probe.sourcePath = "/nowhere/a.png";
    probe.thumbnailPath = "/nowhere/a.jpg";
    const std::string good = EncodeWorkerFrame(probe);
    std::string unknownVersion = good;
    // The version is the first byte after the length prefix. The length is untouched, so the frame
    // arrives whole and only its version is unacceptable.
    unknownVersion[kWorkerFrameLengthBytes] = 9;
    std::string oversized = good;
    // The length is stored with its lowest byte first, so a 1 in the byte at index 3 adds 16777216
    // to it. Those bytes never follow and the pipe stays open, so the worker has to refuse the
    // frame on its announced length alone, without waiting for the rest.
    oversized[3] = 1;  // about 16 MiB
    WorkerMessage test;
    test.kind = WorkerMessageKind::TestCrash;
    WorkerMessage withSource = probe;
    // Announces a source descriptor that the matching case does not send. The last case is the
    // reverse, a descriptor sent with a frame that announces none; the worker must refuse both.
    withSource.attached = kAttachedSource;

    struct Case {
        const char* name;
        std::string bytes;
        bool testRequests;
        bool sendDescriptor = false;  // one descriptor (of /dev/null) goes with the frame
    };
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 3), true},
        {"oversized", oversized, true},
        {"unknown version", unknownVersion, true},
        {"an answer sent as a request", helloFrame, true},
        {"a test request without the test switch", EncodeWorkerFrame(test), false},
        {"a source announced but not sent", EncodeWorkerFrame(withSource), true},
        {"a descriptor the request does not announce", good, true, true},
    };
    const std::string program = ExecutableFolder() + "vexopress-worker";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerProcess worker;
        std::string error;
        std::vector<std::string> environment;
        if (c.testRequests) environment.push_back(std::string(kWorkerTestRequestsVariable) + "=1");
        ASSERT_TRUE(StartWorkerProcess(program, {"--parent", std::to_string(getpid())}, environment,
                                       worker, error))
            << error;
        // The request descriptor is switched to blocking, so that sending waits for room in place
        // of stopping with part of the frame written. The check below expects the full byte count
        // from a single call.
        fcntl(worker.requestFd, F_SETFL, fcntl(worker.requestFd, F_GETFL) & ~O_NONBLOCK);
        ASSERT_EQ(ReadSome(worker.answerFd, helloFrame.size()), helloFrame);
        std::vector<int> descriptors;
        if (c.sendDescriptor) descriptors.push_back(open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(SendWithDescriptors(worker.requestFd, c.bytes, descriptors),
                  static_cast<ssize_t>(c.bytes.size()));
        for (int fd : descriptors) close(fd);
        // A truncated frame is only known to be one when the pipe ends.
        if (std::string(c.name) == "truncated") {
            close(worker.requestFd);
            // The number is closed and may be given to another file, so the struct must not keep
            // referring to it.
            worker.requestFd = -1;
        }
        // Nothing is answered; the worker ends by itself with its protocol-error code.
        EXPECT_EQ(ReadSome(worker.answerFd, 1), "");
        // An empty read could also mean that the time ran out. The wait status settles it: a
        // worker that ended by itself shows an exit code, while one that was still running shows
        // the signal that killed it.
        const int status = KillWorkerProcess(worker);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), kWorkerExitProtocolError);
    }
}

TEST(WorkerPool, AbandonedRequestsLeaveNoOutputAndNoTemporaryFile) {
    TempFolder folder;
    SaveImage(TwoHalves(640, 480), folder / "a.png", "PNG");
    CWorkerPool pool(TestOptions(1));
    ExpectProbeWorks(pool, folder);
    // One in progress (it has begun writing), one queued behind it.
    WorkerTicket running = pool.Submit(
        Misbehave(WorkerMessageKind::TestHang, folder / "3.jpg", folder / "a_vexopress.jpg"));
    WorkerTicket queued =
        pool.Submit(WorkerRequest::Encode(folder / "a.png", folder / "q.jpg", 50, "jpg"));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder / "3.jpg"); }));
    // The queued request is given up first. In the other order the single worker, freed from the
    // hanging request, could pick the queued one up before its turn to be abandoned came.
    pool.Abandon(queued.id);
    pool.Abandon(running.id);
    // Giving a request up does not leave its ticket open: it still gets an answer, with its own
    // outcome, so a caller waiting on it is released.
    EXPECT_EQ(Await(running).outcome, WorkerOutcome::Abandoned);
    EXPECT_EQ(Await(queued).outcome, WorkerOutcome::Abandoned);
    EXPECT_EQ(ListFolder(folder.path()), "a.png check-thumb.jpg check.png");
    // An answered request is not affected by a late abandon.
    WorkerTicket done =
        pool.Submit(WorkerRequest::Encode(folder / "a.png", folder / "d.jpg", 50, "jpg"));
    const WorkerAnswer answer = Await(done);
    pool.Abandon(done.id);
    EXPECT_EQ(answer.outcome, WorkerOutcome::Answered);
    // The request was answered before it was abandoned, so the staged file is already the caller's
    // and the late call must not delete it.
    EXPECT_TRUE(std::filesystem::exists(answer.stagingPath));
    ExpectProbeWorks(pool, folder);
}

TEST(WorkerPool, ShutdownLeavesNoChildProcess) {
    TempFolder folder;
    std::vector<pid_t> workers;
    // These two tickets live outside the block so that their answers can be read after the pool
    // has been destroyed. The pool must therefore settle every ticket before it goes.
    WorkerTicket hung;
    WorkerTicket late;
    {
        CWorkerPool pool(TestOptions(3));
        ExpectProbeWorks(pool, folder);
        std::vector<WorkerTicket> tickets;
        for (int i = 0; i < 3; ++i)
            tickets.push_back(pool.Submit(
                WorkerRequest::Probe(folder / "check.png", folder / (std::to_string(i) + ".jpg"))));
        ExpectProbeWorks(pool, folder);
        for (auto& ticket : tickets) Await(ticket);
        hung = pool.Submit(
            Misbehave(WorkerMessageKind::TestHang, folder / "h-thumb.jpg", folder / "h.jpg"));
        ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder / "h-thumb.jpg"); }));
        // The ids are noted while the workers run, as they are needed to look for the processes
        // after the pool is gone.
        workers = pool.WorkerPids();
        EXPECT_FALSE(workers.empty());
        // Each worker keeps ImageMagick's files in a folder of its own inside the program's.
        EXPECT_TRUE(WaitUntil([&] { return WorkerFolders() == FoldersOf(workers); }));
        pool.Shutdown();
        // A request handed in after the shutdown must be answered as stopped and must not start a
        // new worker. The destructor then runs on a pool that is already shut down, which has to
        // work too.
        late = pool.Submit(WorkerRequest::Probe(folder / "check.png", folder / "late.jpg"));
    }
    EXPECT_EQ(Await(hung).outcome, WorkerOutcome::Stopped);
    EXPECT_EQ(Await(late).outcome, WorkerOutcome::Stopped);
    // Zombies count as children here, so an empty set means the workers were not only killed but
    // also waited for. It also relies on earlier tests in the same process having left no child
    // behind.
    EXPECT_TRUE(ChildProcesses().empty());
    for (pid_t pid : workers) EXPECT_TRUE(ProcessEnded(pid)) << pid;
    EXPECT_TRUE(WorkerFolders().empty());
    // The stopped request's partial files went with it.
    EXPECT_EQ(ListFolder(folder.path()), "0.jpg 1.jpg 2.jpg check-thumb.jpg check.png");
}

TEST(WorkerPool, AMissingWorkerProgramFailsTheRequestAtOnce) {
    TempFolder folder;
    CWorkerPool::Options options = TestOptions(2);
    options.workerProgram = folder / "no-such-worker";
    CWorkerPool pool(options);
    // The source x.png does not exist either, yet the outcome has to be the failed start: no
    // worker ever gets to look at the image.
    WorkerTicket ticket = pool.Submit(WorkerRequest::Probe(folder / "x.png", folder / "x.jpg"));
    const WorkerAnswer answer = Await(ticket);
    EXPECT_EQ(answer.outcome, WorkerOutcome::StartFailed);
    EXPECT_NE(answer.detail.find("no-such-worker"), std::string::npos) << answer.detail;
    EXPECT_TRUE(pool.WorkerPids().empty());
}

TEST(WorkerPool, WorkersDieWithTheProgram) {
    // A program with a pool of two busy workers, killed outright: its workers must not
    // outlive it. It reports its workers' ids on its descriptor 4.
    WorkerProcess parent;
    std::string error;
    // The helper program is started the way a worker is, so its descriptor 4 is the other end of
    // answerFd here. That lets the test read the report with the same function it uses for worker
    // answers.
    ASSERT_TRUE(StartWorkerProcess(ExecutableFolder() + "vx_worker_pool_parent", {},
                                   {std::string(kWorkerTestRequestsVariable) + "=1"}, parent,
                                   error))
        << error;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        // The length of the report is not known in advance, so it is read byte by byte up to the
        // line end. An empty result means the program ended or stayed silent until the deadline,
        // and the count of ids below then fails.
        const std::string more = ReadSome(parent.answerFd, 1);
        if (more.empty()) break;
        line += more;
    }
    std::istringstream ids(line);
    std::vector<pid_t> workers;
    pid_t pid = 0;
    while (ids >> pid) workers.push_back(pid);
    ASSERT_EQ(workers.size(), 2u) << line;
    // Without this check the test would also pass if the workers had died before the program was
    // killed.
    for (pid_t worker : workers) EXPECT_FALSE(ProcessEnded(worker));

    // The workers are children of the killed program and not of this process, so their end cannot
    // be waited for directly. It may also come a moment after the program's own, hence the
    // repeated look at the process table.
    KillWorkerProcess(parent);
    for (pid_t worker : workers)
        EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(worker); })) << worker;
}

}  // namespace

namespace {

// Ten sources, large ones first, so the small ones after them finish first.
std::vector<std::string> TenSources(const TempFolder& folder) {
    const std::pair<size_t, size_t> sizes[] = {{1800, 1200}, {1500, 1000}, {1200, 1200}, {64, 48},
                                               {120, 90},    {33, 77},     {800, 600},   {17, 19},
                                               {400, 300},   {1, 1}};
    std::vector<std::string> sources;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        sources.push_back(folder / ("img" + std::to_string(i) + ".png"));
        SaveImage(TwoHalves(sizes[i].first, sizes[i].second), sources.back(), "PNG");
    }
    return sources;
}

std::string OutputOf(const TempFolder& folder, size_t index) {
    return folder / ("out" + std::to_string(index) + ".jpg");
}

// Which of the ten outputs exist, as a string of '0'/'1'.
std::string OutputsPresent(const TempFolder& folder) {
    // The character at position i stands for out<i>.jpg, so with only the first three outputs
    // written the string is "1110000000". A gap in the order shows up as a 0 before a 1.
    std::string present;
    for (size_t i = 0; i < 10; ++i)
        present += std::filesystem::exists(OutputOf(folder, i)) ? '1' : '0';
    return present;
}

TEST(RunInListOrder, ThreeWorkersDeliverTenImagesInListOrderAndOutputsStayAPrefix) {
    TempFolder folder;
    const std::vector<std::string> sources = TenSources(folder);
    CWorkerPool pool(TestOptions(3));
    std::vector<size_t> delivered;
    ListOrderSteps steps;
    // The order of the requests is the order of the answers in deliver: the probe comes back as
    // answers[0] and the encode as answers[1].
    steps.requestsFor = [&](size_t index) {
        return std::vector<WorkerRequest>{
            WorkerRequest::Probe(sources[index], folder / ("t" + std::to_string(index) + ".jpg")),
            WorkerRequest::Encode(sources[index], OutputOf(folder, index), 60, "jpg")};
    };
    steps.keepRunning = [] { return true; };
    steps.deliver = [&](size_t index, std::vector<WorkerAnswer>& answers) {
        // At every step exactly the items before this one have their outputs.
        EXPECT_EQ(OutputsPresent(folder), std::string(index, '1') + std::string(10 - index, '0'));
        // A failed ASSERT leaves only this lambda, not the test. The index is then not recorded as
        // delivered, and the comparison after the run fails too.
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_TRUE(answers[0].probe.probed) << answers[0].detail;
        ASSERT_EQ(answers[1].encode.status, EncodeStatus::Ok) << answers[1].detail;
        std::string error;
        // Outputs appear only through this commit, and deliver is called in list order. That is
        // what keeps them a prefix of the list, even when a later image has been encoded before an
        // earlier one.
        EXPECT_TRUE(CommitReplacement(answers[1].stagingPath, OutputOf(folder, index), error));
        delivered.push_back(index);
    };
    EXPECT_EQ(RunInListOrder(pool, sources.size(), 6, steps), 10u);
    EXPECT_EQ(delivered, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(OutputsPresent(folder), "1111111111");
    EXPECT_EQ(LoadImage(OutputOf(folder, 0)).columns(), 1800u);
    EXPECT_EQ(LoadImage(OutputOf(folder, 9)).columns(), 1u);
}

TEST(RunInListOrder, StoppingLeavesThePrefixAndNothingOfTheImagesInFlight) {
    TempFolder folder;
    const std::vector<std::string> sources = TenSources(folder);
    // The listing is taken before the batch so that the expected result can be built on it.
    // Appending works because the listing is sorted and the out names come after the img names.
    const std::string before = ListFolder(folder.path());
    CWorkerPool pool(TestOptions(3));
    size_t delivered = 0;
    ListOrderSteps steps;
    steps.requestsFor = [&](size_t index) {
        // Item 6 never ends on its own, and has begun writing when it is given up.
        if (index == 6)
            return std::vector<WorkerRequest>{
                Misbehave(WorkerMessageKind::TestHang, {}, OutputOf(folder, index))};
        return std::vector<WorkerRequest>{
            WorkerRequest::Encode(sources[index], OutputOf(folder, index), 60, "jpg")};
    };
    // The user cancels while item 3 is on its way: it still finishes, nothing after it does.
    steps.keepRunning = [&] { return delivered < 4; };
    steps.deliver = [&](size_t index, std::vector<WorkerAnswer>& answers) {
        std::string error;
        EXPECT_TRUE(CommitReplacement(answers[0].stagingPath, OutputOf(folder, index), error));
        // The count drives keepRunning: after item 3 is delivered it is 4, the condition turns
        // false and no later item is delivered. Items already handed to workers by then are given
        // up.
        ++delivered;
    };
    EXPECT_EQ(RunInListOrder(pool, sources.size(), 3, steps), 4u);
    EXPECT_EQ(OutputsPresent(folder), "1111000000");
    EXPECT_EQ(ListFolder(folder.path()), before + " out0.jpg out1.jpg out2.jpg out3.jpg");
    // Stopping gives up requests, not the pool, which must serve new ones afterwards.
    ExpectProbeWorks(pool, folder);
}

}  // namespace

namespace {

// Ten probed items over TenSources, written as out<i>.jpg beside them.
BatchSnapshot TenItemBatch(const TempFolder& folder) {
    BatchSnapshot snapshot;
    size_t index = 0;
    for (const std::string& source : TenSources(folder)) {
        ImageItem item(source);
        item.outputName = "out" + std::to_string(index++) + ".jpg";
        // Probed here, in the test process, so the batch has no probing left to do and reports
        // only the end of each item. An item left unprobed adds a "probed" event before its
        // "ended" one.
        item.Probe();
        snapshot.items.push_back(item);
    }
    snapshot.settings.quality = 55;
    return snapshot;
}

// Builds the expected events for a run of items with the same result: Steps("ok", 2) gives "ended
// 0 ok" and "ended 1 ok".
std::vector<std::string> Steps(const std::string& status, size_t count) {
    std::vector<std::string> steps;
    for (size_t i = 0; i < count; ++i) steps.push_back("ended " + std::to_string(i) + " " + status);
    return steps;
}

TEST(BatchOnThePool, TenImagesOnThreeWorkersEndInListOrderOneAtATime) {
    TempFolder folder;
    const BatchSnapshot snapshot = TenItemBatch(folder);
    CWorkerPool pool(TestOptions(3));
    BatchRecorder report;
    report.outputsAt = [&] { return OutputsPresent(folder); };
    EXPECT_EQ(RunBatchJobOnPool(snapshot, report, pool), folder / "");
    EXPECT_EQ(report.events, Steps("ok", 10));
    // When image i is reported, the outputs of exactly images 0 to i exist: the counter a
    // user watches never runs ahead of the files.
    for (size_t i = 0; i < report.outputsSeen.size(); ++i)
        EXPECT_EQ(report.outputsSeen[i], std::string(i + 1, '1') + std::string(9 - i, '0'));
    const Magick::Image first = LoadImage(OutputOf(folder, 0));
    EXPECT_EQ(first.columns(), 1800u);
    EXPECT_EQ(first.quality(), 55u);
    EXPECT_EQ(pool.WorkerPids().size(), 3u);
}

TEST(BatchOnThePool, AStoppedBatchLeavesAPrefixAndNoTemporaryFile) {
    TempFolder folder;
    const BatchSnapshot snapshot = TenItemBatch(folder);
    const std::string before = ListFolder(folder.path());
    CWorkerPool pool(TestOptions(3));
    BatchRecorder report;
    // Items 0 to 3 end normally, item 4 is reported as stopped, and items 5 to 9 get no event at
    // all.
    report.stopBefore = 4;
    // The folder of the image it stopped at still opens.
    EXPECT_EQ(RunBatchJobOnPool(snapshot, report, pool), folder / "");
    std::vector<std::string> expected = Steps("ok", 4);
    expected.push_back("ended 4 stopped");
    EXPECT_EQ(report.events, expected);
    EXPECT_EQ(OutputsPresent(folder), "1111000000");
    EXPECT_EQ(ListFolder(folder.path()), before + " out0.jpg out1.jpg out2.jpg out3.jpg");
}

TEST(BatchOnThePool, ACrashingImageFailsAloneAndTheBatchEndsNormally) {
    TempFolder folder;
    BatchSnapshot snapshot;
    // The middle file is as sound a PNG as its neighbours. Its name alone sets it apart, and the
    // worker that gets it crashes.
    const char* names[] = {"a.png", "vx-crash-b.png", "c.png"};
    for (const char* name : names) {
        SaveImage(TwoHalves(300, 200), folder / name, "PNG");
        ImageItem item(folder / name);
        item.outputName = std::string(name) + ".jpg";
        snapshot.items.push_back(item);  // not probed: the worker probes first, and crashes
    }
    CWorkerPool pool(TestOptions(2));
    BatchRecorder report;
    EXPECT_EQ(RunBatchJobOnPool(snapshot, report, pool), folder / "");
    // Events stay in list order and each item's probe comes right before its end. The crash shows
    // as a size of -2x-2 and a failed end, and the item after it runs as usual.
    EXPECT_EQ(report.events,
              (std::vector<std::string>{"probed 0 300x200", "ended 0 ok", "probed 1 -2x-2",
                                        "ended 1 failed", "probed 2 300x200", "ended 2 ok"}));
    // The crashed image left nothing: no thumbnail, no output, no temporary file.
    std::vector<std::string> thumbnails;
    // Thumbnails lie outside the test folder, so the listing below cannot show them and they are
    // looked up by the path each item carries.
    for (const ImageItem& item : snapshot.items) thumbnails.push_back(item.thumbnailPath);
    EXPECT_TRUE(std::filesystem::exists(thumbnails[0]));
    EXPECT_FALSE(std::filesystem::exists(thumbnails[1]));
    EXPECT_EQ(ListFolder(folder.path()), "a.png a.png.jpg c.png c.png.jpg vx-crash-b.png");
}

TEST(BatchOnThePool, WithoutAWorkerProgramTheImagesAreEncodedInProcess) {
    TempFolder folder;
    BatchSnapshot snapshot;
    SaveImage(TwoHalves(40, 30), folder / "a.png", "PNG");
    ImageItem item(folder / "a.png");
    item.outputName = "a_out.jpg";
    snapshot.items.push_back(item);
    CWorkerPool::Options options = TestOptions(2);
    // With no worker to start, the pool alone can only report a failed start, as the test of a
    // missing worker program shows. The batch must turn that into work done in this process, with
    // the same events and output as usual.
    options.workerProgram = folder / "missing-worker";
    CWorkerPool pool(options);
    BatchRecorder report;
    RunBatchJobOnPool(snapshot, report, pool);
    EXPECT_EQ(report.events, (std::vector<std::string>{"probed 0 40x30", "ended 0 ok"}));
    EXPECT_EQ(LoadImage(folder / "a_out.jpg").columns(), 40u);
}

}  // namespace
