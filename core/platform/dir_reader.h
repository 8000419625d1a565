#pragma once
// Reading a folder with getdents64 relative to its parent's descriptor, so no
// path ever has to fit PATH_MAX, and nothing is stat'ed unless a caller asks.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/platform/file.h"

namespace pgr {

// What getdents64 says of an entry's type; Unknown where the file system does
// not tell (the caller then stats it).
enum class DirEntryType : std::uint8_t { Unknown, Regular, Directory, Symlink, Other };

struct DirEntry {
    std::string_view name;  // the name's bytes; valid until the next call of next() or open()
    DirEntryType type = DirEntryType::Unknown;
    std::uint64_t inode = 0;
};

// One folder being read. Non-copyable; the descriptor is closed in the
// destructor unless it was taken with releaseHandle(). The buffer is kept
// across open() calls, so one reader can read many folders in turn.
class DirReader {
  public:
    static constexpr std::size_t kDefaultBufferSize = 128 * 1024;

    explicit DirReader(std::size_t bufferSize = kDefaultBufferSize);
    ~DirReader() = default;
    DirReader(const DirReader&) = delete;
    DirReader& operator=(const DirReader&) = delete;

    // Opens the folder `name` below the folder open as parentFd (AT_FDCWD for a
    // path relative to the working folder, or an absolute path). A symbolic
    // link to a folder is followed unless noFollow is set. false with errno set
    // (and error() the same) when it cannot be opened as a folder.
    bool open(int parentFd, const char* name, bool noFollow = false);
    bool open(const std::string& path) { return open(AT_FDCWD, path.c_str()); }
    // Opens the folder `name` below parentFd only when it is reached without a
    // symbolic link and without crossing a mount point (openat2 with
    // RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV). Such a folder is a true child in
    // its file system's tree, so it can never be one of its own ancestors.
    // false (errno and error() set) when it is a link, a mount point, cannot
    // be opened, or the kernel lacks openat2: the caller then opens it with
    // open() and tests it itself.
    bool openPlainChild(int parentFd, const char* name);
    // Takes an already open folder descriptor and reads it from its current position.
    void adopt(FileHandle dir);

    // The next entry, never "." or "..". false at the end of the folder or on a
    // read error; error() tells which (0 at a clean end).
    bool next(DirEntry& entry);
    int error() const { return error_; }

    bool isOpen() const { return dir_.valid(); }
    int fd() const { return dir_.get(); }
    // Gives the descriptor to the caller (e.g. to open subfolders after the
    // names have been read); the reader is then closed.
    FileHandle releaseHandle();
    void close();

  private:
    bool fill();

    FileHandle dir_;
    std::unique_ptr<char[]> buf_;
    std::size_t bufSize_;
    std::size_t pos_ = 0, end_ = 0;
    bool atEnd_ = false;
    int error_ = 0;
};

// fstatat relative to a folder's descriptor; follow = false gives the link
// itself. false with errno set on failure.
bool statAt(int dirFd, const char* name, struct stat& st, bool follow);

// What a size count needs of an entry, from one statx call.
struct EntryStat {
    mode_t mode = 0;
    std::uint64_t nlink = 0;
    std::int64_t size = 0;
    std::int64_t blocks = 0;  // 512-byte units
    std::uint64_t dev = 0, ino = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t mountId = 0;
    bool hasMountId = false;  // the kernel told the mount (5.8 and later)
};

// The entry `name` below dirFd, the link itself when it is one (an empty
// name: the folder open as dirFd). false with errno set on failure.
bool statEntryAt(int dirFd, const char* name, EntryStat& out);

// The type of an entry from its mode (as lstat or stat gives it).
DirEntryType entryTypeOf(mode_t mode);

// Reads the folder open in reader to its end, keeping the names `wanted`
// takes, then calls `act` on each kept name in listing order: the names come
// first, since removing entries while the folder is read could make the
// listing skip some. The number of names act returned true for.
int actOnListedNames(DirReader& reader, const std::function<bool(const DirEntry& e)>& wanted,
                     const std::function<bool(const std::string& name)>& act);

}  // namespace pgr
