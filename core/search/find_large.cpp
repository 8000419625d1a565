/*
 * Finds the N largest files by giving each worker of the ordinary walk a sink that offers entries
 * to one shared candidate set. An entry passes nameMatches, then wants, a quick look without the
 * lock, then take, which decides under the lock. The sinks are attached after the workers exist
 * and before the walk starts. Once the walk has ended, finish sorts the candidates, refills the
 * result list with them and sets the counters to what was written.
 */
#include "core/search/find_large.h"

#include <algorithm>

#include "core/host/messages.h"
#include "core/platform/text.h"

namespace pgr {

TFindLarge::TFindLarge(const FuncEnv& env, bool quick, int n, const TExtPar* ext, const TEasyPar& easy)
    : TFunc(FuncKind::FindLarge, env, quick, ext, &easy), n_(std::clamp(n, 1, 100)) {
    auto masks = maskPieces(getFixedText(easy.mask));
    // An empty MaskList matches no name, so a mask text without pieces has to become "*" or the
    // search would find nothing.
    if (masks.empty()) masks.emplace_back("*");
    largest_ = std::make_shared<LargestFiles>(n_, MaskList(std::move(masks)));
    // Candidates are judged by size while walking.
    filterNeedsStat_ = true;
    // Only entries larger than the smallest one held are taken.
    sizeFilterMonotone_ = true;
}

std::string TFindLarge::statusText(int n) {
    if (n < 2) return "Searching for largest file.";
    return "Searching for " + std::to_string(n) + " largest files.";
}

std::int64_t TFindLarge::Go() {
    showProgress();
    setStatus(statusText(n_));
    return TFunc::Go();
}

namespace {

// A worker's sink: its entries are offered to the largest files; it shares
// them, so a walk still running while the finder is freed stays safe.
class LargestSink final : public WalkSink {
  public:
    LargestSink(std::shared_ptr<LargestFiles> largest, const TSearchThread& worker)
        : largest_(std::move(largest)), worker_(worker) {}
    bool testsNames() const override { return true; }
    bool testsEntries() const override { return true; }
    bool nameMatches(std::string_view name) const override { return largest_->nameMatches(name); }
    bool accepts(const TDirEntryRec& e) const override { return !worker_.stopped() && largest_->wants(e); }
    bool found(std::string_view folder, const TDirEntryRec& e, const ArchiveSource*, const FoundInfo& info) override {
        // The walker has stat'ed every entry it reports.
        const bool known = !e.inArchive && info.st != nullptr;
        // Entries of one archive lie in a single file on disk, so a device and inode could not
        // tell them apart. They are passed on without an identity and skip the duplicate test in
        // take.
        const LargestFiles::FileIdentity id =
            known ? LargestFiles::FileIdentity{static_cast<std::uint64_t>(info.st->st_dev),
                                               static_cast<std::uint64_t>(info.st->st_ino)}
                  : LargestFiles::FileIdentity{};
        largest_->take(folder, e, info.wholeName(), known ? &id : nullptr, info.entryPath);
        return true;
    }

  private:
    std::shared_ptr<LargestFiles> largest_;
    const TSearchThread& worker_;  // owns this sink
};

}  // namespace

void TFindLarge::attachCallbacks() {
    forEachWorker([this](TSearchThread& w) { w.setKindSink(std::make_shared<LargestSink>(largest_, w)); });
}

bool LargestFiles::wants(const TDirEntryRec& e) const {
    // With n_ 2 and sizes 50 and 80 held, 60 passes and 50 does not. While the set is still
    // filling, size does not matter.
    return count_.load(std::memory_order_relaxed) < n_ ||
           foundRecSize(e) > smallest_.load(std::memory_order_relaxed);
}

// The caller holds lock_. The strict comparison keeps the first of equal sizes: among 5, 9, 5
// index 0 is chosen, so the earliest taken is displaced first.
void LargestFiles::recomputeSmallest() {
    smallestIndex_ = candidates_.empty() ? -1 : 0;
    for (std::size_t i = 1; i < candidates_.size(); ++i)
        if (candidates_[i]->rec.size < candidates_[smallestIndex_]->rec.size)
            smallestIndex_ = static_cast<int>(i);
    smallest_.store(smallestIndex_ < 0 ? -1 : candidates_[smallestIndex_]->rec.size,
                    std::memory_order_relaxed);
}

void LargestFiles::take(std::string_view folder, const TDirEntryRec& e, std::string_view wholeName,
                        const FileIdentity* id, std::string_view wholeEntryPath) {
    auto obj = std::make_unique<TFileListObj>(TFileListObj{makeFoundRec(folder, e, wholeName, wholeEntryPath)});
    const std::int64_t size = obj->rec.size;
    const FileIdentity identity = id ? *id : FileIdentity{};
    std::lock_guard lock(lock_);
    // Unknown identities are stored as {} but the search runs only when id is given, so two of
    // them never count as duplicates. A displaced file's identity leaves with it; met again at the
    // same size, it fails the size test below.
    if (id && std::find(identities_.begin(), identities_.end(), identity) != identities_.end()) return;
    if (static_cast<int>(candidates_.size()) < n_) {
        candidates_.push_back(std::move(obj));
        identities_.push_back(identity);
        // smallest_ starts at -1, which no real size is below, so the first candidate needs its
        // own condition.
        if (candidates_.size() == 1 || size < smallest_.load(std::memory_order_relaxed)) {
            smallestIndex_ = static_cast<int>(candidates_.size()) - 1;
            smallest_.store(size, std::memory_order_relaxed);
        }
    } else if (size > smallest_.load(std::memory_order_relaxed)) {
        // Both vectors change at the same positions to stay parallel. With n_ 3 and 40, 10, 25
        // held, an arriving 30 removes index 1 and leaves 40, 25, 30, whose smallest is 25, again
        // at index 1.
        candidates_.erase(candidates_.begin() + smallestIndex_);
        identities_.erase(identities_.begin() + smallestIndex_);
        candidates_.push_back(std::move(obj));
        identities_.push_back(identity);
        recomputeSmallest();
    }
    count_.store(static_cast<int>(candidates_.size()), std::memory_order_relaxed);
}

std::vector<TFoundFileRec> LargestFiles::candidates() const {
    std::lock_guard lock(lock_);
    std::vector<TFoundFileRec> out;
    for (const auto& c : candidates_) out.push_back(c->rec);
    return out;
}

void TFindLarge::finish() {
    struct ResetBar {
        TFindLarge& f;
        ~ResetBar() {
            if (ProgressSink* p = f.progress()) p->setProgress(0);
        }
    } resetBar{*this};
    const FuncEnv& e = env();
    if (threaded() && progress() && e.options.optShowProgress) progress()->setFolderCount(counters().folders);
    std::vector<TFoundFileRec> recs = candidates();
    if (static_cast<int>(recs.size()) > n_) {
        // Never more than N; the first of the smallest goes.
        auto smallest =
            std::min_element(recs.begin(), recs.end(),
                             [](const TFoundFileRec& a, const TFoundFileRec& b) { return a.size < b.size; });
        recs.erase(smallest);
    }
    if (recs.empty() || !list_) {
        showNothingFound(Msg::NoFilesFound);
        e.host.processEvents();
        return;
    }
    // At most 100 records: ordered here, largest first (equal sizes in the
    // order they were taken), rather than through the external sorter.
    std::stable_sort(recs.begin(), recs.end(),
                     [](const TFoundFileRec& a, const TFoundFileRec& b) { return a.size > b.size; });
    // The counters are rebuilt from the records actually written, because showFoundFilesPage
    // reports them. If the seventh of ten cannot be added, found is 6 and total covers the six
    // largest.
    run().setFoundCounters(0, 0);
    list_->clearList();
    std::int64_t found = 0, total = 0;
    for (const TFoundFileRec& r : recs) {
        if (!list_->addItem(&r)) {
            run().listWriteFailed(list_->lastErrno());
            break;
        }
        ++found;
        total += r.size;
    }
    run().setFoundCounters(found, total);
    // For this kind reportListWriteError only shows its message and leaves the counters just set
    // as they are.
    if (listWriteError() != 0) reportListWriteError();
    showFoundFilesPage(0);
    e.host.processEvents();
}

}  // namespace pgr
