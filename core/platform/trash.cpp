#include "core/platform/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include "core/platform/file.h"
#include "core/platform/file_hold.h"
#include "core/platform/paths.h"
#include "core/platform/text.h"

namespace pgr {

namespace {

// Callers strip first because lstat on "link/" would follow the link; a lone "/" stays.
std::string stripSlashes(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

// "/" yields an empty name, which moveToTrash refuses.
std::string baseOf(const std::string& p) {
    std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The folder's path without links, "." or ".."; a path too long for realpath
// is taken as it is when it is absolute (the walk made it from the folders it
// entered).
std::string realFolder(const std::string& p) {
    if (p.size() >= PATH_MAX) {
        if (p.front() != '/' || p.find("/./") != std::string::npos || p.find("/../") != std::string::npos) {
            errno = ENAMETOOLONG;
            return {};
        }
        return stripSlashes(p);
    }
    char buf[PATH_MAX];
    if (!::realpath(p.c_str(), buf)) return {};
    return buf;
}

// A folder of ours that may hold trashed files: made 0700 when missing;
// refused when it is a link, no folder, or someone else's.
bool ownFolder(const std::string& path, uid_t uid) {
    if (sys::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (sys::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
        return false;
    }
    if (st.st_uid != uid) {
        errno = EPERM;
        return false;
    }
    return true;
}

// A trash folder with its files/ and info/ below; the trash folder or empty.
std::string readyTrash(const std::string& trash, uid_t uid, std::string& errorText) {
    if (!ownFolder(trash, uid) || !ownFolder(trash + "/files", uid) || !ownFolder(trash + "/info", uid)) {
        errorText = "no usable trash folder " + trash + ": " + strerrorText(errno);
        return {};
    }
    return withSlash(trash);
}

// The top folder of the file system that holds folder (a real path).
std::string topdirOf(std::string folder, dev_t dev) {
    while (folder != "/") {
        std::string up = parentOf(folder);
        struct stat st {};
        if (sys::stat(up.c_str(), &st) != 0 || st.st_dev != dev) break;
        folder = up;
    }
    return folder;
}

// Local time without a zone, such as 2024-03-05T09:07:02.
std::string deletionDate() {
    std::time_t now = std::time(nullptr);
    std::tm tm {};
    ::localtime_r(&now, &tm);
    char buf[80];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

constexpr const char* kInfoSuffix = ".trashinfo";
constexpr std::size_t kNameMax = 255;

// The n-th name tried for base: base, then "stem.2.ext", "stem.3.ext", ...
// Each fits one name of the file system with ".trashinfo" after it: a longer
// base keeps its first bytes (and a short extension); its information
// file's Path= still names the whole original.
std::string candidateName(const std::string& base, int n) {
    const std::size_t dot = base.rfind('.');
    const bool hasExt = dot != std::string::npos && dot != 0 && base.size() - dot <= 16;
    const std::string ext = hasExt ? base.substr(dot) : std::string();
    std::string stem = hasExt ? base.substr(0, dot) : base;
    const std::string number = n == 1 ? std::string() : "." + std::to_string(n);
    const std::size_t room = kNameMax - std::strlen(kInfoSuffix) - ext.size() - number.size();
    if (stem.size() > room) stem.assign(cutUtf8(stem, room));
    return stem + number + ext;
}

// Flushes the folder's own entries to disk. Errors are ignored because the move has already
// happened.
void syncFolder(const std::string& folder) {
    FileHandle d = FileHandle::open(folder, O_RDONLY | O_DIRECTORY);
    if (d.valid()) sys::fsync(d.get());
}

}  // namespace

TrashPlaces userTrashPlaces() {
    return TrashPlaces{userDataHome(), ::getuid()};
}

std::string trashPathEscape(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up; a space becomes %20.
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

namespace {

// The trash for an entry of folder p's parent on device dev.
std::string trashFolderOn(const std::string& p, dev_t dev, const TrashPlaces& places, std::string& errorText) {
    if (!places.dataHome.empty() && places.dataHome.front() == '/') {
        const std::string home = stripSlashes(places.dataHome);
        struct stat hs {};
        if ((sys::stat(home.c_str(), &hs) == 0 || (makeFolders(home, 0700) == 0 && sys::stat(home.c_str(), &hs) == 0)) &&
            S_ISDIR(hs.st_mode) && hs.st_dev == dev)
            return readyTrash(home + "/Trash", places.uid, errorText);
    }
    const std::string folder = realFolder(parentOf(p));
    if (folder.empty()) {
        errorText = p + ": " + strerrorText(errno);
        return {};
    }
    std::string top = topdirOf(folder, dev);
    if (top == "/") top.clear();
    // An administrator's shared trash counts only as a sticky folder, never a link.
    struct stat ts {};
    const std::string shared = top + "/.Trash";
    if (sys::lstat(shared.c_str(), &ts) == 0 && S_ISDIR(ts.st_mode) && (ts.st_mode & S_ISVTX) != 0) {
        std::string own = readyTrash(shared + "/" + std::to_string(places.uid), places.uid, errorText);
        if (!own.empty()) return own;
    }
    std::string t = readyTrash(top + "/.Trash-" + std::to_string(places.uid), places.uid, errorText);
    if (t.empty()) errorText = "no usable trash on the file system of " + p + " (" + errorText + ")";
    return t;
}

// Moves the entry `name` of the open folder dirFd (path p) to a trash on
// device dev; `stillThere` is asked right before the rename.
bool moveEntryToTrash(int dirFd, const std::string& name, const std::string& p, dev_t dev,
                      const TrashPlaces& places, const std::function<bool()>& stillThere, std::string& errorText) {
    const std::string trash = trashFolderOn(p, dev, places, errorText);
    if (trash.empty()) return false;
    const std::string base = baseOf(p);
    const std::string folder = realFolder(parentOf(p));
    if (base.empty() || base == "." || base == ".." || folder.empty()) {
        errorText = p + ": cannot go to the trash";
        return false;
    }
    const std::string original = (folder == "/" ? std::string() : folder) + "/" + base;
    const std::string info = "[Trash Info]\nPath=" + trashPathEscape(original) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int n = 1; n < 100000; ++n) {
        const std::string entry = candidateName(base, n);
        const std::string infoPath = trash + "info/" + entry + kInfoSuffix;
        FileHandle f = FileHandle::open(infoPath, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (!f.valid()) {
            if (errno == EEXIST) continue;
            errorText = infoPath + ": " + strerrorText(errno);
            return false;
        }
        const bool written = f.writeAll(info.data(), info.size()) && sys::fsync(f.get()) == 0 && f.close();
        if (!written) {
            errorText = infoPath + ": " + strerrorText(errno);
            sys::unlink(infoPath.c_str());
            return false;
        }
        const std::string target = trash + "files/" + entry;
        if (stillThere && !stillThere()) {
            sys::unlink(infoPath.c_str());
            errorText = p + ": replaced by another file, not moved to the trash";
            errno = ESTALE;
            return false;
        }
        if (sys::renameNoReplaceAt(dirFd, name.c_str(), AT_FDCWD, target.c_str()) == 0) {
            syncFolder(trash + "info");
            syncFolder(trash + "files");
            return true;
        }
        const int err = errno;
        sys::unlink(infoPath.c_str());
        if (err == EEXIST) continue;  // a stray file without information file holds the name
        errorText = p + ": " + strerrorText(err);
        errno = err;
        return false;
    }
    errorText = p + ": no free name in the trash";
    return false;
}

}  // namespace

std::string trashFolderFor(const std::string& path, const TrashPlaces& places, std::string& errorText) {
    const std::string p = stripSlashes(path);
    struct stat st {};
    if (sys::lstat(p.c_str(), &st) != 0) {
        errorText = p + ": " + strerrorText(errno);
        return {};
    }
    return trashFolderOn(p, st.st_dev, places, errorText);
}

TrashItem::TrashItem(const FileHold& file) : path(file.path()), held(&file) {}

namespace {

bool moveHeldToTrash(const FileHold& file, const TrashPlaces& places, std::string& errorText) {
    const FileIdentity id = file.identity();
    if (!id.exists) {
        errorText = file.path() + ": not held";
        errno = EBADF;
        return false;
    }
    return moveEntryToTrash(file.folderFd(), file.name(), file.path(), id.dev, places,
                            [&file] { return file.stillNamed(); }, errorText);
}

}  // namespace

bool moveToTrash(const TrashItem& item, const TrashPlaces& places, std::string& errorText) {
    if (item.held) return moveHeldToTrash(*item.held, places, errorText);
    const std::string p = stripSlashes(item.path);
    struct stat st {};
    if (sys::lstat(p.c_str(), &st) != 0) {
        errorText = p + ": " + strerrorText(errno);
        return false;
    }
    return moveEntryToTrash(AT_FDCWD, p, p, st.st_dev, places, {}, errorText);
}

}  // namespace pgr
