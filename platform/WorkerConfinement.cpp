#include "platform/WorkerConfinement.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The Landlock interface, spelled out here: the system's headers may predate the versions
// this kernel offers, and the kernel takes any prefix of these structures it knows.
struct RulesetAttributes {
    uint64_t handledAccessFs = 0;
    uint64_t handledAccessNet = 0;  // version 4
    uint64_t scoped = 0;            // version 6
};

struct PathBeneathAttributes {
    uint64_t allowedAccess;
    int32_t parentFd;
} __attribute__((packed));

constexpr uint32_t kCreateRulesetVersion = 1U << 0;
constexpr int kRulePathBeneath = 1;

constexpr uint64_t kFsExecute = 1ULL << 0;
constexpr uint64_t kFsWriteFile = 1ULL << 1;
constexpr uint64_t kFsReadFile = 1ULL << 2;
constexpr uint64_t kFsReadDir = 1ULL << 3;
constexpr uint64_t kFsRemoveDir = 1ULL << 4;
constexpr uint64_t kFsRemoveFile = 1ULL << 5;
constexpr uint64_t kFsMakeChar = 1ULL << 6;
constexpr uint64_t kFsMakeDir = 1ULL << 7;
constexpr uint64_t kFsMakeReg = 1ULL << 8;
constexpr uint64_t kFsMakeSock = 1ULL << 9;
constexpr uint64_t kFsMakeFifo = 1ULL << 10;
constexpr uint64_t kFsMakeBlock = 1ULL << 11;
constexpr uint64_t kFsMakeSym = 1ULL << 12;
constexpr uint64_t kFsRefer = 1ULL << 13;     // version 2
constexpr uint64_t kFsTruncate = 1ULL << 14;  // version 3
constexpr uint64_t kFsIoctlDev = 1ULL << 15;  // version 5
constexpr uint64_t kNetBindTcp = 1ULL << 0;   // version 4
constexpr uint64_t kNetConnectTcp = 1ULL << 1;
constexpr uint64_t kScopeAbstractUnixSocket = 1ULL << 0;  // version 6
constexpr uint64_t kScopeSignal = 1ULL << 1;

// The rights that apply to a file (as opposed to a folder) in a path-beneath rule.
constexpr uint64_t kFileRights =
    kFsExecute | kFsWriteFile | kFsReadFile | kFsTruncate | kFsIoctlDev;

constexpr uint64_t kReadRights = kFsReadFile | kFsReadDir;
constexpr uint64_t kWriteRights = kReadRights | kFsWriteFile | kFsRemoveDir | kFsRemoveFile |
                                  kFsMakeDir | kFsMakeReg | kFsTruncate;

uint64_t HandledFsRights(int abi) {
    uint64_t rights = kFsExecute | kFsWriteFile | kFsReadFile | kFsReadDir | kFsRemoveDir |
                      kFsRemoveFile | kFsMakeChar | kFsMakeDir | kFsMakeReg | kFsMakeSock |
                      kFsMakeFifo | kFsMakeBlock | kFsMakeSym;
    if (abi >= 2) rights |= kFsRefer;
    if (abi >= 3) rights |= kFsTruncate;
    if (abi >= 5) rights |= kFsIoctlDev;
    return rights;
}

// Where a worker finds what it needs to run: libraries, ImageMagick's coder modules, locale
// data and the system's fonts (/usr, /lib*), ImageMagick's configuration and the dynamic
// loader's cache (/etc), the processor count (/sys/devices/system/cpu, /proc/cpuinfo), memory
// (/proc/meminfo) and its own process information. The user's home is not among them (SVG
// text, which would want the user's fonts, is refused by our ImageMagick policy anyway).
// Paths that do not exist here are skipped.
const char* const kSystemReadFolders[] = {
    "/usr",
    "/lib",
    "/lib32",
    "/lib64",
    "/libx32",
    "/etc",
    "/var/cache/fontconfig",
    "/proc/self",
    "/sys/devices/system/cpu",
};
const char* const kSystemReadFiles[] = {"/dev/urandom", "/dev/random", "/proc/meminfo",
                                        "/proc/cpuinfo", "/proc/stat"};

int CreateRuleset(const RulesetAttributes* attributes, size_t size, uint32_t flags) {
    return static_cast<int>(syscall(SYS_landlock_create_ruleset, attributes, size, flags));
}

// Adds a rule for `path` with the rights of `wanted` that the ruleset handles (only the
// file rights for a file). A path that does not exist is no error: there is nothing to allow.
bool AllowPath(int ruleset, const std::string& path, uint64_t wanted, uint64_t handled,
               std::string& problem) {
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR || errno == EACCES;
    struct stat info {};
    uint64_t rights = wanted & handled;
    if (fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode)) rights &= kFileRights;
    PathBeneathAttributes rule{rights, fd};
    const long added =
        rights == 0 ? 0 : syscall(SYS_landlock_add_rule, ruleset, kRulePathBeneath, &rule, 0);
    const int addError = errno;
    close(fd);
    if (added != 0) {
        problem = "cannot allow " + path + ": " + std::strerror(addError);
        return false;
    }
    return true;
}

int ThreadCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

// Returns the version applied, 0 when Landlock could not be applied (`problem` says why).
int ApplyLandlock(const WorkerConfinementRules& rules, bool& net, std::string& problem) {
    const int abi = LandlockAbiVersion();
    if (abi <= 0) {
        problem = "the kernel offers no Landlock";
        return 0;
    }
    // Landlock binds the calling thread and the threads and processes it starts later; a
    // thread already running would stay free.
    if (ThreadCount() != 1) {
        problem = "Landlock not applied: other threads are already running";
        return 0;
    }
    RulesetAttributes attributes;
    attributes.handledAccessFs = HandledFsRights(abi);
    size_t size = offsetof(RulesetAttributes, handledAccessNet);
    if (abi >= 4) {
        // No rule allows a port: every TCP bind and connect is refused.
        attributes.handledAccessNet = kNetBindTcp | kNetConnectTcp;
        size = offsetof(RulesetAttributes, scoped);
    }
    if (abi >= 6) {
        // No abstract socket of another program (X11, D-Bus) and no signal to anything
        // outside the worker itself.
        attributes.scoped = kScopeAbstractUnixSocket | kScopeSignal;
        size = sizeof attributes;
    }
    const int ruleset = CreateRuleset(&attributes, size, 0);
    if (ruleset < 0) {
        problem = std::string("cannot create a Landlock ruleset: ") + std::strerror(errno);
        return 0;
    }
    const uint64_t handled = attributes.handledAccessFs;
    bool ok = true;
    for (const char* folder : kSystemReadFolders)
        ok = ok && AllowPath(ruleset, folder, kReadRights, handled, problem);
    for (const char* file : kSystemReadFiles)
        ok = ok && AllowPath(ruleset, file, kFsReadFile, handled, problem);
    ok = ok && AllowPath(ruleset, "/dev/null", kFsReadFile | kFsWriteFile, handled, problem);
    for (const std::string& folder : rules.readFolders)
        ok = ok && AllowPath(ruleset, folder, kReadRights, handled, problem);
    for (const std::string& folder : rules.writeFolders)
        ok = ok && AllowPath(ruleset, folder, kWriteRights, handled, problem);
    if (ok && syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) {
        problem = std::string("cannot apply Landlock: ") + std::strerror(errno);
        ok = false;
    }
    close(ruleset);
    if (!ok) return 0;
    net = abi >= 4;
    return abi;
}

#if defined(__x86_64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kAuditArch = 0;
#endif

sock_filter Statement(uint16_t code, uint32_t k) {
    return sock_filter{code, 0, 0, k};
}

sock_filter Jump(uint16_t code, uint32_t k, uint8_t jumpTrue, uint8_t jumpFalse) {
    return sock_filter{code, jumpTrue, jumpFalse, k};
}

// socket() (every family: a worker needs none, and a Unix socket could reach the desktop's
// services) and io_uring (which can open sockets without the socket() call) fail with EACCES,
// so a library that probes for them carries on. System calls of another architecture's
// numbering (32-bit entry points, x32) fail the same way: the filter could not judge them.
bool ApplySeccomp(std::string& problem) {
    if (kAuditArch == 0) {
        problem = "no system-call filter for this architecture";
        return false;
    }
    constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA);
    std::vector<sock_filter> program = {
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0),
        Statement(BPF_RET | BPF_K, kRefuse),
        Statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
#if defined(__x86_64__)
        Jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000U, 0, 1),  // the x32 numbering
        Statement(BPF_RET | BPF_K, kRefuse),
#endif
        Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 2, 0),
        Jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_io_uring_setup, 1, 0),
        Statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        Statement(BPF_RET | BPF_K, kRefuse),
    };
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // Every thread of the worker, also one a library may have started already.
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &filter) != 0) {
        problem = std::string("cannot apply the system-call filter: ") + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

int LandlockAbiVersion() {
    const int abi = CreateRuleset(nullptr, 0, kCreateRulesetVersion);
    return abi > 0 ? abi : 0;
}

std::string WorkerConfinementUnavailable() {
    if (LandlockAbiVersion() > 0) return {};
    return "the kernel offers no Landlock: image workers run without confinement";
}

WorkerConfinementResult ConfineWorker(const WorkerConfinementRules& rules) {
    WorkerConfinementResult result;
    // Needed by both for an unprivileged process, and no program started later may gain
    // rights through set-user-id bits.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        result.problem = std::string("cannot set no-new-privileges: ") + std::strerror(errno);
        return result;
    }
    std::string landlockProblem;
    result.landlockAbi = ApplyLandlock(rules, result.landlockNet, landlockProblem);
    std::string seccompProblem;
    result.seccomp = ApplySeccomp(seccompProblem);
    result.problem = landlockProblem;
    if (!seccompProblem.empty())
        result.problem += (result.problem.empty() ? "" : "; ") + seccompProblem;
    return result;
}
