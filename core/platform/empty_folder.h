#pragma once
// Emptying a folder without ever leaving it: the walk
// (walkFolderTree) takes every step relative to a folder descriptor opened
// with O_NOFOLLOW, entries are examined with AT_SYMLINK_NOFOLLOW and removed
// with unlinkat, so a folder swapped for a symbolic link while the walk runs
// is never entered, and a mount inside the folder (another file system, or a
// bind mount of the same one) is left alone. Any depth is walked with a
// bounded number of descriptors.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pgr {

struct EmptyFolderRules {
    // Files changed after this moment are kept (and so are the folders that
    // were changed after it).
    std::optional<std::time_t> keepChangedAfter;
    // In a folder shared by every user: only entries of the user the
    // program runs as are deleted or entered.
    bool onlyOwnFiles = false;
    // A folder holding a file of this name is a working folder of the
    // program: while a running copy holds its lock (a shared flock, as every
    // running copy does), the folder is left alone whole; otherwise it is
    // emptied under the exclusive lock, so no copy starts using it meanwhile,
    // and the lock file stays. Empty: no such rule.
    std::string lockFileName;
    // Folders whose name starts with this are left alone whole (the lock
    // slots of running copies). Empty: no such rule.
    std::string keepFolderPrefix;
    // The emptied folder itself is never removed; its subfolders are, once
    // empty, unless one has this path (with a final "/").
    std::string keepFolder;
    // Entries right in the emptied folder whose name matches one of these
    // masks (fnmatch, a leading "." matched only by a "." of the mask) are
    // left alone whole: what system services keep in the temporary folder.
    std::vector<std::string> keepTopMasks;
    // Files some process holds open are kept (a running program's temporary
    // files); only the processes this user may look into are seen.
    bool keepOpenFiles = false;
    // Nothing is deleted: each file that would be is passed to `listed`
    // (its path and size), and counted as deleted.
    bool listOnly = false;
    std::function<void(std::string_view path, std::int64_t bytes)> listed;
};

struct EmptyFolderOutcome {
    std::int64_t deletedFiles = 0;
    std::int64_t deletedBytes = 0;
    std::int64_t removedFolders = 0;
    // Entries that stayed although the rules allowed their deletion (in use,
    // no rights); files the rules keep are not counted anywhere.
    std::int64_t failed = 0;
    // Folders that could not be opened or read (rights, out of descriptors,
    // an I/O error, moved away during the walk): what is in them was not
    // looked at. firstError tells why for the first of them, or why the
    // folder itself could not be opened.
    std::int64_t unreached = 0;
    int firstError = 0;
    bool opened = false;  // the folder itself could be opened (not a link)
};

// Deletes every file below folder that the rules allow: regular files and
// symbolic links (a link is removed as a link); sockets, pipes and devices
// stay, as running programs use them. A read-only file is deleted; a folder
// of ours without write permission gets it for the time being. Subfolders
// left empty are removed, bottom up.
EmptyFolderOutcome emptyFolderTree(const std::string& folder, const EmptyFolderRules& rules,
                                   const std::atomic<bool>* stop = nullptr);

}  // namespace pgr
