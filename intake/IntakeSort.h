#pragma once
// The one rule for what enters the image list, without any window: the drop handler, the file
// dialog and the folder scan sort the paths they are given with it, then act on the verdicts.
#include <string>
#include <vector>

#include "platform/FolderScan.h"

enum class IntakeVerdict {
    Image,    // a file whose name has an extension the format table accepts
    Folder,   // a folder to scan
    Refused,  // a file with any other name (the user is told)
    Skipped,  // an empty path, a path that is gone, or a special file: passed over silently
};

struct IntakePath {
    std::string path;
    PathKind kind = PathKind::RegularFile;  // what the caller knows of it
};

struct IntakeDecision {
    std::string path;
    IntakeVerdict verdict;
};

// True when the file name's format key is in the format table.
bool IsAcceptedImageName(const std::string& fileName);

// One verdict per path, in the order given (callers add in that order).
std::vector<IntakeDecision> SortIntakePaths(const std::vector<IntakePath>& paths);

// How many decisions carry `verdict`.
int CountVerdicts(const std::vector<IntakeDecision>& decisions, IntakeVerdict verdict);
