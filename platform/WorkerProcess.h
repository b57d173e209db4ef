#pragma once
// Starting, stopping and killing one image worker process.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

// The worker reads requests on this descriptor and writes answers on the next.
constexpr int kWorkerRequestFd = 3;
constexpr int kWorkerAnswerFd = 4;

struct WorkerProcess {
    pid_t pid = -1;
    int requestFd = -1;  // the program's end of the request socket (non-blocking, close-on-exec)
    int answerFd = -1;   // the program's end of the answer pipe (non-blocking, close-on-exec)
};

// The cores this process may run on (its CPU affinity), at least 1.
int UsableCores();

// How much lower a worker's scheduling priority is than the program's (nice steps).
constexpr int kWorkerNiceSteps = 5;

// Makes the calling process a bulk worker: kWorkerNiceSteps lower priority and the batch
// scheduling class, so the program's window thread, mostly asleep, takes a core the moment it
// wakes instead of waiting out a worker's time slice; idle cores still go to the workers.
// Call before the process starts threads (they inherit it). False when the kernel refused.
bool LowerToWorkerPriority();

// Starts `program` with `arguments` (argv[1..]) and the environment plus `extraEnvironment`
// ("NAME=value"): the request channel (a Unix stream socket) on descriptor 3, the answer pipe on 4,
// stdin from /dev/null, stdout onto stderr, default signal handling, in a process group of its own
// (a Ctrl+C in the terminal is the program's to handle, not the workers'). The worker is the child
// of the calling thread: it must arm its parent-death signal itself and watch the pipes. False with
// `error` when it cannot be started.
bool StartWorkerProcess(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& extraEnvironment, WorkerProcess& worker,
                        std::string& error);

// At most this many descriptors travel with one request.
constexpr size_t kMaxPassedDescriptors = 4;

// Writes `bytes` on the request channel (a Unix socket) in one call, with `descriptors`
// attached to them (the receiver gets its own copies). Returns what sendmsg returns; never
// raises SIGPIPE.
ssize_t SendWithDescriptors(int socketFd, const std::string& bytes,
                            const std::vector<int>& descriptors);

// Reads up to `size` bytes from the request channel; the descriptors that came with them
// (close-on-exec) are appended to `received`, and `truncated` is set when more came than
// kMaxPassedDescriptors (the rest are lost). Returns what recvmsg returns.
ssize_t ReceiveWithDescriptors(int socketFd, char* data, size_t size, std::vector<int>& received,
                               bool& truncated);

// Kills the worker at once (unless it has ended already) and reaps it; closes both pipes.
// Returns its wait status (how it ended).
int KillWorkerProcess(WorkerProcess& worker);

// Closes the request channel, which tells the worker to end, gives it `grace` to do so, then
// kills it; always reaps it and closes both pipes. True when it ended by itself.
bool StopWorkerProcess(WorkerProcess& worker, std::chrono::milliseconds grace);
