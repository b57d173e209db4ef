// Answers the end-to-end scripts' questions about the program's layout dump
// (VEXOPRESS_LAYOUT_DUMP) in one short-lived process each, and waits for an answer by watching
// the dump's folder with inotify instead of polling.
//
//   vx_dump_query [--wait SECONDS] [--equals VALUE] [--host TITLE] DUMP QUERY ARGS...
//
// Queries (controls are looked up in the visible host window titled TITLE, "Vexopress" unless
// --host says otherwise; a control counts when it is visible and shows at least one pixel):
//   get NAME FIELD   prints one field of the control (booleans as true/false)
//   rect NAME [N]    prints "x y w h" of the control on the screen (of the N-th from the top
//                    among those of that name, counting from 1)
//   column NAME [ITEM]  prints the texts of all controls of that name, top to bottom; with
//                    ITEM only those that follow a shown control named ITEM (the item
//                    window of a list row that holds them: the dump lists a window's
//                    children right after it)
//   has-text TEXT    succeeds when a visible control of the host shows TEXT
//   host             prints "x y w h" of the host window when it is visible
// Exit status: 0 answered (and equal to VALUE when given), 1 not (yet) so, 2 bad usage.
// With --wait the query is asked again after every rewrite of the dump until it succeeds or
// the time is up.
#include <json/json.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Query {
    std::string dump;
    std::string host = "Vexopress";
    std::vector<std::string> words;  // the query and its arguments
    bool hasExpected = false;
    std::string expected;
};

bool ReadDump(const std::string& path, Json::Value& hosts) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    Json::CharReaderBuilder builder;
    std::string errors;
    return Json::parseFromStream(builder, file, &hosts, &errors) && hosts.isArray();
}

const Json::Value* VisibleHost(const Json::Value& hosts, const std::string& title) {
    for (const Json::Value& host : hosts)
        if ((host["title"].asString() == title || host["layout"].asString() == title) &&
            host["visible"].asBool())
            return &host;
    return nullptr;
}

bool Shows(const Json::Value& control) {
    return control["visible"].asBool() && control["w"].asInt() > 0 && control["h"].asInt() > 0;
}

const Json::Value* ShownControl(const Json::Value& host, const std::string& name) {
    for (const Json::Value& control : host["controls"])
        if (control["name"].asString() == name && Shows(control)) return &control;
    return nullptr;
}

std::string FieldText(const Json::Value& value) {
    if (value.isBool()) return value.asBool() ? "true" : "false";
    if (value.isIntegral()) return std::to_string(value.asInt64());
    return value.asString();
}

std::string RectText(const Json::Value& v) {
    return FieldText(v["x"]) + " " + FieldText(v["y"]) + " " + FieldText(v["w"]) + " " +
           FieldText(v["h"]);
}

// One answer from the dump as it is now; false when there is none.
bool Answer(const Query& q, std::string& out) {
    Json::Value hosts;
    if (!ReadDump(q.dump, hosts)) return false;
    const Json::Value* host = VisibleHost(hosts, q.host);
    if (!host) return false;
    const std::string& verb = q.words[0];
    if (verb == "host") {
        out = RectText(*host);
        return true;
    }
    if (verb == "get" && q.words.size() == 3) {
        const Json::Value* control = ShownControl(*host, q.words[1]);
        if (!control || !control->isMember(q.words[2])) return false;
        out = FieldText((*control)[q.words[2]]);
        return true;
    }
    if (verb == "rect" && q.words.size() == 2) {
        const Json::Value* control = ShownControl(*host, q.words[1]);
        if (!control) return false;
        out = RectText(*control);
        return true;
    }
    if (verb == "rect" && q.words.size() == 3) {
        std::vector<const Json::Value*> found;
        for (const Json::Value& control : (*host)["controls"])
            if (control["name"].asString() == q.words[1] && Shows(control))
                found.push_back(&control);
        std::stable_sort(found.begin(), found.end(),
                         [](auto* a, auto* b) { return (*a)["y"].asInt() < (*b)["y"].asInt(); });
        const size_t index = size_t(std::atoi(q.words[2].c_str()));
        if (index < 1 || index > found.size()) return false;
        out = RectText(*found[index - 1]);
        return true;
    }
    if (verb == "column" && (q.words.size() == 2 || q.words.size() == 3)) {
        std::vector<std::pair<int, std::string>> rows;
        const bool inItemsOnly = q.words.size() == 3;
        bool inItem = false;
        for (const Json::Value& control : (*host)["controls"]) {
            const std::string name = control["name"].asString();
            if (inItemsOnly && name == q.words[2]) {
                inItem = Shows(control);
            } else if (name == q.words[1] && Shows(control) && (inItem || !inItemsOnly)) {
                rows.emplace_back(control["y"].asInt(), control["text"].asString());
                inItem = false;
            }
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](auto& a, auto& b) { return a.first < b.first; });
        out.clear();
        for (size_t i = 0; i < rows.size(); ++i) out += (i ? "\n" : "") + rows[i].second;
        return true;
    }
    if (verb == "has-text" && q.words.size() == 2) {
        for (const Json::Value& control : (*host)["controls"])
            if (Shows(control) && control["text"].asString() == q.words[1]) return true;
        return false;
    }
    return false;
}

bool Satisfied(const Query& q, std::string& out) {
    return Answer(q, out) && (!q.hasExpected || out == q.expected);
}

// Watches the dump's folder: the program replaces the dump by renaming a new file over it.
int WatchFolderOf(const std::string& path) {
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    if (inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE) < 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: vx_dump_query [--wait SECONDS] [--equals VALUE] [--host TITLE] DUMP "
                 "get NAME FIELD | rect NAME [N] | column NAME | has-text TEXT | host\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Query q;
    double waitSeconds = 0;
    int i = 1;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--wait" && i + 1 < argc)
            waitSeconds = std::atof(argv[++i]);
        else if (arg == "--equals" && i + 1 < argc) {
            q.hasExpected = true;
            q.expected = argv[++i];
        } else if (arg == "--host" && i + 1 < argc)
            q.host = argv[++i];
        else
            break;
    }
    if (argc - i < 2) return Usage();
    q.dump = argv[i++];
    for (; i < argc; ++i) q.words.emplace_back(argv[i]);

    std::string out;
    if (waitSeconds <= 0) {
        if (!Satisfied(q, out)) return 1;
        if (!out.empty()) std::cout << out << "\n";
        return 0;
    }

    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(int64_t(waitSeconds * 1000));
    // Watch first, then look: a rewrite between the two is never missed.
    int fd = WatchFolderOf(q.dump);
    while (true) {
        if (Satisfied(q, out)) {
            if (fd >= 0) close(fd);
            if (!out.empty()) std::cout << out << "\n";
            return 0;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        // Without inotify, look again every 100 ms.
        const int timeout = int(std::min<int64_t>(left.count(), fd >= 0 ? 1000 : 100));
        if (fd >= 0) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, timeout) > 0) {
                char buffer[4096];
                while (read(fd, buffer, sizeof buffer) > 0) {
                }
            }
        } else {
            usleep(useconds_t(timeout) * 1000);
        }
    }
    if (fd >= 0) close(fd);
    return 1;
}
