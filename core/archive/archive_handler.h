#pragma once
// Archives seen as folders of files: recognising an archive by its content,
// listing its entries to the walker, and extracting entries as ordinary files
// for the comparison, the text search and copying. Reading is done by
// libarchive; nothing here writes an archive.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/file.h"
#include "core/base/archive_handoff.h"
#include "core/base/request_records.h"

struct archive;
struct archive_entry;

namespace pgr {
namespace archive_detail {
class Reader;
}


// The eight archive type columns of the options, numbered from 1; 0 = none.
enum TArchiveType : int {
    atNone = 0,
    atZip = 1,
    atCab = 2,
    atArj = 3,
    atLzh = 4,
    atRar = 5,
    atTar = 6,
    at7z = 7,
    atGzip = 8,
};
inline constexpr int archiveTypeCount = 8;
// "ZIP", "CAB", ... for 1..8; empty otherwise.
std::string_view archiveTypeName(int type);
// Whether this build can read archives of the type: libarchive has no ARJ
// reader, so .ARJ files are searched as plain files.
constexpr bool archiveTypeReadable(int type) {
    return type >= 1 && type <= archiveTypeCount && type != atArj;
}

// Type index of a file-name extension (with its leading "."), compared
// case-insensitively: ".ZIP" and the ZIP containers (".DOCX", ".JAR", ...) are
// 1, ".GZ", ".GZIP", ".Z" and ".TGZ" are 8, ".TAR" and the compressed TARs
// (".TAR.XZ", ".TXZ", ".TAR.BZ2", ".TBZ2", ".TAR.ZST") 6, and so on; 0 for
// any other extension. archiveExtension gives a name's extension in this sense.
int archiveTypeIndex(std::string_view ext);
// The extension of a file name: from its last "." (included) in the last path
// component; empty when there is none.
std::string_view fileExtension(std::string_view name);

// The archive matrix of the options: byte 8 * (row - 1) + (type - 1) is the
// cell of function row 1..3 (Search Files, Duplicate Files, Search Text) and
// archive type 1..8; it is the 24 bytes that follow optSearchArchives.
using ArchiveMatrix = std::span<const std::uint8_t, 24>;
// The matrix row a function kind reads: Search Files (1) and largest files (6)
// row 1, Duplicate Files (2) and duplicates by set (4) row 2, Search Text (3)
// row 3; 0 for a kind that never looks inside archives.
int archiveMatrixRow(FuncKind funcKind);
// Whether files with this extension are archives for this function kind.
bool isArchiveExt(FuncKind funcKind, std::string_view ext, ArchiveMatrix archOpt);
// Whether the walker should try a file as an archive: its extension is ticked
// for the function, or it is an ".EXE" (it may be a self-extracting archive).
// The caller checks the "Search inside archives" switch first.
bool shouldTryArchive(FuncKind funcKind, std::string_view fileName, ArchiveMatrix archOpt);

// Where extractOne puts an entry: destination + the entry's last component.
std::string extractedPathOf(const std::string& destFolder, std::string_view entryPath);

// Normalises an entry path as the archive stores it: "\" becomes "/", empty
// and "." components go. `safe` is false for an absolute path (also "C:..."),
// a ".." component or a path with no component left; such entries are shown
// as stored (with "/") and never extracted.
std::string normaliseEntryPath(std::string_view stored, bool& safe);

class TArchiveHdl;
class TVLM;

// One archive file. Non-copyable; every libarchive reader it opens lives only
// for the call that opened it, so a handler holds no descriptor between calls.
// Nothing it does waits for the user: no passphrase, volume or error prompt.
class TArchiveHdl {
  public:
    // Create: `archiveFolder` is the folder that holds the archive,
    // `archiveName` the archive's full path as it is on disk.
    // Reads the file far enough to know whether it is an archive of a readable
    // type (archiveOk). The callback is kept only when it is. Entries hidden by
    // name (a path component starting with ".") are listed unless
    // `excludeHidden`.
    TArchiveHdl(std::string archiveFolder, TArchiveEntryCallback entryCallback, std::string archiveName,
                bool excludeHidden = false);
    // The same over a file the caller has opened (read-only); the handler
    // owns it and reads through it, so paths of any length work. archiveName
    // still names the archive in reports.
    TArchiveHdl(std::string archiveFolder, TArchiveEntryCallback entryCallback, std::string archiveName,
                FileHandle file, bool excludeHidden = false);
    ~TArchiveHdl();
    TArchiveHdl(const TArchiveHdl&) = delete;
    TArchiveHdl& operator=(const TArchiveHdl&) = delete;

    // True when the file can be read as an archive.
    bool openArchive() const { return archiveOk_; }
    bool archiveOk() const { return archiveOk_; }
    // The recognised type (1..8), 0 when no archive.
    int archiveType() const { return archiveType_; }
    // True when the last listing ended because the callback or `stop` asked.
    bool aborted() const { return aborted_; }

    // Lists every regular file and folder entry to the callback (links,
    // devices and entries without a name are left out), checking `stop` before
    // each one. True when the archive was read to its end or the listing was
    // stopped; false when it is no archive or a damaged part cut the listing
    // short (the entries before it were still reported).
    bool listEntries(const std::atomic<bool>& stop);

    // With lazy sizes on, an entry whose size only its data tells (the one
    // entry of a GZIP stream) is reported with entrySize -1, and its data is
    // read only when the callback asks currentEntrySize(); so an entry judged
    // by its name alone is never decompressed. Off by default.
    void setLazySizes(bool lazy) { lazySizes_ = lazy; }
    // During the callback: the exact unpacked size of the entry being
    // reported, read from its data the first time it is asked when the
    // header does not say it; -1 when that data cannot be read (damaged, or
    // the listing was stopped meanwhile). Outside the callback: -1.
    std::int64_t currentEntrySize() const;
    // During the callback: the whole path of the entry being reported when
    // its record holds only the first bytes; empty otherwise.
    const std::string& currentEntryPath() const { return wholePath_; }
    // During the callback: the most the entry being reported can hold,
    // known without reading its data: its size when known, for a GZIP
    // stream what deflate can unpack from the file's size; -1 when only its
    // data can tell. Outside the callback: -1.
    std::int64_t currentEntrySizeAtMost() const;

    // Extracts the one regular entry stored under `entryPath` (the normalised
    // path as listed) into destFolder without its folder names, so the file is
    // extractedPathOf(destFolder, entryPath). True only when exactly one entry
    // of that path exists and was written whole; otherwise nothing is left
    // behind. destFolder is created (0700) when missing.
    bool extractOne(std::string_view entryPath, const std::string& destFolder);
    // Extracts every listed entry in one pass, keeping its folder names below
    // destFolder (entry e lands at destFolder + e). True only when every entry
    // of the list came out exactly once; on failure every file this call wrote
    // is deleted again.
    bool extractList(const std::vector<std::string>& entryPaths, const std::string& destFolder);
    // The same for a list of 256-byte records, each an entry path as in the
    // entry block (length byte + path). False also when a record cannot be read.
    bool extractList(TVLM& entryList, const std::string& destFolder);

    // The most one extracted entry may take: at most maxBytes and at most
    // half of the destination's free space (4 GiB by default).
    void setExtractLimit(std::int64_t maxBytes) { extractLimit_ = maxBytes; }

    // Why the last operation failed (for diagnostics); empty after success.
    const std::string& lastError() const { return lastError_; }

    const std::string& archiveFolder() const { return archiveFolder_; }
    const std::string& archiveName() const { return archiveName_; }
    // The archive file's own size, date and attributes, set by the walker.
    std::int64_t archiveSize = 0;
    double archiveDate = 0;
    std::uint32_t archiveAttr = 0;

  private:
    struct Target;
    void recognise();
    bool listPlainGzip(const std::atomic<bool>& stop);
    std::int64_t countPlainGzip(const std::atomic<bool>& stop) const;
    bool extract(std::vector<Target>& targets, const std::string& destFolder, bool flat);
    std::string gzipEntryName() const;

    std::string archiveFolder_;
    std::string archiveName_;
    FileHandle file_;
    TArchiveEntryCallback entryCallback_;
    bool excludeHidden_ = false;
    bool archiveOk_ = false;
    bool rawStream_ = false;  // a compressed single file (GZIP): one entry, the decompressed data
    // A GZIP file known to hold no archive is listed from its header alone;
    // a reader is opened only when its data are read.
    bool plainGzip_ = false;
    bool deflateOnly_ = false;
    std::int64_t fileSize_ = 0;
    std::int64_t plainSize_ = -1;  // a plain GZIP file's size, when its probe read all of it
    std::uint32_t gzipMtime_ = 0;
    int archiveType_ = atNone;
    bool aborted_ = false;
    bool lazySizes_ = false;
    std::int64_t extractLimit_ = std::int64_t{4} << 30;
    TArchiveEntryRec entry_{};
    std::string wholePath_;  // of entry_, when its field holds only the first bytes
    // The reader that recognised the archive, at its first header, kept for
    // the first listing so that a small archive is opened and read once.
    std::unique_ptr<archive_detail::Reader> pending_;
    archive_entry* pendingEntry_ = nullptr;
    // Hands entry_ to the entry callback with its data lent to currentEntrySize;
    // true when the callback asked for the size and it could not be counted.
    bool offerEntry(archive* reader, const std::atomic<bool>& stop, std::int64_t size, bool sizeRead,
                    bool& cont);
    // What currentEntrySize needs while the callback runs.
    archive* activeReader_ = nullptr;
    const std::atomic<bool>* activeStop_ = nullptr;
    mutable std::int64_t activeSize_ = -1;
    mutable bool activeSizeRead_ = false;
    bool activePlainGzip_ = false;
    mutable std::string activeSizeError_;
    std::string lastError_;
};

// An extracted file owned by its user: deleted when the owner goes, also
// after an error. Never throws from its destructor.
class TExtractedFile {
  public:
    TExtractedFile() = default;
    explicit TExtractedFile(std::string path) : path_(std::move(path)) {}
    ~TExtractedFile();
    TExtractedFile(TExtractedFile&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
    TExtractedFile& operator=(TExtractedFile&& o) noexcept;
    TExtractedFile(const TExtractedFile&) = delete;
    TExtractedFile& operator=(const TExtractedFile&) = delete;

    const std::string& path() const { return path_; }
    // Deletes the file now; true when it is gone (or there was none).
    bool remove();

  private:
    std::string path_;
};

}  // namespace pgr
