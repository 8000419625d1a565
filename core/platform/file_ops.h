#pragma once
// Acting on one file or folder: the identity of a file, emptiness of a folder,
// copying that reads to the end and checks what it wrote, moving that never
// loses the source, and renaming that never replaces what is there.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace pgr {

// What a path names now, not following a final symbolic link.
struct FileIdentity {
    bool exists = false;
    bool regular = false;  // a regular file (not a link, folder, device, ...)
    bool folder = false;
    dev_t dev = 0;
    ino_t ino = 0;
    std::int64_t size = 0;
    double modified = 0;  // local day count of the modification time
    nlink_t links = 0;
};
FileIdentity identityOf(const std::string& path);
// The same of what a stat call saw.
FileIdentity identityOfStat(const struct ::stat& st);

// True when both names reach one file (same device and inode, links followed):
// two names in different letter case on a file system that ignores case, a
// hard link, or a path through a linked folder.
bool isSameFile(const std::string& a, const std::string& b);

// The folder without its drive part. A Linux path has none: the folder itself.
std::string pathWithoutDrive(const std::string& folder);

// True when the folder can be read and holds no entry at all (hidden ones
// count); a folder that cannot be read, or is no folder, is not empty.
bool isFolderEmpty(const std::string& folder);

// The permission bits a new file of this process gets: 0666 less the umask
// (read without changing it; 022 taken when it cannot be read).
unsigned newFileMode();

// Status of copyFileData and moveFileData.
inline constexpr int kCopyOk = 0;
inline constexpr int kCopyCannotOpenSource = -1;
inline constexpr int kCopyCannotCreateTarget = -2;
inline constexpr int kCopyNoBuffer = -3;
inline constexpr int kCopyDiskFull = -4;
inline constexpr int kCopyReadError = -5;
inline constexpr int kCopySizeMismatch = -6;  // the copy's size is not the source's
inline constexpr int kCopyWriteError = -7;
inline constexpr int kCopyCancelled = -8;
inline constexpr int kCopySameFile = -9;      // source and target are one file
inline constexpr int kCopyTooLarge = -10;     // EFBIG: a file size limit or the file system's largest file
inline constexpr int kMoveSourceKept = -20;   // the copy is in place, the source could not be removed
inline constexpr int kMoveSourceChanged = -21;  // the copy is in place; another file took the source's
                                                // name meanwhile and was left as it is
inline constexpr int kCopySourceChanged = -22;  // the source is no longer the file that was checked

// What a status of copyFileData or moveFileData means, in words.
std::string copyStatusText(int status);

// Called once per block copied; returning false stops the copy (kCopyCancelled,
// the partial file removed).
using CopyTick = std::function<bool()>;

// Copies source to target: the data goes to a new file in the target's folder
// (unnamed where the file system allows it, so a copy killed half-way leaves
// nothing),
// which is read to the end of the source, checked to hold exactly the bytes
// read and the source's size, given the source's permission bits and
// modification time, flushed, and only then renamed to target. An existing
// target is replaced only when replace is true, and only by a whole copy;
// otherwise an existing target gives kCopyCannotCreateTarget. On failure the
// partial file is removed and target is as it was. kCopyOk or a negative status.
int copyFileData(const std::string& source, const std::string& target, bool replace,
                 const CopyTick& tick = {});

// What a move to another file system could not give the new file of the
// old one's: a rename keeps all of it; a copy gets the owner, group, mode,
// times and extended attributes where the system lets it, and a setuid or
// setgid bit only while owner and group are kept.
struct MoveNotKept {
    bool owner = false;   // the new file is the mover's
    bool group = false;
    bool setId = false;   // setuid / setgid bits dropped, the owner or group being another
    bool times = false;
    bool xattrs = false;  // extended attributes (an access list among them) the target did not take
    bool any() const { return owner || group || setId || times || xattrs; }
};
// "owner, group and setuid/setgid bits" and the like; empty when all was kept.
std::string moveNotKeptText(const MoveNotKept& n);

// Moves source to target: a rename when both are on one file system (never
// replacing an existing target unless replace is true); across file systems
// copyFileData keeping what a rename keeps as far as it may (notKept, may be
// null, tells what it could not), then the source is removed. A failed copy
// leaves the source as it was; kMoveSourceKept when the copy is in place but
// the source stays.
int moveFileData(const std::string& source, const std::string& target, bool replace, const CopyTick& tick = {},
                 MoveNotKept* notKept = nullptr);

class FileHold;
// The same for a held source (see file_hold.h): read through its descriptor;
// a move renames it, or removes it after the copy, by its name in its held
// folder and only while that name still leads to it. notKept (may be null)
// tells what a moved copy could not keep.
int copyHeldFile(const FileHold& source, const std::string& target, bool replace, const CopyTick& tick = {});
int moveHeldFile(const FileHold& source, const std::string& target, bool replace, const CopyTick& tick = {},
                 MoveNotKept* notKept = nullptr);

// Renames without ever replacing an existing file or folder; false with errno
// set (EEXIST when the new name is taken). A new name that is the same file
// as the old one (only its letter case differs on a file system that ignores
// case) is renamed.
bool renameNoReplace(const std::string& from, const std::string& to);

}  // namespace pgr
