#pragma once
// What /proc says of other processes: the tests that kill workers or whole programs use it to
// find their children and to see them gone.
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace testprocs {

// Process ids of `pid`'s children (zombies included), from every one of its threads' lists.
inline std::set<pid_t> ChildrenOf(pid_t pid) {
    std::set<pid_t> children;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream list(task.path() / "children");
        pid_t child = 0;
        while (list >> child) children.insert(child);
    }
    return children;
}

// Gone or only a zombie: either way the process runs no more.
inline bool ProcessEnded(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() &&
           (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

}  // namespace testprocs
