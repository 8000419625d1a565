#include "core/text/text_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/platform/file.h"
#include "core/platform/text.h"
#include "core/text/matcher.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace pgr {

namespace {

// Bytes of a line kept from earlier blocks: far more than a line record shows
// (150 bytes after trimming), so only absurdly indented lines lose text.
constexpr std::size_t kCarryMax = 4096;

constexpr unsigned char kDelimiters[] = {0x20, 0x2C, 0x2E, 0x3B, 0x3A, 0x2D, 0x2F, 0x2B, 0x2A, 0x5C,
                                         0x22, 0x25, 0x26, 0x28, 0x29, 0x3D, 0x27, 0x3F, 0x21, 0x5B,
                                         0x5D, 0xA6, 0x7C, 0x5E, 0xB0, 0x3C, 0x3E, 0x7B, 0x7D, 0x7E,
                                         0x40, 0x23, 0x24, 0x0D, 0x0A, 0x09, 0x1A, 0x00};
static_assert(sizeof kDelimiters == 38);

struct DelimiterTable {
    bool is[256] = {};
    constexpr DelimiterTable() {
        for (unsigned char c : kDelimiters) is[c] = true;
    }
};
constexpr DelimiterTable kDelimiterTable{};

// How common a byte is in ordinary text and source code (higher = more
// common); the scan jumps between occurrences of the pattern's rarest byte.
int byteFrequency(unsigned char c) {
    static const char* const kCommon = " etaoinsrhldcumfpgwybvkxjqz";  // most common first
    if (c == ' ') return 255;
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c >= 'a' && c <= 'z') {
        const char* at = std::strchr(kCommon, c);
        return 250 - static_cast<int>(at - kCommon) * 6;
    }
    if (c == '\n' || c == '\t') return 200;
    if (c >= '0' && c <= '9') return 120;
    if (c == '_' || c == '(' || c == ')' || c == ';' || c == ',' || c == '.' || c == '*' || c == '-' ||
        c == '=' || c == '/' || c == '"' || c == '#' || c == '<' || c == '>' || c == '{' || c == '}')
        return 110;
    if (c >= 33 && c < 127) return 60;
    return 10;
}

const char* findEither(const char* p, const char* end, unsigned char a, unsigned char b) {
    if (p >= end) return nullptr;
    if (a == b) return static_cast<const char*>(std::memchr(p, a, static_cast<std::size_t>(end - p)));
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(static_cast<char>(a));
    const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
    auto hits = [&](const char* at) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb));
    };
    // 64 bytes a round: the rare byte is rare, so most rounds find nothing.
    while (end - p >= 64) {
        __m128i any =
            _mm_or_si128(_mm_or_si128(hits(p), hits(p + 16)), _mm_or_si128(hits(p + 32), hits(p + 48)));
        if (_mm_movemask_epi8(any) != 0) break;
        p += 64;
    }
    while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c == a || c == b) return p;
    }
    return nullptr;
}

#if defined(__x86_64__)
bool hasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Two pattern bytes looked for together, 32 starts a step (the byte and its
// other case for a letter).
struct PairAvx2 {
    std::size_t pos1, pos2;
    unsigned char a1, b1, a2, b2;
};

// The first start in [start, lastStart] where verify holds, looked at only
// where both pair bytes are in place; moves start past the starts looked at
// (fewer than 32 are left for the caller).
template <class Verify>
__attribute__((target("avx2"))) const char* findPairAvx2(const char*& start, const char* lastStart,
                                                           const PairAvx2& pair, Verify verify) {
    // A letter is looked for in both cases at once: with bit 0x20 set, its
    // upper case is its lower case.
    const bool letter1 = pair.a1 != pair.b1, letter2 = pair.a2 != pair.b2;
    const __m256i bits1 = _mm256_set1_epi8(letter1 ? 0x20 : 0);
    const __m256i want1 = _mm256_set1_epi8(static_cast<char>(letter1 ? (pair.a1 | 0x20) : pair.a1));
    const __m256i bits2 = _mm256_set1_epi8(letter2 ? 0x20 : 0);
    const __m256i want2 = _mm256_set1_epi8(static_cast<char>(letter2 ? (pair.a2 | 0x20) : pair.a2));
    for (; lastStart - start >= 31; start += 32) {
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + pair.pos1));
        const __m256i v2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(start + pair.pos2));
        const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_or_si256(v1, bits1), want1),
                                              _mm256_cmpeq_epi8(_mm256_or_si256(v2, bits2), want2));
        auto mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(both));
        while (mask != 0) {
            const char* cand = start + __builtin_ctz(mask);
            if (verify(cand)) return cand;
            mask &= mask - 1;
        }
    }
    return nullptr;
}

__attribute__((target("avx2"))) std::int64_t countLineFeedsAvx2(const char*& p, const char* end) {
    std::int64_t n = 0;
    const __m256i lf = _mm256_set1_epi8('\n');
    while (end - p >= 32) {
        const std::ptrdiff_t rounds = std::min<std::ptrdiff_t>((end - p) / 32, 255);
        __m256i acc = _mm256_setzero_si256();
        for (std::ptrdiff_t i = 0; i < rounds; ++i, p += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
            acc = _mm256_sub_epi8(acc, _mm256_cmpeq_epi8(v, lf));
        }
        const __m256i sums = _mm256_sad_epu8(acc, _mm256_setzero_si256());
        n += _mm256_extract_epi64(sums, 0) + _mm256_extract_epi64(sums, 1) + _mm256_extract_epi64(sums, 2) +
             _mm256_extract_epi64(sums, 3);
    }
    return n;
}
#endif

// Line feeds in [p, end): most of a line-numbered search's time goes here
// when hits are far apart, so it takes 16 or 32 bytes a step.
std::int64_t countLineFeeds(const char* p, const char* end) {
    std::int64_t n = 0;
#if defined(__x86_64__)
    if (hasAvx2()) n += countLineFeedsAvx2(p, end);
#endif
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        // Up to 255 rounds of 16 bytes fit the byte counters before they are summed.
        const std::ptrdiff_t rounds = std::min<std::ptrdiff_t>((end - p) / 16, 255);
        __m128i acc = _mm_setzero_si128();
        for (std::ptrdiff_t i = 0; i < rounds; ++i, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(v, lf));
        }
        const __m128i sums = _mm_sad_epu8(acc, zero);
        n += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; p < end; ++p) n += *p == '\n';
    return n;
}

bool isBlank(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

// The line without the bytes up to 32 at both ends.
std::string_view trimmedText(std::string_view line) {
    std::size_t b = 0, e = line.size();
    while (b < e && static_cast<unsigned char>(line[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(line[e - 1]) <= 32) --e;
    return line.substr(b, e - b);
}

}  // namespace

TextScanSettings TextScanSettings::fromPar(const TTextPar& par) {
    TextScanSettings s;
    std::size_t len = std::min<std::size_t>(par.searchLen, sizeof par.searchText - 1);
    s.pattern.assign(par.searchText, len);
    s.isHex = par.isHex != 0;
    s.wholeWords = par.wholeWords != 0;
    s.fast = par.fastSearch != 0;
    s.firstOnly = par.firstOnly != 0;
    s.matchCase = par.matchCase != 0;
    s.showLine = par.showLine != 0;
    s.showLineNr = par.showLineNr != 0;
    s.before = par.useLinesBefore ? std::min<int>(par.linesBefore, 9) : 0;
    s.after = par.useLinesAfter ? std::min<int>(par.linesAfter, 9) : 0;
    return s;
}

namespace {

// The side of the byte pairs (0 the even bytes, 1 the odd ones) whose NUL
// bytes make the text look like UTF-16 without a mark, or -1: the high byte
// of each unit is 0 for Latin text, so NUL bytes stand on one side of the
// pairs only (the odd one for little-endian, the even one for big-endian),
// and the unit's other byte is then no control character other than white
// space.
int utf16NulSide(const unsigned char* b, std::size_t n) {
    std::size_t nul[2] = {0, 0};
    bool control[2] = {false, false};
    const std::size_t pairs = n / 2;
    for (std::size_t i = 0; i < pairs * 2; i += 2) {
        for (int side = 0; side < 2; ++side) {
            if (b[i + side] != 0) continue;
            ++nul[side];
            const unsigned char other = b[i + 1 - side];
            if (other < 32 && other != '\t' && other != '\n' && other != '\r' && other != '\f') control[side] = true;
        }
    }
    if (n % 2 != 0 && b[n - 1] == 0) return -1;  // a NUL byte outside the pairs
    for (int side = 0; side < 2; ++side)
        if (nul[1 - side] == 0 && !control[side] && nul[side] > 0 && nul[side] * 4 >= pairs) return side;
    return -1;
}

}  // namespace

bool looksBinary(std::string_view start) {
    const auto* b = reinterpret_cast<const unsigned char*>(start.data());
    const std::size_t n = start.size();
    if (std::memchr(b, 0, n) == nullptr) return false;
    if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) return false;
    return utf16NulSide(b, n) < 0;
}

Utf16Order utf16OrderOf(std::string_view start) {
    const auto* b = reinterpret_cast<const unsigned char*>(start.data());
    const std::size_t n = start.size();
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) return Utf16Order::littleEndian;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) return Utf16Order::bigEndian;
    if (std::memchr(b, 0, n) == nullptr) return Utf16Order::none;
    const int side = utf16NulSide(b, n);
    return side == 1 ? Utf16Order::littleEndian : side == 0 ? Utf16Order::bigEndian : Utf16Order::none;
}

std::size_t decodeUtf16(const char* in, std::size_t n, Utf16Order order, std::string& out) {
    const auto* b = reinterpret_cast<const unsigned char*>(in);
    const bool big = order == Utf16Order::bigEndian;
    auto unit = [&](std::size_t i) -> std::uint32_t {
        return big ? (std::uint32_t{b[i]} << 8 | b[i + 1]) : (std::uint32_t{b[i + 1]} << 8 | b[i]);
    };
    auto put = [&out](std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    };
    std::size_t i = 0;
    while (i + 2 <= n) {
        const std::uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 4 > n) break;  // its low half comes with the next bytes
            const std::uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                put(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                i += 4;
                continue;
            }
            put(0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            put(0xFFFD);
        } else if (u != 0) {
            // NUL units are left out, as the byte search skips NUL bytes.
            put(u);
        }
        i += 2;
    }
    return i;
}

bool isWordDelimiter(unsigned char c) {
    return kDelimiterTable.is[c];
}

std::string formatLineText(std::int64_t lineNo, bool showLineNr, std::string_view line) {
    std::string text;
    appendLineText(text, lineNo, showLineNr, line);
    return text;
}

void appendLineText(std::string& out, std::int64_t lineNo, bool showLineNr, std::string_view line) {
    constexpr std::size_t kMax = 150;
    const std::size_t base = out.size();
    if (showLineNr) {
        char digits[24];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, lineNo);
        (void)ec;  // 24 bytes hold every 64-bit number
        out.append(digits, end);
        out += ':';
    }
    std::size_t b = 0, e = line.size();
    while (b < e && static_cast<unsigned char>(line[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(line[e - 1]) <= 32) --e;
    // Only a little more than what is kept is copied: the cut below looks at
    // most 3 bytes past it for the end of a character.
    const std::size_t room = kMax + 4 > out.size() - base ? kMax + 4 - (out.size() - base) : 0;
    const std::size_t from = out.size();
    out.append(line.data() + b, std::min(e - b, room));
    for (std::size_t i = from; i < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) < 32) out[i] = ' ';
    const std::size_t kept = cutUtf8(std::string_view(out).substr(base), kMax).size();
    out.resize(base + kept);
}

std::int32_t lineColorFor(bool found, const TextScanSettings& s) {
    return found && (s.before > 0 || s.after > 0) ? kFoundLineColor : kContextLineColor;
}

TTextScanner::TTextScanner(const TextScanSettings& settings, char* buffer, std::size_t bufferSize)
    : s_(settings), buf_(buffer), readSize_(bufferSize > 1 ? bufferSize - 1 : 1) {
    // Folding is ASCII only: in UTF-8 a byte of 0x80 or above is only part of
    // a character, and folding it alone would turn one character into another.
    for (int c = 0; c < 256; ++c) {
        fold_[c] = static_cast<unsigned char>(c);
        if (!s_.caseSensitive() && c >= 'a' && c <= 'z') fold_[c] = static_cast<unsigned char>(c - 'a' + 'A');
    }
    // Kept whole from the start: a word is collected without allocating
    // (also while a mapping is scanned under the fault guard).
    word_.reserve(s_.pattern.size() + 1);
    // With regular expressions the literal scan looks for the literal every
    // match holds, and the lines it finds are matched.
    if (s_.regex) matcher_ = std::make_unique<TRegexMatcher>(s_.regex, s_.regexMatchLimit);
    const std::string& literal = s_.regex ? s_.regex->requiredLiteral() : s_.pattern;
    pat_.resize(literal.size());
    for (std::size_t i = 0; i < pat_.size(); ++i)
        pat_[i] = static_cast<char>(fold_[static_cast<unsigned char>(literal[i])]);
    // In text mode NUL bytes of the file are skipped, so a NUL in the pattern
    // could never match; it is dropped from the pattern the same way.
    if (!s_.isHex) pat_.erase(std::remove(pat_.begin(), pat_.end(), '\0'), pat_.end());
    patHasLf_ = pat_.find('\n') != std::string::npos;
    for (TBaseSearch* fs : {static_cast<TBaseSearch*>(&inBuffer_), static_cast<TBaseSearch*>(&mapped_)}) {
        fs->setCaseSensitive(s_.caseSensitive());
        fs->setPattern(pat_);
    }
    lineMode_ = s_.lineMode();

    fail_.assign(pat_.size(), 0);
    for (std::size_t i = 1, k = 0; i < pat_.size(); ++i) {
        while (k > 0 && pat_[i] != pat_[k]) k = static_cast<std::size_t>(fail_[k - 1]);
        if (pat_[i] == pat_[k]) ++k;
        fail_[i] = static_cast<int>(k);
    }
    int best = 1 << 20;
    for (std::size_t i = 0; i < pat_.size(); ++i) {
        int f = byteFrequency(static_cast<unsigned char>(pat_[i]));
        if (f < best) {
            best = f;
            rarePos_ = i;
        }
    }
    if (!pat_.empty()) {
        rareA_ = static_cast<unsigned char>(pat_[rarePos_]);
        rareB_ = rareA_;
        if (!s_.caseSensitive() && rareA_ >= 'A' && rareA_ <= 'Z')
            rareB_ = static_cast<unsigned char>(rareA_ - 'A' + 'a');
        // The pair looked for first: the rare byte and the rarest other one.
        std::size_t second = rarePos_ == 0 ? 1 : 0;
        for (std::size_t i = 0; i < pat_.size(); ++i)
            if (i != rarePos_ && byteFrequency(static_cast<unsigned char>(pat_[i])) <
                                     byteFrequency(static_cast<unsigned char>(pat_[second])))
                second = i;
        if (pat_.size() >= 2) {
            pairPos_[0] = std::min(rarePos_, second);
            pairPos_[1] = std::max(rarePos_, second);
            for (int k = 0; k < 2; ++k) {
                pairA_[k] = static_cast<unsigned char>(pat_[pairPos_[k]]);
                pairB_[k] = pairA_[k];
                if (!s_.caseSensitive() && pairA_[k] >= 'A' && pairA_[k] <= 'Z')
                    pairB_[k] = static_cast<unsigned char>(pairA_[k] - 'A' + 'a');
            }
        }
        firstA_ = static_cast<unsigned char>(pat_[0]);
        firstB_ = firstA_;
        if (!s_.caseSensitive() && firstA_ >= 'A' && firstA_ <= 'Z')
            firstB_ = static_cast<unsigned char>(firstA_ - 'A' + 'a');
    }
}

void TTextScanner::resetFile() {
    hits_ = 0;
    state_ = 0;
    word_.clear();
    wordLen_ = 0;
    line_ = 0;
    lastReported_ = 0;
    lineHasHit_ = false;
    pendingAfter_ = 0;
    finishing_ = false;
    done_ = false;
    lastBlock_ = false;
    sinkStopped_ = false;
    anyReported_ = false;
    ringFirst_ = ringCount_ = 0;
    lineStart_ = nullptr;
    carry_.clear();
    lineScan_ = 0;
    deferReport_ = false;
    limitHit_ = false;
    regexStopped_ = false;
    regexText_.clear();
    regexRaw_.clear();
}

TextScanResult TTextScanner::scanFile(const std::string& path, TextScanSink& sink,
                                      const std::atomic<bool>* stop) {
    return scanFileAt(AT_FDCWD, path.c_str(), sink, stop);
}

TextScanResult TTextScanner::scanFileAt(int dirFd, const char* name, TextScanSink& sink,
                                        const std::atomic<bool>* stop) {
    sink_ = &sink;
    resetFile();
    TextScanResult r;
    // O_NONBLOCK: a FIFO must not hang the search at open.
    FileHandle fd = FileHandle::openAt(dirFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd.valid()) return r;
    if (pat_.empty() && !matcher_) {
        // Nothing can be found; the file is still opened so that an
        // unreadable one is told apart.
        r.opened = true;
        return r;
    }
    // The walk's stat was of the name; this one is of the file opened, which
    // must still be a regular file.
    struct stat st {};
    if (sys::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return r;
    sink.opened(st);
    r = matcher_   ? scanRegexFd(fd.get(), st.st_size, sink, stop)
        : s_.fast ? scanFast(fd.get(), st.st_size, stop)
                  : scanRead(fd.get(), st.st_size, sink, stop);
    r.lineScan = lineScan_;
    return r;
}

bool TTextScanner::binaryAt(int fd) {
    probe_.resize(kBinaryProbeBytes);
    std::size_t got = 0;
    while (got < probe_.size()) {
        const ssize_t n = sys::pread(fd, probe_.data() + got, probe_.size() - got, static_cast<off_t>(got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return looksBinary(std::string_view(probe_.data(), got));
}

TextScanResult TTextScanner::scanStream(const ReadFn& read, std::int64_t size, TextScanSink& sink,
                                        const std::atomic<bool>* stop) {
    sink_ = &sink;
    resetFile();
    if (matcher_) return scanRegexBlocks(read, size, sink, stop);
    if (pat_.empty()) {
        TextScanResult r;
        r.opened = true;
        return r;
    }
    if (s_.skipBinary && !s_.isHex && readSize_ < kBinaryProbeBytes) {
        // A read buffer smaller than the binary rule's bytes: they are read
        // first, judged, then searched before the rest.
        probe_.resize(kBinaryProbeBytes);
        std::size_t got = 0;
        while (got < probe_.size()) {
            const std::int64_t n = read(probe_.data() + got, probe_.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        if (looksBinary(std::string_view(probe_.data(), got))) {
            TextScanResult r;
            r.opened = r.binary = true;
            return r;
        }
        std::size_t served = 0;
        return scanBlocks(
            [&](char* buf, std::size_t n) -> std::int64_t {
                if (served == got) return read(buf, n);
                const std::size_t k = std::min(n, got - served);
                std::memcpy(buf, probe_.data() + served, k);
                served += k;
                return static_cast<std::int64_t>(k);
            },
            size, sink, stop, false);
    }
    return scanBlocks(read, size, sink, stop, true);
}

namespace {

struct GuardedBlock {
    TTextScanner* scanner;
    const char* b;
    const char* e;
    bool more;
};

}  // namespace

void TTextScanner::scanGuardedBlock(void* arg) {
    auto& g = *static_cast<GuardedBlock*>(arg);
    g.more = g.scanner->scanBlock(g.b, g.e);
}

TextScanResult TTextScanner::scanMapped(int fd, std::int64_t size, TextScanSink& sink,
                                        const std::atomic<bool>* stop) {
    TextScanResult r;
    TFileSearch mapped;
    if (!mapped.OpenFd(fd, size)) return r;
    r.opened = true;
    const char* text = mapped.textStart();
    const auto len = static_cast<std::size_t>(mapped.textLen());
    const bool ruleOn = s_.skipBinary && !s_.isHex;
    if (ruleOn) {
        struct Probe {
            const char* p;
            std::size_t n;
            bool binary;
        } probe{text, std::min(len, kBinaryProbeBytes), false};
        if (!runGuarded([](void* a) {
                auto& q = *static_cast<Probe*>(a);
                q.binary = looksBinary(std::string_view(q.p, q.n));
            }, &probe))
            return r;
        if (probe.binary) {
            r.binary = true;
            return r;
        }
    }
    const bool progress = size > kFileProgressThreshold;
    if (progress) sink.fileProgress(0, size);
    deferReport_ = true;
    bool ended = false;
    // The mapping is scanned in blocks of the read size, so that what is
    // found is what reading the file would find.
    for (std::size_t at = 0; at < len;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            r.stopped = true;
            break;
        }
        const std::size_t n = std::min(readSize_, len - at);
        lastBlock_ = at + n >= len;
        lineStart_ = text + at;
        GuardedBlock g{this, text + at, text + at + n, true};
        const bool whole = runGuarded(scanGuardedBlock, &g);
        if (hits_ > 0 && !anyReported_) report(0, {}, true);
        // A file shortened meanwhile ends its search with what was found.
        if (!whole || !g.more || sinkStopped_) {
            ended = true;
            break;
        }
        at += n;
        if (progress) sink.fileProgress(static_cast<int>(std::min<std::uint64_t>(100, at * 100 / len)), size);
    }
    if (!ended && !r.stopped) {
        endOfFile();
        if (hits_ > 0 && !anyReported_) report(0, {}, true);
    }
    deferReport_ = false;
    r.hits = hits_;
    r.stopped = r.stopped || sinkStopped_;
    return r;
}

TextScanResult TTextScanner::scanRead(int fd, std::int64_t size, TextScanSink& sink,
                                      const std::atomic<bool>* stop) {
    // A large file whose lines are not listed is mapped: no copy of its
    // bytes, and nothing but a count is made while it is scanned, so every
    // read of the mapping can run under the fault guard.
    if (!lineMode_ && size >= kMapFrom && size > static_cast<std::int64_t>(readSize_)) {
        TextScanResult r = scanMapped(fd, size, sink, stop);
        // No mapping could be had (no address space left for it): the file
        // is read instead, never passed over.
        if (r.opened) return r;
    }
    if (s_.skipBinary && !s_.isHex && readSize_ < kBinaryProbeBytes && binaryAt(fd)) {
        TextScanResult r;
        r.opened = r.binary = true;
        return r;
    }
    return scanBlocks([fd](char* buf, std::size_t n) -> std::int64_t { return sys::read(fd, buf, n); }, size,
                      sink, stop, readSize_ >= kBinaryProbeBytes, true);
}

TextScanResult TTextScanner::scanBlocks(const ReadFn& read, std::int64_t size, TextScanSink& sink,
                                        const std::atomic<bool>* stop, bool judgeFirst, bool endAtSize) {
    TextScanResult r;
    r.opened = true;
    const bool progress = size > kFileProgressThreshold;
    if (progress) sink.fileProgress(0, size);
    std::int64_t total = 0;
    // The binary rule on the first block, read to its first 64 KiB.
    const bool ruleOn = judgeFirst && s_.skipBinary && !s_.isHex;
    for (bool first = true;; first = false) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            r.stopped = true;
            break;
        }
        std::int64_t n = read(buf_, readSize_);
        if (n < 0) break;  // an unreadable rest: what was found so far stays
        while (first && ruleOn && n > 0 && static_cast<std::size_t>(n) < kBinaryProbeBytes) {
            const std::int64_t more = read(buf_ + n, readSize_ - static_cast<std::size_t>(n));
            if (more <= 0) break;
            n += more;
        }
        if (first && ruleOn &&
            looksBinary(std::string_view(buf_, std::min<std::size_t>(static_cast<std::size_t>(n), kBinaryProbeBytes)))) {
            r.binary = true;
            return r;
        }
        if (n == 0) {
            endOfFile();
            break;
        }
        total += n;
        // The end as the file's size had it, reached by a read that gave
        // less than asked (a file grown since goes on; one shrunk since never
        // marks a last block, which only costs a count of its line feeds).
        lastBlock_ = total >= size && static_cast<std::size_t>(n) < readSize_;
        lineStart_ = buf_;
        if (!scanBlock(buf_, buf_ + n)) break;
        carryLine(buf_ + n);
        if (progress)
            sink.fileProgress(static_cast<int>(std::min<std::int64_t>(100, total * 100 / size)), size);
        // A file read to exactly the size it had when opened, by a read that
        // gave less than asked, is at its end: no read more only to be told so.
        if (endAtSize && lastBlock_ && total == size) {
            endOfFile();
            break;
        }
    }
    r.hits = hits_;
    r.stopped = r.stopped || sinkStopped_;
    return r;
}

bool TTextScanner::scanBlock(const char* b, const char* e) {
    if (s_.wholeWords) return stepWords(b, e);
    const bool fastOk = s_.before == 0 && !patHasLf_ &&
                        (s_.isHex || std::memchr(b, 0, static_cast<std::size_t>(e - b)) == nullptr);
    return fastOk ? fastBytes(b, e) : stepBytes(b, e);
}

void TTextScanner::hit() {
    ++hits_;
    lineHasHit_ = true;
    if (!lineMode_) {
        // Under the fault guard nothing is reported: the file is reported
        // once the guarded block is done.
        if (!anyReported_ && !deferReport_) report(0, {}, true);
        if (s_.firstOnly) done_ = true;
        return;
    }
    if (s_.firstOnly) finishing_ = true;
}

bool TTextScanner::stepBytes(const char* from, const char* to) {
    const std::size_t m = pat_.size();
    // Without a partial match only the pattern's first byte moves the match
    // on, and while no line waits for its report a line feed only counts:
    // the bytes between are passed over at memchr speed (this is what runs
    // on blocks holding NUL bytes, where the jumping search cannot).
    const bool canJump = !lineMode_ || (s_.before == 0 && !patHasLf_);
    for (const char* p = from; p < to; ++p) {
        if (canJump && state_ == 0 && !finishing_ && !(lineMode_ && (lineHasHit_ || pendingAfter_ > 0))) {
            const char* q = findEither(p, to, firstA_, firstB_);
            if (!q) q = to;
            skipQuiet(p, q);
            p = q;
            if (p == to) break;
        }
        auto c = static_cast<unsigned char>(*p);
        if (!finishing_ && (s_.isHex || c != 0)) {
            const char f = static_cast<char>(fold_[c]);
            while (state_ > 0 && f != pat_[state_]) state_ = static_cast<std::size_t>(fail_[state_ - 1]);
            if (f == pat_[state_] && ++state_ == m) {
                state_ = 0;
                hit();
                if (done_) return false;
            }
        }
        if (c == '\n') {
            if (!endLine(p)) return false;
            lineStart_ = p + 1;
        }
    }
    return true;
}

bool TTextScanner::stepWords(const char* from, const char* to) {
    const std::size_t m = pat_.size();
    for (const char* p = from; p < to; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (isWordDelimiter(c)) {
            if (!finishing_ && wordLen_ == m && word_ == pat_) {
                hit();
                if (done_) return false;
            }
            word_.clear();
            wordLen_ = 0;
        } else if (wordLen_ <= m) {
            // A word longer than the pattern can never match: it is counted to
            // its end but no longer collected.
            if (wordLen_ < m) word_.push_back(static_cast<char>(fold_[c]));
            ++wordLen_;
        }
        if (c == '\n') {
            if (!endLine(p)) return false;
            lineStart_ = p + 1;
        }
    }
    return true;
}

bool TTextScanner::matchesAt(const char* cand) const {
    const std::size_t m = pat_.size();
    if (s_.caseSensitive()) return std::memcmp(cand, pat_.data(), m) == 0;
    for (std::size_t i = 0; i < m; ++i)
        if (fold_[static_cast<unsigned char>(cand[i])] != static_cast<unsigned char>(pat_[i])) return false;
    return true;
}

const char* TTextScanner::findMatch(const char* from, const char* to) const {
    const auto m = static_cast<std::ptrdiff_t>(pat_.size());
    if (to - from < m) return nullptr;
    const char* lastStart = to - m;
    const char* start = from;
#if defined(__x86_64__)
    if (m >= 2 && hasAvx2()) {
        const PairAvx2 pair{pairPos_[0], pairPos_[1], pairA_[0], pairB_[0], pairA_[1], pairB_[1]};
        if (const char* cand = findPairAvx2(start, lastStart, pair, [this](const char* c) { return matchesAt(c); }))
            return cand;
    }
#endif
#if defined(__SSE2__)
    // Two bytes of the pattern at once: a start is looked at only where both
    // are in place, which in text is far rarer than either alone.
    if (m >= 2) {
        const __m128i a1 = _mm_set1_epi8(static_cast<char>(pairA_[0]));
        const __m128i b1 = _mm_set1_epi8(static_cast<char>(pairB_[0]));
        const __m128i a2 = _mm_set1_epi8(static_cast<char>(pairA_[1]));
        const __m128i b2 = _mm_set1_epi8(static_cast<char>(pairB_[1]));
        const std::size_t i1 = pairPos_[0], i2 = pairPos_[1];
        auto at = [](const char* q, __m128i a, __m128i b) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            return _mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b));
        };
        // Every load of 16 starts stays inside [from, to).
        for (; lastStart - start >= 15; start += 16) {
            auto mask = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(at(start + i1, a1, b1), at(start + i2, a2, b2))));
            while (mask != 0) {
                const char* cand = start + __builtin_ctz(mask);
                if (matchesAt(cand)) return cand;
                mask &= mask - 1;
            }
        }
    }
#endif
    const char* p = start + rarePos_;
    const char* rareEnd = lastStart + rarePos_ + 1;
    while (const char* r = findEither(p, rareEnd, rareA_, rareB_)) {
        const char* cand = r - rarePos_;
        if (matchesAt(cand)) return cand;
        p = r + 1;
    }
    return nullptr;
}

void TTextScanner::skipQuiet(const char* from, const char* to) {
    if (!lineMode_ || from >= to) return;
    const std::int64_t n = countLineFeeds(from, to);
    lineScan_ += to - from;
    if (n == 0) return;
    line_ += n;
    const char* last = static_cast<const char*>(::memrchr(from, '\n', static_cast<std::size_t>(to - from)));
    lineScan_ += to - last;
    lineStart_ = last + 1;
    carry_.clear();
}

// Byte mode over a block without NUL bytes (or in hex mode), for a pattern
// without a line feed and no lines before: jumps from match to match (and from
// line end to line end while a line's report is pending) instead of looking at
// every byte. Gives exactly what stepBytes gives.
bool TTextScanner::fastBytes(const char* b, const char* e) {
    const std::size_t m = pat_.size();
    const char* p = b;
    // The line feed ending the line at p, once looked for: a line holding
    // many hits is searched for its end once, not once for each hit.
    const char* lf = nullptr;
    bool lfKnown = false;  // lf is the first line feed at or after p (null: none up to e)
    // A partial match carried from the previous block is finished byte by byte.
    while (p < e && state_ > 0) {
        if (!stepBytes(p, p + 1)) return false;
        ++p;
    }
    while (p < e) {
        if (finishing_) return stepBytes(p, e);
        const char* tail = std::max(p, e - (m - 1));
        if (!(lineMode_ && (lineHasHit_ || pendingAfter_ > 0))) {
            if (const char* q = findMatch(p, e)) {
                skipQuiet(p, q);
                hit();
                if (done_) return false;
                p = q + m;
                continue;
            }
            // Line numbers are needed only for later hits: none come after
            // the last block (its tail cannot complete a match).
            if (!lastBlock_) skipQuiet(p, tail);
            return stepBytes(tail, e);
        }
        if (!lfKnown || (lf != nullptr && lf < p)) {
            lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
            lineScan_ += (lf ? lf + 1 : e) - p;
            lfKnown = true;
        }
        if (const char* q = findMatch(p, lf ? lf : e)) {
            hit();
            if (done_) return false;
            p = q + m;
            continue;
        }
        if (!lf) return stepBytes(tail, e);
        // No match ends on this line, and the line feed (not in the pattern)
        // leaves no partial match behind.
        if (!endLine(lf)) return false;
        lineStart_ = lf + 1;
        p = lf + 1;
    }
    return true;
}

std::string_view TTextScanner::currentLine(const char* lineEnd) {
    if (carry_.empty() || lineStart_ == nullptr) {
        if (lineStart_ == nullptr) return carry_;
        return {lineStart_, static_cast<std::size_t>(lineEnd - lineStart_)};
    }
    std::size_t room = kCarryMax > carry_.size() ? kCarryMax - carry_.size() : 0;
    carry_.append(lineStart_, std::min(room, static_cast<std::size_t>(lineEnd - lineStart_)));
    return carry_;
}

void TTextScanner::carryLine(const char* blockEnd) {
    if (lineMode_ && lineStart_ && lineStart_ < blockEnd) {
        std::size_t room = kCarryMax > carry_.size() ? kCarryMax - carry_.size() : 0;
        carry_.append(lineStart_, std::min(room, static_cast<std::size_t>(blockEnd - lineStart_)));
    }
    lineStart_ = nullptr;
}

bool TTextScanner::report(std::int64_t lineNo, std::string_view text, bool found) {
    anyReported_ = true;
    if (!sink_->reportLine(lineNo, text, found)) {
        sinkStopped_ = true;
        done_ = true;
    }
    return !sinkStopped_;
}

bool TTextScanner::reportBefore() {
    if (s_.before == 0 || ringCount_ == 0 || line_ == lastReported_) return true;
    for (int i = 0; i < ringCount_; ++i) {
        const RingLine& l = ring_[(ringFirst_ + i) % s_.before];
        if (l.lineNo > lastReported_ && !report(l.lineNo, l.text, false)) return false;
    }
    ringFirst_ = ringCount_ = 0;
    return true;
}

void TTextScanner::ringPush(std::int64_t lineNo, std::string_view shown) {
    RingLine* slot;
    if (ringCount_ < s_.before) {
        slot = &ring_[(ringFirst_ + ringCount_++) % s_.before];
    } else {
        slot = &ring_[ringFirst_];
        ringFirst_ = (ringFirst_ + 1) % s_.before;
    }
    slot->lineNo = lineNo;
    slot->text.assign(cutUtf8(shown, kRingTextMax));
    for (char& c : slot->text)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
}

bool TTextScanner::endLine(const char* lineEnd) {
    ++line_;
    if (!lineMode_) return true;
    if (lineHasHit_) {
        // The text is taken before anything is reported: reporting may not
        // touch the block, but the carry is rebuilt below.
        lineCopy_.assign(currentLine(lineEnd));
        if (reportBefore()) report(line_, lineCopy_, true);
        lastReported_ = line_;
        ringFirst_ = ringCount_ = 0;
        pendingAfter_ = s_.after;
        lineHasHit_ = false;
        if (finishing_ && pendingAfter_ == 0) done_ = true;
    } else if (pendingAfter_ > 0) {
        std::string_view text = currentLine(lineEnd);
        // After the first and only hit of a file, blank lines are passed over.
        if (!(finishing_ && isBlank(text))) {
            report(line_, text, false);
            lastReported_ = line_;
            --pendingAfter_;
        }
        if (finishing_ && pendingAfter_ == 0) done_ = true;
    } else if (s_.before > 0) {
        const std::string_view shown = trimmedText(currentLine(lineEnd));
        if (!shown.empty()) ringPush(line_, shown);
    }
    carry_.clear();
    return !done_;
}

bool TTextScanner::endOfFile() {
    if (s_.wholeWords && !matcher_ && !finishing_ && wordLen_ == pat_.size() && word_ == pat_) hit();
    if (!lineMode_ || done_) return true;
    std::string_view text = currentLine(nullptr);
    if (lineHasHit_) {
        ++line_;
        lineCopy_.assign(text);
        if (reportBefore()) report(line_, lineCopy_, true);
        lineHasHit_ = false;
    } else if (pendingAfter_ > 0 && !text.empty() && !(finishing_ && isBlank(text))) {
        // The last line of a file without a final line feed is a line too.
        ++line_;
        report(line_, text, false);
    }
    return true;
}

namespace {

// The line of a hit in fast mode, found from where the last line ended: the
// line feeds before the hit are counted once, the line's start is looked for
// back to the last line's end only, its end once for all the hits it holds.
// Runs under the fault guard for a mapping, so it only reads and copies.
struct LineProbe {
    const char* text;
    std::int64_t len;
    std::int64_t at;       // the hit's offset
    std::int64_t scanned;  // line feeds are counted in [0, scanned)
    std::int64_t lines;    // line feeds in [0, scanned)
    std::int64_t lineEnd;  // the current line's line feed (or len); -1 before the first
    std::int64_t lineNo;   // out: the hit's line, from 1
    char* copy;            // out: the line's first bytes
    std::size_t copyCap, copied;
    std::int64_t looked;   // bytes looked at for line ends and counts
};

void probeLine(void* arg) {
    LineProbe& p = *static_cast<LineProbe*>(arg);
    const char* from = p.text + p.scanned;
    const char* at = p.text + p.at;
    const std::int64_t feeds = countLineFeeds(from, at);
    const char* start = from;
    if (feeds > 0) start = static_cast<const char*>(::memrchr(from, '\n', static_cast<std::size_t>(at - from))) + 1;
    const char* le = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(p.len - p.at)));
    const char* end = le ? le : p.text + p.len;
    p.looked += (at - from) * 2 + (end - at);
    p.lineNo = p.lines + feeds + 1;
    p.copied = std::min(p.copyCap, static_cast<std::size_t>(end - start));
    std::memcpy(p.copy, start, p.copied);
    // The line's own line feed is counted now: the next hit on a later line
    // counts from past it.
    p.lines += feeds + (le ? 1 : 0);
    p.lineEnd = end - p.text;
    p.scanned = le ? p.lineEnd + 1 : p.len;
}

struct BinaryProbe {
    const char* text;
    std::size_t len;
    bool binary;
};

void probeBinary(void* arg) {
    auto& p = *static_cast<BinaryProbe*>(arg);
    p.binary = looksBinary(std::string_view(p.text, p.len));
}

}  // namespace

TextScanResult TTextScanner::scanFast(int fd, std::int64_t size, const std::atomic<bool>* stop) {
    TextScanResult r;
    struct Unmap {
        TFileSearch& m;
        ~Unmap() { m.Close(); }
    } unmap{mapped_};
    TBaseSearch* searcher = &mapped_;
    // A file that fits the read buffer is read into it: mapping and unmapping
    // a small file costs more than reading it, and unmapping makes every
    // thread of the process wait.
    if (size == 0) return r;
    if (static_cast<std::uint64_t>(size) <= readSize_) {
        std::size_t got = 0;
        for (;;) {
            ssize_t n = sys::read(fd, buf_ + got, readSize_ - got);
            if (n < 0) return r;
            if (n == 0 || (got += static_cast<std::size_t>(n)) == readSize_) break;
        }
        if (got == 0) return r;
        inBuffer_.SetText(buf_, static_cast<std::int64_t>(got));
        searcher = &inBuffer_;
    } else if (!mapped_.OpenFd(fd, size)) {
        // No mapping could be had (no address space left for it): the file
        // is read in blocks instead, never passed over.
        return scanBlocks([fd](char* buf, std::size_t n) -> std::int64_t { return sys::read(fd, buf, n); }, size,
                          *sink_, stop, readSize_ >= kBinaryProbeBytes, true);
    }
    TBaseSearch& fs = *searcher;
    const bool isMapped = searcher == &mapped_;
    // Every read of a mapping outside the searcher's own scan runs guarded:
    // the file may be shortened meanwhile, and its pages past the new end fault.
    auto guarded = [&](void (*fn)(void*), void* arg) {
        if (!isMapped) {
            fn(arg);
            return true;
        }
        return runGuarded(fn, arg);
    };
    r.opened = true;
    const char* text = fs.textStart();
    if (s_.skipBinary && !s_.isHex) {
        BinaryProbe bp{text, static_cast<std::size_t>(std::min<std::int64_t>(fs.textLen(), kBinaryProbeBytes)),
                       false};
        if (!guarded(probeBinary, &bp)) return r;
        if (bp.binary) {
            r.binary = true;
            return r;
        }
    }
    // The line's first bytes are copied out of the file before they are
    // reported: as many as a line kept from earlier blocks holds in byte mode.
    if (lineMode_) lineCopy_.resize(kCarryMax);
    LineProbe lp{text, fs.textLen(), 0, 0, 0, -1, 0, lineCopy_.data(), lineCopy_.size(), 0, 0};
    for (std::int64_t at = fs.FindFirst(); at >= 0; at = s_.firstOnly ? -1 : fs.FindNext()) {
        ++hits_;
        if (lineMode_) {
            // A hit on the line already reported (hits never start past a line
            // feed that ends their line) adds only to the count.
            if (lp.lineEnd < 0 || at > lp.lineEnd) {
                lp.at = at;
                if (!guarded(probeLine, &lp)) break;
                report(lp.lineNo, std::string_view(lineCopy_.data(), lp.copied), true);
            }
        } else if (!anyReported_) {
            report(0, {}, true);
        }
        if (sinkStopped_) break;
        if (stop && (hits_ & 1023) == 0 && stop->load(std::memory_order_relaxed)) {
            r.stopped = true;
            break;
        }
    }
    lineScan_ += lp.looked;
    r.hits = hits_;
    r.stopped = r.stopped || sinkStopped_;
    return r;
}

}  // namespace pgr
