#pragma once
// The directory walker every search function walks with. For each folder it
// first examines the folder's own entries (in the order the file system gives
// them), then descends into the subfolders, depth first, in the same order.
// Each folder is read once: the names of its subfolders are kept for the
// second step, so memory grows with the folders on the current path only.
// Everything is opened relative to the parent folder's descriptor, so paths
// of any length are walked.
#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/dir_reader.h"
#include "core/base/archive_handoff.h"

namespace pgr {

// How a subfolder was listed, in the walker's list of subfolders still to walk.
inline constexpr char kListedFolder = 'D';
inline constexpr char kListedLink = 'L';

// Opens the subfolder `name` below parentFd as it was listed, when the plain
// child open (no link, no mount point crossed) did not take: a folder listed
// as a real folder only as a folder (O_NOFOLLOW: a link put in its place
// since is refused with ELOOP), a listed link by following it. The caller
// then tests the folder against those above it. false with reader.error() set.
bool openListedChild(DirReader& reader, int parentFd, const char* name, bool listedAsFolder);

#pragma pack(push, 1)
// One directory or archive entry as the walker hands it to the filter and to
// the found callback. For an entry inside an archive the found callback gets
// the archive file itself at 0..220 and the entry in archiveEntry.
struct TDirEntryRec {
    unsigned char name[201];  // length byte, then up to 200 bytes, never cut inside a UTF-8 sequence
    std::int64_t size;
    double modified;  // local day count; 0 when the time cannot be converted
    std::uint32_t attributes;
    std::uint8_t inArchive;
    unsigned char archiveEntry[272];  // the first 272 bytes of the entry's TArchiveEntryRec
    std::uint16_t archiveEntryAttr;

    std::string_view getName() const;
    // Stores a name, cut to 200 bytes on a character boundary; false when it was cut.
    bool setName(std::string_view n);
    bool isFolder() const { return (attributes & 0x10) != 0; }
};
#pragma pack(pop)
static_assert(sizeof(TDirEntryRec) == 496);
static_assert(offsetof(TDirEntryRec, name) == 0);
static_assert(offsetof(TDirEntryRec, size) == 201);
static_assert(offsetof(TDirEntryRec, modified) == 209);
static_assert(offsetof(TDirEntryRec, attributes) == 217);
static_assert(offsetof(TDirEntryRec, inArchive) == 221);
static_assert(offsetof(TDirEntryRec, archiveEntry) == 222);
static_assert(offsetof(TDirEntryRec, archiveEntryAttr) == 494);

// One folder that a worker is to walk.
struct TDirlistEntry {
    std::string path;        // ends with "/"
    bool subfolders = true;  // walk the whole subtree, or only this folder's own entries
};

// One enumeration of one folder: the entries of a folder without "." and "..".
// A thin name for the reader the walker uses; see DirReader for the contract.
using TmyFindFile = DirReader;

// A folder excluded from the walk. Without `subfolders` only the folder's own
// entries are skipped; its subfolders are judged each by itself.
struct ExcludedFolder {
    std::string path;  // ends with "/"; compared exactly, byte for byte
    bool subfolders = false;
};

// Everything the walker reads of the options record and the request, resolved
// once when the search starts, so no fixed array is parsed per entry.
struct WalkSettings {
    FuncKind funcKind = FuncKind::Find;
    bool searchFolders = false;  // folders are entries too (optSearchFolders)
    // Pre-filters, already resolved against the request: hidden and system
    // files are skipped only when the option is on and, for an extended
    // request, the matching attribute box is not ticked.
    bool exclHidden = false;
    bool exclSystem = false;
    // Zero-length files are skipped (optIgnoreZero), unless the request asks
    // for empty files by its size criterion.
    bool ignoreZero = false;
    bool searchArchives = false;  // optSearchArchives of the walker's options copy
    // The text-search exclusion masks apply (a text search that is not in hex mode).
    bool textExclusions = false;
    std::vector<std::string> textExclMasks;  // the options' textExclFiles, up to the first empty one
    // The request's excluded folders followed by the options' ones in force.
    std::vector<ExcludedFolder> excludedFolders;
    // The filter reads size, date or the read-only bit. When false the filter
    // is given records whose size and date are 0 and whose attributes come from
    // the entry's type and name only, and an entry is stat'ed only once it is
    // accepted, which is what keeps a walk by names as fast as reading them.
    // Either way a reported record is complete. Where the size is read late
    // (no stat before the filter, or a name test first), a zero-length file
    // counts as examined before the zero-length rule drops it.
    bool filterNeedsStat = true;
    // The filter that reads sizes refuses every entry smaller than one it
    // refuses (it asks for large entries only). An archive entry whose size
    // costs its data is then first judged by the most it can hold, so it is
    // decompressed only when it may pass.
    bool sizeFilterMonotone = false;
    // An archive entry whose size costs reading its data (a compressed
    // stream) is reported with size -1 when no filter reads sizes: the
    // caller reads the data anyway and learns the size from it.
    bool entrySizeLate = false;
};

// What the found callback may need beyond the record.
struct FoundInfo {
    std::string_view name;  // the entry's (or the archive file's) whole name as on disk
    bool nameCut = false;   // the record's name is shorter than `name`
    // Descriptor of the folder: open the file with openat(dirFd, name). -1
    // in a walk on several threads, where the folder may be closed by the
    // time its entries are reported.
    int dirFd = -1;
    // The stat the walk took of the file (of the archive, for an entry in
    // one), valid during the call; null when none was taken.
    const struct stat* st = nullptr;
};

// The walker's five counters, in this order. Written only by the walker's own
// thread; any thread may read them (a value may be a moment old).
struct WalkCounters {
    std::int64_t found = 0, totalSize = 0, examined = 0, folders = 0, fifth = 0;
};

// The walker keeps its five counters itself (found and total size when it
// calls found, examined, folders entered); callbacks must not add to them.
// One walker is used by one thread at a time and is not re-entered from its
// own callbacks. It holds one descriptor per folder on the current path; a
// folder that cannot be opened (also for want of descriptors) is reported
// through the error callback and the walk goes on. With no filter installed
// every entry is accepted.
class TmySearch {
  public:
    // folder entered: the folder's path with a final "/"; called once for
    // every folder the walk enters, also one that cannot be read.
    using FolderEnteredFn = std::function<void(std::string_view folder)>;
    // entry examined: an entry that passed the pre-filters.
    using EntryExaminedFn = std::function<void(std::string_view folder, std::string_view name)>;
    // filter: true to accept the entry.
    using FilterFn = std::function<bool(const TDirEntryRec& entry)>;
    // found: folder with a final "/", the record, the archive it lies in (or nullptr).
    using FoundFn = std::function<void(std::string_view folder, const TDirEntryRec& entry,
                                       const ArchiveSource* archive, const FoundInfo& info)>;
    // A folder or entry that could not be read (errno); the walk goes on. `op`
    // names what failed ("open", "read", "stat", "loop" for a folder already on
    // the current path, which is never entered again; "entry" for an archive
    // entry whose data cannot be read, path then being the archive's).
    using ErrorFn = std::function<void(std::string_view path, const char* op, int err)>;
    // Foreground mode: called at most about every 0.1 s from inside the walk,
    // where a front end shows the counters and lets pending events run.
    using ProgressFn = std::function<void(const TmySearch& walker)>;

    // `archives` may be null (no file is an archive); it must outlive the walker.
    TmySearch(WalkSettings settings, bool foreground, ArchiveHandoff* archives = nullptr);
    ~TmySearch();
    TmySearch(const TmySearch&) = delete;
    TmySearch& operator=(const TmySearch&) = delete;

    // Installs each callback that is given; an empty one keeps the current one.
    void setCallbacks(FolderEnteredFn folderEntered, EntryExaminedFn entryExamined, FilterFn filter,
                      FoundFn found);
    // A test of the name alone, run before anything is stat'ed; an entry (or
    // archive entry) it rejects never reaches the filter. With it, a filter
    // that reads sizes or dates costs a stat only for the names that pass.
    using NameTestFn = std::function<bool(std::string_view name)>;
    void setNameTest(NameTestFn fn) { nameTest_ = std::move(fn); }
    void setErrorCallback(ErrorFn fn) { onError_ = std::move(fn); }
    void setProgressHook(ProgressFn fn) { onProgress_ = std::move(fn); }

    // The callbacks installed, so a walk on several threads can give each of
    // its own walkers the same tests and report to these in the one-thread order.
    const FolderEnteredFn& folderEnteredFn() const { return onFolder_; }
    const EntryExaminedFn& entryExaminedFn() const { return onExamined_; }
    const FilterFn& filterFn() const { return filter_; }
    const FoundFn& foundFn() const { return onFound_; }
    const NameTestFn& nameTestFn() const { return nameTest_; }
    const ErrorFn& errorFn() const { return onError_; }
    ArchiveHandoff* archives() const { return archives_; }

    // One folder only, for a walk shared by several threads: examines the
    // own entries of the folder open as `dir` (unless the folder is excluded)
    // and, when subdirs is given, appends each subfolder to it as the 8-byte
    // inode of the folder listing, one byte kListedFolder (listed as a real
    // folder) or kListedLink (a link to a folder, or of a type the listing
    // did not tell), the name and a NUL. `folder` ends with "/".
    // The folder is neither counted nor reported as entered here; read errors
    // go to the error callback. dir is given back open. false when stopped.
    bool scanFolder(FileHandle& dir, std::string_view folder, std::string* subdirs);
    // Counts one folder entered (the caller reports it).
    void countFolder() { add(folders_, 1); }
    // With this set, an archive met while a folder is read is handed to it
    // (its name and stat) instead of being listed there and then; the caller
    // lists it later with listArchive, and its entries belong just before
    // the archive file's own record.
    using ArchiveDeferFn = std::function<void(std::string_view name, const struct stat& st)>;
    void setArchiveDeferral(ArchiveDeferFn fn) { deferArchive_ = std::move(fn); }
    // Lists the archive `name` in the folder open as dirFd (path `folder`,
    // with a final "/"), reporting each matching entry to the found callback.
    void listArchive(int dirFd, std::string_view folder, std::string_view name, const struct stat& st);

    // Walks one folder (its path; "/" is added when missing), with all its
    // subfolders when `recurse` is set. Returns false only when stopped.
    bool walk(const std::string& folder, bool recurse);
    bool walk(const TDirlistEntry& entry) { return walk(entry.path, entry.subfolders); }

    // Ends every loop of the walk at its next check; never cleared.
    void stop() { stop_.store(true, std::memory_order_relaxed); }
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    const std::atomic<bool>& stopFlag() const { return stop_; }

    void resetCounters();
    WalkCounters counters() const;
    bool foreground() const { return foreground_; }
    const WalkSettings& settings() const { return settings_; }

    // true when the folder (its path with a final "/") is excluded with all
    // its subfolders, so it is not entered at all.
    bool excludesSubtree(std::string_view folderWithSlash) const {
        return exclusionOf(folderWithSlash) == Exclusion::Subtree;
    }
    // true when the folder (a path, "/" added when missing) is excluded, with or
    // without its subfolders.
    bool isExcludedDir(std::string_view folder) const;
    // true when the entry is a file of 0 bytes that the options skip.
    bool isZeroExcluded(const TDirEntryRec& entry) const;
    // true when a text search skips the entry by the options' masks. In the
    // pre-check archive types that are searched are let through, so that they
    // are still opened; in the final check they are not reported themselves.
    bool isTextExcluded(const TDirEntryRec& entry, bool preCheck) const;

  private:
    enum class Exclusion { None, OwnEntries, Subtree };
    struct Frame;
    struct Entry;

    Exclusion exclusionOf(std::string_view folderWithSlash) const;
    bool walkFolder(std::size_t depth, bool recurse);
    bool readEntries(std::string* subdirs);
    bool listedOnPath(std::size_t depth, std::uint64_t listedIno) const;
    bool onPath(std::size_t depth, dev_t dev, ino_t ino);
    bool examineEntry(Entry& e);
    bool statEntry(int dirFd, Entry& e);
    bool textExcludedName(std::string_view name, bool preCheck) const;
    void handOffArchive(Entry& e);
    void maybeProgress();
    void add(std::atomic<std::int64_t>& c, std::int64_t v) {
        c.store(c.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
    }

    WalkSettings settings_;
    bool foreground_;
    ArchiveHandoff* archives_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> found_{0}, totalSize_{0}, examined_{0}, folders_{0}, fifth_{0};

    FolderEnteredFn onFolder_;
    EntryExaminedFn onExamined_;
    FilterFn filter_;
    FoundFn onFound_;
    NameTestFn nameTest_;
    ErrorFn onError_;
    ProgressFn onProgress_;
    ArchiveDeferFn deferArchive_;

    DirReader reader_;
    std::string path_;            // the current folder's path, with a final "/"
    std::vector<Frame> frames_;   // one per folder on the current path, reused
    TDirEntryRec rec_;            // the record of the entry being examined
    std::size_t recNameLen_ = 0;  // bytes of rec_.name after the length byte that may be non-zero
    std::int64_t nextProgressNs_ = 0;
};

}  // namespace pgr
