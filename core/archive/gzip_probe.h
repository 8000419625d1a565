#pragma once
// Telling a plain GZIP file (one compressed file, no archive inside) from
// everything else without setting up a libarchive reader: most GZIP files on
// a system are compressed manual pages, and a reader per file costs more
// than the rest of a search. Internal to the archive handler.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace pgr::archive_detail {

// Decompressed bytes inflated to tell a plain file from an archive: a TAR
// header is the longest any reader looks at first. Damage further on is met
// only when the data are read, as with any other archive.
inline constexpr std::size_t gzipProbeBytes = 512;

struct GzipProbe {
    // True when the file is certainly read as a single compressed file: a
    // sound gzip header, its first data inflate cleanly, and nothing in them
    // is claimed by a reader for an archive or another compression. False means "ask libarchive", never
    // "no archive".
    bool plain = false;
    // The header's modification time (seconds since 1970); 0 when unset.
    std::uint32_t mtime = 0;
    // The unpacked size when the whole file was one sound member that the
    // probe read to its end; -1 otherwise.
    std::int64_t completeSize = -1;
};

// Reads the file open on fd (fileSize bytes) with positioned reads, so the
// descriptor's offset is left alone. Never throws.
GzipProbe probeGzip(int fd, std::int64_t fileSize) noexcept;

// The data of a gzip file read with zlib: every member inflated in turn and
// checked against its trailer; bytes after the last member that start no new
// member end the data, as the listing's reader takes them. Positioned reads
// of the caller's descriptor, which must stay open while it reads.
class GzipReader {
  public:
    GzipReader();
    ~GzipReader();
    GzipReader(const GzipReader&) = delete;
    GzipReader& operator=(const GzipReader&) = delete;

    // Starts reading the file open on fd (fileSize bytes) from its start.
    bool open(int fd, std::int64_t fileSize) noexcept;
    // Up to n bytes of data: the bytes read, 0 at the end, -1 when the data
    // are damaged or cut, or cannot be read.
    std::int64_t read(void* buf, std::size_t n) noexcept;

  private:
    struct State;
    std::unique_ptr<State> s_;
};

// The unpacked size of the gzip file open on fd (fileSize bytes): every
// member inflated in turn, each checked against its trailer; bytes after the
// last member that start no new member end the data, as the listing's
// reader takes them. -1 when the data are damaged or cut, cannot be read, or
// `stop` is set meanwhile. Positioned reads only; never throws.
std::int64_t countGzipData(int fd, std::int64_t fileSize, const std::atomic<bool>* stop) noexcept;

// Whether decompressed data starting with `head` could be taken by one of the
// archive formats or compression filters the handler enables (TAR, ZIP, 7Z,
// RAR, CAB, LHA, a program with one appended; gzip, compress, bzip2, xz,
// lzma, zstd). Errs towards true: a true only costs a libarchive reader.
// `complete` says that head is all the data there is.
bool headMayBeArchive(std::span<const unsigned char> head, bool complete) noexcept;

// Whether a 512-byte block carries a valid TAR header checksum (summed with
// signed or unsigned bytes, as old writers differ) or is all zero.
bool mayBeTarHeader(std::span<const unsigned char, 512> block) noexcept;

}  // namespace pgr::archive_detail
