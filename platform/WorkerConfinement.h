#pragma once
// Confining an image worker process with the kernel's own means (Landlock and seccomp), so a
// decoder that a hostile file takes over can reach no more than the worker needs.
//
// A confined worker may read what it needs to run (its libraries, ImageMagick's configuration
// and coder modules, the system's fonts, locale data, /proc/self, /dev/null, /dev/urandom...),
// read and write its own folders, and nothing else: no other file of the user, no program to start,
// no network. It never opens a source or an output by itself: the program opens them and
// hands the descriptors over with each request (see engine/CWorkerPool.h), so the confinement
// is the same for every batch and needs no restart when the folders change.
#include <string>
#include <vector>

struct WorkerConfinementRules {
    // Folders the worker may read (files and listings), in addition to the system's.
    std::vector<std::string> readFolders;
    // Folders the worker may read, write, create files and folders in and remove from.
    std::vector<std::string> writeFolders;
};

struct WorkerConfinementResult {
    int landlockAbi = 0;       // the Landlock version applied; 0: none (kernel or failure)
    bool landlockNet = false;  // TCP bind and connect refused by Landlock as well
    bool seccomp = false;      // the system-call filter (no sockets) is in force
    std::string problem;       // why a part is missing; empty when everything applied
};

// The Landlock version this kernel offers (0: none).
int LandlockAbiVersion();

// One line for the user when this kernel cannot confine workers at all, else empty.
std::string WorkerConfinementUnavailable();

// Confines the calling process (all its threads must be started after this, or not exist
// yet) for good: sets no-new-privileges, applies the Landlock rules the kernel supports and
// a seccomp filter under which socket() and io_uring fail with EACCES. A part the kernel
// lacks is left out; nothing here ever ends the process.
WorkerConfinementResult ConfineWorker(const WorkerConfinementRules& rules);
