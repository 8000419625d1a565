/*
 * Finds the user's and the program's folders from the environment, with fallbacks, and holds the
 * path helpers used for that. Folder lookups go through envFolder, which drops relative values,
 * and withSlash, so results can be joined to a name directly; an empty string means failure. The
 * runtime and temporary folders that the program makes for itself pass through ownPrivateFolder,
 * which checks kind and owner before the path is handed out.
 */
#include "core/platform/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/platform/file.h"
#include "core/platform/tempfiles.h"

namespace pgr {

namespace {

// An environment folder counts only when set to an absolute path; relative
// values are ignored, as the XDG rules say.
std::string envFolder(const char* name) {
    const char* v = std::getenv(name);
    if (!v || v[0] != '/') return {};
    return withSlash(v);
}

// rel has to end with "/" itself, as it is appended unchanged: HOME=/home/u and ".cache/" give
// "/home/u/.cache/".
std::string homeBased(const char* xdgName, const char* rel) {
    std::string x = envFolder(xdgName);
    if (!x.empty()) return x;
    std::string home = envFolder("HOME");
    if (home.empty()) return {};
    return home + rel;
}

// Creates (or accepts) a 0700 folder of our own: refused when it is a link,
// not a folder, or owned by someone else, since another user could then read
// or replace what we put there.
std::string ownPrivateFolder(const std::string& path) {
    // An existing entry is no failure yet; the checks below decide whether it can be used.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    // lstat, not stat: stat would follow a link and report the owner and kind of its target.
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) {
        // No system call has failed here, so errno is set by hand for the caller to report.
        errno = ELOOP;
        return {};
    }
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return {};
    }
    if (st.st_uid != ::geteuid()) {
        errno = EPERM;
        return {};
    }
    // The mask covers the set-id and sticky bits as well, so a folder with mode 02700 is also set
    // back.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return {};
    return withSlash(path);
}

}  // namespace

bool isReadableFolder(const std::string& path) {
    int fd;
    do {
        // A real open tests the access itself, and O_DIRECTORY makes it fail for anything but a
        // folder.
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string withSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path.push_back('/');
    return path;
}

std::string withoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string folderToOpen(const std::string& path) {
    std::string f = folderOf(path);
    return f.empty() ? std::string("./") : f;
}

std::string parentOf(const std::string& path) {
    // The final "/" goes first, otherwise "/a/b/" would give "/a/b" instead of "/a".
    const std::string p = withoutSlash(path);
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) return ".";
    // Here the cut at the slash would leave an empty string; "/" itself also ends up here and is
    // its own parent.
    if (slash == 0) return "/";
    return p.substr(0, slash);
}

int makeFolders(const std::string& path, mode_t mode) {
    if (path.empty()) return ENOENT;
    const std::string p = withoutSlash(path);
    // Starting at 1 skips the leading "/", which would give an empty prefix. For "/a/b" the
    // prefixes are "/a" at pos 2 and "/a/b" at pos 4, the end of the string.
    for (std::size_t pos = 1; pos <= p.size(); ++pos) {
        if (pos < p.size() && p[pos] != '/') continue;
        const std::string prefix = p.substr(0, pos);
        // EEXIST is passed over whatever has the name; a file in the middle makes the next mkdir
        // fail, and one at the end is caught by the stat below.
        if (sys::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) return errno;
    }
    struct stat st {};
    if (sys::stat(p.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::string programFolder() {
    std::string buf(4096, '\0');
    for (;;) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink cuts a long path without an error, so a completely filled buffer may hold only
        // a part: it is doubled and read again.
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            break;
        }
        buf.resize(buf.size() * 2);
    }
    std::size_t slash = buf.rfind('/');
    if (slash == std::string::npos) return {};
    return buf.substr(0, slash + 1);
}

std::string userHomeFolder() {
    std::string home = envFolder("HOME");
    if (!home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it knows no limit; 16384 bytes are used then.
    std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A user without an entry is no error for getpwuid_r: it returns 0 and leaves found null.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
        pw.pw_dir == nullptr || pw.pw_dir[0] != '/')
        return {};
    return withSlash(pw.pw_dir);
}

std::string userDataHome() {
    return homeBased("XDG_DATA_HOME", ".local/share/");
}
std::string userConfigHome() {
    return homeBased("XDG_CONFIG_HOME", ".config/");
}
std::string userCacheHome() {
    return homeBased("XDG_CACHE_HOME", ".cache/");
}

std::string systemTempPath() {
    std::string t = envFolder("TMPDIR");
    return t.empty() ? std::string("/tmp/") : t;
}

std::string userRuntimeFolder() {
    std::string r = envFolder("XDG_RUNTIME_DIR");
    if (!r.empty()) {
        struct stat st {};
        if (::stat(r.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            ::access(r.c_str(), W_OK | X_OK) == 0)
            return r;
    }
    return ownPrivateFolder(systemTempPath() + "PGRRun-" + std::to_string(::geteuid()));
}

std::string privateTempRoot(const std::string& base) {
    std::string b = withSlash(base);
    // Without this test an empty base would put the folder into the current directory.
    if (b.empty()) {
        errno = ENOENT;
        return {};
    }
    return ownPrivateFolder(b + "PGRTmp-" + std::to_string(::geteuid()));
}

bool canWriteTempFolder(const std::string& folder) {
    FileHandle fh;
    std::string path = createTempFile(folder, fh);
    if (path.empty()) return false;
    bool ok = fh.close();
    // unlink may change errno, so the value from close is kept and put back for the caller.
    int saved = errno;
    if (::unlink(path.c_str()) != 0) return false;
    errno = saved;
    return ok;
}

}  // namespace pgr
