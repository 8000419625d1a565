#pragma once
// The per-file work of the text search: find a text or a byte sequence in one
// file, count every occurrence, and tell which lines to list (found lines and
// their context lines) with their true line numbers.
//
// Three modes: byte mode (every occurrence; in text mode NUL bytes are
// skipped, so ASCII text stored as UTF-16 is found), whole-word mode (a word is
// a run of non-delimiters, compared whole), and fast mode (the file mapped and
// searched with TFileSearch). Files are read in blocks; a partial match, the
// current word and the current line are carried from one block into the next,
// so the block size never changes what is found.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "core/base/request_records.h"
#include "core/text/matcher.h"
#include "core/text/regex.h"

namespace pgr {

inline constexpr std::int64_t kTextReadBlock = 524287;           // bytes per read (512 KiB - 1)
inline constexpr std::int64_t kFileProgressThreshold = 5242880;  // larger files show their own progress
inline constexpr std::int64_t kMapFrom = 4194304;  // files searched without line records are mapped from this size
inline constexpr std::int32_t kFoundLineColor = 255;             // red (0x00BBGGRR)
inline constexpr std::int32_t kContextLineColor = 16711680;      // blue
inline constexpr std::size_t kRingTextMax = 80;

// What one text search looks for and which lines it lists, taken from TTextPar.
struct TextScanSettings {
    std::string pattern;  // searchLen bytes as entered (not folded)
    bool isHex = false;
    bool wholeWords = false;
    bool fast = false;
    bool firstOnly = false;
    bool matchCase = false;
    bool showLine = false;
    bool showLineNr = false;
    int before = 0;  // context lines before a found line, 0..9
    int after = 0;   // context lines after, 0..9
    // Files whose first 64 KiB hold a NUL byte and do not look like UTF-16
    // text are not searched (never in hex mode). Off unless asked for.
    bool skipBinary = false;
    // Regular expressions looked for instead of the pattern (null: the
    // pattern). The case option is compiled into them; whole words and
    // first-only keep their meaning; hex mode does not apply.
    std::shared_ptr<const TRegexSet> regex;
    std::uint32_t regexMatchLimit = TRegexMatcher::kDefaultMatchLimit;

    // Hex patterns and "Match case" compare bytes exactly.
    bool caseSensitive() const { return matchCase || isHex; }
    // Line records are made for the found lines (and context lines).
    bool lineMode() const { return before > 0 || after > 0 || showLine || showLineNr; }
    static TextScanSettings fromPar(const TTextPar& par);
};

// How much of a file's start the binary rule looks at.
inline constexpr std::size_t kBinaryProbeBytes = 65536;
// Whether a file starting with these bytes is binary: they hold a NUL byte
// and do not look like UTF-16 text (a byte-order mark, or NUL bytes on one
// side of each byte pair only, in at least a quarter of the pairs, the other
// bytes of those pairs not control characters other than white space).
bool looksBinary(std::string_view start);

// Whether text starting with these bytes is UTF-16: a byte-order mark, or
// NUL bytes on one side of the byte pairs as looksBinary tells them.
enum class Utf16Order { none, littleEndian, bigEndian };
Utf16Order utf16OrderOf(std::string_view start);
// Appends the UTF-16 units of in[0, n) to out as UTF-8 (a lone surrogate as
// U+FFFD, NUL units left out); returns the bytes used: all but an odd last
// byte or a high surrogate whose low half is not there yet.
std::size_t decodeUtf16(const char* in, std::size_t n, Utf16Order order, std::string& out);

// Whether byte c ends a word in whole-word mode (the 38 delimiters).
bool isWordDelimiter(unsigned char c);

// The text of a line record: "%d:" and the line when numbers are shown, every
// byte below 32 shown as a space, the line trimmed at both ends, the whole cut
// to 150 bytes on a character boundary.
std::string formatLineText(std::int64_t lineNo, bool showLineNr, std::string_view line);
// The same text appended to out (no allocation once out has room).
void appendLineText(std::string& out, std::int64_t lineNo, bool showLineNr, std::string_view line);
// 255 for a found line when context lines are shown, 16,711,680 otherwise.
std::int32_t lineColorFor(bool found, const TextScanSettings& s);

// Where the scanner reports to. Called on the scanning thread.
class TextScanSink {
  public:
    virtual ~TextScanSink() = default;
    // A line to list: found (holds a hit) or a context line. lineNo is the
    // true 1-based line number (0 in fast mode without line records); line is
    // the line's bytes without its line feed. Returning false ends the file's
    // search (the result list could not take the record).
    virtual bool reportLine(std::int64_t lineNo, std::string_view line, bool found) = 0;
    // Files larger than kFileProgressThreshold: called once with 0 before the
    // first block and with bytes read x 100 / size after each block; size is
    // the file's size.
    virtual void fileProgress(int percent, std::int64_t size) {
        (void)percent;
        (void)size;
    }
    // The file as it was opened (a file searched, never a stream), before
    // anything of it is reported.
    virtual void opened(const struct stat& st) { (void)st; }
};

// The outcome of one file.
struct TextScanResult {
    bool opened = false;    // the file could be opened and read
    std::int64_t hits = 0;  // occurrences counted
    bool stopped = false;   // the stop flag or the sink ended the search
    bool binary = false;    // not searched: the binary rule left it out
    // Not searched to its end: a regular expression reached its match limit
    // (what was found before stays).
    bool regexLimit = false;
    // Bytes looked at beyond the search itself to find line ends and count
    // line feeds: at most a few times the file's size, however many hits a
    // line holds.
    std::int64_t lineScan = 0;
};

class TTextScanner {
  public:
    // buffer/bufferSize: the read buffer of the search (at least 2 bytes);
    // reads take bufferSize - 1 bytes at most. The buffer must outlive the
    // scanner.
    TTextScanner(const TextScanSettings& settings, char* buffer, std::size_t bufferSize);

    // Searches one file. A file that cannot be opened gives opened = false and
    // no report. `stop` is looked at between blocks (and between hits in fast
    // mode).
    TextScanResult scanFile(const std::string& path, TextScanSink& sink,
                            const std::atomic<bool>* stop = nullptr);
    // The same for the file `name` of the folder open as dirFd (AT_FDCWD:
    // name is a path), so that a file of any path length is searched.
    TextScanResult scanFileAt(int dirFd, const char* name, TextScanSink& sink,
                              const std::atomic<bool>* stop = nullptr);

    // Searches data that `read` delivers (up to n bytes into buf; 0 at the
    // end, -1 when the rest cannot be read) as scanFile searches a file of
    // `size` bytes, block by block in byte or whole-word mode: a stream such
    // as an archive entry is never mapped, so fast mode does not apply.
    using ReadFn = std::function<std::int64_t(char* buf, std::size_t n)>;
    TextScanResult scanStream(const ReadFn& read, std::int64_t size, TextScanSink& sink,
                              const std::atomic<bool>* stop = nullptr);

    const TextScanSettings& settings() const { return s_; }

  private:
    struct RingLine {
        std::int64_t lineNo;
        std::string text;
    };

    void resetFile();
    TextScanResult scanRead(int fd, std::int64_t size, TextScanSink& sink, const std::atomic<bool>* stop);
    // judgeFirst: the binary rule is applied to the first block. endAtSize:
    // the data is a file of `size` bytes when opened, whose end a short read
    // reaching that size tells (a stream is read until it says so itself).
    TextScanResult scanBlocks(const ReadFn& read, std::int64_t size, TextScanSink& sink,
                              const std::atomic<bool>* stop, bool judgeFirst, bool endAtSize = false);
    TextScanResult scanFast(int fd, std::int64_t size, const std::atomic<bool>* stop);
    // Byte and word mode over a mapping of a large file, without line records.
    TextScanResult scanMapped(int fd, std::int64_t size, TextScanSink& sink, const std::atomic<bool>* stop);
    static void scanGuardedBlock(void* arg);
    bool deferReport_ = false;  // a hit is reported after the guarded block
    // The binary rule on the file's start, read with pread (for a read
    // buffer smaller than the probe).
    bool binaryAt(int fd);
    // One block; returns false when the file's search is over.
    bool scanBlock(const char* b, const char* e);
    bool stepBytes(const char* from, const char* to);
    bool stepWords(const char* from, const char* to);
    bool fastBytes(const char* from, const char* to);
    // The next full match starting in [from, to) that ends before to, or null.
    const char* findMatch(const char* from, const char* to) const;
    bool matchesAt(const char* cand) const;  // the whole pattern (folded) at cand

    // Regular expressions: the file read in blocks of whole lines (UTF-16
    // decoded), or mapped; a region is a run of whole lines, the piece
    // after its last line feed searched but not ended.
    TextScanResult scanRegexFd(int fd, std::int64_t size, TextScanSink& sink, const std::atomic<bool>* stop);
    TextScanResult scanRegexBlocks(const ReadFn& read, std::int64_t size, TextScanSink& sink,
                                   const std::atomic<bool>* stop);
    TextScanResult scanRegexMapped(int fd, std::int64_t size, TextScanSink& sink, const std::atomic<bool>* stop);
    static void regexGuardedPiece(void* arg);
    bool regexRegion(const char* b, const char* e);
    bool regexLine(const char* b, const char* e);
    void regexResult(TextScanResult& r);

    // Line handling.
    void hit();
    bool endLine(const char* lineEnd);
    bool endOfFile();
    std::string_view currentLine(const char* lineEnd);
    bool reportBefore();
    bool report(std::int64_t lineNo, std::string_view text, bool found);
    void carryLine(const char* blockEnd);
    void skipQuiet(const char* from, const char* to);

    TextScanSettings s_;
    // The searchers of fast mode, kept from file to file (their tables are
    // built once): over the read buffer, and over a mapped file.
    TBaseSearch inBuffer_;
    TFileSearch mapped_;
    char* buf_;
    std::size_t readSize_;
    std::string pat_;  // folded pattern
    unsigned char fold_[256];
    std::vector<int> fail_;  // KMP failure function of pat_
    std::size_t rarePos_ = 0;
    unsigned char rareA_ = 0, rareB_ = 0;  // the rare byte in both cases (equal when exact)
    unsigned char firstA_ = 0, firstB_ = 0;  // the first byte in both cases
    std::size_t pairPos_[2] = {0, 0};       // two bytes of the pattern looked for together
    unsigned char pairA_[2] = {0, 0}, pairB_[2] = {0, 0};
    bool patHasLf_ = false;
    bool lineMode_ = false;

    // Per file.
    TextScanSink* sink_ = nullptr;
    std::int64_t hits_ = 0;
    std::size_t state_ = 0;  // matched pattern bytes (byte mode)
    std::string word_;       // the current word (whole-word mode), at most searchLen + 1 bytes
    std::size_t wordLen_ = 0;
    std::int64_t line_ = 0, lastReported_ = 0;
    bool lineHasHit_ = false;
    int pendingAfter_ = 0;
    bool finishing_ = false;  // firstOnly: matching ended, the found line and its context are being finished
    bool done_ = false;
    bool lastBlock_ = false;  // the block ends the file as its size was when opened
    bool sinkStopped_ = false;
    bool anyReported_ = false;
    // The context lines before the next found line: a ring of the last
    // `before` lines, their texts kept from file to file (no allocation per line).
    RingLine ring_[9];
    int ringFirst_ = 0, ringCount_ = 0;
    void ringPush(std::int64_t lineNo, std::string_view shown);
    std::string lineCopy_;  // a found line's text while the lines before it are reported
    std::string probe_;     // the binary rule's bytes, for a read buffer smaller than them
    std::int64_t lineScan_ = 0;
    const char* lineStart_ = nullptr;  // in the current block
    std::string carry_;                // start of the current line from earlier blocks
    bool carryFull_ = false;

    std::unique_ptr<TRegexMatcher> matcher_;  // null without regular expressions
    std::string regexText_;                   // whole lines read (and decoded) for the regular expressions
    std::string regexRaw_;                    // UTF-16 bytes not decoded yet
    bool limitHit_ = false;
    const std::atomic<bool>* stop_ = nullptr;
    bool regexStopped_ = false;
};

}  // namespace pgr
