#pragma once
// Starting, stopping and killing one image worker process.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

// The worker reads requests on this descriptor and writes answers on the next.
constexpr int kWorkerRequestFd = 3;
constexpr int kWorkerAnswerFd = 4;

struct WorkerProcess {
    pid_t pid = -1;
    int requestFd = -1;  // the program's end of the request pipe (non-blocking, close-on-exec)
    int answerFd = -1;   // the program's end of the answer pipe (non-blocking, close-on-exec)
};

// The cores this process may run on (its CPU affinity), at least 1.
int UsableCores();

// Starts `program` with `arguments` (argv[1..]) and the environment plus `extraEnvironment`
// ("NAME=value"): the request pipe on descriptor 3, the answer pipe on 4, stdin from
// /dev/null, stdout onto stderr, default signal handling, in a process group of its own (a
// Ctrl+C in the terminal is the program's to handle, not the workers'). The worker is the
// child of the calling thread: it must arm its parent-death signal itself and watch the
// pipes. False with `error` when it cannot be started.
bool StartWorkerProcess(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& extraEnvironment, WorkerProcess& worker,
                        std::string& error);

// Kills the worker at once (unless it has ended already) and reaps it; closes both pipes.
// Returns its wait status (how it ended).
int KillWorkerProcess(WorkerProcess& worker);

// Closes the request pipe, which tells the worker to end, gives it `grace` to do so, then
// kills it; always reaps it and closes both pipes. True when it ended by itself.
bool StopWorkerProcess(WorkerProcess& worker, std::chrono::milliseconds grace);
