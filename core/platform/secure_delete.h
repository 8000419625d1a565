#pragma once
// Deleting a file by overwriting it first. Every byte of the file is written
// in each pass (the tail after the last whole block too, and files of any
// size), each pass is flushed to the disk, then the file is cut to nothing,
// renamed to a fresh unique name in its folder and removed.
//
// What it cannot do: copies of the data that the file system or the device
// keep elsewhere (a journal, copy-on-write snapshots, an SSD's remapped
// blocks) are out of its reach.
#include <cstdint>
#include <functional>
#include <string>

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

enum class SecureDeleteResult {
    Deleted,
    NotRegular,   // a symbolic link, folder, device, FIFO or socket: refused
    HardLinked,   // the data has other names: refused, nothing written
    Vanished,     // no such file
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

}  // namespace pgr
