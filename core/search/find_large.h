#pragma once
// The largest-files finder: walks like every search but keeps only the N
// largest files seen so far, and turns them into the result list, largest
// first, when the walk has ended.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/search/found_rec.h"
#include "core/search/func.h"

namespace pgr {

// The N largest files seen so far. The walk's threads offer it entries; it
// outlives the finder when the finder is freed during a walk, as long as a
// worker's sink still holds it.
class LargestFiles {
  public:
    // n: how many files are wanted (already in 1..100); masks: the name masks
    // (never empty: "*" for every name).
    LargestFiles(int n, MaskList masks) : n_(n), mask_(std::move(masks)) {}

    // The mask, tried on the whole name before anything is stat'ed.
    bool nameMatches(std::string_view name) const { return mask_.matchesAny(name); }
    // Fast pre-check without the lock, of an entry whose name matched: it
    // would be a candidate now. take decides again.
    bool wants(const TDirEntryRec& e) const;
    // The device and inode of a file, so one file reached through two paths
    // (a linked folder, a hard link) is listed once.
    struct FileIdentity {
        std::uint64_t dev = 0, ino = 0;
        bool operator==(const FileIdentity&) const = default;
    };
    // Takes the entry as a candidate when fewer than N are held or it is larger
    // than the smallest one; an entry as large as the smallest does not
    // displace it, and neither does a file already held under another path
    // (when `id` is given). Any thread.
    void take(std::string_view folder, const TDirEntryRec& e, std::string_view wholeName = {},
              const FileIdentity* id = nullptr, std::string_view wholeEntryPath = {});
    // The candidates held now, in the order they were taken.
    std::vector<TFoundFileRec> candidates() const;

  private:
    void recomputeSmallest();

    const int n_;
    const MaskList mask_;
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<TFileListObj>> candidates_;  // under lock_
    std::vector<FileIdentity> identities_;                   // one per candidate; {} when unknown
    std::atomic<std::int64_t> smallest_{-1};
    std::atomic<int> count_{0};
    int smallestIndex_ = -1;
};

class TFindLarge : public TFunc {
  public:
    // n: how many files are wanted (1 to 100; values outside are brought
    // into that range). easy is copied, so the caller's record may change.
    TFindLarge(const FuncEnv& env, bool quick, int n, const TExtPar* ext, const TEasyPar& easy);

    void attachCallbacks() override;
    std::int64_t Go() override;
    void finish() override;

    // "Searching for largest file." or "Searching for N largest files.".
    static std::string statusText(int n);

    int wanted() const { return n_; }
    using FileIdentity = LargestFiles::FileIdentity;
    // See LargestFiles.
    bool largeFilter(const TDirEntryRec& e) const { return largest_->wants(e); }
    void largeFound(std::string_view folder, const TDirEntryRec& e, std::string_view wholeName = {},
                    const FileIdentity* id = nullptr) {
        largest_->take(folder, e, wholeName, id);
    }
    std::vector<TFoundFileRec> candidates() const { return largest_->candidates(); }

  private:
    int n_;
    std::shared_ptr<LargestFiles> largest_;
};

}  // namespace pgr
