#pragma once
// Deleting a file by overwriting it first. The file is first renamed to a
// fresh unique name in its folder (which proves it can be removed: a file
// that cannot be renamed is not touched at all, and the old name is free for
// whatever is saved under it meanwhile). Every byte the file holds on the
// disk is written in each pass (the tail after the last whole block too, and
// files of any size; the holes of a sparse file hold nothing and are not
// filled), through the descriptor opened at the start, each pass flushed to
// the disk; then the file is cut to nothing and removed by that fresh name,
// and only while the name still leads to it.
//
// What it cannot do: copies of the data that the file system or the device
// keep elsewhere (a journal, copy-on-write file systems such as btrfs or XFS
// with reflinks, where an overwrite lands on new blocks, snapshots, an SSD's
// remapped blocks) are out of its reach.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pgr {

inline constexpr int kSecurePasses = 35;
inline constexpr std::int64_t kSecureBlock = 409600;

// The byte that fills pass n (0-based): 0x00, 0xFF, 0x00, 0xF0, 0x0F, ...
unsigned char securePassByte(int pass);

// The blocks one pass writes for a file of `size` bytes: offset and length of
// each, covering [0, size) exactly.
struct SecureBlock {
    std::int64_t offset;
    std::int64_t length;
};
void forEachSecureBlock(std::int64_t size, const std::function<void(const SecureBlock&)>& fn);
// The parts of the open file fd (of `size` bytes) that hold data on the disk,
// in order: its holes left out where the file system tells them
// (SEEK_DATA/SEEK_HOLE), else the whole file.
std::vector<SecureBlock> secureDataExtents(int fd, std::int64_t size);

enum class SecureDeleteResult {
    Deleted,
    NotRegular,   // a symbolic link, folder, device, FIFO or socket: refused
    HardLinked,   // the data has other names: refused, nothing written
    Vanished,     // no such file
    NotRemovable,  // could not be renamed in its folder (a folder not writable, an
                   // immutable file): nothing written
    Replaced,     // the name led to another file than the one checked: nothing written
    DiskFull,     // the disk was full; the file remains, partly overwritten
    Failed,       // an I/O error; the file may remain, partly overwritten
    Cancelled,    // stopped; the file remains, partly overwritten
};

// Called before each pass with the pass number; false stops (Cancelled).
using SecurePassTick = std::function<bool(int pass)>;
// Called after each block is written; false stops (Cancelled) within the pass,
// so that a large file need not be overwritten to its end first.
using SecureBlockTick = std::function<bool()>;

SecureDeleteResult secureDeleteFile(const std::string& path, const SecurePassTick& tick = {},
                                    int passes = kSecurePasses, const SecureBlockTick& blockTick = {});

class FileHold;
// The same for a held file (held exclusively by the caller). A file that
// stays (Cancelled, Failed, DiskFull) gets its own name back where that name
// is still free; file.name() says under which name it is left.
SecureDeleteResult secureDeleteHeld(FileHold& file, const SecurePassTick& tick = {}, int passes = kSecurePasses,
                                    const SecureBlockTick& blockTick = {});

}  // namespace pgr
