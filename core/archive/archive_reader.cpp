#include "core/archive/archive_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/archive/gzip_probe.h"
#include "core/platform/file.h"

namespace pgr::archive_detail {

la_ssize_t fdStreamRead(archive* a, void* data, const void** block) {
    auto* s = static_cast<FdStream*>(data);
    *block = s->buf.data();
    for (;;) {
        ssize_t got = sys::pread(s->fd, s->buf.data(), s->buf.size(), static_cast<off_t>(s->pos));
        if (got >= 0) {
            s->pos += got;
            return got;
        }
        if (errno == EINTR) continue;
        archive_set_error(a, errno, "read error");
        return -1;
    }
}

// Skipping never reads: a skip past the end stops at the end, where the next
// read reports it.
la_int64_t fdStreamSkip(archive*, void* data, la_int64_t request) {
    auto* s = static_cast<FdStream*>(data);
    if (request <= 0) return 0;
    la_int64_t room = s->end > s->pos ? s->end - s->pos : 0;
    la_int64_t step = request < room ? request : room;
    s->pos += step;
    return step;
}

la_int64_t fdStreamSeek(archive* a, void* data, la_int64_t offset, int whence) {
    auto* s = static_cast<FdStream*>(data);
    la_int64_t base = 0;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = s->pos;
            break;
        case SEEK_END:
            base = s->end;
            break;
        default:
            archive_set_error(a, EINVAL, "bad seek");
            return ARCHIVE_FATAL;
    }
    // A damaged directory may point anywhere; outside the file is an error,
    // never a wrapped or negative offset.
    if ((offset < 0 && -offset > base) || (offset > 0 && offset > s->end - base)) {
        archive_set_error(a, EINVAL, "seek outside the archive");
        return ARCHIVE_FATAL;
    }
    s->pos = base + offset;
    return s->pos;
}

Reader openReader(const std::string& path, int fd, bool rawStream, bool orRaw) {
    Reader reader;
    reader.a_.reset(archive_read_new());
    archive* r = reader.a_.get();
    if (!r) return reader;
    if (rawStream) {
        archive_read_support_format_raw(r);
        archive_read_support_filter_gzip(r);
        archive_read_support_filter_compress(r);
    } else {
        // The seekable ZIP reader lists from the central directory, so an
        // entry's data is never read to reach the next one; the streaming
        // reader stays for a file whose directory is missing or damaged.
        archive_read_support_format_zip_seekable(r);
        archive_read_support_format_zip_streamable(r);
        archive_read_support_format_7zip(r);
        archive_read_support_format_rar(r);
        archive_read_support_format_rar5(r);
        archive_read_support_format_tar(r);
        archive_read_support_format_cab(r);
        archive_read_support_format_lha(r);
        if (orRaw) archive_read_support_format_raw(r);
        archive_read_support_filter_gzip(r);
        archive_read_support_filter_bzip2(r);
        archive_read_support_filter_compress(r);
        archive_read_support_filter_xz(r);
        archive_read_support_filter_lzma(r);
        archive_read_support_filter_zstd(r);
    }
    int rc = ARCHIVE_FATAL;
    if (fd >= 0) {
        struct stat st {};
        if (sys::fstat(fd, &st) == 0) {
            reader.stream_ = std::make_unique<FdStream>();
            FdStream& s = *reader.stream_;
            s.fd = fd;
            s.end = st.st_size;
            s.buf.resize(readBlockSize);
            archive_read_set_read_callback(r, fdStreamRead);
            archive_read_set_skip_callback(r, fdStreamSkip);
            archive_read_set_seek_callback(r, fdStreamSeek);
            archive_read_set_callback_data(r, &s);
            rc = archive_read_open1(r);
        }
    } else {
        rc = archive_read_open_filename(r, path.c_str(), readBlockSize);
    }
    if (rc != ARCHIVE_OK) reader.reset();
    return reader;
}

FileHandle createOwnFile(int dirFd, const std::string& name, int& err) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        FileHandle fd = FileHandle::openAt(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd.valid()) return fd;
        err = errno;
        if (err != EEXIST || attempt > 0) break;
        struct stat st {};
        if (sys::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) break;
        if (sys::unlinkat(dirFd, name.c_str(), 0) != 0) {
            err = errno;
            break;
        }
    }
    return FileHandle();
}

namespace {

bool compressedStream(archive* r) {
    // The raw reader and the archive readers sit on a chain of filters whose
    // last one (index count - 2; the last index is the file itself) reads the
    // file; only a GZIP or compress stream is a GZIP archive.
    const int filters = archive_filter_count(r);
    if (filters < 2) return false;
    const int code = archive_filter_code(r, filters - 2);
    return code == ARCHIVE_FILTER_GZIP || code == ARCHIVE_FILTER_COMPRESS;
}

}  // namespace

Recognition recogniseArchive(const std::string& name, int fd, std::int64_t fileSize) {
    Recognition out;
    const GzipProbe probe = probeGzip(fd, fileSize);
    if (probe.plain) {
        out.ok = true;
        out.rawStream = true;
        out.plainGzip = true;
        out.deflateOnly = true;
        out.plainSize = probe.completeSize;
        out.type = atGzip;
        out.gzipMtime = probe.mtime;
        return out;
    }
    // A damaged first header makes the file no archive: it is searched as a
    // plain file.
    Reader r = openReader(name, fd, false, true);
    if (!r) return out;
    archive_entry* e = nullptr;
    Next n = nextHeader(r.get(), e);
    if (n == Next::Broken) return out;
    const int format = archive_format(r.get());
    const bool raw = (format & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_RAW;
    if (raw) {
        // The raw reader takes any file; only a compressed stream is a GZIP archive.
        if (n != Next::Entry || !compressedStream(r.get())) return out;
    } else if (n == Next::End) {
        // Nothing listed: a compressed stream is its decompressed content,
        // anything else a plain file.
        if (!compressedStream(r.get())) return out;
        r.reset();
        r = openReader(name, fd, true);
        if (!r || nextHeader(r.get(), e) != Next::Entry) return out;
        out.ok = true;
        out.rawStream = true;
        out.deflateOnly = archive_filter_count(r.get()) == 2 && archive_filter_code(r.get(), 0) == ARCHIVE_FILTER_GZIP;
        out.type = atGzip;
        out.first = e;
        out.pending = std::move(r);
        return out;
    }
    const int type = typeOfFormat(format);
    if (type == atNone) return out;
    out.ok = true;
    out.rawStream = raw;
    out.deflateOnly = raw && archive_filter_count(r.get()) == 2 && archive_filter_code(r.get(), 0) == ARCHIVE_FILTER_GZIP;
    out.type = type;
    out.first = n == Next::Entry ? e : nullptr;
    out.pending = std::move(r);
    return out;
}

std::string gzipEntryName(const std::string& archiveName) {
    std::string name(lastComponent(archiveName));
    std::string_view ext = fileExtension(name);
    const int type = archiveTypeIndex(ext);
    if (type == atGzip && ext.size() < name.size()) {
        name.resize(name.size() - ext.size());
        // "x.tgz" holds "x.tar", as gunzip names it.
        if (ext.size() == 4 && (ext[1] == 't' || ext[1] == 'T')) name += ".tar";
    }
    return name;
}

}  // namespace pgr::archive_detail
