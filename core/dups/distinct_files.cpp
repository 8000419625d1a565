#include "core/dups/distinct_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/found_file_rec.h"
#include "core/base/whole_names.h"
#include "core/dups/dup_compare.h"
#include "core/platform/file.h"
#include "core/store/vlm.h"

namespace pgr {

namespace {

constexpr std::int64_t kBlock = 1024;
// Bytes of the name kept in a brief; the sort compares the name's characters
// (the field after its length byte) as unsigned bytes.
constexpr std::size_t kPrefix = 22;
constexpr std::size_t kNameChars = kNameCapacity;
static_assert(kPrefix < kNameChars);

struct Brief {
    std::int64_t size;
    std::uint64_t dev, ino;  // archive entries: 0 (each is a candidate of its own)
    std::int64_t index;      // in the candidate list
    unsigned char prefix[kPrefix];
    std::uint8_t complete;  // the name's characters after the prefix are all zero
    std::uint8_t flags;
};
static_assert(sizeof(Brief) == 56);

constexpr std::uint8_t kArchive = 1;
constexpr std::uint8_t kKeep = 2;

bool eligible(const TFoundFileRec& r) {
    if (r.size <= 0 || r.groupNo != -1) return false;
    if (isArchiveEntry(r)) return r.entryKind == kEntryFile || r.entryKind == kEntryArchive;
    return r.entryKind == kEntryFile;
}

bool restIsZero(const unsigned char* chars) {
    for (std::size_t i = kPrefix; i < kNameChars; ++i)
        if (chars[i] != 0) return false;
    return true;
}

class Collector {
  public:
    Collector(TVLM& candidates, bool byName, const std::atomic<bool>& stop, const std::function<void()>& pump)
        : list_(candidates), byName_(byName), stop_(stop), pump_(pump), count_(candidates.getCount()),
          memCapacity_(candidates.memCapacity()) {}

    bool run(TVLM& work, DistinctFilesStats* stats);

  private:
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    // Every few blocks of records, so that the window keeps painting.
    void tick() {
        if (pump_ && ++ticks_ % 16 == 0) pump_();
    }
    // Where equal keys end up when the list is sorted: the sorter keeps the
    // order of the list's spill file, which holds the records past the
    // memory block before those of the block.
    std::int64_t rank(std::int64_t index) const {
        if (count_ <= memCapacity_) return index;
        return index >= memCapacity_ ? index - memCapacity_ : index + (count_ - memCapacity_);
    }
    bool scan();
    bool fullName(std::int64_t index, std::string& out);
    // Orders the records of one file [from, to) by name and rank exactly.
    bool orderExactly(std::size_t from, std::size_t to);
    bool markRepresentatives();
    bool copyKept(TVLM& work, const std::vector<std::int64_t>& kept);

    TVLM& list_;
    bool byName_;
    const std::atomic<bool>& stop_;
    const std::function<void()>& pump_;
    std::int64_t count_;
    std::int64_t memCapacity_;
    std::vector<Brief> briefs_;
    std::int64_t aliases_ = 0;
    std::int64_t ticks_ = 0;
};

bool Collector::scan() {
    briefs_.reserve(static_cast<std::size_t>(count_));
    std::vector<TFoundFileRec> recs(kBlock);
    std::vector<TFileId> seen(kBlock);
    const bool sides = list_.sideSize() == kFileIdSize;
    for (std::int64_t at = 0; at < count_; at += kBlock) {
        if (stopped()) return false;
        tick();
        const std::int64_t k = std::min(kBlock, count_ - at);
        if (!list_.readItems(at, k, recs.data())) return false;
        if (!sides || !list_.readSides(at, k, seen.data())) std::fill(seen.begin(), seen.end(), unknownFileId());
        for (std::int64_t n = 0; n < k; ++n) {
            const TFoundFileRec& r = recs[static_cast<std::size_t>(n)];
            if (!eligible(r)) continue;
            Brief b{};
            b.size = r.size;
            b.index = at + n;
            std::memcpy(b.prefix, r.name + 1, kPrefix);
            b.complete = restIsZero(r.name + 1) ? 1 : 0;
            if (isArchiveEntry(r)) {
                b.flags = kArchive;
            } else {
                const TFileId& id = seen[static_cast<std::size_t>(n)];
                if (id.known) {
                    b.dev = id.dev;
                    b.ino = id.ino;
                } else {
                    // Nothing was seen by the walk: the file as it is now; one
                    // that cannot be examined cannot be compared either.
                    struct stat st {};
                    if (sys::stat(recordPath(r).c_str(), &st) != 0) continue;
                    b.dev = static_cast<std::uint64_t>(st.st_dev);
                    b.ino = static_cast<std::uint64_t>(st.st_ino);
                }
            }
            briefs_.push_back(b);
        }
    }
    return true;
}

bool Collector::fullName(std::int64_t index, std::string& out) {
    const unsigned char* p = list_.getItem(index);
    if (!p) return false;
    TFoundFileRec r;
    std::memcpy(&r, p, sizeof r);
    // The whole name, as the sort by name compares it.
    out = foundName(r);
    return true;
}

bool Collector::orderExactly(std::size_t from, std::size_t to) {
    struct Named {
        Brief b;
        std::string name;
    };
    std::vector<Named> named(to - from);
    for (std::size_t i = from; i < to; ++i) {
        named[i - from].b = briefs_[i];
        if (!fullName(briefs_[i].index, named[i - from].name)) return false;
    }
    std::sort(named.begin(), named.end(), [this](const Named& x, const Named& y) {
        if (int c = x.name.compare(y.name); c != 0) return c < 0;
        return rank(x.b.index) < rank(y.b.index);
    });
    for (std::size_t i = from; i < to; ++i) briefs_[i] = named[i - from].b;
    return true;
}

bool Collector::markRepresentatives() {
    // Plain files by identity, each file's records in the order the
    // comparison lists them; archive entries at the end, each kept.
    auto byPrefix = [](const Brief& x, const Brief& y) {
        return std::memcmp(x.prefix, y.prefix, kPrefix);
    };
    std::sort(briefs_.begin(), briefs_.end(), [&](const Brief& x, const Brief& y) {
        if ((x.flags & kArchive) != (y.flags & kArchive)) return (x.flags & kArchive) < (y.flags & kArchive);
        if (x.dev != y.dev) return x.dev < y.dev;
        if (x.ino != y.ino) return x.ino < y.ino;
        if (int c = byPrefix(x, y); c != 0) return c < 0;
        return rank(x.index) < rank(y.index);
    });
    std::string a, b;
    for (std::size_t i = 0; i < briefs_.size();) {
        if (stopped()) return false;
        if ((i + 1) % kBlock == 0) tick();
        Brief& head = briefs_[i];
        if (head.flags & kArchive) {
            head.flags |= kKeep;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < briefs_.size() && !(briefs_[end].flags & kArchive) && briefs_[end].dev == head.dev &&
               briefs_[end].ino == head.ino)
            ++end;
        // A prefix shared with a longer name does not settle the order.
        bool exact = true;
        for (std::size_t k = i + 1; k < end && exact; ++k)
            exact = byPrefix(briefs_[k - 1], briefs_[k]) != 0 ||
                    (briefs_[k - 1].complete && briefs_[k].complete);
        if (!exact && !orderExactly(i, end)) return false;
        briefs_[i].flags |= kKeep;
        for (std::size_t k = i + 1; k < end; ++k) {
            bool sameName = true;
            if (byName_) {
                const Brief& p = briefs_[k - 1];
                const Brief& q = briefs_[k];
                sameName = byPrefix(p, q) == 0;
                if (sameName && !(p.complete && q.complete && exact)) {
                    if (!fullName(p.index, a) || !fullName(q.index, b)) return false;
                    sameName = a == b;
                }
            }
            // With names compared, another name of the file may join
            // another group: it stays a candidate (the comparison lists the
            // file once all the same).
            if (sameName)
                ++aliases_;
            else
                briefs_[k].flags |= kKeep;
        }
        i = end;
    }
    return true;
}

bool Collector::copyKept(TVLM& work, const std::vector<std::int64_t>& kept) {
    std::vector<TFoundFileRec> recs(kBlock), out;
    std::vector<TFileId> seen(kBlock);
    std::vector<WorkSide> sides;
    out.reserve(kBlock);
    sides.reserve(kBlock);
    const bool haveSides = list_.sideSize() == kFileIdSize;
    std::size_t next = 0;
    while (next < kept.size()) {
        if (stopped()) return false;
        tick();
        const std::int64_t at = kept[next] / kBlock * kBlock;
        const std::int64_t k = std::min(kBlock, count_ - at);
        if (!list_.readItems(at, k, recs.data())) return false;
        if (!haveSides || !list_.readSides(at, k, seen.data()))
            std::fill(seen.begin(), seen.end(), unknownFileId());
        out.clear();
        sides.clear();
        for (; next < kept.size() && kept[next] < at + k; ++next) {
            const std::size_t n = static_cast<std::size_t>(kept[next] - at);
            out.push_back(recs[n]);
            sides.push_back(WorkSide{seen[n], kept[next]});
        }
        if (!work.addItems(out.data(), static_cast<std::int64_t>(out.size()), sides.data())) return false;
    }
    return true;
}

bool Collector::run(TVLM& work, DistinctFilesStats* stats) {
    if (work.sideSize() != kWorkSideSize) return false;
    if (!scan() || !markRepresentatives()) return false;
    // Only sizes that two candidates share can group.
    std::erase_if(briefs_, [](const Brief& b) { return (b.flags & kKeep) == 0; });
    std::sort(briefs_.begin(), briefs_.end(), [](const Brief& x, const Brief& y) { return x.size < y.size; });
    std::vector<std::int64_t> kept;
    for (std::size_t i = 0; i < briefs_.size();) {
        std::size_t end = i + 1;
        while (end < briefs_.size() && briefs_[end].size == briefs_[i].size) ++end;
        if (end - i >= 2)
            for (std::size_t k = i; k < end; ++k) kept.push_back(briefs_[k].index);
        i = end;
    }
    briefs_.clear();
    briefs_.shrink_to_fit();
    std::sort(kept.begin(), kept.end());
    if (stats) {
        stats->aliases = aliases_;
        stats->kept = static_cast<std::int64_t>(kept.size());
    }
    return copyKept(work, kept);
}

}  // namespace

bool collectDistinctFiles(TVLM& candidates, TVLM& work, bool byName, const std::atomic<bool>& stop,
                          const std::function<void()>& pump, DistinctFilesStats* stats) {
    Collector c(candidates, byName, stop, pump);
    return c.run(work, stats);
}

}  // namespace pgr
