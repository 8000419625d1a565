#pragma once
// Walking a folder tree of any depth with a bounded number of descriptors and
// without recursion: each folder is opened relative to its parent's
// descriptor with O_NOFOLLOW, entries are examined without following links,
// and a folder on another file system or behind a mount point (a bind mount
// of the same file system included) is never entered. When the chain gets
// deeper than the descriptors allowed, the folders nearest the top are closed
// and reopened on the way back through ".." of their child, checked to be the
// very folder left (device and inode); a folder moved meanwhile ends the walk
// of what lies above it, counted as not reached.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pgr {

// A folder being walked: its open descriptor, its path (ending in "/") and
// what fstat said of it when it was opened.
struct TreeFolder {
    int fd = -1;
    std::string_view path;
    const struct stat* st = nullptr;
    std::size_t depth = 0;  // 0: the folder the walk started from
};

class TreeVisitor {
  public:
    virtual ~TreeVisitor() = default;
    // A folder just opened, before its names are read; false leaves its
    // content alone (leaveFolder is still called).
    virtual bool enterFolder(const TreeFolder& folder) {
        (void)folder;
        return true;
    }
    // Each entry of an entered folder as lstat sees it; true for a folder
    // walks into it (entered only when it is still that folder, on the same
    // mount, when it is opened).
    virtual bool visitEntry(const TreeFolder& folder, const char* name, const struct stat& st) = 0;
    // After the content of a folder: parent is null for the folder the walk
    // started from, name the folder's name in parent. Called before the
    // folder's descriptor is closed, also when the walk was stopped.
    virtual void leaveFolder(const TreeFolder& folder, const TreeFolder* parent, const char* name) {
        (void)folder, (void)parent, (void)name;
    }
};

struct TreeWalkLimits {
    // Descriptors of folders the walk keeps open at most (at least 2). Fewer
    // are used when the process runs out of them.
    std::size_t openFolders = 32;
};

struct TreeWalkOutcome {
    bool opened = false;  // the start folder could be opened as a folder (not through a link)
    // Folders the walk meant to enter but could not open or read wholly
    // (rights, out of descriptors, an I/O error), and those left unwalked
    // because a folder above them was moved during the walk.
    std::int64_t unreached = 0;
    // The first error among them (0: none), e.g. EMFILE, EACCES; or why the
    // start folder could not be opened.
    int firstError = 0;
};

// Walks the tree below folder, calling v for each folder and entry; stop
// (may be null) ends the walk between entries, leaving every open folder.
TreeWalkOutcome walkFolderTree(const std::string& folder, TreeVisitor& v, const TreeWalkLimits& limits = {},
                               const std::atomic<bool>* stop = nullptr);

// The mount the folder open as fd belongs to: its mount id where the system
// tells it (statx STATX_MNT_ID), else 0. Two folders of one file system on
// two mounts (a bind mount) have different ids.
std::uint64_t mountIdOf(int fd);

}  // namespace pgr
