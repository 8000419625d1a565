#pragma once
// Where the space went: every folder's total below a root (apparent and
// allocated bytes, files, folders, the newest change), walked by several
// threads at once. Each file (device and inode) counts once however many
// names it has; links are never followed; by default the walk stays on the
// root's mount (a bind mount counts as another file system). Memory grows
// with the folders and with the files that have more than one name: a file's
// size is added and forgotten.
//
// The totals fill in while the walk runs: a folder's own entries are added to
// it and to every folder above it once the folder has been read, so another
// thread may show a partial tree at any moment (see FolderNode).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/dir_reader.h"

namespace pgr {

struct FolderTotals {
    std::int64_t apparent = 0;   // bytes of the entries (st_size)
    std::int64_t allocated = 0;  // bytes on the disk (st_blocks * 512)
    std::int64_t files = 0;      // entries that are no folder, each file once
    std::int64_t folders = 0;    // folders below, not counting itself
    std::int64_t newestNs = 0;   // the latest modification time of any entry, ns since 1970
};

// One of the largest files right in a folder, kept for the map of the folder.
struct FolderFile {
    std::string name;
    std::int64_t apparent = 0;
    std::int64_t allocated = 0;
};

// One folder of the walk. Its totals may be read by any thread at any time
// (a moment old while the walk runs). Its children, files and `unreadable`
// are written once by the thread that reads the folder and published by
// `listed`: read them only after listed() is true (then they never change).
class FolderNode {
  public:
    FolderNode(FolderNode* parent, std::string name) : parent_(parent), name_(std::move(name)) {}
    FolderNode(const FolderNode&) = delete;
    FolderNode& operator=(const FolderNode&) = delete;

    const FolderNode* parent() const { return parent_; }
    // The name in its parent; the root's is the path the walk was given.
    const std::string& name() const { return name_; }
    // The path with a final "/".
    std::string path() const;
    int depth() const;

    FolderTotals totals() const;
    bool listed() const { return listed_.load(std::memory_order_acquire); }
    const std::vector<std::unique_ptr<FolderNode>>& children() const { return children_; }
    // The largest files right in this folder, largest first (at most
    // FolderSizeOptions::keptFiles).
    const std::vector<FolderFile>& largestFiles() const { return files_; }
    // The folder could not be opened or read wholly (errno; 0 when it was).
    int unreadable() const { return error_; }
    // Its identity as the walk saw it (EntryStat's dev and ino).
    std::uint64_t dev() const { return dev_; }
    std::uint64_t ino() const { return ino_; }

  private:
    friend class TFolderSizes;
    void add(const FolderTotals& t);

    FolderNode* parent_;
    std::string name_;
    std::atomic<std::int64_t> apparent_{0}, allocated_{0}, fileCount_{0}, folders_{0}, newestNs_{0};
    std::atomic<bool> listed_{false};
    std::vector<std::unique_ptr<FolderNode>> children_;
    std::vector<FolderFile> files_;
    int error_ = 0;
    std::uint64_t dev_ = 0, ino_ = 0;
};

struct FolderSizeOptions {
    // Mount points below the root are entered (with each folder walked once,
    // whatever mounts show it twice).
    bool crossMounts = false;
    // Folders whose name starts with "." are left out (their entries are not
    // counted).
    bool skipHiddenFolders = false;
    // A folder's own entry counts (its st_size and blocks), as du counts it.
    bool folderEntries = true;
    // Subfolders are walked too; without, only the root's own entries count.
    bool subfolders = true;
    int threads = 0;    // 0: one per core, at most 16
    int keptFiles = 0;  // the largest files kept per folder
    // Ends the walk too when it becomes true (may be null; must outlive the walk).
    const std::atomic<bool>* stop = nullptr;
};

// One walk of one root. run() on any thread; stop(), the counters and the
// tree from any other while it runs.
class TFolderSizes {
  public:
    TFolderSizes(std::string root, FolderSizeOptions options);
    ~TFolderSizes();
    TFolderSizes(const TFolderSizes&) = delete;
    TFolderSizes& operator=(const TFolderSizes&) = delete;

    // Walks the tree; false when the root cannot be opened as a folder
    // (rootError() tells why) or the walk was stopped (the totals then hold
    // what was read until then).
    bool run();
    void stop() { stop_.store(true, std::memory_order_relaxed); }
    bool stopped() const {
        return stop_.load(std::memory_order_relaxed) ||
               (options_.stop != nullptr && options_.stop->load(std::memory_order_relaxed));
    }

    // Null until run() has opened the root.
    const FolderNode* root() const { return rootPtr_.load(std::memory_order_acquire); }
    int rootError() const { return rootError_; }
    // Folders read so far, and those that could not be opened or read.
    std::int64_t foldersRead() const { return foldersRead_.load(std::memory_order_relaxed); }
    std::int64_t unreadableCount() const { return unreadable_.load(std::memory_order_relaxed); }
    // The folders that could not be read (after run() has returned).
    std::vector<const FolderNode*> unreadableFolders() const;
    // Mount points below the root that were left out.
    std::int64_t mountsSkipped() const { return mountsSkipped_.load(std::memory_order_relaxed); }

  private:
    struct Job;
    struct LinkTable;

    void work();
    void process(Job& job, DirReader& reader);
    void push(std::vector<Job>& jobs);
    bool take(Job& job);
    void finished();
    bool openFolder(Job& job, DirReader& reader);
    bool sameMount(const EntryStat& st) const;
    bool firstVisit(const EntryStat& st);
    void countLink(FolderNode* folder, const EntryStat& st, const FolderTotals& amounts, FolderTotals& local);
    void unreadable(FolderNode* n, int err);

    std::string rootPath_;
    FolderSizeOptions options_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<FolderNode> rootNode_;
    std::atomic<const FolderNode*> rootPtr_{nullptr};
    int rootError_ = 0;
    std::uint64_t rootMount_ = 0;
    std::uint64_t rootDev_ = 0;
    bool mountIds_ = false;
    std::unique_ptr<LinkTable> links_;

    std::mutex queueMutex_;
    std::condition_variable queueCv_;
    std::vector<Job> queue_;  // the last pushed is taken first, so memory stays near the path
    std::int64_t busy_ = 0;   // jobs taken and not finished, under queueMutex_

    std::atomic<std::int64_t> foldersRead_{0}, unreadable_{0}, mountsSkipped_{0};
    mutable std::mutex errorsMutex_;
    std::vector<const FolderNode*> errors_;
};

// The size a folder shows in the start view: its files' bytes with those of
// its subfolders (but the hidden ones) when recursive, on its own file
// system, links not followed, each file once; -1 when it cannot be opened.
std::int64_t folderSize(const std::string& folder, bool recursive, const std::atomic<bool>* stop = nullptr);

}  // namespace pgr
