#include "core/text/matcher.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/platform/file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pgr {

namespace {

// How common a byte is in ordinary files (text, source, documents): higher is
// more common. Only the order matters; it picks the pattern byte that memchr
// looks for, so candidates that fail verification stay rare.
int byteRank(unsigned char c) {
    static constexpr std::string_view lowerByFrequency = "zqxjkvbpygfwmucldrhsnioate";
    if (c == ' ') return 250;
    if (c >= 'a' && c <= 'z') return 120 + 4 * static_cast<int>(lowerByFrequency.find(static_cast<char>(c)));
    if (c >= 'A' && c <= 'Z') return 60 + 2 * static_cast<int>(lowerByFrequency.find(static_cast<char>(c + 32)));
    if (c >= '0' && c <= '9') return 90;
    if (c == '\n' || c == '\t' || c == '\r') return 110;
    if (c == 0) return 100;  // binary files and UTF-16 text are full of it
    if (c < 32 || c == 127) return 10;
    if (c < 128) {
        if (std::strchr("_.,;()=-/*\"'", c) != nullptr) return 85;
        return 40;
    }
    if (c == 0xFF) return 70;
    return 30;
}

bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// First byte in [p, end) that equals `lower` or its upper-case form (lower is
// an ASCII lower-case letter); null when there is none.
const char* findEitherCase(const char* p, const char* end, unsigned char lower) {
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(lower));
    const __m128i bit = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, bit), want));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        if ((static_cast<unsigned char>(*p) | 0x20) == lower) return p;
    }
    return nullptr;
}

}  // namespace

TBaseSearch::TBaseSearch() {
    for (int b = 0; b < 256; ++b) {
        lowerTable_[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    }
}

void TBaseSearch::setPattern(std::string_view pattern) {
    if (pattern == pattern_) return;
    pattern_.assign(pattern);
    tableValid_ = false;
}

void TBaseSearch::setCaseSensitive(bool on) {
    if (on == caseSensitive_) return;
    caseSensitive_ = on;
    tableValid_ = false;
}

void TBaseSearch::SetText(const char* data, std::int64_t length) {
    Clear();
    if (data != nullptr && length > 0) {
        textStart_ = data;
        textLen_ = length;
        textEnd_ = data + length;
    }
}

void TBaseSearch::Clear() {
    textStart_ = nullptr;
    textLen_ = 0;
    textEnd_ = nullptr;
    cursor_ = 0;
}

void TBaseSearch::buildTable() {
    const std::size_t n = pattern_.size();
    if (n == 0) return;
    // Patterns are short (the text field holds 60 bytes), but a long one must
    // not overflow the 32-bit distances.
    const auto len = static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
    shift_.fill(len);
    foldedPattern_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        foldedPattern_[i] = static_cast<char>(key(static_cast<unsigned char>(pattern_[i])));
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        shift_[static_cast<unsigned char>(foldedPattern_[i])] = static_cast<std::int32_t>(n - 1 - i);
    }
    const auto last = static_cast<unsigned char>(foldedPattern_[n - 1]);
    lastShift_ = shift_[last];
    shift_[last] = 0;

    rarePos_ = n - 1;
    int best = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(pattern_[i]);
        int rank = byteRank(c);
        if (!caseSensitive_ && isAsciiLetter(c)) rank = byteRank(c | 0x20) + byteRank(c & ~0x20);
        if (rank < best) {
            best = rank;
            rarePos_ = i;
        }
    }
    rareIsLetter_ = !caseSensitive_ && isAsciiLetter(static_cast<unsigned char>(pattern_[rarePos_]));
    tableValid_ = true;
}

bool TBaseSearch::verify(const char* start) const {
    const std::size_t n = pattern_.size();
    if (caseSensitive_) return std::memcmp(start, pattern_.data(), n) == 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (lowerTable_[static_cast<unsigned char>(start[i])] != static_cast<unsigned char>(foldedPattern_[i])) {
            return false;
        }
    }
    return true;
}

// The table-driven loop: jump by the shift of the byte under the cursor until
// a shift of 0 marks a candidate. Returns the match start or null.
const char* TBaseSearch::scanHorspool(const char* cursor) const {
    const std::int64_t n = patLen();
    while (cursor < textEnd_) {
        const std::int32_t s = shift_[key(static_cast<unsigned char>(*cursor))];
        if (s != 0) {
            cursor += s;
            continue;
        }
        const char* start = cursor - n + 1;
        if (verify(start)) return start;
        cursor += lastShift_;
    }
    return nullptr;
}

// The leftmost match starting at or after `from`, found by jumping with
// memchr between occurrences of the pattern's rarest byte. Gives the same hits
// as the table loop (both find the leftmost match), only faster.
const char* TBaseSearch::scanRareByte(const char* from) const {
    const auto n = static_cast<std::size_t>(patLen());
    const std::size_t r = rarePos_;
    const char* p = from + r;
    const char* stop = textEnd_ - (n - 1 - r);  // a candidate byte at or after stop cannot start a whole match
    const auto want = static_cast<unsigned char>(pattern_[r]);
    while (p < stop) {
        const char* hit = rareIsLetter_ ? findEitherCase(p, stop, static_cast<unsigned char>(want | 0x20))
                                        : static_cast<const char*>(std::memchr(p, want, static_cast<std::size_t>(stop - p)));
        if (hit == nullptr) return nullptr;
        const char* start = hit - r;
        if (verify(start)) return start;
        p = hit + 1;
    }
    return nullptr;
}

std::int64_t TBaseSearch::FindFirst() {
    cursor_ = patLen() - 1;
    return FindNext();
}

std::int64_t TBaseSearch::FindNext() {
    if (!tableValid_) buildTable();
    const std::int64_t n = patLen();
    if (n == 0 || textLen_ < n || cursor_ >= textLen_) {
        cursor_ = textLen_;
        return -1;
    }
    // A FindNext without FindFirst starts at the block's beginning.
    const std::int64_t cursor = std::max(cursor_, n - 1);
#if defined(__SSE2__)
    const char* start = scanRareByte(textStart_ + (cursor - n + 1));
#else
    const char* start = rareIsLetter_ ? scanHorspool(textStart_ + cursor) : scanRareByte(textStart_ + (cursor - n + 1));
#endif
    if (start == nullptr) {
        cursor_ = textLen_;
        return -1;
    }
    // The next candidate ends one whole pattern length behind this hit's end.
    const std::int64_t offset = start - textStart_;
    cursor_ = std::min(offset + 2 * n - 1, textLen_);
    return offset;
}

TFileSearch::~TFileSearch() { Close(); }

bool TFileSearch::Open(const std::string& fileName) {
    Close();
    if (fileName.empty()) return true;
    // O_NONBLOCK: a FIFO met under a search folder must not block the open.
    FileHandle fd = FileHandle::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd.valid()) return errno == ENOENT || errno == ENOTDIR;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    if (static_cast<std::uint64_t>(st.st_size) > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        return false;
    }
    const auto len = static_cast<std::size_t>(st.st_size);
    void* view = ::mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (view == MAP_FAILED) return false;
    ::madvise(view, len, MADV_SEQUENTIAL);
    view_ = view;
    viewLen_ = len;
    SetText(static_cast<const char*>(view), static_cast<std::int64_t>(len));
    fileName_ = fileName;
    return true;
}

void TFileSearch::Close() {
    if (view_ != nullptr) {
        ::munmap(view_, viewLen_);
        view_ = nullptr;
        viewLen_ = 0;
    }
    fileName_.clear();
    Clear();
}

}  // namespace pgr
