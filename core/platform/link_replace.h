#pragma once
// Replacing a held copy of a file by a link to another held file of the same
// content, so that one copy of the data stays on disk.
//
// Hard and symbolic links are made under a temporary name in the copy's own
// folder and then exchanged with the copy's name, which must still lead to
// the held copy; so a failure at any point leaves either the copy or the
// link under the name, never neither. A clone asks the kernel to share the
// kept file's blocks (its deduplication call, which compares the bytes
// itself and refuses when they differ): the copy keeps its own inode,
// owner, permissions and times, and nothing is renamed.
#include <cstdint>
#include <functional>
#include <string>

namespace pgr {

class FileHold;

enum class LinkKind { Hard, Symbolic, Clone };

enum class LinkResult {
    Linked,
    SameFile,         // both are one file already
    OtherFileSystem,  // a hard link or a clone across file systems
    LinkLimit,        // the kept file has as many hard links as its file system allows
    NoClone,          // the file system cannot share blocks between files
    Differs,          // the kernel found that the contents differ: nothing was changed
    Replaced,         // the copy's name no longer leads to the held copy: left alone
    KeptMoved,        // the kept file's name no longer leads to it (a symbolic link needs that name)
    Cancelled,        // a clone stopped between two ranges: the part done shares blocks, all is intact
    Failed,           // errno tells why; the copy is as it was
};

struct LinkHow {
    LinkKind kind = LinkKind::Hard;
    // A symbolic link holds the kept file's absolute path instead of a path
    // relative to the copy's folder.
    bool absolute = false;
    // Polled between the ranges of a clone; false stops it.
    std::function<bool()> goOn;
};

// Replaces the held copy by a link to (or a clone of) the held kept file.
// Both must be held; the caller has checked that both are still the files it
// compared. On Failed, errno is set. The copy stays held (for a hard or
// symbolic link it is then nameless).
LinkResult replaceWithLink(const FileHold& kept, const FileHold& copy, const LinkHow& how);

// The text a symbolic link in folder `from` holds to reach `target`; both
// are absolute, `from` a folder (with or without a final "/").
std::string relativeLinkText(const std::string& from, const std::string& target);

// A short text of a result other than Linked ("on another file system", ...).
const char* linkResultText(LinkResult result);

}  // namespace pgr
