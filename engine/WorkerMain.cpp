// vexopress-worker: one image worker process of the program's pool. Started by the program
// (never by hand) with the request pipe on descriptor 3 and the answer pipe on 4:
//   vexopress-worker --parent <pid> [--magick-threads <n>] [--magick-folder <folder>]
#include <Magick++.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/WorkerProtocol.h"
#include "engine/WorkerService.h"
#include "intake/ImageLibrary.h"
#include "platform/AppFolders.h"
#include "platform/WorkerConfinement.h"
#include "platform/WorkerProcess.h"

int main(int argc, char** argv) {
    pid_t parent = 0;
    long magickThreads = 0;
    std::string magickFolder;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--parent") == 0) parent = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--magick-threads") == 0) magickThreads = std::atol(argv[i + 1]);
        if (std::strcmp(argv[i], "--magick-folder") == 0) magickFolder = argv[i + 1];
    }
    // Die with the program: the signal comes when the program's thread that started this
    // worker ends; the check catches a program that ended before the signal was armed.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || parent <= 0 || getppid() != parent)
        return kWorkerExitStartFailed;
    if (fcntl(kWorkerRequestFd, F_GETFD) < 0 || fcntl(kWorkerAnswerFd, F_GETFD) < 0)
        return kWorkerExitStartFailed;
    // Nothing the image library starts may hold the pipes open after this process is gone.
    fcntl(kWorkerRequestFd, F_SETFD, FD_CLOEXEC);
    fcntl(kWorkerAnswerFd, F_SETFD, FD_CLOEXEC);

    // Image work gives way to the program's window thread (and its threads that feed this
    // worker); the image library's threads, started below, inherit that.
    LowerToWorkerPriority();

    // The same set-up as the program's, so the worker decodes under the same policy and limits,
    // in a folder of its own inside the program's (emptied when it starts, so it must not be
    // shared), which the program removes when this worker is gone.
    ImageLibrarySetup setup;
    if (!magickFolder.empty()) setup.workFolder = WorkerMagickFolder(magickFolder, getpid());
    InitImageLibrary(setup);
    // Several workers already share the cores; the library's own threads would only compete.
    if (magickThreads > 0)
        Magick::ResourceLimits::thread(static_cast<MagickCore::MagickSizeType>(magickThreads));

    // From here on the worker reads what it needs to run and its own program folder, writes
    // only its image-library folder, and opens no socket. Sources, thumbnails and outputs come
    // as descriptors the program opened, so the confinement is the same for every batch and
    // never needs a restart. The program tells the user once when the kernel cannot do this.
    WorkerConfinementRules rules;
    rules.readFolders = {ExecutableFolder()};
    if (!ImageLibraryFolder().empty()) rules.writeFolders = {ImageLibraryFolder()};
    const WorkerConfinementResult confined = ConfineWorker(rules);
    if (!confined.problem.empty() && LandlockAbiVersion() > 0)
        std::fprintf(stderr, "vexopress-worker: %s\n", confined.problem.c_str());

    const char* tests = std::getenv(kWorkerTestRequestsVariable);
    const bool testRequests = tests != nullptr && std::strcmp(tests, "1") == 0;
    const int exitCode = ServeWorkerRequests(kWorkerRequestFd, kWorkerAnswerFd, testRequests);
    ShutdownImageLibrary();
    return exitCode;
}
