// The regular-expression side of TTextScanner: lines are matched whole, so
// the file is read in blocks that end at a line feed (the rest of a line
// waits for the next read), UTF-16 files are decoded to UTF-8 first, and a
// large file whose lines are not listed is mapped.
#include <cstring>
#include <limits>

#include "core/platform/file.h"
#include "core/text/text_scan.h"

namespace pgr {

namespace {

// The longest line matched whole; a longer one is matched in pieces of this
// size (a match across two pieces is not found).
constexpr std::size_t kRegexLineMax = std::size_t{64} << 20;
// A mapped file is matched in pieces of about this size, each ended at a line
// feed, so that Stop and the file's progress are seen between them.
constexpr std::size_t kRegexPiece = std::size_t{16} << 20;

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

void TTextScanner::regexResult(TextScanResult& r) {
    r.hits = hits_;
    r.regexLimit = limitHit_;
    r.stopped = r.stopped || sinkStopped_ || regexStopped_;
    r.lineScan = lineScan_;
}

bool TTextScanner::regexLine(const char* b, const char* e) {
    // A line of a file with CR LF line ends ends before its CR.
    if (e > b && e[-1] == '\r') --e;
    // A line without the literal every match holds cannot match (this is
    // what keeps a search that looks at each line cheap).
    if (!pat_.empty() && findMatch(b, e) == nullptr) return true;
    const auto len = static_cast<std::size_t>(e - b);
    const std::int64_t most = s_.firstOnly ? 1 : std::numeric_limits<std::int64_t>::max();
    const std::int64_t n = matcher_->countInLine(b, len, isValidUtf8(b, len), most);
    if (n < 0) {
        limitHit_ = true;
        done_ = true;
        return false;
    }
    if (n == 0) return true;
    hit();
    hits_ += n - 1;
    return !done_;
}

bool TTextScanner::regexRegion(const char* b, const char* e) {
    int regionUtf = -1;  // whether [b, e) is valid UTF-8, found out when first needed
    const char* p = b;
    while (p < e) {
        if (stop_ && stop_->load(std::memory_order_relaxed)) {
            regexStopped_ = true;
            return false;
        }
        // While a line waits for its report, or the lines before a hit are
        // kept, every line is looked at; otherwise the search jumps to the
        // next line that can match.
        const bool eachLine = lineMode_ && (finishing_ || lineHasHit_ || pendingAfter_ > 0 || s_.before > 0);
        const char* ls = p;
        if (!eachLine) {
            const char* cand = nullptr;
            if (!pat_.empty()) {
                cand = findMatch(p, e);
            } else {
                if (regionUtf < 0) regionUtf = isValidUtf8(b, static_cast<std::size_t>(e - b)) ? 1 : 0;
                std::size_t ms = 0, me = 0;
                const auto f = matcher_->find(b, static_cast<std::size_t>(e - b), static_cast<std::size_t>(p - b),
                                              regionUtf == 1, ms, me);
                if (f == TRegexMatcher::Found::limit) {
                    limitHit_ = true;
                    done_ = true;
                    return false;
                }
                if (f == TRegexMatcher::Found::match) cand = b + ms;
            }
            if (cand == nullptr) {
                skipQuiet(p, e);
                return true;
            }
            if (cand > p) {
                if (const auto* lf = static_cast<const char*>(::memrchr(p, '\n', static_cast<std::size_t>(cand - p)))) {
                    ls = lf + 1;
                    skipQuiet(p, ls);
                }
            }
            lineStart_ = ls;
        }
        const auto* lf = static_cast<const char*>(std::memchr(ls, '\n', static_cast<std::size_t>(e - ls)));
        if (!finishing_ && !regexLine(ls, lf ? lf : e)) return false;
        if (lf == nullptr) return true;  // the piece after the last line feed
        if (!endLine(lf)) return false;
        lineStart_ = lf + 1;
        p = lf + 1;
    }
    return true;
}

TextScanResult TTextScanner::scanRegexFd(int fd, std::int64_t size, TextScanSink& sink,
                                         const std::atomic<bool>* stop) {
    // Fast mode maps the file, and so does a large file whose lines are not
    // listed: nothing but a count is made while it is matched, so every read
    // of the mapping can run under the fault guard.
    if (!lineMode_ && size > 0 && (s_.fast || (size >= kMapFrom && size > static_cast<std::int64_t>(readSize_))))
        return scanRegexMapped(fd, size, sink, stop);
    return scanRegexBlocks([fd](char* buf, std::size_t n) -> std::int64_t { return sys::read(fd, buf, n); }, size,
                           sink, stop);
}

TextScanResult TTextScanner::scanRegexBlocks(const ReadFn& read, std::int64_t size, TextScanSink& sink,
                                             const std::atomic<bool>* stop) {
    sink_ = &sink;
    stop_ = stop;
    TextScanResult r;
    r.opened = true;
    const bool progress = size > kFileProgressThreshold;
    if (progress) sink.fileProgress(0, size);
    std::string& text = regexText_;
    Utf16Order order = Utf16Order::none;
    std::int64_t total = 0;
    for (bool first = true;; first = false) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            r.stopped = true;
            break;
        }
        const char* data = buf_;
        std::int64_t n = 0;
        if (first) {
            // The file's start, up to 64 KiB, tells binary files and UTF-16
            // text apart.
            probe_.resize(kBinaryProbeBytes);
            std::size_t got = 0;
            while (got < probe_.size()) {
                const std::int64_t k = read(probe_.data() + got, probe_.size() - got);
                if (k < 0 && got == 0) n = -1;
                if (k <= 0) break;
                got += static_cast<std::size_t>(k);
            }
            if (n < 0) break;
            const std::string_view start(probe_.data(), got);
            if (s_.skipBinary && looksBinary(start)) {
                r.binary = true;
                return r;
            }
            order = utf16OrderOf(start);
            data = probe_.data();
            n = static_cast<std::int64_t>(got);
            const auto* u = reinterpret_cast<const unsigned char*>(data);
            if (n >= 2 && ((u[0] == 0xFF && u[1] == 0xFE) || (u[0] == 0xFE && u[1] == 0xFF))) data += 2, n -= 2;
        } else {
            n = read(buf_, readSize_);
            if (n < 0) break;  // an unreadable rest: what was found so far stays
        }
        if (n == 0 && !first) {
            // The end: the last line, also one without a line feed.
            if (!regexRaw_.empty()) text += kReplacement;  // an odd byte or half a pair at the end
            lineStart_ = text.data();
            const char* end = text.data() + text.size();
            if (text.empty() || regexRegion(text.data(), end)) {
                carryLine(end);
                endOfFile();
            }
            break;
        }
        total += n;
        if (order != Utf16Order::none) {
            regexRaw_.append(data, static_cast<std::size_t>(n));
            regexRaw_.erase(0, decodeUtf16(regexRaw_.data(), regexRaw_.size(), order, text));
        } else {
            text.append(data, static_cast<std::size_t>(n));
        }
        // The whole lines read so far are matched; the rest of the last
        // waits for the next read, unless it is too long to wait for.
        const auto* lastLf = static_cast<const char*>(::memrchr(text.data(), '\n', text.size()));
        std::size_t upto = lastLf ? static_cast<std::size_t>(lastLf - text.data()) + 1 : 0;
        const bool cut = lastLf == nullptr && text.size() >= kRegexLineMax;
        if (cut) upto = text.size();
        if (upto > 0) {
            lineStart_ = text.data();
            const bool more = regexRegion(text.data(), text.data() + upto);
            if (cut)
                carryLine(text.data() + upto);
            else
                lineStart_ = nullptr;
            text.erase(0, upto);
            if (!more) break;
        }
        if (progress)
            sink.fileProgress(static_cast<int>(std::min<std::int64_t>(100, total * 100 / size)), size);
    }
    regexResult(r);
    return r;
}

namespace {

struct RegexPiece {
    TTextScanner* scanner;
    const char* text;
    std::size_t len, at, next;
    bool more;
};

struct RegexProbe {
    const char* text;
    std::size_t len;
    bool binary;
    Utf16Order order;
};

void probeRegexStart(void* arg) {
    auto& p = *static_cast<RegexProbe*>(arg);
    const std::string_view start(p.text, p.len);
    p.binary = looksBinary(start);
    p.order = utf16OrderOf(start);
}

}  // namespace

void TTextScanner::regexGuardedPiece(void* arg) {
    auto& g = *static_cast<RegexPiece*>(arg);
    std::size_t end = g.len;
    if (g.len - g.at > kRegexPiece) {
        const auto* lf = static_cast<const char*>(std::memchr(g.text + g.at + kRegexPiece, '\n',
                                                               g.len - g.at - kRegexPiece));
        if (lf) end = static_cast<std::size_t>(lf - g.text) + 1;
    }
    g.scanner->lineStart_ = g.text + g.at;
    g.more = g.scanner->regexRegion(g.text + g.at, g.text + end);
    g.next = end;
}

TextScanResult TTextScanner::scanRegexMapped(int fd, std::int64_t size, TextScanSink& sink,
                                             const std::atomic<bool>* stop) {
    sink_ = &sink;
    stop_ = stop;
    auto readFd = [fd](char* buf, std::size_t n) -> std::int64_t { return sys::read(fd, buf, n); };
    TFileSearch mapped;
    if (!mapped.OpenFd(fd, size)) return scanRegexBlocks(readFd, size, sink, stop);
    TextScanResult r;
    r.opened = true;
    const char* text = mapped.textStart();
    const auto len = static_cast<std::size_t>(mapped.textLen());
    RegexProbe probe{text, std::min(len, kBinaryProbeBytes), false, Utf16Order::none};
    if (!runGuarded(probeRegexStart, &probe)) return r;
    if (s_.skipBinary && probe.binary) {
        r.binary = true;
        return r;
    }
    // UTF-16 text is decoded as it is read.
    if (probe.order != Utf16Order::none) {
        mapped.Close();
        return scanRegexBlocks(readFd, size, sink, stop);
    }
    const bool progress = size > kFileProgressThreshold;
    if (progress) sink.fileProgress(0, size);
    deferReport_ = true;
    for (std::size_t at = 0; at < len;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            r.stopped = true;
            break;
        }
        RegexPiece g{this, text, len, at, len, true};
        const bool whole = runGuarded(regexGuardedPiece, &g);
        if (hits_ > 0 && !anyReported_) report(0, {}, true);
        // A file shortened meanwhile ends its search with what was found.
        if (!whole || !g.more || sinkStopped_) break;
        at = g.next;
        if (progress) sink.fileProgress(static_cast<int>(std::min<std::uint64_t>(100, at * 100 / len)), size);
    }
    deferReport_ = false;
    regexResult(r);
    return r;
}

}  // namespace pgr
