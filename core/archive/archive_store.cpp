/*
 * Holds the contents of wanted archive entries while a comparison walks its records in rising
 * order. want() collects entries with the range of records that read them; prepare() then frees
 * those already passed and, when the next pending entry is due, lets loadWindow() plan against the
 * memory and disk budgets and read the archives. An entry goes from Pending to Stored or Failed,
 * and from Stored to Released, and find() reports where it stands. The memory and disk totals rise
 * when an entry is stored and fall in release(), so both must see the same sizes.
 */
#include "core/archive/archive_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/paths.h"

namespace pgr {

TArchiveEntryStore::TArchiveEntryStore(std::string tempPath, Limits limits)
    : tempPath_(std::move(tempPath)), limits_(std::move(limits)) {
    // The default asks about the store's own folder and so creates it as a side effect. It
    // captures this, which holds because the store cannot be copied. The -1 for a folder that
    // could not be made becomes zero disk room in loadWindow().
    if (!limits_.freeBytes) {
        limits_.freeBytes = [this]() -> std::int64_t {
            const std::string& f = folder();
            return f.empty() ? -1 : freeBytesAt(f);
        };
    }
}

TArchiveEntryStore::~TArchiveEntryStore() {
    for (Entry& e : items_) release(e);
    if (!folder_.empty()) deleteTree(folder_);
}

// A file path cannot contain a zero byte, so the separator keeps pairs apart that would join to
// the same text: "a" with "bc" and "ab" with "c".
std::string TArchiveEntryStore::keyOf(const std::string& archivePath, const std::string& entryPath) {
    std::string key = archivePath;
    key += '\0';
    key += entryPath;
    return key;
}

// Tries once only; after a failure the empty name is returned on each later call, and callers take
// that as no disk storage. mkdtemp writes the final name into tmpl in place.
const std::string& TArchiveEntryStore::folder() {
    if (folderTried_) return folder_;
    folderTried_ = true;
    if (tempPath_.empty()) return folder_;
    std::string tmpl = withSlash(tempPath_) + "PGRarch-XXXXXX";
    if (sys::mkdtemp(tmpl.data()) != nullptr) folder_ = tmpl + "/";
    return folder_;
}

void TArchiveEntryStore::want(const std::string& archivePath, const std::string& entryPath, std::int64_t size,
                              std::int64_t firstUse, std::int64_t lastUse) {
    // items_.size() is the index the new entry gets from the push_back below. The map holds
    // indexes because growth of items_ would invalidate pointers.
    auto [it, added] = byKey_.try_emplace(keyOf(archivePath, entryPath), items_.size());
    if (added) {
        Entry e;
        e.archivePath = archivePath;
        e.entryPath = entryPath;
        e.size = size;
        e.firstUse = firstUse;
        e.lastUse = lastUse;
        items_.push_back(std::move(e));
        sorted_ = false;
        return;
    }
    Entry& e = items_[it->second];
    // One entry seen with two sizes is no entry to trust.
    if (e.size != size) fail(e);
    // A range 5..5 wanted again as 2..9 becomes 2..9. Both orders may have changed, so prepare()
    // has to sort again.
    e.firstUse = std::min(e.firstUse, firstUse);
    e.lastUse = std::max(e.lastUse, lastUse);
    sorted_ = false;
}

TArchiveEntryStore::State TArchiveEntryStore::find(const std::string& archivePath, const std::string& entryPath,
                                                   const Item** item) const {
    // Cleared first, so the caller sees null in every state but Stored. The pointer leads into
    // items_: a later want() can move the entry, and prepare() can empty it.
    if (item) *item = nullptr;
    auto it = byKey_.find(keyOf(archivePath, entryPath));
    if (it == byKey_.end()) return State::NotWanted;
    const Entry& e = items_[it->second];
    if (e.state == State::Stored && item) *item = &e.item;
    return e.state;
}

// Does nothing unless the entry is Stored, so repeated calls cannot lower the totals twice. The
// swap gives the memory back, where clear() would keep the capacity.
void TArchiveEntryStore::release(Entry& e) {
    if (e.state != State::Stored) return;
    if (e.item.inMemory()) {
        memoryUsed_ -= static_cast<std::int64_t>(e.item.data.size());
        std::vector<unsigned char>().swap(e.item.data);
    } else {
        deleteFileForced(e.item.file);
        diskUsed_ -= e.size;
        e.item.file.clear();
    }
    e.state = State::Released;
}

// Releasing first returns the budget of an entry that was already stored. An entry is counted as
// failed once, however often it fails.
void TArchiveEntryStore::fail(Entry& e) {
    release(e);
    if (e.state != State::Failed) ++failed_;
    e.state = State::Failed;
}

void TArchiveEntryStore::prepare(std::int64_t index, const std::atomic<bool>& stop,
                                 const std::function<void()>& tick) {
    if (items_.empty()) return;
    // byFirst_ takes only pending entries, but byLast_ takes all, since entries stored by earlier
    // windows still have to be freed. Restarting nextRelease_ at 0 is harmless because release()
    // skips what is not Stored.
    if (!sorted_) {
        byFirst_.clear();
        for (std::size_t i = 0; i < items_.size(); ++i)
            if (items_[i].state == State::Pending) byFirst_.push_back(i);
        std::stable_sort(byFirst_.begin(), byFirst_.end(),
                         [&](std::size_t a, std::size_t b) { return items_[a].firstUse < items_[b].firstUse; });
        byLast_.resize(items_.size());
        for (std::size_t i = 0; i < items_.size(); ++i) byLast_[i] = i;
        std::stable_sort(byLast_.begin(), byLast_.end(),
                         [&](std::size_t a, std::size_t b) { return items_[a].lastUse < items_[b].lastUse; });
        nextLoad_ = 0;
        nextRelease_ = 0;
        sorted_ = true;
    }
    // The comparison is strict: an entry with lastUse 7 survives prepare(7) and is freed by
    // prepare(8).
    while (nextRelease_ < byLast_.size() && items_[byLast_[nextRelease_]].lastUse < index)
        release(items_[byLast_[nextRelease_++]]);
    while (nextLoad_ < byFirst_.size() && items_[byFirst_[nextLoad_]].state != State::Pending) ++nextLoad_;
    // byFirst_ is sorted, so if the next pending entry is not due, no later one is. With firstUse
    // 4, prepare(3) returns here and prepare(4) loads a window.
    if (nextLoad_ >= byFirst_.size() || items_[byFirst_[nextLoad_]].firstUse > index) return;
    loadWindow(index, stop, tick);
}

void TArchiveEntryStore::loadWindow(std::int64_t index, const std::atomic<bool>& stop,
                                    const std::function<void()>& tick) {
    // Asked anew for each window. Unknown space gives no disk room, so only entries that fit in
    // memory can then be loaded.
    const std::int64_t free = limits_.freeBytes ? limits_.freeBytes() : -1;
    std::int64_t diskRoom = free < 0 ? 0 : free / 2;
    std::int64_t memRoom = std::max<std::int64_t>(limits_.memoryBudget - memoryUsed_, 0);
    const std::int64_t maxFile = std::max<std::int64_t>(limits_.extract.maxBytes, 0);
    // The plan of this window: item index -> kept in memory or not.
    std::map<std::string, std::vector<std::pair<std::size_t, bool>>> byArchive;
    for (; nextLoad_ < byFirst_.size(); ++nextLoad_) {
        Entry& e = items_[byFirst_[nextLoad_]];
        if (e.state != State::Pending) continue;
        const bool needed = e.firstUse <= index;
        bool inMemory = false;
        // With a budget of 64 MiB and 60 in use, a 3 MiB entry goes to memory and leaves 1 MiB of
        // room; a second one of 3 MiB must go to disk, if it fits there.
        if (e.size <= limits_.memoryItemMax && e.size <= memRoom) {
            inMemory = true;
            memRoom -= e.size;
        } else if (e.size <= maxFile && e.size <= diskRoom && !folder().empty()) {
            diskRoom -= e.size;
        } else if (needed) {
            // Read now or never: there is no room for it.
            fail(e);
            continue;
        } else {
            // nextLoad_ stays on this entry, so the next window begins with it. Smaller entries
            // behind it are not pulled forward.
            break;
        }
        byArchive[e.archivePath].emplace_back(byFirst_[nextLoad_], inMemory);
    }
    for (auto& [archivePath, wanted] : byArchive) {
        std::unordered_map<std::string, std::size_t> byPath;  // entry path -> index into wanted
        for (std::size_t w = 0; w < wanted.size(); ++w) byPath.emplace(items_[wanted[w].first].entryPath, w);
        TArchivePass pass(archivePath);
        std::vector<bool> met(wanted.size(), false);
        // The pass runs to the archive's end even when all wanted entries have been met, since
        // only then does a second entry with the same path show up.
        while (pass.ok() && !stop.load(std::memory_order_relaxed) && pass.next(&stop)) {
            if (tick) tick();
            auto hit = byPath.find(pass.entryPath());
            if (hit == byPath.end()) continue;
            Entry& e = items_[wanted[hit->second].first];
            if (met[hit->second]) {
                // Two entries of one path: which one the record means is unknown.
                fail(e);
                continue;
            }
            met[hit->second] = true;
            if (e.state != State::Pending) continue;
            if (pass.headerSize() >= 0 && pass.headerSize() != e.size) {
                fail(e);
                continue;
            }
            if (wanted[hit->second].second) {
                e.item.data.resize(static_cast<std::size_t>(e.size));
                std::int64_t got = 0;
                bool ok = true;
                // One read may deliver less than asked for. An end or error before e.size bytes
                // fails the entry, and the one-byte read afterwards must return exactly 0. An
                // entry of size 0 skips the loop and gets only that last check.
                while (got < e.size) {
                    const std::int64_t n = pass.read(e.item.data.data() + got, static_cast<std::size_t>(e.size - got));
                    if (n <= 0) {
                        ok = false;
                        break;
                    }
                    got += n;
                }
                unsigned char extra;
                if (ok && pass.read(&extra, 1) != 0) ok = false;  // longer than the walk saw
                if (!ok) {
                    std::vector<unsigned char>().swap(e.item.data);
                    fail(e);
                    continue;
                }
                memoryUsed_ += e.size;
                e.state = State::Stored;
            } else {
                std::string path;
                ExtractLimit limit;
                limit.maxBytes = std::min(maxFile, e.size);
                // The counter gives each file a name of its own, so equal entry names from
                // different archives cannot collide.
                const ExtractOutcome out =
                    pass.extractTo(folder(), "e" + std::to_string(++fileCounter_), limit, path, &stop);
                struct stat st {};
                if (out != ExtractOutcome::Written || sys::stat(path.c_str(), &st) != 0 || st.st_size != e.size) {
                    // e.item.file is not set yet, so fail() would not remove a partial file.
                    if (!path.empty()) deleteFileForced(path);
                    fail(e);
                    continue;
                }
                e.item.file = path;
                diskUsed_ += e.size;
                e.state = State::Stored;
            }
        }
        passes_ += pass.passes();
        // An interrupted pass proves nothing about entries it did not reach, so they stay Pending
        // and are not counted as failed.
        if (stop.load(std::memory_order_relaxed)) return;
        // After a full pass, or for an archive that did not open, whatever was not met counts as
        // failed.
        for (std::size_t w = 0; w < wanted.size(); ++w)
            if (!met[w] || items_[wanted[w].first].state == State::Pending) fail(items_[wanted[w].first]);
    }
}

}  // namespace pgr
