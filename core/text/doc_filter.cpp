#include "core/text/doc_filter.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/paths.h"
#include "core/platform/process_limits.h"
#include "core/platform/tempfiles.h"

extern char** environ;

namespace pgr {

namespace {

constexpr std::string_view libraryNames[converterKindCount] = {"PDF2TXT", "RTF2TXT", "DOCDLL",  "PPTDLL",
                                                               "XLSDLL",  "OOXML2TXT", "ODF2TXT", "EPUB2TXT"};
struct KindExtension {
    std::string_view ext;  // upper case, with its dot
    int kind;
};
constexpr KindExtension kindExtensions[] = {
    {".PDF", 0},   {".RTF", 1},   {".DOC", 2},   {".PPT", 3},   {".XLS", 4},   {".DOCX", 5},  {".DOCM", 5},
    {".DOTX", 5},  {".DOTM", 5},  {".XLSX", 5},  {".XLSM", 5},  {".XLTX", 5},  {".XLTM", 5},  {".PPTX", 5},
    {".PPTM", 5},  {".POTX", 5},  {".POTM", 5},  {".PPSX", 5},  {".PPSM", 5},  {".ODT", 6},   {".OTT", 6},
    {".ODS", 6},   {".OTS", 6},   {".ODP", 6},   {".OTP", 6},   {".FODT", 6},  {".FODS", 6},  {".FODP", 6},
    {".EPUB", 7},
};

std::string_view baseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return sys::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether path and every folder above it belong to root or to the running
// user and none of them can be changed by anyone else: writable by group or
// others only for a folder with the sticky bit (no one else may remove or
// replace what it holds). Links are followed to what they name, and that is
// checked. On refusal, why names the file or folder.
bool trustedPath(const std::string& path, std::string& why) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        why = path + ": " + std::strerror(errno);
        return false;
    }
    std::string p(resolved);
    std::free(resolved);
    const uid_t me = ::geteuid();
    for (;;) {
        struct stat st {};
        if (sys::lstat(p.c_str(), &st) != 0) {
            why = p + ": " + std::strerror(errno);
            return false;
        }
        if (st.st_uid != 0 && st.st_uid != me) {
            why = p + " belongs to another user";
            return false;
        }
        const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky) {
            why = p + " can be written by " + ((st.st_mode & S_IWOTH) != 0 ? "others" : "its group");
            return false;
        }
        if (p == "/") return true;
        const std::size_t slash = p.rfind('/');
        p = slash == 0 ? std::string("/") : p.substr(0, slash);
    }
}

// The most bytes a conversion may write into folder: half of what its file
// system has free for the user, and at most `limit` when that is set.
std::uint64_t textSizeLimit(const std::string& folder, std::uint64_t limit) {
    struct statvfs vfs {};
    if (sys::statvfs(folder.c_str(), &vfs) != 0) return limit;
    // At least one byte: 0 would tell the helper "no limit".
    const std::uint64_t half =
        std::max<std::uint64_t>(static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize / 2, 1);
    return limit == 0 ? half : std::min(limit, half);
}

// A descriptor of at least 3, so that placing the child's 0, 1 and 2 never
// overwrites one of the descriptors still to be placed.
FileHandle highDescriptor(int fd) {
    return FileHandle(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
}

// Ends the helper and its process group (a filter may start processes of its own).
void killHelper(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

// Waits for the helper; true with its wait status, false when it had to be
// killed (time limit or stop).
bool waitHelper(pid_t pid, int timeLimitMs, const std::atomic<bool>* stop, int& status) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeLimitMs);
    FileHandle pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    int sleepMs = 1;
    for (;;) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) {
            // Someone else reaped it (a SIGCHLD handler of the front end): the
            // result is unknown, so the conversion counts as failed.
            status = -1;
            return true;
        }
        const auto now = clock::now();
        if (now >= deadline || (stop != nullptr && stop->load())) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // Wake at least every 50 ms to look at the stop flag.
        const int waitMs = static_cast<int>(std::min<long long>(left + 1, 50));
        if (pidfd.valid()) {
            pollfd p{pidfd.get(), POLLIN, 0};
            ::poll(&p, 1, waitMs);
        } else {
            const int ms = std::min(sleepMs, waitMs);
            timespec ts{0, static_cast<long>(ms) * 1000000L};
            ::nanosleep(&ts, nullptr);
            sleepMs = std::min(sleepMs * 2, 20);
        }
    }
    killHelper(pid);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

class SpawnActions {
  public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&a_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&a_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &a_; }

  private:
    posix_spawn_file_actions_t a_{};
    bool ok_ = false;
};

class SpawnAttr {
  public:
    SpawnAttr() { ok_ = ::posix_spawnattr_init(&a_) == 0; }
    ~SpawnAttr() {
        if (ok_) ::posix_spawnattr_destroy(&a_);
    }
    SpawnAttr(const SpawnAttr&) = delete;
    SpawnAttr& operator=(const SpawnAttr&) = delete;
    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &a_; }

  private:
    posix_spawnattr_t a_{};
    bool ok_ = false;
};

// Runs the helper on one document; true when it reported a whole conversion.
bool runHelper(const TFilterSetup& setup, const std::string& library, const std::string& source, int sourceFd,
               int outFd, std::uint64_t fileSizeLimit, const std::atomic<bool>* stop) {
    SpawnActions actions;
    SpawnAttr attr;
    if (!actions.ok() || !attr.ok()) return false;
    // The helper's stdout is the text file, stdin the document; what a filter
    // prints on stderr is of no use to the user.
    if (::posix_spawn_file_actions_adddup2(actions.get(), sourceFd, 0) != 0 ||
        ::posix_spawn_file_actions_adddup2(actions.get(), outFd, 1) != 0 ||
        ::posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0) != 0) {
        return false;
    }
    sigset_t none, deflt;
    sigemptyset(&none);
    sigemptyset(&deflt);
    sigaddset(&deflt, SIGPIPE);
    sigaddset(&deflt, SIGCHLD);
    sigaddset(&deflt, SIGTERM);
    sigaddset(&deflt, SIGINT);
    sigaddset(&deflt, SIGXFSZ);  // a text over the file-size limit ends the helper
    if (::posix_spawnattr_setflags(
            attr.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0 ||
        ::posix_spawnattr_setpgroup(attr.get(), 0) != 0 ||
        ::posix_spawnattr_setsigmask(attr.get(), &none) != 0 ||
        ::posix_spawnattr_setsigdefault(attr.get(), &deflt) != 0) {
        return false;
    }
    // An argument array, never a command line: the names are data.
    std::string arg0 = setup.helperPath, arg1 = library, arg2 = source, arg3 = std::to_string(::getpid()),
                arg4 = std::to_string(setup.memoryLimit), arg5 = std::to_string(fileSizeLimit),
                arg6 = std::to_string(startingOpenFileLimit());
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(),
                    arg4.data(), arg5.data(), arg6.data(), nullptr};
    pid_t pid = -1;
    if (::posix_spawn(&pid, setup.helperPath.c_str(), actions.get(), attr.get(), argv, environ) != 0)
        return false;
    int status = 0;
    if (!waitHelper(pid, setup.timeLimitMs, stop, status)) return false;
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == filterHostConverted;
}

}  // namespace

std::string_view filterLibraryName(int kind) {
    return kind >= 0 && kind < converterKindCount ? libraryNames[kind] : std::string_view{};
}

int converterKindOf(std::string_view fileName) {
    const std::string_view name = baseName(fileName);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return -1;
    const std::string_view ext = name.substr(dot);
    for (const KindExtension& k : kindExtensions) {
        if (k.ext.size() != ext.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < ext.size() && same; ++i) {
            char c = ext[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            same = c == k.ext[i];
        }
        if (same) return k.kind;
    }
    return -1;
}

std::vector<std::string_view> converterExtensions(int kind) {
    std::vector<std::string_view> exts;
    for (const KindExtension& k : kindExtensions)
        if (k.kind == kind) exts.push_back(k.ext);
    return exts;
}

bool isPackageKind(int kind) {
    return kind >= 5 && kind <= 7;
}

std::string convertedTextPath(std::string_view source, const std::string& tempFolder) {
    std::string_view name = baseName(source);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) name = name.substr(0, dot);
    return withSlash(tempFolder) + std::string(name) + ".txt";
}

bool limitFilterHost(long parent, std::uint64_t memoryLimit, std::uint64_t fileSizeLimit,
                     std::uint64_t openFileLimit) {
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    // The parent may have died before the signal was asked for.
    if (static_cast<long>(::getppid()) != parent) return false;
    const auto limit = [](int resource, std::uint64_t bytes) {
        if (bytes == 0) return true;
        const rlimit r{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        return ::setrlimit(resource, &r) == 0;
    };
#if defined(__SANITIZE_ADDRESS__)
    (void)memoryLimit;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    (void)memoryLimit;
#else
    if (!limit(RLIMIT_AS, memoryLimit)) return false;
#endif
#else
    if (!limit(RLIMIT_AS, memoryLimit)) return false;
#endif
    if (!limit(RLIMIT_FSIZE, fileSizeLimit)) return false;
    // The program raised its own soft limit of descriptors; a helper gets
    // back the one the program started with.
    rlimit files{};
    if (openFileLimit != 0 && ::getrlimit(RLIMIT_NOFILE, &files) == 0 && openFileLimit < files.rlim_cur) {
        files.rlim_cur = static_cast<rlim_t>(openFileLimit);
        if (::setrlimit(RLIMIT_NOFILE, &files) != 0) return false;
    }
    return true;
}

TFilterSetup filterSetupFor(const std::string& programDir) {
    TFilterSetup s;
    if (programDir.empty()) return s;
    const std::string folder = withSlash(programDir);
    struct stat st {};
    if (sys::stat((folder + "filters").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        s.filterFolder = folder + "filters/";
        s.helperPath = folder + "pgr-filter-host";
        return s;
    }
    const std::string installed =
        std::filesystem::path(folder + PGR_FILTERS_FROM_BIN).lexically_normal().string();
    s.filterFolder = withSlash(installed);
    s.helperPath = s.filterFolder + "pgr-filter-host";
    return s;
}

TFilterSetup defaultFilterSetup() {
    return filterSetupFor(programFolder());
}

TDocConverter::TDocConverter(TFilterSetup setup) : setup_(std::move(setup)) {
    if (!setup_.filterFolder.empty()) setup_.filterFolder = withSlash(setup_.filterFolder);
    // Without its helper no document can be converted, so no kind has a filter.
    bool usable = !setup_.filterFolder.empty() && setup_.filterFolder.front() == '/' &&
                  !setup_.helperPath.empty() && setup_.helperPath.front() == '/' &&
                  isRegularFile(setup_.helperPath) && ::access(setup_.helperPath.c_str(), X_OK) == 0;
    std::string why;
    if (usable && !trustedPath(setup_.helperPath, why)) {
        usable = false;
        refusal_ = why;
    }
    for (int k = 0; k < converterKindCount; ++k) {
        const std::string library = setup_.filterFolder + std::string(libraryNames[k]) + ".so";
        present_[k] = usable && isRegularFile(library);
        if (present_[k] && !trustedPath(library, why)) {
            present_[k] = false;
            if (refusal_.empty()) refusal_ = why;
        }
    }
}

bool TDocConverter::hasFilter(int kind) const {
    return kind >= 0 && kind < converterKindCount && present_[kind];
}

ConvertResult TDocConverter::convertToText(int kind, const std::string& source, const std::string& tempFolder,
                                           std::string& textPath, const std::atomic<bool>* stop) const {
    textPath.clear();
    if (!hasFilter(kind)) return ConvertResult::noFilter;
    if (tempFolder.empty()) return ConvertResult::failed;
    const std::string library = setup_.filterFolder + std::string(libraryNames[kind]) + ".so";
    const std::string target = convertedTextPath(source, tempFolder);

    FileHandle src = FileHandle::open(source, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!src.valid()) return ConvertResult::failed;
    struct stat st {};
    if (sys::fstat(src.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ConvertResult::failed;
    // Back to blocking reads: the helper reads the document as a plain file.
    const int flags = ::fcntl(src.get(), F_GETFL);
    if (flags < 0 || ::fcntl(src.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return ConvertResult::failed;

    FileHandle out;
    const std::string temp = createTempFile(withSlash(tempFolder), out);
    if (temp.empty()) return ConvertResult::failed;
    FileHandle srcHigh = highDescriptor(src.get());
    FileHandle outHigh = highDescriptor(out.get());
    bool ok = srcHigh.valid() && outHigh.valid() &&
              runHelper(setup_, library, source, srcHigh.get(), outHigh.get(),
                        textSizeLimit(tempFolder, setup_.fileSizeLimit), stop);
    srcHigh.close();
    outHigh.close();
    // A document that gives no text at all (a filter that could not read its
    // pages) is searched raw rather than as nothing.
    struct stat textStat {};
    if (ok && (sys::fstat(out.get(), &textStat) != 0 || textStat.st_size == 0)) ok = false;
    if (!out.close()) ok = false;
    if (ok && sys::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        deleteFileForced(temp);
        return ConvertResult::failed;
    }
    textPath = target;
    return ConvertResult::converted;
}

}  // namespace pgr
