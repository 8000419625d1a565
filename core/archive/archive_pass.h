#pragma once
// Reading the entries of one archive in one pass: the entries are met in the
// order the archive stores them, and the data of each is read (streamed, or
// written into a file of its own) while the pass stands at it, so an archive
// of many entries is decompressed once, not once per entry.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/platform/file.h"

namespace pgr {
namespace archive_detail {
class Reader;
class GzipReader;
}

// The default of pgr.ini MAIN maxExtractSize: 4 GiB.
inline constexpr std::int64_t kDefaultMaxExtractSize = std::int64_t{4} << 30;

// How far one extracted entry may grow: at most maxBytes, and at most half of
// what is free on the destination's file system when the entry is written,
// so an extraction always leaves the disk usable.
struct ExtractLimit {
    std::int64_t maxBytes = kDefaultMaxExtractSize;
};

enum class ExtractOutcome {
    Written,   // the whole entry is in the file
    TooLarge,  // the entry passed the limit; nothing is left behind
    Failed,    // damaged data, or the file could not be written; nothing is left behind
};

class TArchivePass {
  public:
    // Opens the archive at `archivePath` (non-blocking, so a FIFO never
    // hangs; only a regular file is read).
    explicit TArchivePass(std::string archivePath);
    // The same over a file the caller opened read-only; the pass owns it.
    TArchivePass(std::string archivePath, FileHandle file);
    ~TArchivePass();
    TArchivePass(const TArchivePass&) = delete;
    TArchivePass& operator=(const TArchivePass&) = delete;

    // True when the file can be read as an archive.
    bool ok() const { return ok_; }
    int archiveType() const { return type_; }
    const std::string& archivePath() const { return archivePath_; }
    // Why the last step failed; empty after success.
    const std::string& lastError() const { return lastError_; }
    // How often the archive was read from its start so far (1 after the
    // first entry was reached; each read again from the start adds one).
    int passes() const { return passes_; }

    // Moves to the next regular file entry (folders, links and devices are
    // passed over; so is the rest of the current entry's data). False at the
    // end of the archive, on damage (lastError set) or when `stop` is set.
    bool next(const std::atomic<bool>* stop = nullptr);
    // Moves forward to the next regular entry stored under `entryPath` (a
    // normalised path as listed) whose header size, when the header tells
    // one, is `size` (-1: any). When the pass is already past it, the
    // archive is read again from its start, so a caller asking in stored
    // order reads the archive once. False when there is no such entry.
    bool find(std::string_view entryPath, std::int64_t size = -1, const std::atomic<bool>* stop = nullptr);

    // The current entry (after next or find).
    const std::string& entryPath() const { return path_; }
    // False for an absolute path or one with ".." (never written to disk).
    bool entryPathSafe() const { return safe_; }
    // The unpacked size the header tells; -1 when it tells none (a
    // compressed stream, a ZIP entry with a trailing descriptor).
    std::int64_t headerSize() const { return headerSize_; }
    // How often the current entry's path occurred so far in this pass
    // (1 for the first entry of its path).
    int occurrence() const;

    // Reads the current entry's data from where the last read ended: the
    // bytes read, 0 at its end, -1 on damaged data.
    std::int64_t read(void* buf, std::size_t n);
    // Streams the rest of the current entry's data to `sink` in blocks; false
    // on damaged data, when `stop` is set or when `sink` returns false.
    bool stream(const std::function<bool(const unsigned char* data, std::size_t n)>& sink,
                const std::atomic<bool>* stop = nullptr);
    // Writes the rest of the current entry's data into `folder` (which must
    // exist) under `name`, a new file of mode 0600 (a leftover file of that
    // name is replaced, a folder or link is not followed); `path` receives
    // the file's path when Written. The data may not pass `limit`.
    ExtractOutcome extractTo(const std::string& folder, const std::string& name, const ExtractLimit& limit,
                             std::string& path, const std::atomic<bool>* stop = nullptr);

  private:
    bool reopen();
    void clearEntry();

    std::string archivePath_;
    FileHandle file_;
    bool ok_ = false;
    bool rawStream_ = false;
    int type_ = 0;
    std::unique_ptr<archive_detail::Reader> reader_;
    // A plain GZIP file is read with zlib alone: no libarchive reader to set up.
    bool plainGzip_ = false;
    std::int64_t fileSize_ = 0;
    std::unique_ptr<archive_detail::GzipReader> gzip_;
    bool gzipReady_ = false;  // gzip_ stands at the start of the data
    void* pendingEntry_ = nullptr;  // archive_entry* the recognising reader stands at
    bool atStart_ = false;          // the reader has given no entry of this pass yet
    bool ended_ = false;
    bool inEntry_ = false;
    std::int64_t index_ = -1;  // of the current entry in this pass
    int passes_ = 0;
    bool started_ = false;  // a reader of this archive was opened
    std::string path_;
    bool safe_ = false;
    std::int64_t headerSize_ = -1;
    std::string lastError_;
    struct Seen;
    std::unique_ptr<Seen> seen_;
};

// Extracts the one regular entry of the archive stored under `entryPath`
// (header size `size` when the header tells one, -1: any) into `folder` as
// `name`, reading the archive to its end: an entry stored twice under its
// path is refused, since which one is meant cannot be told. Written only
// when exactly one such entry came out whole.
ExtractOutcome extractUniqueEntry(const std::string& archivePath, std::string_view entryPath, std::int64_t size,
                                  const std::string& folder, const std::string& name, const ExtractLimit& limit,
                                  std::string& path, const std::atomic<bool>* stop = nullptr);

// Free bytes of the file system holding `path`; -1 when unknown.
std::int64_t freeBytesAt(const std::string& path);

}  // namespace pgr
