/*
 * Checks the byte search in memory and over files against hand-worked offsets and a plain scan. A
 * searcher is given a pattern, a case flag and a block of text; FindFirst then returns the offset
 * of the first hit, FindNext goes on from there, and -1 means no further hit. The skip table is
 * built by a search, not by the setters, so the table tests search before they read shifts. The
 * file tests use the same calls, with Open supplying the block, and add what a file can do: be
 * missing, unreadable, cut short while in use, or larger than 2 GiB.
 */
#include "core/text/matcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "file_rights.h"
#include "temp_dir.h"

namespace pgr {
namespace {

// Runs the searcher until it returns a negative offset, so it is left at its end; the
// parameterized test relies on that when it calls FindNext once more.
std::vector<std::int64_t> allHits(TBaseSearch& s) {
    std::vector<std::int64_t> hits;
    for (std::int64_t at = s.FindFirst(); at >= 0; at = s.FindNext()) hits.push_back(at);
    return hits;
}

// The name becomes part of the gtest name, so it must be unique and hold only letters, digits and
// underscores. Pattern and text are std::string because some cases contain NUL bytes.
struct HitCase {
    const char* name;
    std::string pattern;
    std::string text;
    bool caseSensitive;
    std::vector<std::int64_t> hits;
};

class MatcherHits : public ::testing::TestWithParam<HitCase> {};

TEST_P(MatcherHits, FindsEveryNonOverlappingOccurrence) {
    const HitCase& c = GetParam();
    TBaseSearch s;
    s.setCaseSensitive(c.caseSensitive);
    s.setPattern(c.pattern);
    // The text is passed as pointer and length, so NUL bytes count as text. The string belongs to
    // the test parameter and outlives the searcher.
    s.SetText(c.text.data(), static_cast<std::int64_t>(c.text.size()));
    EXPECT_EQ(allHits(s), c.hits);
    EXPECT_EQ(s.FindNext(), -1) << "stays at the end";
}

using namespace std::string_literals;
// After a hit the search resumes behind it: "aa" in "aaaa" is found at 0 and 2, not at 1, and in
// "aaaaa" the last a is too short for a third hit. The s suffix keeps bytes after a NUL, which a
// plain literal would lose. The text of NulsCaseInsensitive is split because a hex escape takes
// every hex digit that follows, so \x00 and the next A would merge. LongText has its second hit at
// 100 + 3 + 40 = 143.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatcherHits,
    ::testing::Values(
        HitCase{"TwoHits", "abc", "xxabcabc", false, {2, 5}},
        HitCase{"NoOverlap", "aa", "aaaa", false, {0, 2}},
        HitCase{"NoOverlapOdd", "aa", "aaaaa", false, {0, 2}},
        HitCase{"PeriodicPattern", "abab", "abababab", false, {0, 4}},
        HitCase{"CaseInsensitive", "ABC", "abc aBc ABC abd", false, {0, 4, 8}},
        HitCase{"CaseSensitive", "ABC", "abc aBc ABC abd", true, {8}},
        HitCase{"LowerPatternFoldsText", "hello", "Say HELLO, hello", false, {4, 11}},
        HitCase{"TextShorterThanPattern", "xyz", "xy", false, {}},
        HitCase{"TextEqualsPattern", "xyz", "xyz", false, {0}},
        HitCase{"HitAtVeryEnd", "end", "the very end", false, {9}},
        HitCase{"HitAtVeryStart", "the", "the very end", false, {0}},
        HitCase{"SingleByte", "x", "xaxx", true, {0, 2, 3}},
        HitCase{"PartialThenMatch", "aab", "aaab", false, {1}},
        HitCase{"BinaryBytes", "\x00\xff\x01"s, "\x01\x00\xff\x01\x00\x00\xff\x01"s, true, {1, 5}},
        HitCase{"NulsCaseInsensitive",
                "A\x00"s,
                "a\x00"
                "A\x00"
                "b"s,
                false,
                {0, 2}},
        // Bytes of 0x80 and above are parts of UTF-8 characters and never folded:
        // "Ä" (C3 84) must not match the start of "ㄱ"-like E3 84 xx sequences.
        HitCase{"NoFoldAboveAscii", "\xc3\x84", "\xe3\x84\x84 \xc3\x84", false, {4}},
        HitCase{"NoHit", "needle", "haystack without it", false, {}},
        HitCase{"LongText",
                "fox",
                std::string(100, '.') + "fox" + std::string(40, 'x') + "FOX" + std::string(7, '-'),
                false,
                {100, 143}}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is set, so the empty pattern alone accounts for the -1.
TEST(Matcher, EmptyPatternFindsNothingAndBuildsNoTable) {
    TBaseSearch s;
    const std::string text = "anything";
    s.SetText(text.data(), static_cast<std::int64_t>(text.size()));
    EXPECT_EQ(s.FindFirst(), -1);
    EXPECT_FALSE(s.tableValid());
}

TEST(Matcher, NoBlockFindsNothing) {
    TBaseSearch s;
    s.setPattern("a");
    EXPECT_EQ(s.FindFirst(), -1);
    const char c = 'a';
    s.SetText(&c, 0);
    EXPECT_EQ(s.FindFirst(), -1);
    // A null block counts as no text even when a positive length comes with it.
    s.SetText(nullptr, 5);
    EXPECT_EQ(s.FindFirst(), -1);
    // With a real one-byte block the same pattern is found, which shows that the results of -1
    // before came from the block and that the pattern was kept.
    s.SetText(&c, 1);
    EXPECT_EQ(s.FindFirst(), 0);
    s.Clear();
    EXPECT_EQ(s.textStart(), nullptr);
    EXPECT_EQ(s.textLen(), 0);
    EXPECT_EQ(s.FindFirst(), -1);
}

// A shift is the distance from a byte's last occurrence to the end of the pattern. In "abcab" the
// last a is at index 3 of 0 to 4, giving 1, and c at index 2 gives 2; a byte that does not occur
// gets the full length, 5. The final b gets 0, which marks a candidate, and lastShift holds the
// distance to the b before it: 4 - 1 = 3.
TEST(Matcher, TableHasSentinelAndLastShift) {
    TBaseSearch s;
    s.setCaseSensitive(true);
    s.setPattern("abcab");
    const std::string text = "abcab";
    s.SetText(text.data(), 5);
    EXPECT_EQ(s.FindFirst(), 0);
    ASSERT_TRUE(s.tableValid());
    EXPECT_EQ(s.shiftOf('b'), 0) << "last character: the sentinel";
    EXPECT_EQ(s.lastShift(), 3) << "b occurs at position 2 of 5";
    EXPECT_EQ(s.shiftOf('a'), 1);
    EXPECT_EQ(s.shiftOf('c'), 2);
    EXPECT_EQ(s.shiftOf('z'), 5);
    EXPECT_EQ(s.shiftOf('B'), 5);
}

// The text holds "ABC" at 2 and "abc" at 5, so the offset found tells which case rule the table
// was built for. Only a real change of pattern or case flag drops the table, and the next
// FindFirst builds it again.
TEST(Matcher, TableKeptForSamePatternRebuiltOnChange) {
    TBaseSearch s;
    const std::string text = "xxABCabc";
    s.SetText(text.data(), 8);
    s.setPattern("abc");
    EXPECT_EQ(s.FindFirst(), 2);
    EXPECT_TRUE(s.tableValid());
    s.setPattern("abc");
    EXPECT_TRUE(s.tableValid()) << "same pattern keeps the table";
    s.setCaseSensitive(false);
    EXPECT_TRUE(s.tableValid()) << "same case flag keeps the table";
    s.setCaseSensitive(true);
    EXPECT_FALSE(s.tableValid());
    EXPECT_EQ(s.FindFirst(), 5) << "rebuilt for case-sensitive search";
    EXPECT_TRUE(s.tableValid());
    // With case respected, 'A' does not occur in "abc" and gets the whole pattern length.
    EXPECT_EQ(s.shiftOf('A'), 3);
    s.setPattern("ABC");
    EXPECT_FALSE(s.tableValid());
    EXPECT_EQ(s.FindFirst(), 2);
}

// 'A' (65) maps to 97, while bytes from 0x80 up must map to themselves, or parts of UTF-8
// characters would be changed.
TEST(Matcher, LowerTableFoldsAsciiLettersOnly) {
    TBaseSearch s;
    const auto& t = s.lowerTable();
    for (int b = 0; b < 256; ++b) {
        const int want = b >= 'A' && b <= 'Z' ? b + 32 : b;
        EXPECT_EQ(t[static_cast<std::size_t>(b)], want) << b;
    }
}

TEST(Matcher, FindNextWithoutFindFirstStartsAtBlock) {
    TBaseSearch s;
    s.setPattern("ab");
    const std::string text = "abab";
    s.SetText(text.data(), 4);
    EXPECT_EQ(s.FindNext(), 0);
    EXPECT_EQ(s.FindNext(), 2);
    EXPECT_EQ(s.FindNext(), -1);
}

// Compares with a plain left-to-right scan over many generated texts, so every
// path of the scan (both cases, candidates that fail, ends of the block) is met.
TEST(Matcher, AgreesWithNaiveScan) {
    // Several patterns overlap themselves, such as "aba" and "aaaa", and the last has 21 bytes,
    // longer than some of the texts.
    const std::vector<std::string> patterns = {
        "a", "ab", "aab", "aba", "Ab", "zq", "aaaa", "b a", "xyzxyzxyzxyzxyzxyzxyz"};
    // A fixed seed makes each run produce the same texts, so a failure can be repeated. The
    // unsigned arithmetic wraps at 32 bits by design.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (const auto& pat : patterns) {
        for (bool cs : {false, true}) {
            for (int round = 0; round < 40; ++round) {
                std::string text(static_cast<std::size_t>(next() % 200), ' ');
                // Takes the upper bits because the low bits of such a generator repeat after short
                // periods. The nine letters are few enough that hits and near misses are frequent.
                for (char& ch : text) ch = "abAB xyzq"[(next() >> 16) % 9];
                std::vector<std::int64_t> want;
                auto fold = [cs](char c) {
                    return cs ? c : static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
                };
                // Adding on the left avoids the unsigned wrap that text.size() - pat.size() would
                // give for a text shorter than the pattern.
                for (std::size_t i = 0; i + pat.size() <= text.size();) {
                    bool eq = true;
                    for (std::size_t k = 0; k < pat.size() && eq; ++k) eq = fold(text[i + k]) == fold(pat[k]);
                    if (eq) {
                        want.push_back(static_cast<std::int64_t>(i));
                        i += pat.size();
                    } else {
                        ++i;
                    }
                }
                TBaseSearch s;
                s.setCaseSensitive(cs);
                s.setPattern(pat);
                s.SetText(text.data(), static_cast<std::int64_t>(text.size()));
                ASSERT_EQ(allHits(s), want) << pat << " in [" << text << "] cs=" << cs;
            }
        }
    }
}

TEST(FileSearch, OpenCases) {
    test::TempDir dir;
    dir.writeFile("empty.txt", "");
    dir.writeFile("some.txt", "one needle two NEEDLE");
    dir.mkdir("folder");

    TFileSearch f;
    f.setPattern("needle");
    // Open returns true for an empty name or a missing file, yet there is no text and fileName
    // stays empty. False is kept for things that exist but cannot be searched: an empty file, a
    // folder, a FIFO.
    EXPECT_TRUE(f.Open("")) << "empty name";
    EXPECT_EQ(f.FindFirst(), -1);
    EXPECT_TRUE(f.Open(dir.at("missing.txt"))) << "missing file";
    EXPECT_EQ(f.FindFirst(), -1);
    EXPECT_TRUE(f.fileName().empty());
    EXPECT_FALSE(f.Open(dir.at("empty.txt")));
    EXPECT_FALSE(f.Open(dir.at("folder")));
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test
    // here.
    ASSERT_EQ(::mkfifo(dir.at("fifo").c_str(), 0600), 0);
    EXPECT_FALSE(f.Open(dir.at("fifo"))) << "a FIFO neither blocks nor is searched";

    ASSERT_TRUE(f.Open(dir.at("some.txt")));
    EXPECT_EQ(f.fileName(), dir.at("some.txt"));
    EXPECT_EQ(f.textLen(), 21);
    EXPECT_EQ(f.FindFirst(), 4);
    EXPECT_EQ(f.FindNext(), 15);
    EXPECT_EQ(f.FindNext(), -1);
    f.Close();
    EXPECT_TRUE(f.fileName().empty());
    EXPECT_EQ(f.textStart(), nullptr);
    EXPECT_EQ(f.FindFirst(), -1);
}

TEST(FileSearch, UnreadableFileIsRefused) {
    const test::WithoutOverrideRights asAnyUser;  // root reads every file otherwise
    test::TempDir dir;
    dir.writeFile("locked.txt", "needle");
    ASSERT_EQ(::chmod(dir.at("locked.txt").c_str(), 0), 0);
    TFileSearch f;
    f.setPattern("needle");
    EXPECT_FALSE(f.Open(dir.at("locked.txt")));
    EXPECT_EQ(f.FindFirst(), -1);
}

// Reading a mapped page beyond the file's new end raises SIGBUS. The search must survive that,
// report -1 and set faulted, and later calls must stay at the end until Close clears the flag. Had
// the file kept its length, the second hit would be at 20 + 1048576 = 1048596.
TEST(FileSearch, FileShortenedWhileMappedEndsItsSearch) {
    test::TempDir dir;
    const std::string path = dir.at("log.txt");
    dir.writeFile("log.txt", "needle at the start\n" + std::string(1 << 20, 'x') + "needle at the end");
    TFileSearch f;
    f.setPattern("needle");
    ASSERT_TRUE(f.Open(path));
    EXPECT_EQ(f.FindFirst(), 0);
    EXPECT_FALSE(f.faulted());
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    EXPECT_EQ(f.FindNext(), -1);
    EXPECT_TRUE(f.faulted());
    EXPECT_EQ(f.FindNext(), -1);
    f.Close();
    EXPECT_FALSE(f.faulted());

    // The recovery does not outlive the mapping's search: a later file works.
    dir.writeFile("next.txt", "one needle");
    ASSERT_TRUE(f.Open(dir.at("next.txt")));
    EXPECT_EQ(f.FindFirst(), 4);
    EXPECT_FALSE(f.faulted());
}

// Files of 2 GiB and more are searched to their end; the file is sparse, so it
// costs no disk space.
TEST(FileSearch, FileOfTwoGibibytesIsSearched) {
    test::TempDir dir;
    const std::string path = dir.at("big.bin");
    // 2^31 is one more than a signed 32-bit offset can hold, so the second needle, at 2^31 + 10,
    // is found only if offsets are 64 bits wide throughout. The shift is done in off_t because it
    // would overflow an int.
    const off_t twoGiB = off_t{1} << 31;
    {
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "needle", 6, 100), 6);
        ASSERT_EQ(::pwrite(fd, "needle", 6, twoGiB + 10), 6);
        ::close(fd);
    }
    TFileSearch f;
    f.setCaseSensitive(true);
    f.setPattern("needle");
    ASSERT_TRUE(f.Open(path));
    EXPECT_EQ(f.textLen(), twoGiB + 16);
    EXPECT_EQ(f.FindFirst(), 100);
    EXPECT_EQ(f.FindNext(), twoGiB + 10);
    EXPECT_EQ(f.FindNext(), -1);
}

}  // namespace
}  // namespace pgr
