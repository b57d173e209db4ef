// A real worker process, confined by the kernel, does its work on the files the program hands
// it and reaches nothing else: no other file of the user's (not even its own sources by name),
// no output folder, no network.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/CWorkerPool.h"
#include "engine/ReplaceFile.h"
#include "engine/WorkerService.h"
#include "intake/ImageItem.h"
#include "intake/ImageLibrary.h"
#include "platform/AppFolders.h"
#include "platform/WorkerConfinement.h"
#include "tests/intake/ImageFixtures.h"

namespace {

using namespace std::chrono_literals;
using testimages::ListFolder;
using testimages::LoadImage;
using testimages::SaveImage;
using testimages::TempFolder;
using testimages::TwoHalves;

// Generous: the machine may be loaded several times over.
constexpr auto kPatience = 120s;

WorkerAnswer Await(WorkerTicket& ticket) {
    if (ticket.answer.wait_for(kPatience) != std::future_status::ready) {
        ADD_FAILURE() << "no answer for request " << ticket.id;
        return {};
    }
    return ticket.answer.get();
}

// What the worker got when it tried to read `readPath` and create `writePath`, and to open a
// TCP socket: the three error numbers (0 for success).
struct Reach {
    int read = -1;
    int write = -1;
    int socket = -1;
};

Reach ReachOut(CWorkerPool& pool, const std::string& readPath, const std::string& writePath) {
    WorkerRequest request;
    request.kind = WorkerMessageKind::TestReachOut;
    request.sourcePath = readPath;
    request.thumbnailPath = writePath;
    WorkerTicket ticket = pool.Submit(request);
    const WorkerAnswer answer = Await(ticket);
    EXPECT_EQ(answer.outcome, WorkerOutcome::Answered) << answer.detail;
    return {static_cast<int>(answer.encode.status), answer.encode.width, answer.encode.height};
}

std::string ErrorName(int error) {
    return error == 0 ? "success" : std::strerror(error);
}

// Whether this test process itself (same user, no confinement) may do what the worker may not:
// otherwise a refusal would prove nothing about the confinement.
bool CanRead(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd >= 0;
}

bool CanCreate(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(path.c_str());
    return true;
}

TEST(WorkerConfinement, AConfinedWorkerWorksOnTheFilesItIsHandedAndReachesNothingElse) {
    if (LandlockAbiVersion() == 0)
        GTEST_SKIP() << "this kernel offers no Landlock: workers run unconfined here";
    TempFolder sources;
    TempFolder outputs;
    TempFolder elsewhere;
    SaveImage(TwoHalves(640, 480), sources / "a.png", "PNG");
    testimages::WriteAll(elsewhere / "secret.txt", "not for a decoder");
    CWorkerPool::Options options;
    options.workers = 1;
    options.environment = {std::string(kWorkerTestRequestsVariable) + "=1"};
    CWorkerPool pool(options);

    // The normal work goes on: a probe with its thumbnail, an encode staged beside an output
    // in a folder of its own, committed by the program.
    WorkerTicket probe = pool.Submit(WorkerRequest::Probe(sources / "a.png", outputs / "0.jpg"));
    const WorkerAnswer probed = Await(probe);
    ASSERT_EQ(probed.outcome, WorkerOutcome::Answered) << probed.detail;
    EXPECT_TRUE(probed.probe.probed);
    EXPECT_EQ(probed.probe.width, 640);
    EXPECT_EQ(LoadImage(outputs / "0.jpg").columns(), 395u);
    const std::string output = outputs / "a.jpg";
    WorkerTicket encode = pool.Submit(WorkerRequest::Encode(sources / "a.png", output, 60, "jpg"));
    const WorkerAnswer encoded = Await(encode);
    ASSERT_EQ(encoded.outcome, WorkerOutcome::Answered) << encoded.detail;
    ASSERT_EQ(encoded.encode.status, EncodeStatus::Ok) << encoded.encode.message;
    std::string error;
    ASSERT_TRUE(CommitReplacement(encoded.stagingPath, output, error)) << error;
    EXPECT_EQ(LoadImage(output).columns(), 640u);

    // The worker's own folder of the image library is its to write; the system is readable.
    const std::vector<pid_t> pids = pool.WorkerPids();
    ASSERT_EQ(pids.size(), 1u);
    const std::string ownFolder = WorkerMagickFolder(ImageLibraryFolder(), pids[0]);
    ASSERT_TRUE(std::filesystem::is_directory(ownFolder)) << ownFolder;
    const std::string program = ExecutableFolder() + "vexopress-worker";

    struct Case {
        const char* what;
        std::string readPath;
        std::string writePath;
        bool allowed;
    };
    const Case cases[] = {
        {"its own program and folder", program, ownFolder + "scratch", true},
        {"a file in a folder outside the sources", elsewhere / "secret.txt", elsewhere / "planted",
         false},
        {"its source by name, and a file beside it", sources / "a.png", sources / "planted", false},
        {"the output folder by name", output, outputs / "planted.jpg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CanRead(c.readPath));
        ASSERT_TRUE(CanCreate(c.writePath));
        const Reach reach = ReachOut(pool, c.readPath, c.writePath);
        if (c.allowed) {
            EXPECT_EQ(reach.read, 0) << ErrorName(reach.read);
            EXPECT_EQ(reach.write, 0) << ErrorName(reach.write);
        } else {
            EXPECT_EQ(reach.read, EACCES) << ErrorName(reach.read);
            EXPECT_EQ(reach.write, EACCES) << ErrorName(reach.write);
            EXPECT_FALSE(std::filesystem::exists(c.writePath));
        }
        // No network, whatever else is allowed: socket() itself is refused (not fatal).
        EXPECT_EQ(reach.socket, EACCES) << ErrorName(reach.socket);
    }
    // The refusals cost nothing: the same worker still works.
    EXPECT_EQ(pool.WorkerPids(), pids);
    WorkerTicket again = pool.Submit(WorkerRequest::Probe(sources / "a.png", outputs / "1.jpg"));
    EXPECT_TRUE(Await(again).probe.probed);
    EXPECT_EQ(ListFolder(outputs.path()), "0.jpg 1.jpg a.jpg");
    EXPECT_EQ(ListFolder(elsewhere.path()), "secret.txt");
}

TEST(WorkerConfinement, FilesTheProgramCannotOpenFailAsTheirOwnStepsWould) {
    // The program opens the files now; its failures reach the answer as the worker's own
    // would have: an unreadable source is an image error, an output folder that is gone a
    // write error naming the cause, and neither leaves a file behind.
    TempFolder folder;
    SaveImage(TwoHalves(64, 48), folder / "a.png", "PNG");
    CWorkerPool::Options options;
    options.workers = 1;
    CWorkerPool pool(options);
    WorkerTicket missing =
        pool.Submit(WorkerRequest::Probe(folder / "missing.png", folder / "0.jpg"));
    const WorkerAnswer missingProbe = Await(missing);
    ASSERT_EQ(missingProbe.outcome, WorkerOutcome::Answered) << missingProbe.detail;
    EXPECT_FALSE(missingProbe.probe.probed);
    EXPECT_EQ(missingProbe.probe.width, -2);
    WorkerTicket unreadable =
        pool.Submit(WorkerRequest::Encode(folder / "missing.png", folder / "m.jpg", 50, "jpg"));
    const WorkerAnswer unreadableEncode = Await(unreadable);
    EXPECT_EQ(unreadableEncode.encode.status, EncodeStatus::ImageError);
    EXPECT_NE(unreadableEncode.encode.message.find("cannot read"), std::string::npos)
        << unreadableEncode.encode.message;
    WorkerTicket nowhere =
        pool.Submit(WorkerRequest::Encode(folder / "a.png", folder / "gone/a.jpg", 50, "jpg"));
    const WorkerAnswer nowhereEncode = Await(nowhere);
    ASSERT_EQ(nowhereEncode.outcome, WorkerOutcome::Answered) << nowhereEncode.detail;
    EXPECT_EQ(nowhereEncode.encode.status, EncodeStatus::WriteError);
    EXPECT_TRUE(nowhereEncode.encode.decoded);
    EXPECT_NE(nowhereEncode.encode.message.find("cannot create a temporary file: No such file"),
              std::string::npos)
        << nowhereEncode.encode.message;
    EXPECT_TRUE(nowhereEncode.stagingPath.empty());
    EXPECT_EQ(ListFolder(folder.path()), "a.png");
}

TEST(WorkerConfinement, EveryKindOfSourceProbesAsInTheProgram) {
    // Each format loads its own coder module inside the confined worker, after the
    // confinement began: whatever the coders need must be reachable.
    TempFolder sources;
    TempFolder thumbnails;
    std::vector<std::string> names;
    for (const char* format : {"PNG", "GIF", "TIFF", "TGA", "BMP", "WEBP", "PPM", "PCX", "PSD"}) {
        names.push_back(std::string("picture.") + format);
        SaveImage(TwoHalves(90, 70), sources / names.back(), format);
    }
    names.push_back("photo.jpg");
    SaveImage(TwoHalves(90, 70), sources / names.back(), "JPEG", 90);
    names.push_back("drawing.svg");
    testimages::WriteAll(sources / names.back(),
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"90\" height=\"70\">"
                         "<rect width=\"90\" height=\"70\" fill=\"teal\"/>"
                         "<circle cx=\"45\" cy=\"35\" r=\"20\" fill=\"orange\"/></svg>");
    CWorkerPool::Options options;
    options.workers = 2;
    CWorkerPool pool(options);
    std::vector<WorkerTicket> tickets;
    for (size_t i = 0; i < names.size(); ++i)
        tickets.push_back(pool.Submit(
            WorkerRequest::Probe(sources / names[i], thumbnails / (std::to_string(i) + ".jpg"))));
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const WorkerAnswer answer = Await(tickets[i]);
        ASSERT_EQ(answer.outcome, WorkerOutcome::Answered) << answer.detail;
        ImageItem own(sources / names[i]);
        own.thumbnailPath = thumbnails / ("own-" + std::to_string(i) + ".jpg");
        own.Probe();
        ASSERT_TRUE(own.probed);
        EXPECT_TRUE(answer.probe.probed);
        EXPECT_EQ(answer.probe.width, own.width);
        EXPECT_EQ(answer.probe.height, own.height);
        EXPECT_EQ(answer.probe.sizeText, own.sizeText);
        const std::string thumbnail = thumbnails / (std::to_string(i) + ".jpg");
        ASSERT_TRUE(std::filesystem::exists(thumbnail));
        EXPECT_EQ(LoadImage(thumbnail).columns(), LoadImage(own.thumbnailPath).columns());
    }
}

}  // namespace
