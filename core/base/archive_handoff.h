#pragma once
// How the walker hands a file to the archive handler and gets its entries back.
// The walker knows nothing of archive formats: it asks whether an extension is
// to be opened, opens the file through this interface and receives each entry
// as the handler's fixed record. Without a handler no file is an archive.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/request_records.h"

namespace pgr {

#pragma pack(push, 1)
// One archive entry as the archive handler reports it. Its first 272 bytes
// are the block the walker copies into TDirEntryRec::archiveEntry and the
// found-file record keeps: the entry's path inside the archive ("/" as
// separator) as a length byte and up to 255 bytes, its unpacked size and its
// last-write time as a local day count; the attributes follow (faDirectory,
// faArchive, faReadOnly, faHidden) and are kept beside the block. Zero-filled
// before each entry.
struct TArchiveEntryRec {
    unsigned char entryPath[256];
    std::int64_t entrySize;
    double entryDate;
    std::uint16_t entryAttr;
};
#pragma pack(pop)
static_assert(sizeof(TArchiveEntryRec) == 274);
static_assert(offsetof(TArchiveEntryRec, entryPath) == 0);
static_assert(offsetof(TArchiveEntryRec, entrySize) == 256);
static_assert(offsetof(TArchiveEntryRec, entryDate) == 264);
static_assert(offsetof(TArchiveEntryRec, entryAttr) == 272);
inline constexpr std::size_t archiveEntryBlockSize = 272;
inline constexpr std::size_t archiveEntryPathCapacity = 255;

// Receives one entry; returning false ends the listing. The one form of the
// entry callback, for the handler and for the walker's hand-off alike.
using TArchiveEntryCallback = std::function<bool(const TArchiveEntryRec& entry)>;

// The extension that tells an archive's type: from the name's last "."
// (included), or from its last but one when the name ends in ".tar." and a
// compression's extension (".tar.xz", ".tar.bz2", ".tar.zst", any case).
// Empty when the name has no "." in its last component.
inline std::string_view archiveExtension(std::string_view name) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    auto isNoCase = [&](std::string_view a, std::string_view b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (lower(a[i]) != b[i]) return false;
        return true;
    };
    const std::string_view last = name.substr(dot);
    if ((isNoCase(last, ".xz") || isNoCase(last, ".bz2") || isNoCase(last, ".zst")) && dot >= 4 &&
        isNoCase(name.substr(dot - 4, 4), ".tar"))
        return name.substr(dot - 4);
    return last;
}

// A file the walker offers as a possible archive. Valid for the call only.
struct ArchiveCandidate {
    int dirFd;                // descriptor of the folder holding the file: open it with openat(dirFd, name)
    std::string_view name;    // the file's name as on disk
    std::string_view folder;  // the folder's path, ending with "/"
    std::int64_t size;        // the archive file's own size, last-write time and attributes
    double modified;
    std::uint32_t attributes;
};

// One opened archive. The walker lists it once and frees it.
class ArchiveSource {
  public:
    virtual ~ArchiveSource() = default;

    // The archive's full path (folder + name as on disk), for the found callback.
    virtual const std::string& archivePath() const = 0;
    // The exact unpacked size of the entry being reported right now (during
    // listEntries). It may cost reading the entry's data (a GZIP stream says
    // its size nowhere else), so it is asked only when needed; -1 when that
    // data cannot be read, and then the entry is not to be reported.
    virtual std::int64_t currentEntrySize() const = 0;
    // The most the entry being reported can hold, known without reading its
    // data (its exact size where the archive's directory tells it; for a
    // GZIP stream what deflate can unpack from its file's size); -1 when
    // nothing short of its data tells.
    virtual std::int64_t currentEntrySizeAtMost() const = 0;
    // The whole path inside the archive of the entry being reported (during
    // listEntries) when its record holds only the path's first bytes; empty
    // otherwise.
    virtual std::string_view currentEntryPath() const { return {}; }

    // Lists every readable entry to fn, once per entry (attributes 0x10 = a
    // folder; the size is -1 when only currentEntrySize() can tell it);
    // damaged or encrypted parts are skipped, never asked about. Ends early
    // when `stop` becomes true or fn returns false. false when the listing
    // failed before its end.
    virtual bool listEntries(const TArchiveEntryCallback& fn, const std::atomic<bool>& stop) = 0;
};

// The archive handler as the walker sees it. Shared read-only by the walkers
// of one search, so both operations must be safe to call from several threads.
class ArchiveHandoff {
  public:
    virtual ~ArchiveHandoff() = default;

    // true when files with this extension (upper case, with its dot, e.g.
    // ".ZIP") are to be opened for this kind of search. Runs for every file
    // of a walk, so it must not allocate. The walker also tries
    // every ".EXE" file, which may be a self-extracting archive.
    virtual bool isArchiveExt(FuncKind funcKind, std::string_view upperExt) const = 0;
    // Opens the file as an archive; nullptr when it cannot be read as one
    // (then the file is still examined as a plain file).
    virtual std::unique_ptr<ArchiveSource> openArchive(const ArchiveCandidate& file) = 0;
};

// The hand-off used until an archive handler is given: no file is an archive.
class NoArchives final : public ArchiveHandoff {
  public:
    bool isArchiveExt(FuncKind, std::string_view) const override { return false; }
    std::unique_ptr<ArchiveSource> openArchive(const ArchiveCandidate&) override { return nullptr; }
};

}  // namespace pgr
