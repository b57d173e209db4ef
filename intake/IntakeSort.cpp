/*
 * Judges each path by its kind first and, for regular files alone, by the name's format key, so a
 * folder named like a picture stays a folder.
 */
#include "intake/IntakeSort.h"

#include <algorithm>

#include "intake/FileNameParts.h"
#include "intake/FormatTable.h"

bool IsAcceptedImageName(const std::string& fileName) {
    const std::string key = FormatKeyOf(fileName);
    // A lookup result other than exactly 1 refuses the name.
    return !key.empty() && LookupFormat(key) == 1;
}

std::vector<IntakeDecision> SortIntakePaths(const std::vector<IntakePath>& paths) {
    std::vector<IntakeDecision> decisions;
    decisions.reserve(paths.size());
    for (const IntakePath& entry : paths) {
        // Kept for a kind the chain below does not name, so output and input stay index for index.
        IntakeVerdict verdict = IntakeVerdict::Skipped;
        // Tested before the kind, which defaults to RegularFile and would give an empty path a
        // file's verdict.
        if (entry.path.empty())
            verdict = IntakeVerdict::Skipped;
        else if (entry.kind == PathKind::Folder)
            verdict = IntakeVerdict::Folder;
        else if (entry.kind == PathKind::RegularFile)
            verdict = IsAcceptedImageName(FileNameOf(entry.path)) ? IntakeVerdict::Image
                                                                  : IntakeVerdict::Refused;
        decisions.push_back({entry.path, verdict});
    }
    return decisions;
}

int CountVerdicts(const std::vector<IntakeDecision>& decisions, IntakeVerdict verdict) {
    return int(std::count_if(decisions.begin(), decisions.end(),
                             [&](const IntakeDecision& d) { return d.verdict == verdict; }));
}
