#pragma once
// The command-line batch: the same format table, naming rules, quality rule, safe writes and
// encoder as the window, without any window or display.
#include <string>
#include <vector>

#include "app/CommandLine.h"

// The output name of a source under the batch options: the source name with --overwrite (rule
// N4), else every '.' preceded by the suffix and the extension made the format (rules N1 and
// N3 with the suffix of the options).
std::string BatchOutputName(const std::string& fileName, const BatchOptions& options);

// One source of the batch, or a path that cannot be one and why.
struct BatchSource {
    std::string path;
    std::string refusal;  // empty for a picture to compress
};

// What the PATHs hold, in order: a file as itself, a folder as the files of its tree (in the
// order of the folder scan, a folder reached twice through links scanned once). Files named
// on the command line that are no picture of the format table, and paths that are missing or
// no regular file, come with their refusal; files of scanned folders that are no pictures are
// counted in `otherFilesInFolders` only. A path named twice is taken once. `paths` are full
// paths.
std::vector<BatchSource> CollectBatchSources(const std::vector<std::string>& paths,
                                             int& otherFilesInFolders);

// Runs the batch over the command line's PATHs (relative ones against the current folder) and
// returns the exit status (BatchExitStatus). Progress goes to standard error, the summary to
// standard output. SIGINT, SIGTERM and SIGHUP stop it after the images in progress.
int RunBatchCommand(const CommandLine& commandLine);
