// A program with a pool of two workers, each busy with a request that never ends. It writes
// its workers' process ids on descriptor 4 and waits to be killed: the test that starts it
// checks that the workers do not outlive it.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/CWorkerPool.h"
#include "engine/WorkerService.h"

int main() {
    constexpr int kReportFd = 4;
    fcntl(kReportFd, F_SETFD, FD_CLOEXEC);
    CWorkerPool::Options options;
    options.workers = 2;
    options.environment = {std::string(kWorkerTestRequestsVariable) + "=1"};
    CWorkerPool pool(options);
    WorkerRequest hang;
    hang.kind = WorkerMessageKind::TestHang;
    WorkerTicket first = pool.Submit(hang);
    WorkerTicket second = pool.Submit(hang);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (pool.WorkerPids().size() < 2) {
        if (std::chrono::steady_clock::now() > deadline) return 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string report;
    for (pid_t pid : pool.WorkerPids()) report += std::to_string(pid) + " ";
    report += "\n";
    if (write(kReportFd, report.data(), report.size()) != static_cast<ssize_t>(report.size()))
        return 1;
    for (;;) pause();
}
