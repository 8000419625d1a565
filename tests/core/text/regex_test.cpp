// Regular expressions in the text search: compiling (and refusing) patterns,
// the literal every match holds, and the per-file search with its lines, text
// kinds, read blocks and match limits.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text/regex.h"
#include "core/text/text_scan.h"
#include "temp_dir.h"

namespace pgr {
namespace {

// The literal must be in every match, so anything optional ends a run: "colou?r" gives "colo", and
// "ab+c" gives "ab" since more b may come before the c. Of several runs the longest wins, as
// "barbaz" over "foo". An empty result means that no literal can be relied on; a run that is too
// long would be wrong for some match.
TEST(RegexLiteral, IsTheLongestRunEveryMatchHolds) {
    struct Case {
        const char* pattern;
        bool caseless;
        const char* literal;
    } cases[] = {
        {"hello", false, "hello"},
        {"foo\\s+barbaz", false, "barbaz"},
        {"colou?r", false, "colo"},
        {"ab*cdef", false, "cdef"},
        {"x{2}yzzy", false, "yzzy"},
        {"(abc)+defg", false, "defg"},
        {"[a-z]+qwerty[0-9]", false, "qwerty"},
        {"abc|defgh", false, ""},          // an alternative at the top
        {"(?i)hello", false, ""},          // an option changes the literals
        {"(*UTF)hello", false, ""},        // a verb
        {"\\Qa.b*c\\E", false, "a.b*c"},   // quoted text is literal
        {"\\x41BCD\\d", false, "BCD"},     // the escape's digits are not literal
        {"a\\.b\\.c", false, "a.b.c"},
        {"\\bword\\b", false, "word"},
        {"search", true, "earch"},         // s also matches a long s when case is ignored
        {"caf\xC3\xA9 au lait", true, " au lait"},  // only ASCII when case is ignored
        {"caf\xC3\xA9", false, "caf\xC3\xA9"},
        {"ab+c", false, "ab"},
        {"(?:x|y)zzz", false, "zzz"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(requiredLiteralOf(c.pattern, c.caseless), c.literal) << c.pattern;
}

// On failure compile returns null and fills in the index of the bad pattern in the list and the
// byte offset within it: "a[b" is the second pattern, so index 1, and its bracket is missed at the
// end, offset 3. The empty pattern is refused too, although PCRE itself would compile one.
TEST(RegexCompile, RefusesABadPatternWithPcreMessageAndOffset) {
    struct Case {
        std::vector<std::string> patterns;
        std::size_t pattern;
        std::size_t offset;
        const char* messagePart;
    } cases[] = {
        {{"foo("}, 0, 4, "missing closing parenthesis"},
        {{"ok", "a[b"}, 1, 3, "missing terminating ]"},
        {{"x{3,1}"}, 0, 5, "out of order"},
        {{""}, 0, 0, "empty"},
    };
    for (const Case& c : cases) {
        RegexError e;
        EXPECT_EQ(TRegexSet::compile(c.patterns, true, false, &e), nullptr) << c.patterns.back();
        EXPECT_EQ(e.pattern, c.pattern) << c.patterns.back();
        EXPECT_EQ(e.offset, c.offset) << c.patterns.back();
        EXPECT_NE(e.message.find(c.messagePart), std::string::npos) << e.message;
    }
    RegexError e;
    // "Pel" and "grin" are both in every match; the longer one is kept, even with case ignored, as
    // it holds no letter with a match outside ASCII.
    auto set = TRegexSet::compile({"Pel\\w+grin"}, true, false, &e);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->requiredLiteral(), "grin");
}

// The answer decides whether a dot stands for a character or a single byte, as the Latin-1 case
// further down shows. C0 AF is a two-byte form of '/', ED A0 80 encodes U+D800, and F4 90 80 80
// encodes U+110000.
TEST(RegexUtf8, IsCheckedAsPcreChecksIt) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"plain ascii text", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC and \xF0\x9F\x98\x80", true},
        {"caf\xE9", false},                 // Latin-1
        {"\xC0\xAF", false},                // overlong
        {"\xED\xA0\x80", false},            // a surrogate
        {"\xF4\x90\x80\x80", false},        // above U+10FFFF
        {"cut \xE2\x82", false},            // cut short
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.text.data(), c.text.size()), c.valid) << c.text;
}

TEST(RegexUtf16, DecodesInPiecesAndMarksBrokenPairs) {
    // "a€😀" little-endian, then a lone low surrogate.
    const std::string le("a\0\xAC\x20\x3D\xD8\x00\xDE\x00\xDC", 10);
    std::string out;
    // Fed byte by byte, the rest of a unit or a pair waits for more.
    std::string pending;
    // decodeUtf16 appends UTF-8 to out and returns how many bytes it used, which are then removed
    // from pending. A single byte uses nothing, and the high surrogate D83D stays until all four
    // bytes of its pair are there.
    for (char c : le) {
        pending += c;
        pending.erase(0, decodeUtf16(pending.data(), pending.size(), Utf16Order::littleEndian, out));
    }
    // The pair D83D DE00 becomes one character of four bytes, and the lone DC00 becomes U+FFFD (EF
    // BF BD) instead of being dropped.
    EXPECT_EQ(out, "a\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD");
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(utf16OrderOf(std::string("\xFE\xFF\0a", 4)), Utf16Order::bigEndian);
    // There is no byte order mark here, so the position of the NUL bytes has to be enough to tell
    // the order.
    EXPECT_EQ(utf16OrderOf(std::string("h\0i\0", 4)), Utf16Order::littleEndian);
    EXPECT_EQ(utf16OrderOf("hi"), Utf16Order::none);
}

// One reported line as the tests compare it; found is false for a line shown only as context.
struct Line {
    std::int64_t lineNo;
    std::string text;
    bool found;
    bool operator==(const Line&) const = default;
};

// Collects what the scanner reports. The line arrives as a view, so its text is copied to remain
// valid after the scanner reuses its buffer.
class Lines : public TextScanSink {
  public:
    bool reportLine(std::int64_t lineNo, std::string_view line, bool found) override {
        got.push_back({lineNo, std::string(line), found});
        return true;
    }
    std::vector<Line> got;
};

// The cases set these by designated initializers, which must follow the order of declaration. The
// defaults ignore case and show lines with their numbers.
struct Options {
    bool matchCase = false, wholeWords = false, firstOnly = false, fast = false, lines = true;
    int before = 0, after = 0;
};

// Turns the short options into scanner settings and compiles the patterns. Case and whole words go
// both into the settings and into the compiled set, so the two agree.
TextScanSettings regexSettings(const std::vector<std::string>& patterns, const Options& o) {
    TextScanSettings s;
    s.matchCase = o.matchCase;
    s.wholeWords = o.wholeWords;
    s.firstOnly = o.firstOnly;
    s.fast = o.fast;
    s.showLine = o.lines;
    s.showLineNr = o.lines;
    s.before = o.before;
    s.after = o.after;
    RegexError e;
    s.regex = TRegexSet::compile(patterns, !o.matchCase, o.wholeWords, &e);
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_NE(s.regex, nullptr) << e.message;
    return s;
}

const std::string kFixture =
    "The Pelagrin disk utility\n"
    "searches text with regular expressions\n"
    "\n"
    "error 404: page not found\n"
    "warning: error 500 twice error 501\n"
    "caf\xC3\xA9 CAF\xC3\x89 na\xC3\xAFve\n"
    "last line without a line feed 2027";

TEST(RegexScan, PatternsGiveTheirFilesLinesAndHits) {
    struct Case {
        const char* name;
        std::vector<std::string> patterns;
        Options options;
        std::int64_t hits;
        std::vector<Line> lines;
    } cases[] = {
        {"a literal part found first", {"error \\d+"}, {}, 3,
         {{4, "error 404: page not found", true}, {5, "warning: error 500 twice error 501", true}}},
        {"no literal part", {"\\d{3}:"}, {}, 1, {{4, "error 404: page not found", true}}},
        {"anchors at the line's ends", {"^warning|found$"}, {}, 2,
         {{4, "error 404: page not found", true}, {5, "warning: error 500 twice error 501", true}}},
        {"case ignored, Unicode letters too", {"caf\xC3\xA9"}, {}, 2,
         {{6, "caf\xC3\xA9 CAF\xC3\x89 na\xC3\xAFve", true}}},
        {"case matched", {"caf\xC3\xA9"}, {.matchCase = true}, 1,
         {{6, "caf\xC3\xA9 CAF\xC3\x89 na\xC3\xAFve", true}}},
        {"a dot is one character of UTF-8 text", {"na.ve"}, {}, 1,
         {{6, "caf\xC3\xA9 CAF\xC3\x89 na\xC3\xAFve", true}}},
        {"whole words by the delimiters", {"err\\w*"}, {.wholeWords = true}, 3,
         {{4, "error 404: page not found", true}, {5, "warning: error 500 twice error 501", true}}},
        {"whole words: a longer alternative when the short one is no word", {"tex|text"}, {.wholeWords = true}, 1,
         {{2, "searches text with regular expressions", true}}},
        {"the last line without a line feed", {"\\d{4}$"}, {}, 1, {{7, "last line without a line feed 2027", true}}},
        {"a match never spans lines", {"utility\\s+searches"}, {}, 0, {}},
        {"several patterns: any of them", {"^The", "5\\d1"}, {}, 2,
         {{1, "The Pelagrin disk utility", true}, {5, "warning: error 500 twice error 501", true}}},
        {"first only", {"error"}, {.firstOnly = true}, 1, {{4, "error 404: page not found", true}}},
        {"context lines", {"page not"}, {.before = 2, .after = 1}, 1,
         {{1, "The Pelagrin disk utility", false},
          {2, "searches text with regular expressions", false},
          {4, "error 404: page not found", true},
          {5, "warning: error 500 twice error 501", false}}},
        {"nothing", {"zebra\\d"}, {}, 0, {}},
    };
    test::TempDir dir;
    dir.writeFile("f.txt", kFixture);
    for (const Case& c : cases) {
        // The block size never changes what is found.
        for (std::size_t bufferSize : {std::size_t{16}, std::size_t(kTextReadBlock + 1)}) {
            // With the 16-byte buffer, "error 404: page not found" (25 bytes) does not fit in one
            // read, so lines cut between reads must give the same hits and text.
            const TextScanSettings s = regexSettings(c.patterns, c.options);
            std::vector<char> buf(bufferSize);
            TTextScanner scanner(s, buf.data(), buf.size());
            Lines sink;
            const TextScanResult r = scanner.scanFile(dir.at("f.txt"), sink);
            EXPECT_TRUE(r.opened) << c.name;
            EXPECT_FALSE(r.regexLimit) << c.name;
            EXPECT_EQ(r.hits, c.hits) << c.name << " buffer " << bufferSize;
            EXPECT_EQ(sink.got, c.lines) << c.name << " buffer " << bufferSize;
        }
    }
}

TEST(RegexScan, EachTextKindIsSearchedAsItsText) {
    // Starts with the little-endian byte order mark and gives each character a zero high byte,
    // which is right for ASCII input only.
    auto utf16le = [](const std::string& ascii) {
        std::string out("\xFF\xFE", 2);
        for (char c : ascii) out += std::string{c, '\0'};
        return out;
    };
    // UTF-16 is reported as UTF-8, while the lone E9 is no valid UTF-8 and comes back unchanged,
    // matched by the dot as one byte. In the CR LF case $ matches before the CR, yet the reported
    // line keeps it.
    struct Case {
        const char* name;
        std::string content;
        const char* pattern;
        std::vector<Line> lines;
    } cases[] = {
        {"UTF-16 decoded", utf16le("first\nsecond word\n"), "sec\\w+ w", {{2, "second word", true}}},
        {"Latin-1 bytes one by one", "caf\xE9 au lait\n", "caf. au", {{1, "caf\xE9 au lait", true}}},
        {"CR LF line ends", "one\r\ntwo 22\r\n", "\\d$", {{2, "two 22\r", true}}},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        dir.writeFile("k.txt", c.content);
        const TextScanSettings s = regexSettings({c.pattern}, {});
        std::vector<char> buf(kTextReadBlock + 1);
        TTextScanner scanner(s, buf.data(), buf.size());
        Lines sink;
        scanner.scanFile(dir.at("k.txt"), sink);
        EXPECT_EQ(sink.got, c.lines) << c.name;
    }
}

TEST(RegexScan, FastModeAndStreamsFindTheSameFiles) {
    test::TempDir dir;
    std::string big;
    while (big.size() < 6 * 1024 * 1024) big += "filler line of ordinary text\n";
    // The only hit is behind more than 6 MiB of filler, so a scan that stops early or loses its
    // place between blocks misses it.
    big += "the needle 12345 at the end\n";
    dir.writeFile("big.txt", big);
    for (bool fast : {false, true}) {
        const TextScanSettings s = regexSettings({"needle \\d+"}, {.fast = fast, .lines = false});
        std::vector<char> buf(kTextReadBlock + 1);
        TTextScanner scanner(s, buf.data(), buf.size());
        Lines sink;
        const TextScanResult r = scanner.scanFile(dir.at("big.txt"), sink);
        EXPECT_EQ(r.hits, 1) << fast;
        EXPECT_EQ(sink.got.size(), 1u) << fast;
    }
    const TextScanSettings s = regexSettings({"needle \\d+"}, {});
    std::vector<char> buf(4096);
    TTextScanner scanner(s, buf.data(), buf.size());
    Lines sink;
    std::size_t at = 0;
    const TextScanResult r = scanner.scanStream(
        [&](char* out, std::size_t n) -> std::int64_t {
            // Hands out at most what is left, so the last piece may be short and any further call
            // returns 0, the end of the stream.
            const std::size_t k = std::min(n, big.size() - at);
            std::memcpy(out, big.data() + at, k);
            at += k;
            return static_cast<std::int64_t>(k);
        },
        static_cast<std::int64_t>(big.size()), sink);
    EXPECT_EQ(r.hits, 1);
    ASSERT_EQ(sink.got.size(), 1u);
    EXPECT_EQ(sink.got[0].text, "the needle 12345 at the end");
}

TEST(RegexScan, AMatchLimitEndsTheFileAsNotSearched) {
    test::TempDir dir;
    // A hit, then a line on which the nested repeats backtrack without end.
    dir.writeFile("slow.txt", "ok y\n" + std::string(40, 'x') + "\nnever reached y\n");
    // Forty x without a y can be divided among the nested repeats in exponentially many ways,
    // which exceeds the limit. The alternatives at the top leave no required literal, so the line
    // of x cannot be passed over for lacking a y.
    TextScanSettings s = regexSettings({"(x+x+)+y|ok y|reached"}, {});
    s.regexMatchLimit = 100000;
    std::vector<char> buf(kTextReadBlock + 1);
    TTextScanner scanner(s, buf.data(), buf.size());
    Lines sink;
    const TextScanResult r = scanner.scanFile(dir.at("slow.txt"), sink);
    EXPECT_TRUE(r.regexLimit);
    EXPECT_EQ(r.hits, 1);  // what was found before stays
    EXPECT_EQ(sink.got, (std::vector<Line>{{1, "ok y", true}}));
}

}  // namespace
}  // namespace pgr
