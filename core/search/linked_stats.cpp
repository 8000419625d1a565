/*
 * Remembers the stats of hard-linked files in a set-associative table: device and inode pick a set
 * of four slots, and both calls compare only those. keep fills or refreshes a slot, and find
 * rebuilds a stat from it. Neither takes a lock, so threads sharing one object must lock around
 * it.
 */
#include "core/search/linked_stats.h"

#include <cstring>

namespace pgr {

bool LinkedStats::find(std::uint64_t dev, std::uint64_t ino, struct stat& out) const {
    // Free slots hold inode 0 and device 0, so a lookup of inode 0 could match one.
    if (slots_.empty() || ino == 0) return false;
    const Slot* set = &slots_[setOf(dev, ino) * kWays];
    for (std::size_t w = 0; w < kWays; ++w) {
        const Slot& s = set[w];
        if (s.ino != ino || s.dev != dev) continue;
        std::memset(&out, 0, sizeof out);
        out.st_dev = static_cast<dev_t>(s.dev);
        out.st_ino = static_cast<ino_t>(s.ino);
        out.st_mode = static_cast<mode_t>(s.mode);
        out.st_nlink = static_cast<nlink_t>(s.nlink);
        out.st_uid = static_cast<uid_t>(s.uid);
        out.st_gid = static_cast<gid_t>(s.gid);
        out.st_size = static_cast<off_t>(s.size);
        out.st_mtim = timespec{static_cast<time_t>(s.mtimeSec), static_cast<long>(s.mtimeNsec)};
        out.st_ctim = timespec{static_cast<time_t>(s.ctimeSec), static_cast<long>(s.ctimeNsec)};
        out.st_atim = timespec{static_cast<time_t>(s.atimeSec), static_cast<long>(s.atimeNsec)};
        return true;
    }
    return false;
}

void LinkedStats::keep(std::uint64_t dev, std::uint64_t listedIno, const struct stat& st) {
    if (!S_ISREG(st.st_mode) || st.st_nlink < 2 || listedIno == 0) return;
    // A followed symbolic link is listed with its own inode but stat'ed with its target's, which
    // would file the stat under the wrong key.
    if (static_cast<std::uint64_t>(st.st_dev) != dev || static_cast<std::uint64_t>(st.st_ino) != listedIno) return;
    if (slots_.empty()) {
        slots_.resize(kSets * kWays);
        next_.resize(kSets);
    }
    const std::size_t set = setOf(dev, listedIno);
    Slot* ways = &slots_[set * kWays];
    std::size_t w = 0;
    while (w < kWays && !(ways[w].ino == listedIno && ways[w].dev == dev)) ++w;
    if (w == kWays) {
        // A new file takes the way the longest kept one holds.
        w = next_[set];
        // The turn starts at 0 and wraps: ways 0 to 3 fill first, then a fifth new file replaces
        // way 0. A refresh leaves it alone.
        next_[set] = static_cast<std::uint8_t>((w + 1) % kWays);
    }
    Slot& s = ways[w];
    // Every field is overwritten, as the slot may still hold another file's values.
    s.dev = dev;
    s.ino = listedIno;
    s.size = static_cast<std::int64_t>(st.st_size);
    s.nlink = static_cast<std::int64_t>(st.st_nlink);
    s.mode = static_cast<std::uint32_t>(st.st_mode);
    s.uid = static_cast<std::uint32_t>(st.st_uid);
    s.gid = static_cast<std::uint32_t>(st.st_gid);
    s.mtimeSec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    s.mtimeNsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    s.ctimeSec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    s.ctimeNsec = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
    s.atimeSec = static_cast<std::int64_t>(st.st_atim.tv_sec);
    s.atimeNsec = static_cast<std::uint32_t>(st.st_atim.tv_nsec);
}

}  // namespace pgr
