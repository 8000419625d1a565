#pragma once
// The libarchive reader shared by listing and extraction (internal to the
// archive handler).
#include <archive.h>
#include <archive_entry.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/archive_handler.h"

namespace pgr::archive_detail {

inline constexpr std::size_t readBlockSize = 64 * 1024;
// libarchive may ask for a header to be read again; a damaged archive must not
// make that an endless loop.
inline constexpr int maxHeaderRetries = 16;

// The archive file as libarchive reads it: positioned reads of the caller's
// descriptor, so every reader keeps its own offset and the seekable readers
// (ZIP's central directory, 7Z's header at the end) can jump instead of
// reading the whole file.
struct FdStream {
    int fd = -1;
    std::int64_t pos = 0;
    std::int64_t end = 0;
    std::vector<char> buf;
};

la_ssize_t fdStreamRead(archive* a, void* data, const void** block);
la_int64_t fdStreamSkip(archive* a, void* data, la_int64_t request);
la_int64_t fdStreamSeek(archive* a, void* data, la_int64_t offset, int whence);

struct ReaderFree {
    void operator()(archive* a) const noexcept { archive_read_free(a); }
};

// One libarchive reader and the stream it reads; the reader goes first.
class Reader {
  public:
    Reader() = default;
    archive* get() const { return a_.get(); }
    explicit operator bool() const { return a_ != nullptr; }
    void reset() {
        a_.reset();
        stream_.reset();
    }

  private:
    friend Reader openReader(const std::string& path, int fd, bool rawStream, bool orRaw);
    std::unique_ptr<FdStream> stream_;
    std::unique_ptr<archive, ReaderFree> a_;
};

// Only the families the program knows are enabled: a generic "all formats"
// reader would take text files as mtree or shar archives, and filters that
// run outside programs are never registered. Reads through fd when it is
// valid (the caller keeps it open), else opens path. `orRaw` adds the raw
// format to the archive formats: it bids lowest, so it takes only a file no
// archive format claims, and one reader can tell both kinds apart.
Reader openReader(const std::string& path, int fd, bool rawStream, bool orRaw = false);
inline int typeOfFormat(int format) {
    switch (format & ARCHIVE_FORMAT_BASE_MASK) {
        case ARCHIVE_FORMAT_ZIP:
            return atZip;
        case ARCHIVE_FORMAT_CAB:
            return atCab;
        case ARCHIVE_FORMAT_LHA:
            return atLzh;
        case ARCHIVE_FORMAT_RAR:
        case ARCHIVE_FORMAT_RAR_V5:
            return atRar;
        case ARCHIVE_FORMAT_TAR:
            return atTar;
        case ARCHIVE_FORMAT_7ZIP:
            return at7z;
        case ARCHIVE_FORMAT_RAW:
            return atGzip;
        default:
            return atNone;
    }
}

enum class Next { Entry, End, Broken };

// The next readable header; entries libarchive cannot use are passed over,
// a fatal error ends the archive.
inline Next nextHeader(archive* a, archive_entry*& e) {
    for (int retries = 0;;) {
        int rc = archive_read_next_header(a, &e);
        if (rc == ARCHIVE_OK || rc == ARCHIVE_WARN) return Next::Entry;
        if (rc == ARCHIVE_EOF) return Next::End;
        if (rc == ARCHIVE_FATAL || ++retries > maxHeaderRetries) return Next::Broken;
    }
}

// The entry's stored path: libarchive's UTF-8 form where it has one, else its
// bytes as stored.
inline std::string_view storedPath(archive_entry* e) {
    const char* p = archive_entry_pathname_utf8(e);
    if (!p) p = archive_entry_pathname(e);
    return p ? std::string_view(p) : std::string_view();
}

inline bool isRegularEntry(archive_entry* e) {
    mode_t type = archive_entry_filetype(e);
    // A hard link's data is in another entry; writing it would give an empty file.
    return (type == AE_IFREG || type == 0) && archive_entry_hardlink(e) == nullptr;
}
inline bool isFolderEntry(archive_entry* e) {
    return archive_entry_filetype(e) == AE_IFDIR;
}

inline std::string_view lastComponent(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// What reading the start of a file told about it.
struct Recognition {
    bool ok = false;         // an archive of a readable type
    bool rawStream = false;  // a compressed single file (GZIP): one entry, the decompressed data
    // A GZIP file known to hold no archive: its reader is opened only when
    // its data are read, so `pending` stays empty.
    bool plainGzip = false;
    std::uint32_t gzipMtime = 0;
    // A raw stream that is plain deflate data in gzip members, so its
    // unpacked size is at most kDeflateMaxRatio times the file's size.
    bool deflateOnly = false;
    // A plain GZIP file's unpacked size when its probe read all of it; -1 otherwise.
    std::int64_t plainSize = -1;
    int type = atNone;
    // The reader that recognised the archive, standing at its first header
    // (`first`, null when that reader ended); empty for a plain GZIP file.
    Reader pending;
    archive_entry* first = nullptr;
};

// Deflate unpacks at most 1,032 bytes from one byte of its data (a match of
// 258 bytes in two bits).
inline constexpr std::int64_t kDeflateMaxRatio = 1032;

// Recognises the regular file open (blocking) on fd. An archive that lists
// no entries at all is no archive, except that a compressed stream (GZIP,
// compress) is then the single file it decompresses to: a gzip whose data
// start with zero blocks is not taken as an empty TAR.
Recognition recogniseArchive(const std::string& name, int fd, std::int64_t fileSize);

// A new file of our own in the folder open on dirFd (mode 0600, never
// through a link); a leftover file of that name in the program's folder is
// replaced, a folder in the way is not. Invalid with `err` set on failure.
FileHandle createOwnFile(int dirFd, const std::string& name, int& err);

// The name gunzip gives the decompressed file of a compressed archive name.
std::string gzipEntryName(const std::string& archiveName);

}  // namespace pgr::archive_detail
