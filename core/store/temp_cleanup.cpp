/*
 * Deletes the program's leftovers from a temporary folder: the whole tree if the folder is its
 * own, otherwise "arch" and matching plain files. A failed deletion does not stop the rest; it
 * only makes the result false.
 */
#include "core/store/temp_cleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "core/platform/delete.h"
#include "core/platform/paths.h"

namespace pgr {

namespace {

bool isOwnTempName(const char* name) {
    std::string_view n(name);
    // The length test demands at least one character between prefix and suffix, so "PGR.tmp"
    // itself does not match.
    return n.size() > 7 && n.substr(0, 3) == "PGR" && n.substr(n.size() - 4) == ".tmp";
}

}  // namespace

bool cleanupTempPath(const std::string& tempPath, bool ownFolder) {
    if (tempPath.empty() || tempPath == "/") return false;
    const std::string folder = withSlash(tempPath);
    if (ownFolder) return deleteTree(folder);

    bool ok = true;
    struct stat st {};
    const std::string arch = folder + "arch";
    if (::lstat(arch.c_str(), &st) == 0)
        ok = deleteTree(arch) && ok;
    else if (errno != ENOENT)
        ok = false;

    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return false;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent* e = ::readdir(dir.get());
        if (!e) {
            if (errno != 0) ok = false;
            break;
        }
        if (!isOwnTempName(e->d_name)) continue;
        struct stat fst {};
        // Only plain files of ours: a link or folder of that name is not ours to remove.
        if (::fstatat(dirfd(dir.get()), e->d_name, &fst, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(fst.st_mode))
            continue;
        // The deletion stands first so that it still runs after an earlier failure.
        ok = deleteFileForced(folder + e->d_name) && ok;
    }
    return ok;
}

}  // namespace pgr
