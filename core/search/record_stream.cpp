/*
 * Passes the records of several concurrent groups to one sink in group order. The group holding
 * the turn sends its records straight to the sink, while the others store theirs in their own
 * lists. When the turn holder ends, the turn moves on, and each list it reaches is written out
 * before that group may send directly. Lock order is turnLock_, then a group's lock.
 */
#include "core/search/record_stream.h"

#include <algorithm>
#include <cstring>

namespace pgr {

namespace {
constexpr std::size_t kReadBlockBytes = std::size_t{1} << 20;
}  // namespace

RecordStream::RecordStream(Sink sink, std::size_t groups) : sink_(std::move(sink)) {
    for (std::size_t i = 0; i < groups; ++i) groups_.push_back(std::make_unique<Group>());
    if (!groups_.empty()) groups_[0]->turn = true;
}

void RecordStream::setList(std::size_t group, TVLM* list) {
    if (group >= groups_.size()) return;
    std::lock_guard hold(groups_[group]->lock);
    groups_[group]->list = list;
}

bool RecordStream::put(std::size_t group, const TFoundFileRec& rec, const std::function<bool()>& store) {
    if (group >= groups_.size()) return store();
    Group& g = *groups_[group];
    std::lock_guard hold(g.lock);
    return g.turn ? sink_(rec) : store();
}

void RecordStream::stop() {
    std::lock_guard hold(turnLock_);
    stopped_ = true;
}

std::int64_t RecordStream::fromLists() const {
    std::lock_guard hold(const_cast<std::mutex&>(turnLock_));
    return fromLists_;
}

bool RecordStream::writeList(Group& g) {
    TVLM* list = g.list;
    if (!list || list->getCount() == 0) return true;
    const std::size_t recSize = list->recSize();
    if (recSize < sizeof(TFoundFileRec)) return false;
    // With 1000-byte records a block holds 1048; a record larger than the block size still gets a
    // block of one.
    const std::int64_t perBlock = static_cast<std::int64_t>(std::max<std::size_t>(1, kReadBlockBytes / recSize));
    block_.resize(static_cast<std::size_t>(perBlock) * recSize);
    const std::int64_t n = list->getCount();
    TFoundFileRec rec;
    for (std::int64_t first = 0; first < n; first += perBlock) {
        const std::int64_t k = std::min(perBlock, n - first);
        if (!list->readItems(first, k, block_.data())) return false;
        for (std::int64_t i = 0; i < k; ++i) {
            std::memcpy(&rec, block_.data() + static_cast<std::size_t>(i) * recSize, sizeof rec);
            if (!sink_(rec)) return false;
            ++fromLists_;
        }
    }
    // Handed on: the combined list must not hold them a second time.
    return list->clearList();
}

bool RecordStream::groupEnded(std::size_t group, const std::function<void()>& finalize) {
    if (group >= groups_.size()) {
        finalize();
        return true;
    }
    // finalize runs under both locks, so it must not call back into this stream for a valid group:
    // the mutexes are not recursive.
    std::lock_guard turn(turnLock_);
    {
        Group& g = *groups_[group];
        std::lock_guard hold(g.lock);
        finalize();
        g.ended = true;
        if (!g.turn) return true;
        g.turn = false;
    }
    // If group 1 ended while 0 held the turn, ending 0 writes 1's list, then 2's, and leaves the
    // turn with 2 if it still runs.
    for (std::size_t next = group + 1; next < groups_.size() && !stopped_; ++next) {
        Group& g = *groups_[next];
        // Held from writing the list until the turn is set, so a concurrent put waits and its
        // record cannot overtake the stored ones.
        std::lock_guard hold(g.lock);
        if (!writeList(g)) {
            stopped_ = true;
            return false;
        }
        if (!g.ended) {
            g.turn = true;
            break;
        }
    }
    return true;
}

}  // namespace pgr
