/*
 * Tests the rules that decide whether a file entry fits a search: masks on the name, then size,
 * date and attributes. The lower-level functions are checked with tables of cases, and the mask
 * matcher also against a simple reference matcher on random input. The last tests fill a parameter
 * record, build an entry test from it and ask whether names or whole entries pass, and which file
 * data the test needs at all. Texts and codes that are not understood are reported through a fake
 * host, whose collected messages the tests compare. Tests that fold non-ASCII letters run in a
 * fixture that switches the character locale.
 */
#include "core/search/criteria.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>

#include "core/platform/attributes.h"
#include "core/platform/text.h"
#include "fake_host.h"

namespace pgr {
namespace {

// Case folding of non-ASCII letters needs a UTF-8 character type; the tests
// take the one every system has and give the process's own back afterwards.
class Utf8Locale : public ::testing::Test {
  protected:
    // A null locale asks for the current one without changing it. The answer is copied into a
    // string because the next setlocale call may overwrite the buffer it points to.
    void SetUp() override {
        const char* old = std::setlocale(LC_CTYPE, nullptr);
        saved_ = old ? old : "C";
        std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    void TearDown() override { std::setlocale(LC_CTYPE, saved_.c_str()); }

  private:
    std::string saved_;
};

// Local day count (days since 30 December 1899) of a calendar date, computed
// here so the tests need no time zone.
double day(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    // Days from the civil calendar (proleptic Gregorian), relative to 1970-01-01.
    y -= m <= 2;
    // January and February were counted to the year before, so a year starts in March and the leap
    // day is its last day. An era is 400 such years; the "- 399" makes the division round down for
    // negative years.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // Day of the year counted from 1 March, which is 0. For 1 January the month term is 10, giving
    // (1530 + 2) / 5 = 306.
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the count at 1 January 1970. For that date era is 4,
    // yoe 369 and doe 135080, so 584388 + 135080 - 719468 = 0.
    const long days1970 = static_cast<long>(era) * 146097 + doe - 719468;
    // 1 January 1970 is day 25569 after 30 December 1899, and the time of day is the fraction. So
    // day(1899, 12, 30, 9, 30) is 34200 / 86400, a bare time of about 0.396 with day 0.
    return static_cast<double>(days1970 + 25569) + (hh * 3600 + mm * 60 + ss) / 86400.0;
}

// The tests build on the state of a fresh record: size, date and attributes are ignored and both
// mask lists are empty. A test therefore sets just the fields it is about.
std::unique_ptr<TExtPar> newExtPar() {
    return std::make_unique<TExtPar>();
}

// A mask has to cover the whole name, so "bcd" does not find "abcd". The dot in "*.*" is an
// ordinary character that must be there, which is why README fails it.
TEST_F(Utf8Locale, MatchMaskTable) {
    struct Case {
        const char* mask;
        const char* name;
        bool expected;
    } cases[] = {
        {"*.*", "README", false},
        {"*", "README", true},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"a?c", "ABC", true},
        {"a?c", "AC", false},
        {"?", "", false},
        {"*?", "", false},
        {"*?", "x", true},
        {"*report*", "Q3 Report.doc", true},
        {"*.txt", "notes.TXT", true},
        {"*.txt", "notes.txt.bak", false},
        {"abc", "abcd", false},
        {"bcd", "abcd", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"*ab", "aab", true},  // the "*" must give back what it took
        {"*aab", "aaab", true},
        {"**", "x", true},
        {"*.h", "dir.h.bak.h", true},
        // A name ending in "." matches a mask without one as if the mask had it.
        {"README", "README.", true},
        {"a*", "ab.", true},
        {"*.txt", "file.", false},
        {"a.", "a.", true},
        // "?" is one character, not one byte.
        {"a?", "a\xc3\xa9", true},
        {"a??", "a\xc3\xa9", false},
        {"?", "\xe2\x82\xac", true},
        // Non-ASCII letters fold by the locale.
        {"caf\xc3\x89", "CAF\xc3\xa9", true},
        {"*\xd0\xbf\xd1\x80\xd0\xb8*", "\xd0\x9f\xd0\xa0\xd0\x98\xd0\x92\xd0\x95\xd0\xa2.txt", true},
        {"stra\xc3\x9f"
         "e",
         "STRASSE", false},
        // Invalid bytes are characters of their own, kept as they are.
        {"a?b",
         "a\xff"
         "b",
         true},
        {"\xff", "\xff", true},
        {"\xfe", "\xff", false},
        {"*\xc3", "x\xc3", true},
        // "*" gives back whole characters, so a stray byte never matches inside one.
        {"*\xa9", "\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(matchMask(c.mask, c.name), c.expected) << c.mask << " / " << c.name;
}

// The matching rule written the plain way: both texts upper-cased, split into
// characters, and matched with full backtracking at every "*".
bool referenceMatch(const std::vector<std::string>& m, std::size_t p, const std::vector<std::string>& n,
                    std::size_t i) {
    // A mask that is used up matches only if the name is used up too.
    if (p == m.size()) return i == n.size();
    // The star either takes nothing, and the mask moves on, or takes one character and stays for
    // more. With "*ab" and "aab" taking nothing fails at the second "a"; after the star has taken
    // the first "a", the rest "ab" fits. The time can grow exponentially, which the short random
    // texts keep harmless.
    if (m[p] == "*")
        return referenceMatch(m, p + 1, n, i) || (i < n.size() && referenceMatch(m, p, n, i + 1));
    // From here on the mask element needs a character. The check stands before n[i] is read below,
    // and after the star, which may also match at the end of the name.
    if (i == n.size()) return false;
    return (m[p] == "?" || m[p] == n[i]) && referenceMatch(m, p + 1, n, i + 1);
}

// Splits by the lead byte alone, so that "?" in the reference stands for a character: 0xC3 starts
// two bytes, 0xE2 three. It expects valid UTF-8; a stray continuation byte would be taken for a
// two-byte lead. The alphabets of the random test hold none.
std::vector<std::string> chars(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

// Adds the dot rule to the plain matching. For "a*" and "ab." the mask becomes "a*.", where the
// star takes "b" and the dots meet; "*.txt" already has a dot and stays as it is. The mask comes
// by value, so the caller's text, needed again for matchMask, does not change.
bool reference(std::string mask, const std::string& name) {
    if (!name.empty() && name.back() == '.' && mask.find('.') == std::string::npos) mask += '.';
    return referenceMatch(chars(upperCase(mask)), 0, chars(upperCase(name)), 0);
}

TEST_F(Utf8Locale, MatchMaskAgreesWithPlainBacktracking) {
    // Small alphabets so that stars, dots and near-misses meet often.
    const std::vector<std::string> maskChars = {"a", "B", ".", "*", "?", "b", "\xc3\xa9", "\xc3\x89"};
    // The order in both alphabets matters: an ASCII round draws from the first 6 mask and first 4
    // name entries. A non-ASCII letter put among those would break the split between the two kinds
    // of round.
    const std::vector<std::string> nameChars = {"a", "A", "b", ".", "\xc3\xa9", "\xc3\x89", "B"};
    // The fixed seed gives the same cases in every run, so a failure can be repeated.
    std::mt19937 rng(7);
    int matches = 0;
    for (int round = 0; round < 20000; ++round) {
        const bool ascii = round % 2 == 0;  // half the cases take the ASCII path
        std::string mask, name;
        // Masks get 0 to 6 elements and names 0 to 7, so empty texts are covered as well.
        for (int k = static_cast<int>(rng() % 7); k > 0; --k) mask += maskChars[rng() % (ascii ? 6 : 8)];
        for (int k = static_cast<int>(rng() % 8); k > 0; --k) name += nameChars[rng() % (ascii ? 4 : 7)];
        const bool expected = reference(mask, name);
        matches += expected;
        ASSERT_EQ(matchMask(mask, name), expected) << "mask '" << mask << "' name '" << name << "'";
    }
    EXPECT_GT(matches, 1000);  // the cases are not all trivial rejections
}

// Paths are compared by whole folder names: "/data" is not above "/database", though the text
// begins the same. The final slash of the parent is optional, and a folder is not below itself,
// with or without that slash.
TEST(IsSubDir, StrictlyBelowAndExact) {
    struct Case {
        const char* parent;
        const char* child;
        bool expected;
    } cases[] = {
        {"/data/", "/data/x/", true},
        {"/data", "/data/x", true},
        {"/", "/usr/", true},
        {"/a/b/", "/a/b/c/d/", true},
        {"/data/", "/data/", false},
        {"/data", "/data/", false},
        {"/data/x/", "/data/", false},
        {"/data/", "/datax/", false},
        {"/data", "/database", false},
        // Linux file systems tell case apart: /Data/ and /data/ are two folders.
        {"/Data/", "/data/x/", false},
        {"/data/Tmp/", "/data/tmp/x/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isSubDir(c.parent, c.child), c.expected) << c.parent << " " << c.child;
}

TEST(Bytes, UnitsAndLimits) {
    test::FakeHost host;
    EXPECT_EQ(getBytes(0, 5, host), 5);
    EXPECT_EQ(getBytes(1, 5, host), 5 * 1024);
    EXPECT_EQ(getBytes(2, 3, host), 3 * 1048576);
    EXPECT_EQ(getBytes(3, 2, host), 2LL * 1073741824);
    EXPECT_TRUE(host.texts("error").empty());
    // A unit code outside 0 to 3 is reported, and the number comes back unchanged, as if it were
    // bytes. The valid codes were checked for silence before, since the host keeps collecting
    // messages.
    EXPECT_EQ(getBytes(4, 7, host), 7);
    EXPECT_EQ(getBytes(-1, 7, host), 7);
    EXPECT_EQ(host.texts("error"),
              (std::vector<std::string>{"Invalid value in getBytes!", "Invalid value in getBytes!"}));
    // unitBytes has no host to report to and answers an unknown unit with 0, where getBytes keeps
    // the number. The size test with the invalid unit below rests on this.
    EXPECT_EQ(unitBytes(9, 7), 0);
    // A damaged record must not overflow: the limit saturates.
    constexpr auto maxV = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(unitBytes(3, maxV / 2), maxV);
    EXPECT_EQ(unitBytes(3, -(maxV / 2)), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(unitBytes(3, -1), -1073741824);
}

// Sizes and dates share the compare codes 0 to 2 but have wordings of their own, such as "larger
// than" and "after" for 1. An unknown compare code is written as unknown, while an unknown
// criterion becomes "ignore".
TEST(CriteriaTexts, Writers) {
    test::FakeHost host;
    EXPECT_EQ(getMeasureText(0, host), "byte(s)");
    EXPECT_EQ(getMeasureText(1, host), "KB");
    EXPECT_EQ(getMeasureText(2, host), "MB");
    EXPECT_EQ(getMeasureText(3, host), "GB");
    EXPECT_TRUE(host.texts("error").empty());
    struct Case {
        int code;
        const char *compare, *compare2, *criterion;
    } cases[] = {
        {0, "equals", "equals", "ignore"},
        {1, "larger than", "after", "specific"},
        {2, "smaller than", "before", "range"},
        {3, "*** unknown ***", "*** unknown ***", "ignore"},
        {-1, "*** unknown ***", "*** unknown ***", "ignore"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(getCompareText(c.code), c.compare) << c.code;
        EXPECT_EQ(getCompareText2(c.code), c.compare2) << c.code;
        EXPECT_EQ(getCriterionText(c.code), c.criterion) << c.code;
    }
}

TEST(CriteriaTexts, UnknownWriterCodeShowsErrorAndKeepsRunning) {
    test::FakeHost host;
    EXPECT_EQ(getMeasureText(4, host), "byte(s)");
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Invalid value in getMeasureText!"});
}

// The readers take back what the writers above produce, and shorter forms such as "bytes", "equal"
// and "larger" too.
TEST(CriteriaTexts, ReadersIgnoreCase) {
    test::FakeHost host;
    struct Case {
        const char* text;
        int expected;
    };
    for (const auto& c : {Case{"bytes", 0}, Case{"byte(s)", 0}, Case{"BYTE(S)", 0}, Case{"kb", 1},
                          Case{"MB", 2}, Case{"Gb", 3}})
        EXPECT_EQ(getMeasureType(c.text, host), c.expected) << c.text;
    for (const auto& c : {Case{"equals", 0}, Case{"equal", 0}, Case{"Larger", 1}, Case{"larger than", 1},
                          Case{"smaller", 2}, Case{"SMALLER THAN", 2}})
        EXPECT_EQ(getCompareType(c.text, host), c.expected) << c.text;
    for (const auto& c : {Case{"equals", 0}, Case{"After", 1}, Case{"BEFORE", 2}})
        EXPECT_EQ(getCompareType2(c.text, host), c.expected) << c.text;
    for (const auto& c : {Case{"ignore", 0}, Case{"Specific", 1}, Case{"RANGE", 2}, Case{"nonsense", 0}})
        EXPECT_EQ(getCriterionType(c.text), c.expected) << c.text;
    // This holds even though "nonsense" was read: getCriterionType has no host and turns unknown
    // text silently into 0, ignore.
    EXPECT_TRUE(host.texts("error").empty());
}

// A damaged parameter set must not end the program: the reader says what it
// did not understand and takes the default.
TEST(CriteriaTexts, UnknownTextShowsErrorAndGivesDefault) {
    test::FakeHost host;
    EXPECT_EQ(getMeasureType("TB", host), 0);
    // "after" is a word for dates, so the size reader rejects it although both readers share the
    // codes.
    EXPECT_EQ(getCompareType("after", host), 0);
    EXPECT_EQ(getCompareType2("equal", host), 0);  // only the size reader knows "equal"
    EXPECT_EQ(getCompareType2("", host), 0);
    EXPECT_EQ(
        host.texts("error"),
        (std::vector<std::string>{"Invalid value in getMeasureType!", "Invalid value in getCompareType!",
                                  "Invalid value in getCompareType2!", "Invalid value in getCompareType2!"}));
}

// The dialog lists "larger" first and "equals" second, so codes 0 and 1 change places and 2 stays.
// The two functions must remain inverses, or a stored choice would come back as another one.
TEST(CriteriaTexts, DialogItemsOfCompareCodes) {
    struct Case {
        int code, item;
    } cases[] = {{1, 0}, {0, 1}, {2, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(compareCodeToItem(c.code), c.item) << c.code;
        EXPECT_EQ(itemToCompareCode(c.item), c.code) << c.item;
    }
}

// A piece without "*" or "?" is wrapped in stars, one with a wildcard is kept. Empty pieces are
// dropped, so "a;;b;" gives "*a*;*b*", and if nothing is left, as with ";;", the result is "*",
// which finds everything.
TEST(QuickMask, StoredForm) {
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"report", "*report*"},         {"*.txt", "*.txt"}, {"  a?c ", "a?c"}, {"", "*"}, {" \t ", "*"},
        {" two words ", "*two words*"},
        // Several masks between ";", each trimmed and made a word search on its own.
        {"*.jpg;*.png", "*.jpg;*.png"}, {" *.jpg ; report ", "*.jpg;*report*"}, {";;", "*"},
        {"a;;b;", "*a*;*b*"},
    };
    for (const auto& c : cases) EXPECT_EQ(quickMask(c.typed), c.stored) << c.typed;
    // The stored mask finds what the user meant.
    EXPECT_TRUE(matchMask(quickMask("report"), "Q3 Report.doc"));
}

// A specific limit is strict for larger and smaller, while a range includes both ends: 1 KB to 2
// MB takes 1024 and 2097152 but not 1023 or 2097153. The last row needs 64-bit sizes, as 4 GiB is
// 2^32 and would be 0 in 32 bits.
TEST(SizeCriterion, SpecificAndRange) {
    struct Case {
        const char* name;
        std::uint8_t mode, compare, unit;
        // These are counts in their own units, not bytes. In a range the two ends may differ in
        // unit.
        std::int64_t value, low, high;
        std::uint8_t lowUnit, highUnit;
        std::int64_t size;
        bool expected;
    } cases[] = {
        {"ignore", cmIgnore, 0, 0, 0, 0, 0, 0, 0, 123, true},
        {"larger than 1 KB, 1025", cmSpecific, scLarger, suKB, 1, 0, 0, 0, 0, 1025, true},
        {"larger than 1 KB, 1024", cmSpecific, scLarger, suKB, 1, 0, 0, 0, 0, 1024, false},
        {"equals 2 MB", cmSpecific, scEquals, suMB, 2, 0, 0, 0, 0, 2097152, true},
        {"equals 2 MB, one more", cmSpecific, scEquals, suMB, 2, 0, 0, 0, 0, 2097153, false},
        {"smaller than 1 GB", cmSpecific, scSmaller, suGB, 1, 0, 0, 0, 0, 1073741823, true},
        {"smaller than 1 GB, equal", cmSpecific, scSmaller, suGB, 1, 0, 0, 0, 0, 1073741824, false},
        {"unknown compare code", cmSpecific, 7, suBytes, 5, 0, 0, 0, 0, 5, false},
        {"invalid unit is a limit of 0", cmSpecific, scEquals, 9, 5, 0, 0, 0, 0, 0, true},
        {"range 0..0, empty file", cmRange, 0, 0, 0, 0, 0, suBytes, suBytes, 0, true},
        {"range 0..0, one byte", cmRange, 0, 0, 0, 0, 0, suBytes, suBytes, 1, false},
        {"range 1 KB..2 MB, low end", cmRange, 0, 0, 0, 1, 2, suKB, suMB, 1024, true},
        {"range 1 KB..2 MB, high end", cmRange, 0, 0, 0, 1, 2, suKB, suMB, 2097152, true},
        {"range 1 KB..2 MB, below", cmRange, 0, 0, 0, 1, 2, suKB, suMB, 1023, false},
        {"range 1 KB..2 MB, above", cmRange, 0, 0, 0, 1, 2, suKB, suMB, 2097153, false},
        {"4 GiB file against 3 GB", cmSpecific, scLarger, suGB, 3, 0, 0, 0, 0, 4LL << 30, true},
    };
    for (const auto& c : cases) {
        auto p = newExtPar();
        p->sizeMode = c.mode;
        p->sizeCompare = c.compare;
        p->sizeUnit = c.unit;
        p->sizeValue = c.value;
        p->sizeLow = c.low;
        p->sizeHigh = c.high;
        p->sizeLowUnit = c.lowUnit;
        p->sizeHighUnit = c.highUnit;
        EXPECT_EQ(sizePasses(*p, c.size), c.expected) << c.name;
    }
}

// An entry is compared to the minute when a time is given: with "after 09:30" an entry of 09:30:45
// still counts as 09:30 and fails, 09:31 passes. A time of 0 means whole days, so 10:00 on 1 March
// is not after 1 March.
TEST(DateCriterion, SpecificDate) {
    const double march1 = day(2025, 3, 1);
    struct Case {
        const char* name;
        std::uint8_t compare;
        double time;  // only its time of day counts
        // A date that is not a number or far out of range fails whatever the comparison. The row
        // with -1e9 shows it, as that value is numerically before 1 March.
        double entry;
        bool expected;
    } cases[] = {
        {"after, 00:00 compares whole days", dcAfter, 0.0, day(2025, 3, 1, 10, 0), false},
        {"after, 00:00, next day", dcAfter, 0.0, day(2025, 3, 2, 0, 1), true},
        {"after 09:30", dcAfter, day(1899, 12, 30, 9, 30), day(2025, 3, 1, 10, 0), true},
        {"after 09:30, seconds dropped", dcAfter, day(1899, 12, 30, 9, 30), day(2025, 3, 1, 9, 30, 45),
         false},
        {"after 09:30, a time with a date part", dcAfter, day(2020, 6, 6, 9, 30), day(2025, 3, 1, 9, 31),
         true},
        {"equals 09:30 to the minute", dcEquals, day(1899, 12, 30, 9, 30), day(2025, 3, 1, 9, 30, 59), true},
        {"equals 09:30, next minute", dcEquals, day(1899, 12, 30, 9, 30), day(2025, 3, 1, 9, 31), false},
        {"equals whole day, late", dcEquals, 0.0, day(2025, 3, 1, 23, 59, 59), true},
        {"equals whole day, next day", dcEquals, 0.0, day(2025, 3, 2), false},
        {"before, whole days", dcBefore, 0.0, day(2025, 2, 28, 23, 59), true},
        {"before, same day", dcBefore, 0.0, day(2025, 3, 1, 0, 0), false},
        {"before 09:30", dcBefore, day(1899, 12, 30, 9, 30), day(2025, 3, 1, 9, 29, 59), true},
        {"unknown compare code", 5, 0.0, march1, false},
        {"entry date not a number", dcEquals, 0.0, std::nan(""), false},
        {"entry date out of range", dcBefore, 0.0, -1e9, false},
    };
    for (const auto& c : cases) {
        auto p = newExtPar();
        p->dateMode = cmSpecific;
        p->dateCompare = c.compare;
        p->date = march1;
        p->time = c.time;
        EXPECT_EQ(datePasses(*p, c.entry), c.expected) << c.name;
    }
}

// Both ends belong to the range. Without times the last day counts up to midnight; with times the
// end is taken to the minute, so 17:00:59 on 3 March passes and 17:01 does not.
TEST(DateCriterion, RangeAndIgnore) {
    struct Case {
        const char* name;
        double startTime, endTime, entry;
        bool expected;
    } cases[] = {
        {"whole days, last day late", 0.0, 0.0, day(2025, 3, 3, 23, 0), true},
        {"whole days, first day early", 0.0, 0.0, day(2025, 3, 1, 0, 0, 1), true},
        {"whole days, day after", 0.0, 0.0, day(2025, 3, 4), false},
        {"whole days, day before", 0.0, 0.0, day(2025, 2, 28, 23, 59), false},
        {"times, before start", day(1899, 12, 30, 9, 30), day(1899, 12, 30, 17, 0), day(2025, 3, 1, 9, 29),
         false},
        {"times, at start", day(1899, 12, 30, 9, 30), day(1899, 12, 30, 17, 0), day(2025, 3, 1, 9, 30, 30),
         true},
        {"times, at end", day(1899, 12, 30, 9, 30), day(1899, 12, 30, 17, 0), day(2025, 3, 3, 17, 0, 59),
         true},
        {"times, after end", day(1899, 12, 30, 9, 30), day(1899, 12, 30, 17, 0), day(2025, 3, 3, 17, 1),
         false},
    };
    for (const auto& c : cases) {
        auto p = newExtPar();
        p->dateMode = cmRange;
        p->rangeStartDate = day(2025, 3, 1);
        p->rangeEndDate = day(2025, 3, 3);
        p->rangeStartTime = c.startTime;
        p->rangeEndTime = c.endTime;
        EXPECT_EQ(datePasses(*p, c.entry), c.expected) << c.name;
    }
    // A fresh record has its date criterion on ignore, so a date far outside the other cases
    // passes.
    auto p = newExtPar();
    EXPECT_TRUE(datePasses(*p, day(1990, 1, 1)));
    // An invalid date in the request rejects every entry instead of failing the search.
    p->dateMode = cmRange;
    p->rangeStartDate = std::numeric_limits<double>::infinity();
    p->rangeEndDate = day(2025, 3, 3);
    EXPECT_FALSE(datePasses(*p, day(2025, 3, 2)));
}

// The ticked boxes are alternatives: with hidden and system ticked, an entry that has one of them
// passes. Further attributes of the entry do no harm, and with no box ticked the criterion lets
// everything through.
TEST(AttributeCriterion, AnyTickedAttributePasses) {
    struct Case {
        const char* name;
        bool readOnly, system, hidden, archive;
        std::uint32_t attributes;
        bool expected;
    } cases[] = {
        {"no box ticked", false, false, false, false, 0, true},
        {"hidden+system, only hidden", false, true, true, false, faHidden, true},
        {"hidden+system, neither", false, true, true, false, faArchive | faReadOnly, false},
        {"hidden+system, system", false, true, true, false, faSystem, true},
        {"read-only", true, false, false, false, faReadOnly | faArchive, true},
        {"archive", false, false, false, true, faArchive, true},
        {"archive, folder", false, false, false, true, faDirectory, false},
    };
    for (const auto& c : cases) {
        auto p = newExtPar();
        p->attrReadOnly = c.readOnly;
        p->attrSystem = c.system;
        p->attrHidden = c.hidden;
        p->attrArchive = c.archive;
        EXPECT_EQ(attributesPass(*p, c.attributes), c.expected) << c.name;
    }
}

// Every field that takes a mask takes several, split at ";": the quick mask,
// each row of the extended page's include and exclude lists.
TEST(EntryTests, MasksSplitAtSemicolons) {
    // The quick mask goes through quickMask, which turns "report" into "*report*". The include row
    // below is stored as given, so it has to carry its stars itself to find the same names.
    TEasyPar easy{};
    setFixedText(easy.mask, quickMask("*.jpg; *.PNG;report"));
    const TQuickEntryTest quick(easy);
    auto ext = newExtPar();
    setEntryText(ext->inclMasks, 0, "*.jpg; *.PNG;*report*");
    setEntryText(ext->exclMasks, 0, "tmp*; ~*");
    const TExtEntryTest extended(*ext);
    // The two columns differ just where an exclude mask hits: "tmp1.jpg" and "~a.png" fit an
    // include mask, but the quick search has no exclude list. In "a.jpg;*.png" the semicolon is
    // part of the name, which is not split; its end fits "*.PNG".
    struct Case {
        const char* name;
        bool quick, extended;
    } cases[] = {
        {"a.jpg", true, true},         {"b.png", true, true},          {"Q3 report.doc", true, true},
        {"a.jpg;*.png", true, true},   {"c.gif", false, false},        {"tmp1.jpg", true, false},
        {"~a.png", true, false},       {"x.pngx", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quick.passes(c.name), c.quick) << c.name;
        EXPECT_EQ(extended.passesName(c.name), c.extended) << c.name;
    }
    EXPECT_EQ(maskPieces(" a ;; b;"), (std::vector<std::string>{"a", "b"}));
    // The answer is the piece that contains a path, without its surrounding blanks, or an empty
    // text when the pieces are plain name masks.
    EXPECT_EQ(maskWithPath("*.pdf; Reports/*.pdf"), "Reports/*.pdf");
    EXPECT_EQ(maskWithPath("*.pdf;*.doc"), "");
}

TEST(EntryTests, QuickTestUsesOnlyTheMask) {
    TEasyPar easy{};
    setFixedText(easy.mask, "*.txt");
    const TQuickEntryTest t(easy);
    EXPECT_TRUE(t.passes("notes.TXT"));
    EXPECT_FALSE(t.passes("notes.doc"));
    // The name alone decides, so the test asks for no file data.
    EXPECT_EQ(t.statNeeds(), needNone);
}

TEST(EntryTests, ExtendedTestInOrder) {
    auto p = newExtPar();
    setEntryText(p->inclMasks, 0, "*.doc");
    setEntryText(p->inclMasks, 1, "*.txt");
    setEntryText(p->inclMasks, 3, "*.never");  // after the first empty entry: not read
    setEntryText(p->exclMasks, 0, "~*");
    TExtEntryTest t(*p);
    EXPECT_EQ(t.statNeeds(), needNone);
    EXPECT_TRUE(t.passesName("a.doc"));
    EXPECT_TRUE(t.passesName("B.TXT"));
    // The name fits the include mask "*.doc" as well, so this shows that an exclude mask wins over
    // an include mask.
    EXPECT_FALSE(t.passesName("~a.doc"));
    EXPECT_FALSE(t.passesName("x.never"));
    // The zeros for size, date and attributes do no harm, since none of these criteria is set yet.
    EXPECT_TRUE(t.passes({"a.doc", 0, 0, 0}));

    p->sizeMode = cmSpecific;
    p->sizeCompare = scLarger;
    p->sizeValue = 10;
    p->dateMode = cmSpecific;
    p->dateCompare = dcAfter;
    p->date = day(2025, 3, 1);
    p->attrArchive = 1;
    // A second test is built for the changed record; t above was made when the record held masks
    // only.
    TExtEntryTest s(*p);
    EXPECT_EQ(s.statNeeds(), unsigned{needSize | needDate | needAttributes});
    // This entry meets all three criteria, and the next lines spoil one each: size 10 is not
    // larger than 10, 1 March is not after 1 March, and a folder attribute is not the archive one.
    EXPECT_TRUE(s.passes({"a.doc", 11, day(2025, 3, 2), faArchive}));
    EXPECT_FALSE(s.passes({"a.doc", 10, day(2025, 3, 2), faArchive}));
    EXPECT_FALSE(s.passes({"a.doc", 11, day(2025, 3, 1), faArchive}));
    EXPECT_FALSE(s.passes({"a.doc", 11, day(2025, 3, 2), faDirectory}));
}

// Hidden can be told from the leading dot of the name. The entry ".profile" passes although its
// attributes are 0, so ticking this box alone asks for no file data, unlike the archive box in the
// test before.
TEST(EntryTests, HiddenAloneNeedsNoStat) {
    auto p = newExtPar();
    setEntryText(p->inclMasks, 0, "*");
    p->attrHidden = 1;
    TExtEntryTest t(*p);
    EXPECT_EQ(t.statNeeds(), needNone);
    EXPECT_TRUE(t.passes({".profile", 0, 0, 0}));
    EXPECT_FALSE(t.passes({"profile", 0, 0, 0}));
}

// An extended search without include masks finds nothing, not even an empty name. The quick search
// differs here, since quickMask turns an empty text into "*".
TEST(EntryTests, EmptyIncludeListRejectsEverything) {
    auto p = newExtPar();
    TExtEntryTest t(*p);
    EXPECT_FALSE(t.passesName("anything"));
    EXPECT_FALSE(t.passesName(""));
}

}  // namespace
}  // namespace pgr
