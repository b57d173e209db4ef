#pragma once
// The request loop of an image worker process.

// Exit codes of a worker.
constexpr int kWorkerExitDone = 0;           // the request channel closed between two requests
constexpr int kWorkerExitProtocolError = 3;  // a request frame was malformed; nothing answered
constexpr int kWorkerExitAnswerFailed = 4;   // the answer could not be written (program gone)
constexpr int kWorkerExitStartFailed = 5;    // the worker could not set itself up

// The environment variable ("1") that lets a worker serve test requests.
constexpr const char* kWorkerTestRequestsVariable = "VEXOPRESS_WORKER_TEST_REQUESTS";

// With test requests enabled, a probe or encode of a source whose file name starts with this
// crashes the worker half-way, as a decoder crashing on a hostile file would.
constexpr const char* kWorkerTestCrashPrefix = "vx-crash-";

// Announces the worker with a Hello frame, then answers requests read from `requestFd` on
// `answerFd` until the request channel closes. Probes and encodes call the program's own
// per-image functions on the descriptors that come with the request (the worker opens no
// source or output itself, see engine/CWorkerPool.h); a request whose descriptors do not fit
// its `attached` bits counts as malformed. Test requests are served only when `testRequests` is
// set; otherwise they count as malformed. Returns the exit code.
int ServeWorkerRequests(int requestFd, int answerFd, bool testRequests);
