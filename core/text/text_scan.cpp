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

// Line feeds in [p, end): most of a line-numbered search's time goes here
// when hits are far apart, so it takes 16 bytes a step.
std::int64_t countLineFeeds(const char* p, const char* end) {
    std::int64_t n = 0;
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

// Every byte below 32 as a space, trimmed at both ends.
std::string displayText(std::string_view line) {
    std::size_t b = 0, e = line.size();
    while (b < e && static_cast<unsigned char>(line[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(line[e - 1]) <= 32) --e;
    std::string out(line.substr(b, e - b));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return out;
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
    pat_.resize(s_.pattern.size());
    for (std::size_t i = 0; i < pat_.size(); ++i)
        pat_[i] = static_cast<char>(fold_[static_cast<unsigned char>(s_.pattern[i])]);
    // In text mode NUL bytes of the file are skipped, so a NUL in the pattern
    // could never match; it is dropped from the pattern the same way.
    if (!s_.isHex) pat_.erase(std::remove(pat_.begin(), pat_.end(), '\0'), pat_.end());
    patHasLf_ = pat_.find('\n') != std::string::npos;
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
    ring_.clear();
    lineStart_ = nullptr;
    carry_.clear();
}

TextScanResult TTextScanner::scanFile(const std::string& path, TextScanSink& sink,
                                      const std::atomic<bool>* stop) {
    sink_ = &sink;
    resetFile();
    if (pat_.empty()) {
        // Nothing can be found; the file is still looked at so that an
        // unreadable one is told apart.
        TextScanResult r;
        FileHandle fd = FileHandle::open(path, O_RDONLY | O_NONBLOCK);
        r.opened = fd.valid();
        return r;
    }
    if (s_.fast) return scanFast(path, sink, stop);
    // O_NONBLOCK: a FIFO must not hang the search at open.
    FileHandle fd = FileHandle::open(path, O_RDONLY | O_NONBLOCK);
    TextScanResult r;
    if (!fd.valid()) return r;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return r;
    return scanRead(fd.get(), st.st_size, sink, stop);
}

TextScanResult TTextScanner::scanStream(const ReadFn& read, std::int64_t size, TextScanSink& sink,
                                        const std::atomic<bool>* stop) {
    sink_ = &sink;
    resetFile();
    if (pat_.empty()) {
        TextScanResult r;
        r.opened = true;
        return r;
    }
    return scanBlocks(read, size, sink, stop);
}

TextScanResult TTextScanner::scanRead(int fd, std::int64_t size, TextScanSink& sink,
                                      const std::atomic<bool>* stop) {
    return scanBlocks([fd](char* buf, std::size_t n) -> std::int64_t { return sys::read(fd, buf, n); }, size,
                      sink, stop);
}

TextScanResult TTextScanner::scanBlocks(const ReadFn& read, std::int64_t size, TextScanSink& sink,
                                        const std::atomic<bool>* stop) {
    TextScanResult r;
    r.opened = true;
    const bool progress = size > kFileProgressThreshold;
    if (progress) sink.fileProgress(0, size);
    std::int64_t total = 0;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            r.stopped = true;
            break;
        }
        const std::int64_t n = read(buf_, readSize_);
        if (n < 0) break;  // an unreadable rest: what was found so far stays
        if (n == 0) {
            endOfFile();
            break;
        }
        total += n;
        lastBlock_ = total >= size;
        lineStart_ = buf_;
        if (!scanBlock(buf_, buf_ + n)) break;
        carryLine(buf_ + n);
        if (progress)
            sink.fileProgress(static_cast<int>(std::min<std::int64_t>(100, total * 100 / size)), size);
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
        if (!anyReported_) report(0, {}, true);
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
    if (n == 0) return;
    line_ += n;
    const char* last = static_cast<const char*>(::memrchr(from, '\n', static_cast<std::size_t>(to - from)));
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
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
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
    if (s_.before == 0 || ring_.empty() || line_ == lastReported_) return true;
    for (const RingLine& l : ring_)
        if (l.lineNo > lastReported_ && !report(l.lineNo, l.text, false)) return false;
    ring_.clear();
    return true;
}

bool TTextScanner::endLine(const char* lineEnd) {
    ++line_;
    if (!lineMode_) return true;
    if (lineHasHit_) {
        // The text is taken before anything is reported: reporting may not
        // touch the block, but the carry is rebuilt below.
        std::string text(currentLine(lineEnd));
        if (reportBefore()) report(line_, text, true);
        lastReported_ = line_;
        ring_.clear();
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
        std::string_view text = currentLine(lineEnd);
        std::string shown = displayText(text);
        if (!shown.empty()) {
            if (static_cast<int>(ring_.size()) >= s_.before) ring_.pop_front();
            ring_.push_back({line_, std::string(cutUtf8(shown, kRingTextMax))});
        }
    }
    carry_.clear();
    return !done_;
}

bool TTextScanner::endOfFile() {
    if (s_.wholeWords && !finishing_ && wordLen_ == pat_.size() && word_ == pat_) hit();
    if (!lineMode_ || done_) return true;
    std::string_view text = currentLine(nullptr);
    if (lineHasHit_) {
        ++line_;
        std::string copy(text);
        if (reportBefore()) report(line_, copy, true);
        lineHasHit_ = false;
    } else if (pendingAfter_ > 0 && !text.empty() && !(finishing_ && isBlank(text))) {
        // The last line of a file without a final line feed is a line too.
        ++line_;
        report(line_, text, false);
    }
    return true;
}

TextScanResult TTextScanner::scanFast(const std::string& path, TextScanSink& sink,
                                      const std::atomic<bool>* stop) {
    TextScanResult r;
    TFileSearch mapped;
    TBaseSearch inBuffer;
    TBaseSearch* searcher = &mapped;
    // A file that fits the read buffer is read into it: mapping and unmapping
    // a small file costs more than reading it, and unmapping makes every
    // thread of the process wait.
    {
        FileHandle fd = FileHandle::open(path, O_RDONLY | O_NONBLOCK);
        if (!fd.valid()) return r;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return r;
        if (static_cast<std::uint64_t>(st.st_size) <= readSize_) {
            std::size_t got = 0;
            for (;;) {
                ssize_t n = sys::read(fd.get(), buf_ + got, readSize_ - got);
                if (n < 0) return r;
                if (n == 0 || (got += static_cast<std::size_t>(n)) == readSize_) break;
            }
            if (got == 0) return r;
            inBuffer.SetText(buf_, static_cast<std::int64_t>(got));
            searcher = &inBuffer;
        }
    }
    // Open gives false for an empty or unreadable file and true without a
    // block for a missing one: only a mapped file was searched.
    if (searcher == &mapped && (!mapped.Open(path) || mapped.textStart() == nullptr)) return r;
    TBaseSearch& fs = *searcher;
    r.opened = true;
    fs.setCaseSensitive(s_.caseSensitive());
    fs.setPattern(pat_);
    const char* text = fs.textStart();
    std::int64_t countedTo = 0;  // line_ counts the line feeds before this offset
    std::int64_t lastLineStart = -1;
    for (std::int64_t at = fs.FindFirst(); at >= 0; at = s_.firstOnly ? -1 : fs.FindNext()) {
        ++hits_;
        if (lineMode_) {
            line_ += countLineFeeds(text + countedTo, text + at);
            countedTo = at;
            const char* ls = static_cast<const char*>(::memrchr(text, '\n', static_cast<std::size_t>(at)));
            std::int64_t start = ls ? ls - text + 1 : 0;
            if (start != lastLineStart) {
                lastLineStart = start;
                const char* le = static_cast<const char*>(
                    std::memchr(text + at, '\n', static_cast<std::size_t>(fs.textLen() - at)));
                std::int64_t end = le ? le - text : fs.textLen();
                report(line_ + 1, std::string_view(text + start, static_cast<std::size_t>(end - start)),
                       true);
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
    r.hits = hits_;
    r.stopped = r.stopped || sinkStopped_;
    (void)sink;
    return r;
}

}  // namespace pgr
