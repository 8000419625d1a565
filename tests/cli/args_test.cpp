/*
 * Checks the path from command-line words to search records: parseArgs sorts words into options
 * and operands, the criterion parsers turn size, date and attribute texts into record fields, and
 * fillSearchRecords combines these into a quick or an extended search. The parsers are first
 * tested alone on small tables, then together through the FillRecords fixture. Accepted input is
 * compared field by field; refused input must return false, in many cases with an exact message.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/search_args.h"
#include "core/platform/datetime.h"
#include "fake_host.h"

namespace pgr::cli {
namespace {

// A small group covering the kinds of option the parser tells apart: one that takes a single
// value, one marked repeatable by the final true, and a flag, shown by its empty value name. The 0
// means the flag has no short form.
const OptionGroup kGroup{
    "Test",
    {{'m', "mask", "MASK", "a mask"}, {'i', "include", "MASK", "masks", true}, {0, "flag", "", "a flag"}}};

// The value after --mask is taken as it stands, so "-x" there is a mask and not an unknown option.
// After "--" even known options are operands.
TEST(ParseArgs, Accepted) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::string mask;
        std::vector<std::string> include, positional;
        bool flag;
    } cases[] = {
        {"separate value", {"-m", "*.h", "d"}, "*.h", {}, {"d"}, false},
        {"attached value", {"-m*.h", "d"}, "*.h", {}, {"d"}, false},
        {"long with =", {"--mask=*.h", "d"}, "*.h", {}, {"d"}, false},
        {"long separate", {"--mask", "-x", "d"}, "-x", {}, {"d"}, false},
        {"repeatable", {"-i", "a", "--include=b", "d", "e"}, "", {"a", "b"}, {"d", "e"}, false},
        {"flag", {"--flag", "d"}, "", {}, {"d"}, true},
        {"operands after --", {"--", "-m", "--flag"}, "", {}, {"-m", "--flag"}, false},
        {"lone dash is an operand", {"-"}, "", {}, {"-"}, false},
    };
    for (const auto& c : cases) {
        std::string error;
        auto p = parseArgs(c.args, {&kGroup}, error);
        // An assertion rather than an expectation, because the lines below dereference p.
        ASSERT_TRUE(p) << c.label << ": " << error;
        // A missing mask reads as an empty one here, which lets the cases without -m leave the
        // field blank.
        EXPECT_EQ(p->value("mask").value_or(""), c.mask) << c.label;
        EXPECT_EQ(p->values("include"), c.include) << c.label;
        EXPECT_EQ(p->positional(), c.positional) << c.label;
        EXPECT_EQ(p->has("flag"), c.flag) << c.label;
    }
}

// The messages are compared in full, so rewording one means changing this table. Errors about -m
// name the option by its long form, --mask.
TEST(ParseArgs, Refused) {
    struct Case {
        const char* label;
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {"unknown long", {"--nope"}, "unknown option --nope"},
        {"unknown short", {"-q"}, "unknown option -q"},
        {"missing value", {"d", "-m"}, "option --mask needs a value (MASK)"},
        {"value for a flag", {"--flag=1"}, "option --flag takes no value"},
        {"twice", {"-m", "a", "-m", "b"}, "option --mask given more than once"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(parseArgs(c.args, {&kGroup}, error)) << c.label;
        EXPECT_EQ(error, c.error) << c.label;
    }
}

// Walks the real command table, so a new option or command is covered without touching this test.
TEST(ParseArgs, HelpListsEveryOptionOfEveryCommand) {
    for (const auto& cmd : subcommands()) {
        const std::string help = subcommandHelp(cmd);
        for (const auto* g : cmd.groups)
            for (const auto& o : g->options)
                EXPECT_NE(help.find("--" + std::string(o.longName)), std::string::npos)
                    << cmd.name << " " << o.longName;
        EXPECT_NE(mainHelp().find(std::string(cmd.name)), std::string::npos);
    }
}

// Packed fields are read by value: gtest would bind a reference to them.
template <class T>
T val(T v) {
    return v;
}

// Every byte starts at zero, so a field that the parser leaves alone reads as 0 and not as chance
// memory. Making one for each case keeps results from leaking into the next.
struct ExtRecord {
    ExtRecord() : p(std::make_unique<TExtPar>()) { std::memset(p.get(), 0, sizeof(TExtPar)); }
    std::unique_ptr<TExtPar> p;
};

// For a range, value and unit hold the lower bound and compare is not looked at. Numbers stay in
// the unit they were typed in: "10K..2M" is stored as 10 with suKB and 2 with suMB, not as bytes.
TEST(Criteria, Sizes) {
    struct Case {
        const char* text;
        std::uint8_t mode, compare;
        std::int64_t value, high;
        std::uint8_t unit, highUnit;
    } cases[] = {
        {"+100K", cmSpecific, scLarger, 100, 0, suKB, 0}, {"-1M", cmSpecific, scSmaller, 1, 0, suMB, 0},
        {"=0", cmSpecific, scEquals, 0, 0, suBytes, 0},   {"4096", cmSpecific, scEquals, 4096, 0, suBytes, 0},
        {"+2g", cmSpecific, scLarger, 2, 0, suGB, 0},     {"10K..2M", cmRange, 0, 10, 2, suKB, suMB},
        {"5..5", cmRange, 0, 5, 5, suBytes, suBytes},
    };
    for (const auto& c : cases) {
        ExtRecord r;
        std::string error;
        ASSERT_TRUE(parseSizeCriterion(c.text, *r.p, error)) << c.text << ": " << error;
        EXPECT_EQ(r.p->sizeMode, c.mode) << c.text;
        if (c.mode == cmSpecific) {
            EXPECT_EQ(r.p->sizeCompare, c.compare) << c.text;
            EXPECT_EQ(val(r.p->sizeValue), c.value) << c.text;
            EXPECT_EQ(r.p->sizeUnit, c.unit) << c.text;
        } else {
            EXPECT_EQ(val(r.p->sizeLow), c.value) << c.text;
            EXPECT_EQ(r.p->sizeLowUnit, c.unit) << c.text;
            EXPECT_EQ(val(r.p->sizeHigh), c.high) << c.text;
            EXPECT_EQ(r.p->sizeHighUnit, c.highUnit) << c.text;
        }
    }
    // Covers missing digits, an unknown unit, a fraction, a negative number, a reversed range, a
    // missing lower bound and a number of twenty digits, which does not fit in 64 bits.
    for (const char* bad : {"", "+", "12X", "1.5M", "=-1", "2M..1M", "..3", "+99999999999999999999"}) {
        ExtRecord r;
        std::string error;
        EXPECT_FALSE(parseSizeCriterion(bad, *r.p, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    ExtRecord r;
    std::string error;
    // The bounds must be compared in bytes: 2M is 2097152 and 1023K is 1047552, so this range is
    // reversed although 2 is less than 1023.
    EXPECT_FALSE(parseSizeCriterion("2M..1023K", *r.p, error));
    EXPECT_EQ(error, "Size needs to be equal or larger");
}

// One record serves all the parses, so each success must overwrite what the one before it stored,
// such as dateMode going from cmSpecific to cmRange.
TEST(Criteria, Dates) {
    ExtRecord r;
    std::string error;
    ASSERT_TRUE(parseDateCriterion("+2024-03-01", *r.p, error)) << error;
    EXPECT_EQ(r.p->dateMode, cmSpecific);
    EXPECT_EQ(r.p->dateCompare, dcAfter);
    EXPECT_EQ(val(r.p->date), makeDayCount(2024, 3, 1));
    EXPECT_EQ(val(r.p->time), 0.0);

    ASSERT_TRUE(parseDateCriterion("-2024-03-01T09:30", *r.p, error)) << error;
    EXPECT_EQ(r.p->dateCompare, dcBefore);
    EXPECT_EQ(val(r.p->date), makeDayCount(2024, 3, 1));
    // Times are fractions of a day: 09:30 is 9 * 60 + 30 = 570 of 1440 minutes.
    EXPECT_DOUBLE_EQ(val(r.p->time), 570.0 / 1440.0);

    ASSERT_TRUE(parseDateCriterion("2024-01-01..2024-02-01", *r.p, error)) << error;
    EXPECT_EQ(r.p->dateMode, cmRange);
    EXPECT_EQ(val(r.p->rangeStartDate), makeDayCount(2024, 1, 1));
    EXPECT_EQ(val(r.p->rangeEndDate), makeDayCount(2024, 2, 1));

    // 2024 is a leap year, yet February still has no 30th. The last entry shows that a range bound
    // may not carry a time, although a single date may.
    for (const char* bad : {"2024-02-30", "2024-13-01", "24-01-01", "+2024-03-01T25:00", "2024-03-01T09",
                            "2024-03-01..x", "2024-01-01..2024-01-01T10:00"}) {
        EXPECT_FALSE(parseDateCriterion(bad, *r.p, error)) << bad;
        EXPECT_FALSE(error.empty()) << bad;
    }
    EXPECT_FALSE(parseDateCriterion("2024-02-01..2024-01-01", *r.p, error));
    EXPECT_EQ(error, "Date needs to be equal or later");
}

TEST(Criteria, Attributes) {
    ExtRecord r;
    std::string error;
    ASSERT_TRUE(parseAttrCriterion("r,h", *r.p, error));
    EXPECT_EQ(r.p->attrReadOnly, 1);
    EXPECT_EQ(r.p->attrHidden, 1);
    EXPECT_EQ(r.p->attrSystem, 0);
    EXPECT_EQ(r.p->attrArchive, 0);
    ASSERT_TRUE(parseAttrCriterion("sa", *r.p, error));
    // Set by the previous parse of the same record, so this shows that a new criterion clears the
    // old attributes. The comma between letters is optional.
    EXPECT_EQ(r.p->attrReadOnly, 0);
    EXPECT_EQ(r.p->attrSystem, 1);
    EXPECT_EQ(r.p->attrArchive, 1);
    EXPECT_FALSE(parseAttrCriterion("rx", *r.p, error));
    EXPECT_FALSE(parseAttrCriterion("", *r.p, error));
}

// The result ends in exactly one slash, also for the root. "./a/../b/" under /w loses the dot and
// the a/.. pair and becomes /w/b/.
TEST(Folders, MadeAbsolute) {
    EXPECT_EQ(absoluteFolder("T", "/work"), "/work/T/");
    EXPECT_EQ(absoluteFolder("./a/../b/", "/w"), "/w/b/");
    EXPECT_EQ(absoluteFolder("/usr", "/w"), "/usr/");
    EXPECT_EQ(absoluteFolder("/", "/w"), "/");
}

// Runs both steps as a command would, with two fixed folders and /cwd as the base for relative
// ones. The records live as long as one test, so several fill calls in it write to the same
// records.
class FillRecords : public ::testing::Test {
  protected:
    FillRecords() : easy(std::make_unique<TEasyPar>()), ext(std::make_unique<TExtPar>()) {}
    // Returns false whether parsing or filling fails; error tells which, and is cleared first so
    // that it belongs to this call.
    bool fill(std::vector<std::string> args) {
        error.clear();
        auto p = parseArgs(args, {&searchOptionGroup(), &runOptionGroup()}, error);
        if (!p) return false;
        return fillSearchRecords(*p, {"/t/a/", "/t/b/"}, quick, *easy, *ext, "/cwd", host, error);
    }
    std::unique_ptr<TEasyPar> easy;
    std::unique_ptr<TExtPar> ext;
    bool quick = false;
    std::string error;
    test::FakeHost host;
};

// A plain word is trimmed and wrapped in stars, while a mask that already has a wildcard is kept:
// "*.jpg; photo" becomes "*.jpg;*photo*". With no mask at all the search takes every name.
TEST_F(FillRecords, QuickSearchAsThePageStoresIt) {
    ASSERT_TRUE(fill({"-m", " report "})) << error;
    EXPECT_TRUE(quick);
    EXPECT_EQ(getFixedText(easy->mask), "*report*");
    EXPECT_EQ(entryText(easy->folders, 0), "/t/a/");
    EXPECT_EQ(entryText(easy->folders, 1), "/t/b/");
    EXPECT_EQ(easy->searchFlags[1], 1);
    EXPECT_EQ(easy->subdirFlags[1], 1);
    EXPECT_EQ(easy->sameContent, 1);

    // -m takes several masks, as the page does.
    ASSERT_TRUE(fill({"-m", "*.jpg; photo"})) << error;
    EXPECT_EQ(getFixedText(easy->mask), "*.jpg;*photo*");

    ASSERT_TRUE(fill({"--no-subdirs"})) << error;
    EXPECT_EQ(getFixedText(easy->mask), "*");
    EXPECT_EQ(easy->subdirFlags[0], 0);
}

TEST_F(FillRecords, ExtendedSearchAsThePageStoresIt) {
    ASSERT_TRUE(fill({"-i", "*.h", "-i", " ", "-i", "*.c", "-x", "test*", "-X", "a/tmp", "--size", "+1K"}))
        << error;
    EXPECT_FALSE(quick);
    // Three -i options give two entries, since the blank one is dropped and "*.c" moves up to
    // index 1.
    EXPECT_EQ(entryCount(ext->inclMasks), 2u);
    EXPECT_EQ(entryText(ext->inclMasks, 1), "*.c");
    EXPECT_EQ(entryText(ext->exclMasks, 0), "test*");
    EXPECT_EQ(entryText(ext->searchFolders, 1), "/t/b/");
    EXPECT_EQ(ext->searchSubdirFlags[0], 1);
    EXPECT_EQ(entryText(ext->exclFolders, 0), "/cwd/a/tmp/");
    EXPECT_EQ(ext->exclFlags[0], 1);
    EXPECT_EQ(ext->exclSubdirFlags[0], 1);
    EXPECT_EQ(ext->sizeMode, cmSpecific);
    EXPECT_EQ(ext->dateMode, cmIgnore);

    // -i and -x take one mask each: a ";" in one stands for itself.
    ASSERT_TRUE(fill({"-i", "a;b.txt"})) << error;
    // The question mark matches any one character, so the stored mask still finds a name with a
    // semicolon in that place.
    EXPECT_EQ(entryText(ext->inclMasks, 0), "a?b.txt");

    ASSERT_TRUE(fill({"--attr", "h"})) << error;
    EXPECT_EQ(entryText(ext->inclMasks, 0), "*");  // an empty include list searches every name
}

TEST_F(FillRecords, Refused) {
    // A quick mask cannot be combined with extended options. The cases after it exclude every
    // name, give a mask of 210 letters, and reverse a size range.
    EXPECT_FALSE(fill({"-m", "*.h", "-i", "*.c"}));
    EXPECT_NE(error.find("quick search"), std::string::npos);
    EXPECT_FALSE(fill({"-x", "*"}));
    EXPECT_FALSE(fill({"-x", "*.*"}));
    EXPECT_FALSE(fill({"-m", std::string(210, 'a')}));
    EXPECT_FALSE(fill({"--size", "1..0"}));
}

}  // namespace
}  // namespace pgr::cli
