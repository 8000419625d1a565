#pragma once
// The stats of files with several names (hard links), kept by device and
// inode, so that a tree of many names of few files (a backup made of links)
// costs one stat per file a walker meets, not one per name. A name is
// answered from here only when it was listed as a plain file, its folder is
// on the device of the kept stat and its listing gives the kept inode: then
// it names the same file. A fixed number of slots, made at the first file
// kept; a file whose slot another took is simply stat'ed again.
#include <sys/stat.h>

#include <cstdint>
#include <vector>

namespace pgr {

class LinkedStats {
  public:
    static constexpr std::size_t kWays = 4;
    static constexpr std::size_t kSets = 2048;

    // The kept stat of inode `ino` on device `dev` into out; false when none
    // is kept. What a stat gives of device, inode, type and mode, links,
    // owner, size and times is the file's; the rest is 0.
    bool find(std::uint64_t dev, std::uint64_t ino, struct stat& out) const;
    // Keeps st for later names of the file listed with inode `listedIno` in
    // a folder on device `dev`: only a regular file with more than one name
    // whose stat agrees with that listing.
    void keep(std::uint64_t dev, std::uint64_t listedIno, const struct stat& st);
    bool empty() const { return slots_.empty(); }
    // Gives the slots' memory back (a walk that has ended).
    void clear() {
        std::vector<Slot>().swap(slots_);
        std::vector<std::uint8_t>().swap(next_);
    }

  private:
    struct Slot {
        std::uint64_t dev = 0, ino = 0;  // ino 0: free
        std::int64_t size = 0;
        std::int64_t nlink = 0;
        std::uint32_t mode = 0, uid = 0, gid = 0;
        std::uint32_t mtimeNsec = 0, ctimeNsec = 0, atimeNsec = 0;
        std::int64_t mtimeSec = 0, ctimeSec = 0, atimeSec = 0;
    };
    static std::size_t setOf(std::uint64_t dev, std::uint64_t ino) {
        return static_cast<std::size_t>(((ino ^ (dev << 32)) * 0x9E3779B97F4A7C15ull) >> 53) & (kSets - 1);
    }
    std::vector<Slot> slots_;        // kSets sets of kWays
    std::vector<std::uint8_t> next_;  // per set: the way the next new file takes
};

}  // namespace pgr
