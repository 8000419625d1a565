// The per-file search: modes, counting, line numbers and context lines, read
// blocks, per-file progress.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/platform/file.h"
#include "core/text/text_scan.h"
#include "temp_dir.h"

namespace pgr {
namespace {

// One reportLine call as the sink received it. The defaulted comparison covers all three members,
// so a test that compares whole vectors checks numbers, texts, found marks and order together.
struct Reported {
    std::int64_t lineNo;
    std::string text;
    bool found;
    bool operator==(const Reported&) const = default;
};

// Keeps what a scan tells it for comparison afterwards. Each line is copied into a string of its
// own, so the records stay usable when the scanner and its buffer are gone. Returning true lets
// the search go on.
class RecordingSink : public TextScanSink {
  public:
    bool reportLine(std::int64_t lineNo, std::string_view line, bool found) override {
        lines.push_back({lineNo, std::string(line), found});
        return true;
    }
    void fileProgress(int percent, std::int64_t) override { progress.push_back(percent); }
    std::vector<Reported> lines;
    std::vector<int> progress;
};

enum class Mode { Byte, Words, Fast };

// Byte mode is the one with neither flag set. Everything else keeps its default, and the tests
// build on that: case is folded and no line options are on until a test says otherwise.
TextScanSettings settingsFor(const std::string& pattern, Mode mode = Mode::Byte) {
    TextScanSettings s;
    s.pattern = pattern;
    s.wholeWords = mode == Mode::Words;
    s.fast = mode == Mode::Fast;
    return s;
}

struct Scan {
    TextScanResult result;
    RecordingSink sink;
};

// Writes the content over f.txt, scans it once with a new scanner and hands back the result with
// the recorded calls. The scanner works in the buffer it is given, so buf has to live until
// scanFile is done; its size is what many tests vary to move the borders between reads.
Scan scanText(const test::TempDir& dir, const std::string& content, const TextScanSettings& s,
              std::size_t bufferSize = kTextReadBlock + 1) {
    dir.writeFile("f.txt", content);
    std::vector<char> buf(bufferSize);
    TTextScanner scanner(s, buf.data(), buf.size());
    Scan out;
    out.result = scanner.scanFile(dir.at("f.txt"), out.sink);
    return out;
}

std::int64_t hitsOf(const test::TempDir& dir, const std::string& content, const TextScanSettings& s,
                    std::size_t bufferSize = kTextReadBlock + 1) {
    return scanText(dir, content, s, bufferSize).result.hits;
}

const char* modeName(Mode m) {
    return m == Mode::Byte ? "byte" : m == Mode::Words ? "words" : "fast";
}

TEST(TextScan, FindsTextByModeAndCase) {
    const std::string utf16Hello("h\0e\0l\0l\0o\0", 10);
    // Byte mode passes over NUL bytes, which is how it finds ASCII text in UTF-16; whole-word mode
    // does not. Hits do not overlap: "aa" counts twice in "aaaa". In "abcabd abcabcabd" the second
    // hit starts at offset 10, after a start at 7 that failed on its sixth byte, so a failed start
    // must not swallow the bytes of the next. Folding is for ASCII letters: in "non-ASCII exact" T
    // matches t, while the bytes around it have to be equal.
    struct Case {
        const char* name;
        std::string content;
        std::string pattern;
        Mode mode;
        bool matchCase;
        std::int64_t hits;
    } cases[] = {
        {"folded", "Hello World\n", "hello", Mode::Byte, false, 1},
        {"match case", "Hello World\n", "hello", Mode::Byte, true, 0},
        {"match case exact", "Hello World\n", "Hello", Mode::Byte, true, 1},
        {"fast folded", "Hello World\n", "hello", Mode::Fast, false, 1},
        {"fast match case", "Hello World\n", "hello", Mode::Fast, true, 0},
        {"words folded", "Hello World\n", "hello", Mode::Words, false, 1},
        {"utf16 byte mode", "\xFF\xFE" + utf16Hello, "hello", Mode::Byte, false, 1},
        {"utf16 whole words", "\xFF\xFE" + utf16Hello, "hello", Mode::Words, false, 0},
        {"aab in aaab", "aaab", "aab", Mode::Byte, false, 1},
        {"aab in aaab fast", "aaab", "aab", Mode::Fast, false, 1},
        {"abab overlapping", "abababab", "abab", Mode::Byte, false, 2},
        {"aa in aaaa", "aaaa", "aa", Mode::Byte, false, 2},
        {"broken partial then hit", "abcabd abcabcabd", "abcabd", Mode::Byte, false, 2},
        {"word cat", "a cat.\n", "cat", Mode::Words, false, 1},
        {"word concatenate", "concatenate\n", "cat", Mode::Words, false, 0},
        {"word cats", "cats\n", "cat", Mode::Words, false, 0},
        {"word at end of file", "the CAT", "cat", Mode::Words, false, 1},
        {"word matched case", "the CAT", "cat", Mode::Words, true, 0},
        {"word between delimiters", "(cat)[cat]{cat}\"cat\"", "cat", Mode::Words, false, 4},
        {"non-ASCII not folded alone", "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", Mode::Byte, false, 0},
        {"non-ASCII exact", "\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9", Mode::Byte, false, 1},
        {"pattern longer than file", "xy", "xyz", Mode::Byte, false, 0},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        TextScanSettings s = settingsFor(c.pattern, c.mode);
        s.matchCase = c.matchCase;
        EXPECT_EQ(hitsOf(dir, c.content, s), c.hits) << c.name;
    }
}

TEST(TextScan, HexBytesAreExact) {
    test::TempDir dir;
    for (Mode m : {Mode::Byte, Mode::Fast}) {
        TextScanSettings s = settingsFor("Hello", m);
        // The pattern holds the raw bytes themselves, not hex digits. matchCase stays at its
        // default and yet "hello" must not match, as hex mode does not fold.
        s.isHex = true;
        EXPECT_EQ(hitsOf(dir, "say Hello\n", s), 1) << modeName(m);
        EXPECT_EQ(hitsOf(dir, "say hello\n", s), 0) << modeName(m);
        // A zero byte is a pattern byte like any other in hex mode.
        s.pattern = std::string("A\0B", 3);
        // One hit, not two: the "AB" at the end lacks the zero byte, and hex mode does not pass
        // over such bytes the way a text search in Byte mode does.
        EXPECT_EQ(hitsOf(dir, std::string("xA\0Bx AB", 8), s), 1) << modeName(m);
        // And so is a line feed.
        s.pattern = "a\nb";
        EXPECT_EQ(hitsOf(dir, "xa\nb a\nb\n", s), 2) << modeName(m);
    }
}

TEST(TextScan, HitAcrossReadBlocks) {
    test::TempDir dir;
    // The real block size: the pattern's first bytes end the first block.
    std::string content(kTextReadBlock - 2, 'x');
    content += "hello world\n";
    for (Mode m : {Mode::Byte, Mode::Words, Mode::Fast}) {
        TextScanSettings s = settingsFor("hello", m);
        // Byte kTextReadBlock - 3 stands right before "hello"; as a space it makes "hello" a word
        // of its own, still split after "he".
        if (m == Mode::Words) content[kTextReadBlock - 3] = ' ';
        EXPECT_EQ(hitsOf(dir, content, s), 1) << modeName(m);
    }
    // A word that starts in one block and runs on in the next is one word.
    std::string glued(kTextReadBlock - 2, 'x');
    // Puts "ca" at the end of the first block and "t" in the next. The x before "ca" has to be
    // remembered until the next block completes the word.
    glued += "cat\n";
    glued[kTextReadBlock - 4] = ' ';  // "...x xcat": the word is xcat, not cat
    EXPECT_EQ(hitsOf(dir, glued, settingsFor("cat", Mode::Words)), 0);
}

// Every occurrence is found whatever the block size, in agreement with a plain
// non-overlapping count, and found lines carry their true numbers and text.
TEST(TextScan, BlockSizeChangesNothing) {
    // mt19937 gives the same numbers for a seed with every standard library, so the content is the
    // same on each run.
    std::mt19937 rng(7);
    std::string content;
    std::vector<std::int64_t> foundLines;
    std::int64_t expectedHits = 0;
    for (int line = 1; line <= 400; ++line) {
        std::string text;
        int len = static_cast<int>(rng() % 40);
        for (int i = 0; i < len; ++i) text += "ab \t"[rng() % 4];
        content += text + "\n";
        std::int64_t n = 0;
        // Steps 3 bytes on after a hit, the pattern's length, so hits do not overlap. Counting
        // line by line is enough because the pattern holds no line feed.
        for (std::size_t at = text.find("aab"); at != std::string::npos; at = text.find("aab", at + 3)) ++n;
        expectedHits += n;
        if (n > 0) foundLines.push_back(line);
    }
    test::TempDir dir;
    // With a buffer of 2 no single read can hold the 3-byte pattern, so each hit is put together
    // across reads; the largest size has room for the whole content at once.
    for (std::size_t bufferSize : {2, 3, 4, 7, 64, 1000, 524288}) {
        for (bool hex : {false, true}) {
            TextScanSettings s = settingsFor("aab");
            s.isHex = hex;
            s.showLineNr = true;
            Scan r = scanText(dir, content, s, bufferSize);
            EXPECT_EQ(r.result.hits, expectedHits) << bufferSize;
            std::vector<std::int64_t> got;
            for (const Reported& l : r.sink.lines) {
                got.push_back(l.lineNo);
                EXPECT_NE(l.text.find("aab"), std::string::npos) << bufferSize << " line " << l.lineNo;
            }
            EXPECT_EQ(got, foundLines) << bufferSize;
        }
    }
}

// Blocks holding NUL bytes are searched byte by byte with jumps between the
// pattern's first bytes; what is found must be what a plain count over the
// text without its NULs gives, whatever the block size and line options.
TEST(TextScan, BlocksWithNulBytesFindEveryHit) {
    std::mt19937 rng(11);
    std::string content;
    std::vector<Reported> expectedLines;
    std::int64_t expectedHits = 0;
    for (int line = 1; line <= 300; ++line) {
        std::string text;
        int len = static_cast<int>(rng() % 30);
        // Six choices, the last of them a NUL; the explicit length keeps it in the string. About
        // one byte in six is thus a NUL.
        for (int i = 0; i < len; ++i) text += std::string("aAb x\0", 7).substr(rng() % 6, 1);
        if (rng() % 3 == 0) text += std::string(1, '\0');
        content += text + "\n";
        std::string plain;
        // The model of the search: without NULs and with A folded, the bytes a, NUL, A, b become
        // "aab" and count as a hit.
        for (char c : text)
            if (c != '\0') plain += static_cast<char>(c == 'A' ? 'a' : c);
        std::int64_t n = 0;
        for (std::size_t at = plain.find("aab"); at != std::string::npos; at = plain.find("aab", at + 3)) ++n;
        expectedHits += n;
        if (n > 0) expectedLines.push_back({line, text, true});
    }
    test::TempDir dir;
    for (std::size_t bufferSize : {2, 5, 64, 1000, 524288}) {
        for (bool lines : {false, true}) {
            TextScanSettings s = settingsFor("AAB");
            s.showLineNr = lines;
            Scan r = scanText(dir, content, s, bufferSize);
            EXPECT_EQ(r.result.hits, expectedHits) << bufferSize;
            // Without line options a file with hits gives one report, however many hits there are.
            if (lines)
                EXPECT_EQ(r.sink.lines, expectedLines) << bufferSize;
            else
                EXPECT_EQ(r.sink.lines.size(), expectedHits > 0 ? 1u : 0u) << bufferSize;
        }
    }
}

// Line numbers between hits far apart are counted in bulk; they must be the
// true numbers in every mode, with and without NUL bytes in the blocks.
TEST(TextScan, LineNumbersBetweenDistantHits) {
    // Neighbouring lines as well as gaps of thousands, and the first line, before which nothing is
    // to be counted.
    const std::vector<std::int64_t> at = {1, 17, 4081, 4082, 9000, 19999};
    for (bool nul : {false, true}) {
        std::string content;
        std::mt19937 rng(3);
        for (std::int64_t line = 1, next = 0; line <= 20000; ++line) {
            // Lines have up to 299 bytes of filler; in the second round every 97th line is filled
            // with NULs, which puts them into blocks all over the file.
            content += std::string(rng() % 300, nul && line % 97 == 0 ? '\0' : 'q');
            if (next < static_cast<std::int64_t>(at.size()) && at[static_cast<std::size_t>(next)] == line) {
                content += "needle";
                ++next;
            }
            content += "\n";
        }
        test::TempDir dir;
        for (Mode m : {Mode::Byte, Mode::Fast}) {
            for (std::size_t bufferSize : {1000, 65536, 524288}) {
                TextScanSettings s = settingsFor("needle", m);
                s.showLineNr = true;
                Scan r = scanText(dir, content, s, bufferSize);
                std::vector<std::int64_t> got;
                for (const Reported& l : r.sink.lines) got.push_back(l.lineNo);
                EXPECT_EQ(got, at) << modeName(m) << " nul " << nul << " buffer " << bufferSize;
            }
        }
    }
}

// The jumping search looks for two bytes of the pattern at once, 16 starts a
// step; against a plain count over random text of few letters (so that
// near-misses are everywhere), for patterns of every length it handles.
TEST(TextScan, JumpingSearchFindsWhatAPlainCountFinds) {
    std::mt19937 rng(5);
    std::string content;
    // Runs of 500 bytes from all six letters alternate with 500 from "abA" only, where there are
    // no line ends and near-misses lie closer.
    for (int i = 0; i < 60000; ++i) content += "abAB \n"[rng() % (i % 1000 < 500 ? 6 : 3)];
    std::string folded = content;
    for (char& c : folded) c = static_cast<char>(c == 'A' ? 'a' : c == 'B' ? 'b' : c);
    test::TempDir dir;
    // Lengths run past 16, the number of starts tested in a step, to 18.
    for (std::size_t len = 1; len <= 18; ++len) {
        std::string pattern;
        for (std::size_t i = 0; i < len; ++i) pattern += "ab"[rng() % 2];
        std::int64_t expected = 0;
        for (std::size_t at = folded.find(pattern); at != std::string::npos;
             at = folded.find(pattern, at + len))
            ++expected;
        for (std::size_t bufferSize : {100, 4097, 524288}) {
            TextScanSettings s = settingsFor(pattern);
            EXPECT_EQ(scanText(dir, content, s, bufferSize).result.hits, expected)
                << pattern << " buffer " << bufferSize;
            // Line records need extra work on the same data and must not alter the count.
            s.showLineNr = true;
            EXPECT_EQ(scanText(dir, content, s, bufferSize).result.hits, expected)
                << pattern << " lines, buffer " << bufferSize;
        }
    }
}

// The content has lines on both sides beyond the context asked for, so a line too many or too few
// would show. Fast mode is not part of this test.
TEST(TextScan, LinesBeforeAndAfter) {
    std::string content;
    for (int i = 1; i <= 14; ++i)
        content += (i == 10 ? "here is the needle" : "line " + std::to_string(i)) + "\n";
    test::TempDir dir;
    for (Mode m : {Mode::Byte, Mode::Words}) {
        TextScanSettings s = settingsFor("needle", m);
        s.before = 2;
        s.after = 1;
        s.showLine = s.showLineNr = true;
        Scan r = scanText(dir, content, s);
        std::vector<Reported> want = {{8, "line 8", false},
                                      {9, "line 9", false},
                                      {10, "here is the needle", true},
                                      {11, "line 11", false}};
        EXPECT_EQ(r.sink.lines, want) << modeName(m);
        EXPECT_EQ(formatLineText(8, true, "line 8"), "8:line 8");
        EXPECT_EQ(lineColorFor(true, s), kFoundLineColor);
        EXPECT_EQ(lineColorFor(false, s), kContextLineColor);
    }
}

TEST(TextScan, ContextLinesKeepTheirOwnNumbers) {
    // Blank lines are not kept as lines before; those that are keep their
    // own numbers. Lines after are shown also when blank.
    std::string content = "one\n\ntwo\n\n\nneedle\n\nafter\n";
    test::TempDir dir;
    TextScanSettings s = settingsFor("needle");
    s.before = 2;
    s.after = 2;
    Scan r = scanText(dir, content, s);
    std::vector<Reported> want = {
        {1, "one", false}, {3, "two", false}, {6, "needle", true}, {7, "", false}, {8, "after", false}};
    EXPECT_EQ(r.sink.lines, want);
}

TEST(TextScan, OverlappingContextIsListedOnce) {
    std::string content = "a\nb\nx1\nc\nx2\nd\ne\n";
    test::TempDir dir;
    TextScanSettings s = settingsFor("x");
    s.before = 2;
    s.after = 1;
    Scan r = scanText(dir, content, s);
    std::vector<Reported> want = {{1, "a", false}, {2, "b", false}, {3, "x1", true},
                                  {4, "c", false}, {5, "x2", true}, {6, "d", false}};
    EXPECT_EQ(r.sink.lines, want);
}

TEST(TextScan, FirstOccurrenceOnly) {
    std::string content = "start\n";
    for (int i = 0; i < 10; ++i) content += "cat number " + std::to_string(i) + "\n\n";
    test::TempDir dir;
    for (Mode m : {Mode::Byte, Mode::Words, Mode::Fast}) {
        TextScanSettings s = settingsFor("cat", m);
        s.firstOnly = true;
        s.showLine = true;
        Scan r = scanText(dir, content, s);
        EXPECT_EQ(r.result.hits, 1) << modeName(m);
        std::vector<Reported> want = {{2, "cat number 0", true}};
        EXPECT_EQ(r.sink.lines, want) << modeName(m);
        if (m == Mode::Fast) continue;
        // Lines after: the next non-blank lines.
        s.after = 2;
        r = scanText(dir, content, s);
        want = {{2, "cat number 0", true}, {4, "cat number 1", false}, {6, "cat number 2", false}};
        EXPECT_EQ(r.sink.lines, want) << modeName(m);
        EXPECT_EQ(r.result.hits, 1) << modeName(m);
    }
}

TEST(TextScan, WithoutLineOptionsOneReportPerFile) {
    test::TempDir dir;
    for (Mode m : {Mode::Byte, Mode::Words, Mode::Fast}) {
        Scan r = scanText(dir, "cat cat\ncat\n", settingsFor("cat", m));
        EXPECT_EQ(r.result.hits, 3) << modeName(m);
        EXPECT_EQ(r.sink.lines.size(), 1u) << modeName(m);
        r = scanText(dir, "dog\n", settingsFor("cat", m));
        EXPECT_TRUE(r.sink.lines.empty()) << modeName(m);
    }
}

TEST(TextScan, FoundLineAcrossBlocksKeepsItsText) {
    test::TempDir dir;
    std::string content = "first\n" + std::string(20, 'y') + " needle here\nlast";
    TextScanSettings s = settingsFor("needle");
    s.showLine = true;
    s.after = 1;
    // The found line is 32 bytes long. Buffers of 5 and 16 split it, so its beginning must be kept
    // over several reads until the line feed turns up.
    for (std::size_t bufferSize : {5, 16, 1000}) {
        Scan r = scanText(dir, content, s, bufferSize);
        std::vector<Reported> want = {{2, std::string(20, 'y') + " needle here", true}, {3, "last", false}};
        EXPECT_EQ(r.sink.lines, want) << bufferSize;
    }
}

TEST(TextScan, LastLineWithoutLineFeed) {
    test::TempDir dir;
    TextScanSettings s = settingsFor("end");
    s.showLineNr = true;
    Scan r = scanText(dir, "a\nb\nthe end", s);
    std::vector<Reported> want = {{3, "the end", true}};
    EXPECT_EQ(r.sink.lines, want);
}

TEST(TextScan, LineTextFormat) {
    // The 150 is a limit in bytes and includes the number: "4321:" takes 5, which leaves 145. A
    // character that does not fit whole is dropped: after "7:" and 146 letters 148 bytes are used,
    // and 4 more would make 152. With 144 letters the same character ends exactly at 150 and
    // stays. Control characters turn into spaces and the ends are trimmed, so a leading tab and a
    // final carriage return vanish.
    struct Case {
        const char* name;
        std::int64_t no;
        bool numbers;
        std::string line;
        std::string text;
    } cases[] = {
        {"number", 12, true, "abc", "12:abc"},
        {"no number", 12, false, "abc", "abc"},
        {"controls as spaces and trimmed", 3, true, "\t a\tb\r", "3:a b"},
        {"cut to 150", 1, false, std::string(200, 'z'), std::string(150, 'z')},
        {"cut on a character boundary", 1, false, std::string(149, 'z') + "\xC3\xA9", std::string(149, 'z')},
        {"number counts in the 150", 4321, true, std::string(300, 'z'), "4321:" + std::string(145, 'z')},
        {"four-byte character at the cut after a number", 7, true,
         std::string(146, 'z') + "\xF0\x9F\x98\x80" + std::string(50, 'y'), "7:" + std::string(146, 'z')},
        {"character ending at 150", 7, true, std::string(144, 'z') + "\xF0\x9F\x98\x80" + "yy",
         "7:" + std::string(144, 'z') + "\xF0\x9F\x98\x80"},
        {"trailing blanks past the cut", 1, false, std::string(160, 'z') + "   \t", std::string(150, 'z')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatLineText(c.no, c.numbers, c.line), c.text) << c.name;
        // Appending to a text that is already there leaves it as it was.
        std::string out = "kept";
        appendLineText(out, c.no, c.numbers, c.line);
        EXPECT_EQ(out, "kept" + c.text) << c.name;
    }
}

TEST(TextScan, PerFileProgressAboveThreshold) {
    test::TempDir dir;
    struct Case {
        std::int64_t size;
        bool shown;
    } cases[] = {{kFileProgressThreshold, false}, {6000000, true}};
    for (const Case& c : cases) {
        Scan r = scanText(dir, std::string(static_cast<std::size_t>(c.size), 'q'), settingsFor("needle"));
        if (!c.shown) {
            EXPECT_TRUE(r.sink.progress.empty()) << c.size;
            continue;
        }
        // Stops here if there are too few entries, as front() and back() need a filled vector;
        // three means at least one value between start and end.
        ASSERT_GE(r.sink.progress.size(), 3u);
        EXPECT_EQ(r.sink.progress.front(), 0);
        EXPECT_EQ(r.sink.progress.back(), 100);
        EXPECT_TRUE(std::is_sorted(r.sink.progress.begin(), r.sink.progress.end()));
    }
}

TEST(TextScan, UnreadableFiles) {
    test::TempDir dir;
    std::vector<char> buf(1024);
    for (Mode m : {Mode::Byte, Mode::Fast}) {
        TTextScanner scanner(settingsFor("x", m), buf.data(), buf.size());
        RecordingSink sink;
        EXPECT_FALSE(scanner.scanFile(dir.at("missing"), sink).opened) << modeName(m);
        // A FIFO never blocks the search.
        ASSERT_EQ(::mkfifo(dir.at("fifo").c_str(), 0600), 0);
        // A FIFO without a writer would hold up an ordinary open. It is removed again below
        // because mkfifo fails on an existing name in the second round.
        EXPECT_EQ(scanner.scanFile(dir.at("fifo"), sink).hits, 0) << modeName(m);
        ::unlink(dir.at("fifo").c_str());
        EXPECT_TRUE(sink.lines.empty());
    }
}

TEST(TextScan, StopEndsTheFile) {
    test::TempDir dir;
    dir.writeFile("f.txt", "needle\n" + std::string(100000, 'x'));
    std::vector<char> buf(4096);
    TTextScanner scanner(settingsFor("needle"), buf.data(), buf.size());
    RecordingSink sink;
    // Set before the scan begins. The needle stands at the very start of the file, so 0 hits shows
    // that the flag is looked at before the first bytes are searched.
    std::atomic<bool> stop{true};
    TextScanResult r = scanner.scanFile(dir.at("f.txt"), sink, &stop);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.hits, 0);
}

// The list refusing a record ends the file's search.
TEST(TextScan, SinkRefusalEndsTheFile) {
    struct Refusing : TextScanSink {
        int calls = 0;
        bool reportLine(std::int64_t, std::string_view, bool) override {
            ++calls;
            return false;
        }
    } sink;
    test::TempDir dir;
    dir.writeFile("f.txt", "x\nx\nx\n");
    std::vector<char> buf(4096);
    TextScanSettings s = settingsFor("x");
    // Needed for the call count to mean anything: without line options a file gives a single
    // report in any case, and calls would be 1 even if the refusal were ignored.
    s.showLine = true;
    TTextScanner scanner(s, buf.data(), buf.size());
    TextScanResult r = scanner.scanFile(dir.at("f.txt"), sink);
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(sink.calls, 1);
}

TEST(TextScan, FastModeSearchesFilesOf2GiBAndMore) {
    test::TempDir dir;
    const std::string path = dir.at("big.bin");
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const off_t at = (off_t{1} << 31) + 100;  // a sparse file: only the needle takes space
        ASSERT_EQ(::pwrite(fd, "needle", 6, at), 6);
        ::close(fd);
    }
    // 16 bytes, far less than the file, so fast mode maps it rather than reading it in.
    std::vector<char> buf(16);
    TTextScanner scanner(settingsFor("needle", Mode::Fast), buf.data(), buf.size());
    RecordingSink sink;
    TextScanResult r = scanner.scanFile(path, sink);
    EXPECT_TRUE(r.opened);
    EXPECT_EQ(r.hits, 1);
    EXPECT_EQ(sink.lines.size(), 1u);
}

}  // namespace
}  // namespace pgr

namespace pgr {
namespace {

// Fast mode reads a file that fits the buffer and maps a larger one; both
// give the same hits and lines.
TEST(TextScan, FastModeReadOrMapped) {
    test::TempDir dir;
    const std::string content = "one Hello\ntwo\nhello hello three\n";
    TextScanSettings s = settingsFor("hello", Mode::Fast);
    s.showLineNr = true;
    for (std::size_t bufferSize : {8, 4096}) {
        Scan r = scanText(dir, content, s, bufferSize);
        EXPECT_EQ(r.result.hits, 3) << bufferSize;
        std::vector<Reported> want = {{1, "one Hello", true}, {3, "hello hello three", true}};
        EXPECT_EQ(r.sink.lines, want) << bufferSize;
    }
}

}  // namespace
}  // namespace pgr

namespace pgr {
namespace {

// Shortens its file to 4 KiB at the first line it is told of: the rest of a
// mapping then faults when read.
class TruncatingSink : public RecordingSink {
  public:
    explicit TruncatingSink(std::string path) : path_(std::move(path)) {}
    bool reportLine(std::int64_t lineNo, std::string_view line, bool found) override {
        // Recorded first, so the line is copied while the file is still whole.
        RecordingSink::reportLine(lineNo, line, found);
        if (!cut_) {
            cut_ = true;
            EXPECT_EQ(::truncate(path_.c_str(), 4096), 0);
        }
        return true;
    }

  private:
    std::string path_;
    bool cut_ = false;
};

// A file shortened while it is searched ends its search with what was found
// before; no read of a vanished part kills the program. The second hit sits
// in the part that stays, on a line that runs into the part cut off, so its
// line end is looked for past the new end of the file.
TEST(TextScan, FileShortenedWhileScanned) {
    test::TempDir dir;
    // Larger than the size from which files searched without line records
    // are mapped.
    const std::string content = "needle\nneedle" + std::string(std::size_t{5} << 20, 'x') + "\nneedle\n";
    struct Case {
        const char* name;
        Mode mode;
        bool lines;
    } cases[] = {
        {"fast, lines", Mode::Fast, true},
        {"fast, files only", Mode::Fast, false},
        {"byte, lines", Mode::Byte, true},
        {"byte, files only", Mode::Byte, false},
        {"words, files only", Mode::Words, false},
        {"words, lines", Mode::Words, true},
    };
    for (const Case& c : cases) {
        // Written anew for each case, since the sink of the case before has cut the file.
        dir.writeFile("f.txt", content);
        TextScanSettings s = settingsFor("needle", c.mode);
        s.showLine = c.lines;
        s.showLineNr = c.lines;
        std::vector<char> buf(65536);  // smaller than the file: fast mode maps it
        TTextScanner scanner(s, buf.data(), buf.size());
        TruncatingSink sink(dir.at("f.txt"));
        const TextScanResult r = scanner.scanFile(dir.at("f.txt"), sink);
        EXPECT_TRUE(r.opened) << c.name;
        ASSERT_FALSE(sink.lines.empty()) << c.name;
        // Without line options the report carries line number 0 and no text.
        EXPECT_EQ(sink.lines[0], (Reported{c.lines ? 1 : 0, c.lines ? "needle" : "", true})) << c.name;
        // The needles at offsets 0 and 7 stay inside the 4096 bytes, but the line of the second
        // runs past them, so the search may end before it counts. The third comes after 5 MiB of
        // filler and must not be counted.
        EXPECT_GE(r.hits, 1) << c.name;
        EXPECT_LE(r.hits, 2) << c.name;
    }
}

// One long line with many hits: the line's ends are looked for once, not
// once for each hit, whatever the mode and the block size.
TEST(TextScan, LongLineWithManyHitsIsScannedOnce) {
    test::TempDir dir;
    std::string line;
    // 400000 hits on one line of 2.4 million bytes. Looking for the line's end anew from each hit
    // would pass over hundreds of billions of bytes.
    for (int i = 0; i < 400000; ++i) line += "ab cd ";
    const std::string content = "first\n" + line + "\nlast ab\n";
    const auto size = static_cast<std::int64_t>(content.size());
    struct Case {
        const char* name;
        Mode mode;
        std::size_t buffer;
    } cases[] = {
        {"fast read", Mode::Fast, std::size_t{8} << 20},
        {"fast mapped", Mode::Fast, 65536},
        {"byte, one block", Mode::Byte, std::size_t{8} << 20},
        {"byte, many blocks", Mode::Byte, 65536},
        {"words", Mode::Words, 65536},
    };
    for (const Case& c : cases) {
        TextScanSettings s = settingsFor("ab", c.mode);
        s.showLine = s.showLineNr = true;
        const Scan r = scanText(dir, content, s, c.buffer);
        EXPECT_EQ(r.result.hits, 400001) << c.name;
        ASSERT_EQ(r.sink.lines.size(), 2u) << c.name;
        EXPECT_EQ(r.sink.lines[0].lineNo, 2) << c.name;
        EXPECT_EQ(r.sink.lines[0].text.substr(0, 8), "ab cd ab") << c.name;
        EXPECT_EQ(r.sink.lines[1], (Reported{3, "last ab", true})) << c.name;
        // Allows four passes over the content, about 9.6 million bytes, which leaves room for each
        // mode's own way of finding line ends but none for a search per hit.
        EXPECT_LE(r.result.lineScan, 4 * size) << c.name;
    }
}

TEST(TextScan, BinaryRule) {
    // The literal is split because the E of ELF would otherwise be read as a further hex digit of
    // the escape; the length keeps the NUL bytes.
    std::string elf("\x7f" "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0\x3e\0\x01\0\0\0", 24);
    for (int i = 0; i < 200; ++i) elf += std::string("\x48\x89\xe5\0\0\0\x10\x00\x40\x00", 10);
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0\0\0\x01\0\x08\x06\0\0\0", 29);
    png += std::string(300, '\x7a');
    // Adds a NUL after each ASCII character for little endian and before it for big endian, with
    // the byte order mark in front if asked for.
    auto utf16 = [](const std::string& ascii, bool little, bool bom) {
        std::string out;
        if (bom) out += little ? "\xFF\xFE" : "\xFE\xFF";
        for (char c : ascii) {
            out += little ? c : '\0';
            out += little ? '\0' : c;
        }
        return out;
    };
    const std::string text = "int main(void)\n{\n    return needle;\n}\n";
    std::string oneNul = text;
    // Replaces the space after "int", so "needle" is untouched and the NUL is the one thing that
    // makes the text binary.
    oneNul[3] = '\0';
    // holds: the text "needle" is in the file as ASCII; utf16: as UTF-16,
    // found in byte mode only (it passes over NUL bytes).
    struct Case {
        const char* name;
        std::string content;
        bool binary;
        bool holds;
        bool utf16;
    } cases[] = {
        {"ELF", elf, true, false, false},
        {"PNG", png, true, false, false},
        {"UTF-16 LE with mark", utf16(text, true, true), false, true, true},
        {"UTF-16 BE with mark", utf16(text, false, true), false, true, true},
        {"UTF-16 LE without mark", utf16(text, true, false), false, true, true},
        {"UTF-16 BE without mark", utf16(text, false, false), false, true, true},
        {"text", text, false, true, false},
        {"text with one NUL", oneNul, true, true, false},
        {"NUL past the first 64 KiB", std::string(70000, 'a') + '\0' + "needle", false, true, false},
        {"empty", "", false, false, false},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        // The rule is given the first kBinaryProbeBytes at most. The NUL at offset 70000 lies past
        // them, so that file still counts as text. UTF-16 counts as text in spite of its many
        // NULs, with or without a mark.
        EXPECT_EQ(looksBinary(std::string_view(c.content).substr(0, kBinaryProbeBytes)), c.binary) << c.name;
        // Searched for a byte sequence every file has (hex), and for a text.
        for (Mode mode : {Mode::Byte, Mode::Fast, Mode::Words}) {
            for (std::size_t buffer : {std::size_t{4096}, std::size_t{1} << 20}) {
                TextScanSettings s = settingsFor("needle", mode);
                s.skipBinary = true;
                const Scan r = scanText(dir, c.content, s, buffer);
                EXPECT_EQ(r.result.binary, c.binary && !c.content.empty()) << c.name << " " << modeName(mode);
                // Fast and whole-word search do not pass over NULs and so miss the UTF-16 needle,
                // which has one between each two letters.
                const bool found = c.holds && (!c.utf16 || mode == Mode::Byte);
                // A file left out has no hits even when the text is there, as in "text with one
                // NUL".
                EXPECT_EQ(r.result.hits, found && !c.binary ? 1 : 0) << c.name << " " << modeName(mode) << " " << buffer;
                // Without the rule every file is searched.
                s.skipBinary = false;
                const Scan all = scanText(dir, c.content, s, buffer);
                EXPECT_FALSE(all.result.binary) << c.name;
                EXPECT_EQ(all.result.hits, found ? 1 : 0) << c.name << " " << modeName(mode) << " " << buffer;
            }
        }
        // Hex mode never leaves a file out.
        if (!c.content.empty()) {
            // The file's own first two bytes are the pattern, so a hit is certain if the file is
            // searched at all.
            TextScanSettings hex = settingsFor(c.content.substr(0, 2));
            hex.isHex = true;
            hex.skipBinary = true;
            const Scan r = scanText(dir, c.content, hex);
            EXPECT_FALSE(r.result.binary) << c.name;
            EXPECT_GE(r.result.hits, 1) << c.name;
        }
    }
}

TEST(TextScan, AFailedMappingIsReadInstead) {
    // A large file is mapped, and a fast search maps every file that does
    // not fit the buffer; with no address space left for the mapping, the
    // file is read instead and its hits are still found.
    test::TempDir dir;
    std::string content(static_cast<std::size_t>(kMapFrom) + 4096, 'q');
    content.replace(content.size() - 100, 8, " needle ");
    int mappings = 0;
    sys::setFaultHook([&mappings](const char* call, std::size_t) {
        if (std::strcmp(call, "mmap") != 0) return 0;
        ++mappings;
        return ENOMEM;
    });
    for (Mode m : {Mode::Byte, Mode::Words, Mode::Fast}) {
        mappings = 0;
        const Scan r = scanText(dir, content, settingsFor("needle", m));
        EXPECT_TRUE(r.result.opened) << modeName(m);
        EXPECT_EQ(r.result.hits, 1) << modeName(m);
        EXPECT_EQ(mappings, 1) << modeName(m);
    }
    sys::setFaultHook({});
}

}  // namespace
}  // namespace pgr
