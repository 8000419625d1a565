#pragma once
// The archive entries a duplicate comparison reads, each archive read once
// for all of its wanted entries: an entry is kept in memory when it is small
// and the memory budget allows, else in a file of the store's own folder, and
// freed again once the comparison has passed the last record that reads it.
//
// Entries are loaded in windows that follow the comparison's order: a window
// takes the next wanted entries while the memory budget and the disk budget
// (half of what was free in the temporary folder when the window began, each
// entry also at most the extraction limit) allow, so a comparison of many
// archive entries never fills the temporary disk. An archive is read once per
// window.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/archive/archive_pass.h"

namespace pgr {

class TArchiveEntryStore {
  public:
    struct Limits {
        std::int64_t memoryBudget = 64 << 20;  // entry bytes held in memory at once
        std::int64_t memoryItemMax = 10 << 20;  // larger entries go into files
        ExtractLimit extract;                   // each entry written into a file
        // Free bytes where the folder lives (-1: unknown); freeBytesAt when empty.
        std::function<std::int64_t()> freeBytes;
    };
    // tempPath: where the store makes its own folder (on first need).
    TArchiveEntryStore(std::string tempPath, Limits limits);
    // Deletes every file and the folder it made.
    ~TArchiveEntryStore();
    TArchiveEntryStore(const TArchiveEntryStore&) = delete;
    TArchiveEntryStore& operator=(const TArchiveEntryStore&) = delete;

    // Wants the entry `entryPath` of the archive at `archivePath`, `size`
    // bytes as the walk saw it, read by the records firstUse..lastUse of the
    // comparison (in its order). Wanting one entry again widens its range.
    void want(const std::string& archivePath, const std::string& entryPath, std::int64_t size,
              std::int64_t firstUse, std::int64_t lastUse);
    bool empty() const { return items_.empty(); }

    // Before the comparison reads record `index`: frees the entries no record
    // from index on reads, and loads every wanted entry whose first reader is
    // at or before index (and more ahead, as far as the budgets allow).
    // `tick` is called now and then while archives are read (may be empty).
    void prepare(std::int64_t index, const std::atomic<bool>& stop, const std::function<void()>& tick = {});

    struct Item {
        std::vector<unsigned char> data;  // the entry when held in memory
        std::string file;                 // else the file holding it
        bool inMemory() const { return file.empty(); }
    };
    enum class State { NotWanted, Pending, Stored, Failed, Released };
    // The state of one entry, and the entry when Stored.
    State find(const std::string& archivePath, const std::string& entryPath, const Item** item) const;

    // Wanted entries that could not be read: damaged, ambiguous (two entries
    // of one path), changed in size since the walk, or too large to extract.
    std::int64_t failedCount() const { return failed_; }
    // Passes over archives read so far (for tests and diagnostics).
    int archivePasses() const { return passes_; }

  private:
    struct Entry {
        std::string archivePath;
        std::string entryPath;
        std::int64_t size = 0;
        std::int64_t firstUse = 0;
        std::int64_t lastUse = 0;
        State state = State::Pending;
        Item item;
    };
    void loadWindow(std::int64_t index, const std::atomic<bool>& stop, const std::function<void()>& tick);
    void release(Entry& e);
    void fail(Entry& e);
    const std::string& folder();
    static std::string keyOf(const std::string& archivePath, const std::string& entryPath);

    std::string tempPath_;
    Limits limits_;
    std::string folder_;
    bool folderTried_ = false;
    std::vector<Entry> items_;
    std::unordered_map<std::string, std::size_t> byKey_;
    std::vector<std::size_t> byFirst_;  // item indexes by firstUse
    std::size_t nextLoad_ = 0;          // in byFirst_
    std::vector<std::size_t> byLast_;   // item indexes by lastUse
    std::size_t nextRelease_ = 0;       // in byLast_
    bool sorted_ = false;
    std::int64_t memoryUsed_ = 0;
    std::int64_t diskUsed_ = 0;
    std::int64_t failed_ = 0;
    std::int64_t fileCounter_ = 0;
    int passes_ = 0;
};

}  // namespace pgr
