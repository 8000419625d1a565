#pragma once
// TSameFilesThread: turns the candidate list of a duplicate search into
// duplicate groups. Runs to completion on the calling thread (the main
// thread); the window stays responsive through the host's processEvents at
// fixed points, and Stop is honoured in every loop.
//
// Groups are numbered 1, 2, ... in the order they are found; every member gets
// its number in the candidate list and is appended to the result list, the
// first member of a group before the others. The result list names each file
// (device and inode; for an archive entry, its archive and entry path) at
// most once: records of one file (a path reached twice, a linked folder,
// hard links) are one file, not duplicates, and a file is listed under the
// first of its paths that joins a group.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/found_file_rec.h"
#include "core/dups/content_reader.h"
#include "core/dups/distinct_files.h"
#include "core/dups/dup_compare.h"
#include "core/platform/numfmt.h"

namespace pgr {

class Host;
class ProgressSink;
class TArchiveEntryStore;
class TVLM;
class HashCache;
struct ProgramSettings;

struct DupOptions {
    bool byContent = true;   // "Same Content"
    bool byName = false;     // "Same Filename"
    bool ignoreExt = false;  // "Ignore File extension" (with byName only)
};

struct DupCounters {
    std::int64_t dupFileCount = 0;  // files that duplicate an earlier member of their group
    std::int64_t dupGroupCount = 0;
    std::int64_t dupBytes = 0;  // sizes of the files counted in dupFileCount
};

// The "OPT" settings that decide when a run is compared in memory.
struct GroupCompareSettings {
    bool useOptCompare = true;
    bool useArchiveOpt = false;
    int useMemoryPercent = 50;
    int minInMemoryPercent = 50;
    int minItemsGrp = 40;
    int maxFileSizeOpt = 10240;  // KB
    std::int64_t maxExtractSize = std::int64_t{4} << 30;  // bytes, per archive entry written to disk
    static GroupCompareSettings from(const ProgramSettings& s);
};

// Everything the comparison works with; the owner keeps it alive while Execute runs.
struct DupJob {
    TVLM* candidates = nullptr;  // members of groups get their numbers in place (names only: sorted by name)
    TVLM* resultList = nullptr;  // receives the grouped records
    const CompareBuffers* buffers = nullptr;
    DupOptions options;
    GroupCompareSettings settings;
    std::string tempPath;  // ends with "/"; extracted entries go into folders of this comparison's own below it
    ProgressSink* progress = nullptr;
    Host* host = nullptr;
    NumberSeparators seps;
    // Available physical memory and free bytes where tempPath lives (-1:
    // unknown); the system's figures when empty.
    std::function<std::int64_t()> availableMemory;
    std::function<std::int64_t()> tempFreeBytes;
    // How plain files are read: the hash that partitions them (null: xxHash;
    // tests force collisions with their own) and the threads per device (0:
    // from the device).
    ContentHash contentHash = nullptr;
    int readThreads = 0;
    // Every run compared pair by pair on the calling thread, as the
    // reference the reading pool is checked against.
    bool pairwiseOnly = false;
    // Files of the runs planned before they are compared: what the planning
    // holds (paths, identities) is bounded by this, not by the list's length.
    std::int64_t batchFiles = 32768;
    // Fingerprints kept between runs (null: none; never with contentHash):
    // a file whose key is unchanged is placed without being read. Groups
    // are still compared byte by byte, unless trustCache.
    HashCache* cache = nullptr;
    bool trustCache = false;
};

class TSameFilesThread {
  public:
    explicit TSameFilesThread(DupJob job);
    ~TSameFilesThread();

    enum class Outcome {
        Done,        // groups (possibly none) are in the result list
        SortFailed,  // message 48 or 49 was shown; nothing to show
    };
    // The whole comparison (content, or names only when byContent is off).
    // Never throws; an unexpected error ends the comparison with the groups
    // found so far.
    Outcome Execute();
    // Any thread.
    void stop() { stopped_.store(true, std::memory_order_relaxed); }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    const DupCounters& counters() const { return counters_; }
    std::int64_t compareCount() const { return compareCount_; }
    // How many runs were compared in memory (for tests and diagnostics).
    int inMemoryRuns() const { return inMemoryRuns_; }
    // Candidate archive entries that could not be read (damaged, two
    // entries of one path, changed since the walk, too large to extract):
    // they are in no group.
    std::int64_t unreadableEntries() const { return unreadableEntries_; }
    // Passes over archives made to read candidate entries (for tests and diagnostics).
    int archivePasses() const { return archivePasses_; }
    // Records left out before any reading as other names of a file compared
    // (for tests and diagnostics).
    std::int64_t aliasRecords() const { return distinct_.aliases; }
    // File systems whose files the hash cache could not serve, with why
    // ("/media/usb: vfat keeps its times too coarsely").
    const std::vector<std::string>& uncachedFileSystems() const { return uncached_; }

    // The run of equal sizes starting at index i, if it is to be compared in
    // memory: true with first, last and the items the memory part holds.
    bool useGroupCompare(std::int64_t i, std::int64_t& first, std::int64_t& last, std::int64_t& memItems);

  private:
    Outcome executeByContent();
    // A run of equal sizes, in list order: read on the pool, or (archive
    // entries, or a run the in-memory comparison takes) on this thread.
    struct PlannedRun {
        std::int64_t first = 0, last = 0;
        int pooled = -1;                    // index into the pool's runs; -1: compared here
        std::vector<std::int64_t> members;  // pooled: candidates that may group, in list order
        std::vector<RecordIdentity> ids;      // their identities
        std::vector<int> fileOf;            // their file in the pooled run (one per identity)
    };
    // What each candidate of a run is.
    struct Brief {
        std::int64_t size = 0;
        bool eligible = false;  // a file or archive entry that may group (not grouped, name whole)
        bool archive = false;   // an archive entry
        TFileId seen{};
        std::string path;       // the file, or the archive of an entry
        std::string entryPath;  // of an entry
    };
    // Runs planned and not compared yet, with what their reading needs.
    struct Batch {
        std::vector<PlannedRun> plans;
        std::vector<std::unique_ptr<ContentRun>> pooled;
        std::vector<std::unique_ptr<ArchiveJob>> archives;
        std::unordered_map<std::string, std::size_t> archiveOf;  // archive path -> job
        std::unordered_map<std::string, EntryCopy*> copyOf;      // archive path + NUL + entry path -> copy
        std::int64_t files = 0;                                   // in the pooled runs
    };
    // Plans the run of equal sizes that starts at index first.
    void planRun(Batch& batch, std::int64_t first, const std::vector<Brief>& briefs);
    // Compares the batch's runs in list order and empties it; false when stopped.
    bool runBatch(Batch& batch);
    // Wants every archive entry of the runs compared here from the entry store.
    void planArchiveEntries(const std::vector<PlannedRun>& plans);
    // Where the pool's entry copies go (memory or files, in list order);
    // false when the files would not fit the temporary disk.
    bool planEntryCopies(std::vector<std::unique_ptr<ArchiveJob>>& archives, ContentReaderSettings& rs);
    std::int64_t entryMemoryBudget();
    std::string copyFolder_;  // of the pool's entry copies, made on need
    std::int64_t pooledUnreadable_ = 0;
    // Groups of a pooled run, formed as the pairwise comparison forms them:
    // each first member not grouped yet takes every later member of its class.
    void commitRun(const PlannedRun& plan, const ContentRun& run);
    // The records and sides of the members of a pooled run whose class is
    // set, read a span of neighbours at a time; a member whose record
    // cannot be read gets class -1.
    void readMembers(const PlannedRun& plan, std::vector<int>& cls, std::vector<TFoundFileRec>& recs,
                     std::vector<WorkSide>& sides);
    // The runs from first to last compared on this thread, pairwise or in memory.
    void compareHere(std::int64_t first, std::int64_t last);
    // Waits for a pooled run while the window stays responsive; false when stopped.
    bool waitForRun(ContentReader& reader, std::size_t r, const ContentRun& run);
    int fileBarShown_ = -2;
    std::chrono::steady_clock::time_point lastPump_{};
    Outcome groupByName();
    // One step for file i: compares it with every later file of its size that
    // is in no group yet; returns the next i.
    std::int64_t comparePairwise(std::int64_t i);
    // The run first..last read once each and compared in memory; returns
    // last + 1, or what comparePairwise returns when the run cannot be loaded.
    std::int64_t compareGroupInMemory(std::int64_t first, std::int64_t last, std::int64_t memItems);
    std::int64_t pairwiseInstead(std::int64_t first, std::int64_t last);
    void showCompareProgress(std::int64_t i);
    void showRunProgress(std::int64_t i);
    // The bar's percentage (when it moved) and now and then the found count,
    // for the pairwise and the pooled comparison alike.
    void showPercent(std::int64_t i);
    void showFoundCount();
    void showSize(std::int64_t size);
    CompareProgress compareProgress();

    // One record per file of the sizes worth comparing, into work_; false
    // when its list cannot be made or filled.
    bool collectWork();
    bool readRecord(std::int64_t i, TFoundFileRec& out);
    // What the walk saw of the record at index of the compared list.
    TFileId seenAt(std::int64_t index);
    // The group being built: its number (0 before its first member joined) and
    // the files it holds.
    struct OpenGroup {
        std::int32_t number = 0;
    };
    // Adds rec (at index) to the group, opening the group with head first when
    // it is new. False when rec's file is listed already (in this group or an
    // earlier one, under any path), so it stays out; a group is opened only
    // with two distinct files. The sides are given for the members of a
    // pooled run (their records are not read again).
    bool joinGroup(OpenGroup& group, TFoundFileRec& head, std::int64_t headIndex, const RecordIdentity& headId,
                   TFoundFileRec& rec, std::int64_t index, const RecordIdentity& recId,
                   std::int64_t countedSize, const WorkSide* headSide = nullptr, const WorkSide* recSide = nullptr);
    // The identity of the candidate at index: as the walk saw it, else now.
    bool identityAt(std::int64_t index, const TFoundFileRec& rec, RecordIdentity& out);
    // Lists rec (at index of the compared list); pooledSide: a member of a
    // pooled run, with its side as read.
    bool addResult(TFoundFileRec& rec, std::int64_t index, const WorkSide* pooledSide = nullptr);

    DupJob job_;
    // The list compared: the candidates, or (by content) the work list made
    // of them, whose records go back to their candidates when they group.
    TVLM* list_ = nullptr;
    std::unique_ptr<TVLM> work_;
    DistinctFilesStats distinct_;
    // Reads the cache's entries for the files of the compared list.
    void loadCache();
    // Digest of the identity of the file system of each device (0: none usable).
    std::unordered_map<std::uint64_t, std::uint64_t> fileSystemOf_;
    std::uint64_t fileSystemDigest(std::uint64_t dev, const std::string& path);
    std::vector<std::string> uncached_;
    std::atomic<bool> stopped_{false};
    DupCounters counters_;
    std::int32_t groupCounter_ = 0;
    std::int64_t count_ = 0;
    std::int64_t lastShownSize_ = -1;
    int progressStep_ = 50;
    std::int64_t compareCount_ = 0;
    int lastPercent_ = -1;
    std::int64_t lastFoundShown_ = -1;
    int inMemoryRuns_ = 0;
    std::int64_t pairwiseUntil_ = -1;  // a run that could not be loaded ends here
    std::unique_ptr<TArchiveEntryStore> entries_;
    std::int64_t unreadableEntries_ = 0;
    int archivePasses_ = 0;
    // Every file in the result list: one file is listed at most once.
    std::unordered_set<RecordIdentity, RecordIdentityHash> listed_;
};

}  // namespace pgr
