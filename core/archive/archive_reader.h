#pragma once
// The libarchive reader shared by listing and extraction (internal to the
// archive handler).
#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/archive/archive_handler.h"

namespace pgr::archive_detail {

inline constexpr std::size_t readBlockSize = 64 * 1024;
// libarchive may ask for a header to be read again; a damaged archive must not
// make that an endless loop.
inline constexpr int maxHeaderRetries = 16;

struct ReaderFree {
    void operator()(archive* a) const noexcept { archive_read_free(a); }
};
using Reader = std::unique_ptr<archive, ReaderFree>;

// Only the families the program knows are enabled: a generic "all formats"
// reader would take text files as mtree or shar archives, and filters that
// run outside programs are never registered. Reads through fd when it is
// valid (the caller keeps it open), else opens path.
inline Reader openReader(const std::string& path, int fd, bool rawStream) {
    Reader a(archive_read_new());
    if (!a) return a;
    archive* r = a.get();
    if (rawStream) {
        archive_read_support_format_raw(r);
        archive_read_support_filter_gzip(r);
        archive_read_support_filter_compress(r);
    } else {
        archive_read_support_format_zip(r);
        archive_read_support_format_7zip(r);
        archive_read_support_format_rar(r);
        archive_read_support_format_rar5(r);
        archive_read_support_format_tar(r);
        archive_read_support_format_cab(r);
        archive_read_support_format_lha(r);
        archive_read_support_filter_gzip(r);
        archive_read_support_filter_bzip2(r);
        archive_read_support_filter_compress(r);
        archive_read_support_filter_xz(r);
        archive_read_support_filter_lzma(r);
        archive_read_support_filter_zstd(r);
    }
    int rc = ARCHIVE_FATAL;
    if (fd >= 0) {
        // Each reader starts from the beginning of the shared descriptor.
        if (::lseek(fd, 0, SEEK_SET) == 0) rc = archive_read_open_fd(r, fd, readBlockSize);
    } else {
        rc = archive_read_open_filename(r, path.c_str(), readBlockSize);
    }
    if (rc != ARCHIVE_OK) a.reset();
    return a;
}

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

}  // namespace pgr::archive_detail
