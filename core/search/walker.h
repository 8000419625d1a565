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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/dir_reader.h"
#include "core/base/archive_handoff.h"
#include "core/search/linked_stats.h"
#include "core/search/walk_sink.h"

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
// One directory or archive entry as the walker hands it to the sink's filter
// and found. For an entry inside an archive found gets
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
    // A found regular file is reported without a stat of its own when no
    // filter reads sizes (its record's size and date 0, its attributes from
    // its type and name, FoundInfo::st null): the caller opens the file
    // anyway and takes them from what it opened.
    bool fileStatLate = false;
    // Extensions (upper case, with the dot) of files never opened as
    // archives: a text search hands these documents (ZIP packages such as
    // .docx) to their document filters instead.
    std::vector<std::string> documentExts;
};

// What the sink's found may need beyond the record.
struct FoundInfo {
    std::string_view name;  // the entry's (or the archive file's) whole name as on disk
    bool nameCut = false;   // the record's name is shorter than `name`
    // The name makeFoundRec is to keep when the record holds only its first bytes.
    std::string_view wholeName() const { return nameCut ? name : std::string_view{}; }
    // Descriptor of the folder: open the file with openat(dirFd, name). -1
    // in a walk on several threads, where the folder may be closed by the
    // time its entries are reported.
    int dirFd = -1;
    // The stat the walk took of the file (of the archive, for an entry in
    // one), valid during the call; null when none was taken.
    const struct stat* st = nullptr;
    // An archive entry's whole path inside the archive when its record holds
    // only the first bytes; empty otherwise.
    std::string_view entryPath;
};

// The walker's five counters, in this order. Written only by the walker's own
// thread; any thread may read them (a value may be a moment old).
struct WalkCounters {
    std::int64_t found = 0, totalSize = 0, examined = 0, folders = 0, fifth = 0;
};

// The walker keeps its five counters itself (found and total size before it
// reports an entry found, examined, folders entered); the sink must not add to
// them. One walker is used by one thread at a time and is not re-entered from
// its sink. It holds one descriptor per folder on the current path; a folder
// that cannot be opened (also for want of descriptors) is reported to the
// sink's failed and the walk goes on. Without a sink every entry is accepted
// and nothing is reported.
class TmySearch {
  public:
    // `archives` may be null (no file is an archive); it must outlive the walker.
    TmySearch(WalkSettings settings, bool foreground, ArchiveHandoff* archives = nullptr);
    ~TmySearch();
    TmySearch(const TmySearch&) = delete;
    TmySearch& operator=(const TmySearch&) = delete;

    // What the walk reports to (not owned; it must outlive the walks); null
    // for none. Set before a walk starts.
    void setSink(WalkSink* sink);
    WalkSink& sink() const { return *sink_; }
    // The clock the foreground progress is thinned by (monotonic
    // nanoseconds); a test gives one it moves itself.
    using Clock = std::int64_t (*)();
    void setClock(Clock clock) { clock_ = clock; }
    std::int64_t now() const { return clock_(); }
    // How often the foreground progress is reported.
    static constexpr std::int64_t kProgressIntervalNs = 100'000'000;
    ArchiveHandoff* archives() const { return archives_; }

    // One folder only, for a walk shared by several threads: examines the
    // own entries of the folder open as `dir` (unless the folder is excluded)
    // and, when subdirs is given, appends each subfolder to it as the 8-byte
    // inode of the folder listing, one byte kListedFolder (listed as a real
    // folder) or kListedLink (a link to a folder, or of a type the listing
    // did not tell), the name and a NUL. `folder` ends with "/".
    // The folder is neither counted nor reported as entered here; read errors
    // go to the sink's failed. dir is given back open. false when stopped.
    bool scanFolder(FileHandle& dir, std::string_view folder, std::string* subdirs);
    // Counts one folder entered (the caller reports it).
    void countFolder() { add(folders_, 1); }
    // Lists the archive `name` (one the sink took in deferArchive) in the
    // folder open as dirFd (path `folder`, with a final "/"), reporting each
    // matching entry found.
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
    // Gives back the memory of the stats kept for files with several names
    // (once the walks of a group have ended; a later walk keeps them anew).
    void forgetKeptStats() { linked_.clear(); }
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
    // The device of the folder being read (open as dirFd), read once per folder.
    std::uint64_t folderDevice(int dirFd);
    bool textExcludedName(std::string_view name, bool preCheck) const;
    // Whether a file with this upper-case extension is opened as an archive
    // (the walk's own extensions, never a document given to a filter).
    bool archiveExtension(std::string_view upperExt) const;
    void handOffArchive(Entry& e);
    void maybeProgress();
    // A report's answer: false (the sink asks to stop) stops the walk; true
    // while the walk goes on.
    bool report(bool goOn) {
        if (!goOn) stop();
        return !stopped();
    }
    void add(std::atomic<std::int64_t>& c, std::int64_t v) {
        c.store(c.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
    }

    WalkSettings settings_;
    bool foreground_;
    ArchiveHandoff* archives_;
    std::atomic<bool> stop_{false};
    std::atomic<std::int64_t> found_{0}, totalSize_{0}, examined_{0}, folders_{0}, fifth_{0};

    WalkSink* sink_;
    bool nameTest_ = false;  // the sink tests names
    bool filter_ = false;    // the sink tests entries

    DirReader reader_;
    std::string path_;            // the current folder's path, with a final "/"
    std::vector<Frame> frames_;   // one per folder on the current path, reused
    bool folderDevKnown_ = false;  // folderDev_ is the device of the folder being read
    std::uint64_t folderDev_ = 0;
    LinkedStats linked_;          // the stats of files with several names met so far
    TDirEntryRec rec_;            // the record of the entry being examined
    std::size_t recNameLen_ = 0;  // bytes of rec_.name after the length byte that may be non-zero
    std::int64_t nextProgressNs_ = 0;
    Clock clock_;
};

}  // namespace pgr
