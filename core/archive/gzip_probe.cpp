#include "core/archive/gzip_probe.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/platform/file.h"

namespace pgr::archive_detail {
namespace {

constexpr std::size_t inputBlock = 16 * 1024;
constexpr std::size_t tarBlock = 512;

std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

bool startsWith(std::span<const unsigned char> head, const char* sig, std::size_t n) {
    return head.size() >= n && std::memcmp(head.data(), sig, n) == 0;
}

// -1 on a read error, else the bytes read (short only at the end of the file).
ssize_t readAt(int fd, unsigned char* buf, std::size_t n, std::int64_t pos) {
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = sys::pread(fd, buf + got, n - got, static_cast<off_t>(pos + static_cast<std::int64_t>(got)));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += static_cast<std::size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// One inflater and its buffers per thread, reset for each file: setting them
// up again for every compressed manual page would cost more than reading it.
struct Inflater {
    z_stream z{};
    bool ready = false;
    std::array<unsigned char, inputBlock> in{};
    std::array<unsigned char, gzipProbeBytes> out{};

    Inflater() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

}  // namespace

bool mayBeTarHeader(std::span<const unsigned char, 512> block) noexcept {
    constexpr std::size_t sumAt = 148, sumLen = 8;
    unsigned long unsignedSum = 0;
    long signedSum = 0;
    bool allZero = true;
    for (std::size_t i = 0; i < block.size(); ++i) {
        unsigned char c = (i >= sumAt && i < sumAt + sumLen) ? ' ' : block[i];
        if (block[i] != 0) allZero = false;
        unsignedSum += c;
        signedSum += static_cast<signed char>(c);
    }
    if (allZero) return true;
    // The stored sum is octal, padded with spaces or NULs on either side.
    std::size_t i = sumAt;
    while (i < sumAt + sumLen && (block[i] == ' ' || block[i] == 0)) ++i;
    long stored = 0;
    bool digits = false;
    while (i < sumAt + sumLen && block[i] >= '0' && block[i] <= '7') {
        stored = stored * 8 + (block[i] - '0');
        digits = true;
        ++i;
    }
    if (!digits) return false;
    return static_cast<unsigned long>(stored) == unsignedSum || stored == signedSum;
}

bool headMayBeArchive(std::span<const unsigned char> head, bool complete) noexcept {
    if (head.size() >= tarBlock) {
        if (mayBeTarHeader(head.first<tarBlock>())) return true;
    } else if (!complete) {
        return true;
    }
    static constexpr struct {
        const char* sig;
        std::size_t len;
    } signatures[] = {
        {"PK", 2},                          // ZIP, also spanned and empty
        {"7z\xBC\xAF\x27\x1C", 6},          // 7Z
        {"Rar!", 4},                        // RAR 1.5 to 5
        {"RE~^", 4},                        // RAR before 1.5
        {"MSCF", 4},                        // CAB
        {"MZ", 2},                          // a program, maybe with an archive appended
        {"\x7F" "ELF", 4},                  // the same on Linux
        {"\x1F\x8B", 2},                    // gzip
        {"\x1F\x9D", 2},                    // compress
        {"BZh", 3},                         // bzip2
        {"\xFD" "7zXZ", 5},                 // xz
        {"\x28\xB5\x2F\xFD", 4},            // zstd
    };
    for (const auto& s : signatures)
        if (startsWith(head, s.sig, s.len)) return true;
    // zstd skippable frames: 0x184D2A50..0x184D2A5F.
    if (head.size() >= 4 && (head[0] & 0xF0) == 0x50 && head[1] == 0x2A && head[2] == 0x4D && head[3] == 0x18)
        return true;
    // LHA: "-lh5-", "-lz4-", ... after two bytes of header size and sum.
    if (head.size() >= 7 && head[2] == '-' && head[6] == '-') return true;
    // lzma has no magic: a properties byte below 225 and a dictionary size of
    // the form 2^n or 2^n + 2^(n-1) is what its reader takes.
    if (head.size() >= 5 && head[0] < 225) {
        std::uint32_t dict = le32(head.data() + 1);
        int bits = __builtin_popcount(dict);
        if (bits == 1) return true;
        if (bits == 2 && (dict & (dict >> 1)) != 0) return true;
    }
    return false;
}

GzipProbe probeGzip(int fd, std::int64_t fileSize) noexcept {
    GzipProbe probe;
    thread_local Inflater inf;
    if (!inf.ready || fileSize < 18) return probe;

    unsigned char* in = inf.in.data();
    ssize_t got = readAt(fd, in, inf.in.size(), 0);
    if (got < 18) return probe;
    std::size_t have = static_cast<std::size_t>(got);

    // RFC 1952 header: magic, deflate, no reserved flag bits.
    enum : unsigned char { fHcrc = 2, fExtra = 4, fName = 8, fComment = 16, fReserved = 0xE0 };
    if (in[0] != 0x1F || in[1] != 0x8B || in[2] != 8 || (in[3] & fReserved) != 0) return probe;
    const unsigned char flags = in[3];
    const std::uint32_t mtime = le32(in + 4);
    std::size_t pos = 10;
    if (flags & fExtra) {
        if (pos + 2 > have) return probe;
        pos += 2 + (static_cast<std::size_t>(in[pos]) | static_cast<std::size_t>(in[pos + 1]) << 8);
    }
    for (unsigned char field : {fName, fComment}) {
        if (!(flags & field)) continue;
        // A header that does not fit the first block is rare enough to leave to libarchive.
        const void* nul = pos < have ? std::memchr(in + pos, 0, have - pos) : nullptr;
        if (!nul) return probe;
        pos = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - in) + 1;
    }
    if (flags & fHcrc) pos += 2;
    if (pos >= have) return probe;

    z_stream& z = inf.z;
    if (inflateReset(&z) != Z_OK) return probe;
    std::int64_t nextRead = got;
    z.next_in = in + pos;
    z.avail_in = static_cast<uInt>(have - pos);
    z.next_out = inf.out.data();
    z.avail_out = static_cast<uInt>(inf.out.size());
    int rc = Z_OK;
    for (;;) {
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc == Z_STREAM_END || z.avail_out == 0) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) return probe;
        if (z.avail_in != 0) return probe;  // no progress with input left: damaged
        ssize_t more = readAt(fd, in, inf.in.size(), nextRead);
        if (more <= 0) return probe;  // cut short, or unreadable
        nextRead += more;
        z.next_in = in;
        z.avail_in = static_cast<uInt>(more);
    }
    const std::size_t produced = inf.out.size() - z.avail_out;
    const bool complete = rc == Z_STREAM_END;
    if (complete) {
        // The member ends inside the probe: a reader would check the trailer
        // and read on into whatever follows (another member, or garbage).
        // Only a single sound member with nothing behind it is sure.
        if (produced == 0) return probe;
        unsigned char trailer[8];
        std::int64_t trailerAt = nextRead - static_cast<std::int64_t>(z.avail_in);
        if (trailerAt + 8 != fileSize) return probe;
        if (readAt(fd, trailer, sizeof trailer, trailerAt) != 8) return probe;
        uLong crc = crc32(0L, inf.out.data(), static_cast<uInt>(produced));
        if (le32(trailer) != static_cast<std::uint32_t>(crc) ||
            le32(trailer + 4) != static_cast<std::uint32_t>(produced))
            return probe;
    }
    std::size_t headLen = produced < tarBlock ? produced : tarBlock;
    if (headMayBeArchive(std::span<const unsigned char>(inf.out.data(), headLen), complete)) return probe;
    probe.plain = true;
    probe.mtime = mtime;
    if (complete) probe.completeSize = static_cast<std::int64_t>(produced);
    return probe;
}

struct GzipReader::State {
    z_stream z{};
    bool ready = false;
    int fd = -1;
    std::int64_t fileSize = 0;
    std::int64_t readPos = 0;
    bool inMember = true;
    bool outputFull = false;  // the last inflate may hold more output
    bool ended = false;
    bool failed = false;
    std::vector<unsigned char> in = std::vector<unsigned char>(64 * 1024);

    State() { ready = inflateInit2(&z, 16 + MAX_WBITS) == Z_OK; }
    ~State() {
        if (ready) inflateEnd(&z);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    bool fill() {
        const ssize_t got = readAt(fd, in.data(), in.size(), readPos);
        if (got < 0) return false;
        readPos += got;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(got);
        return true;
    }
};

GzipReader::GzipReader() = default;
GzipReader::~GzipReader() = default;

bool GzipReader::open(int fd, std::int64_t fileSize) noexcept {
    try {
        if (!s_) s_ = std::make_unique<State>();
    } catch (...) {
        return false;
    }
    State& s = *s_;
    if (!s.ready || inflateReset(&s.z) != Z_OK) return false;
    s.fd = fd;
    s.fileSize = fileSize;
    s.readPos = 0;
    s.inMember = true;
    s.outputFull = false;
    s.ended = false;
    s.failed = false;
    s.z.next_in = s.in.data();
    s.z.avail_in = 0;
    return true;
}

std::int64_t GzipReader::read(void* buf, std::size_t n) noexcept {
    if (!s_ || !s_->ready || s_->failed) return -1;
    State& s = *s_;
    z_stream& z = s.z;
    if (s.ended || n == 0) return 0;
    const uInt want = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    auto fail = [&] {
        s.failed = true;
        return std::int64_t{-1};
    };
    for (;;) {
        if (z.avail_in == 0 && s.readPos < s.fileSize && !s.fill()) return fail();
        if (!s.inMember) {
            // Another member follows only where its magic does.
            if (z.avail_in == 0) {
                s.ended = true;
                return 0;
            }
            if (z.avail_in < 2 && s.readPos < s.fileSize) {
                // The magic straddles two blocks: keep the byte and read on.
                const unsigned char first = z.next_in[0];
                s.in[0] = first;
                const ssize_t got = readAt(s.fd, s.in.data() + 1, s.in.size() - 1, s.readPos);
                if (got < 0) return fail();
                s.readPos += got;
                z.next_in = s.in.data();
                z.avail_in = static_cast<uInt>(got + 1);
            }
            if (z.avail_in < 2 || z.next_in[0] != 0x1F || z.next_in[1] != 0x8B) {
                s.ended = true;
                return 0;
            }
            if (inflateReset(&z) != Z_OK) return fail();
            s.inMember = true;
        }
        if (z.avail_in == 0 && !s.outputFull) return fail();  // the member is cut short
        z.next_out = static_cast<unsigned char*>(buf);
        z.avail_out = want;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const std::int64_t produced = static_cast<std::int64_t>(want - z.avail_out);
        s.outputFull = z.avail_out == 0;
        if (rc == Z_STREAM_END) {
            s.inMember = false;
            s.outputFull = false;
            if (produced > 0) return produced;
            continue;
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) return fail();
        if (rc == Z_BUF_ERROR && z.avail_in != 0 && !s.outputFull) return fail();
        if (produced > 0) return produced;
    }
}

std::int64_t countGzipData(int fd, std::int64_t fileSize, const std::atomic<bool>* stop) noexcept {
    try {
        thread_local GzipReader reader;
        thread_local std::vector<unsigned char> out(256 * 1024);
        if (!reader.open(fd, fileSize)) return -1;
        std::int64_t total = 0;
        for (;;) {
            if (stop && stop->load(std::memory_order_relaxed)) return -1;
            const std::int64_t got = reader.read(out.data(), out.size());
            if (got < 0) return -1;
            if (got == 0) return total;
            total += got;
        }
    } catch (...) {
        return -1;
    }
}

}  // namespace pgr::archive_detail
