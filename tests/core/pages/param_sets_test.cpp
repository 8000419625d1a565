/*
 * Takes named parameter sets through saving, loading and deleting on real files in a temporary
 * folder, while a fake host records messages and answers questions. A set is a TExtPar record;
 * pgrPar.ini maps its name to a numbered file. Tests either save one record and load it into
 * another, or write the files by hand and check what is read from them. After a handwritten index,
 * loadParamNames has to run before a set can be found by name. Failures are judged by the message
 * shown and by what is left behind.
 */
#include "core/pages/param_sets.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config/ini_file.h"
#include "core/host/messages.h"
#include "core/platform/datetime.h"
#include "core/platform/text.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FakeHost;
using test::TempDir;

// Pins the date order, on which the expected values rest: 09/03/2024 is 9 March and 01/02/2020 is
// 1 February.
DateTimeFormats dayFirst() {
    DateTimeFormats f;
    f.shortDate = "%d/%m/%Y";
    f.time = "%H:%M:%S";
    return f;
}

// Zeroing after construction wipes whatever initial values the type has, so an unset mask is an
// empty string and an unset flag is 0.
std::unique_ptr<TExtPar> emptyRecord() {
    auto p = std::make_unique<TExtPar>();
    std::memset(p.get(), 0, sizeof *p);
    return p;
}

// Member order matters: sets is built from dir and host, so both must be declared above it, and it
// is then destroyed before them.
class ParamSetsTest : public ::testing::Test {
  protected:
    TempDir dir;
    FakeHost host;
    TParamSets sets{dir.path(), host, dayFirst()};

    // True for a folder as well as a file. With a slash at the end of the name, stat succeeds for
    // a folder but not for a plain file.
    bool exists(const std::string& rel) const {
        struct stat st {};
        return ::stat(dir.at(rel).c_str(), &st) == 0;
    }
    std::string cannotOpen(Msg op, const std::string& rel) const {
        return formatMessage(messageText(Msg::CannotOpenFor), {messageText(op), dir.at(rel)});
    }
};

// The saves take numbers 0, 1 and 2; deleting the middle set frees 1, and the fourth save takes
// that instead of 3.
TEST_F(ParamSetsTest, fileNamesAreNumberedFromZeroAndAFreedNumberIsReused) {
    auto par = emptyRecord();
    setFixedText(par->inclMasks[0], "*.txt");
    ASSERT_TRUE(sets.saveSearchParam("alpha", *par, AppState::SearchFiles));
    ASSERT_TRUE(sets.saveSearchParam("beta", *par, AppState::SearchFiles));
    ASSERT_TRUE(sets.saveSearchParam("gamma", *par, AppState::SearchFiles));
    EXPECT_EQ(sets.fileNameOf("alpha"), "paramfile_000.ini");
    EXPECT_EQ(sets.fileNameOf("beta"), "paramfile_001.ini");
    EXPECT_EQ(sets.fileNameOf("gamma"), "paramfile_002.ini");
    for (const char* f : {"paramfile_000.ini", "paramfile_001.ini", "paramfile_002.ini"})
        EXPECT_TRUE(exists(f)) << f;
    EXPECT_EQ(host.texts("message"), std::vector<std::string>(3, "Parameters saved."));

    host.confirmAnswers = {true};
    ASSERT_TRUE(sets.deleteSearchPar("BETA"));  // names ignore case
    EXPECT_EQ(host.texts("confirm"), std::vector<std::string>{"Delete?"});
    EXPECT_FALSE(exists("paramfile_001.ini"));
    EXPECT_EQ(sets.nextParamFileNumber(), 1);
    ASSERT_TRUE(sets.saveSearchParam("delta", *par, AppState::SearchFiles));
    EXPECT_EQ(sets.fileNameOf("delta"), "paramfile_001.ini");

    // The index holds the names in the order they were made, and reads back.
    IniFile index = IniFile::load(dir.at("pgrPar.ini"));
    // Position in the index follows creation, not file number: delta uses file 1 but stands after
    // gamma, which uses file 2.
    EXPECT_EQ(index.keys("ParamNames"), (std::vector<std::string>{"alpha", "gamma", "delta"}));
    // A second object on the same folder has to get the names from disk. loadParamNames returns
    // them sorted, so delta now precedes gamma.
    TParamSets again(dir.path(), host, dayFirst());
    EXPECT_EQ(again.loadParamNames(), (std::vector<std::string>{"alpha", "delta", "gamma"}));
    EXPECT_EQ(again.fileNameOf("delta"), "paramfile_001.ini");
    EXPECT_TRUE(host.texts("error").empty());
}

// The excluded folder has its flags at 1 and 0, so a swap of the two is noticed. Entry counts of 1
// show that nothing was read beyond the first mask and folder.
TEST_F(ParamSetsTest, aSetWithOneMaskAndOneFolderLoadsBackWithBothFlags) {
    auto par = emptyRecord();
    setFixedText(par->inclMasks[0], "*.doc");
    setFixedText(par->searchFolders[0], "/data/docs/");
    par->searchFlags[0] = 1;
    par->searchSubdirFlags[0] = 1;
    setFixedText(par->exclFolders[0], "/data/docs/old/");
    par->exclFlags[0] = 1;
    ASSERT_TRUE(sets.saveSearchParam("docs", *par, AppState::SearchFiles));

    auto back = emptyRecord();
    ASSERT_TRUE(sets.loadParams("docs", *back, AppState::SearchFiles));
    EXPECT_EQ(getFixedText(back->inclMasks[0]), "*.doc");
    EXPECT_EQ(entryCount(back->inclMasks), 1u);
    EXPECT_EQ(getFixedText(back->searchFolders[0]), "/data/docs/");
    EXPECT_EQ(back->searchFlags[0], 1);
    EXPECT_EQ(back->searchSubdirFlags[0], 1);
    EXPECT_EQ(entryCount(back->searchFolders), 1u);
    EXPECT_EQ(getFixedText(back->exclFolders[0]), "/data/docs/old/");
    EXPECT_EQ(back->exclFlags[0], 1);
    EXPECT_EQ(back->exclSubdirFlags[0], 0);
    EXPECT_EQ(host.texts("message").back(), "Parameters loaded.");
}

// Comparing the whole file fixes section order, key names, blank lines and the texts for modes and
// units. A change to the writer here has to be weighed against set files that already exist.
TEST_F(ParamSetsTest, theFileHasTheSectionsAndKeysOfASet) {
    auto par = emptyRecord();
    setFixedText(par->inclMasks[0], "*.a");
    setFixedText(par->inclMasks[1], "*.b");
    setFixedText(par->exclMasks[0], "*.tmp");
    setFixedText(par->searchFolders[0], "/x/");
    par->searchFlags[0] = 1;
    setFixedText(par->exclFolders[0], "/x/y/");
    par->exclSubdirFlags[0] = 1;
    par->sizeMode = cmSpecific;
    par->sizeValue = 10;
    par->sizeUnit = suMB;
    par->sizeCompare = scSmaller;
    par->dateMode = cmSpecific;
    par->date = makeDayCount(2024, 3, 9);
    // 30 December 1899 is day zero of the count, which leaves the bare fraction of a day: 14:05:07
    // is 50707 seconds, and 50707 / 86400 is about 0.5869.
    par->time = makeDayCount(1899, 12, 30, 14, 5, 7);
    par->dateCompare = dcBefore;
    par->attrHidden = 1;
    par->sameFilename = 1;
    ASSERT_TRUE(sets.saveSearchParam("all", *par, AppState::FindDuplicates));
    EXPECT_EQ(dir.readFile("paramfile_000.ini"),
              "[ParFiles]\n0=*.a\n1=*.b\n"
              "\n[ParPaths]\n0=/x/\n0_ParPathSearch=1\n0_ParPathSub=0\n"
              "\n[ParFilesExcl]\n0=*.tmp\n"
              "\n[ParPathsExcl]\n0=/x/y/\n0_cParPathExclSearch=0\n0_cParPathExclSub=1\n"
              "\n[ParSize]\nParSizeType=specific\nParSizeFrom=10\nParSizeMeasureFrom=MB\nParSizeCompare="
              "smaller than\n"
              "\n[ParDate]\nParDateType=specific\nParDateFrom=09/03/2024\nParTimeFrom=14:05:07\n"
              "ParDateCompare=before\n"
              "\n[ParAttr]\nParArchive=0\nParRdOnly=0\nParHidden=1\nParSystem=0\n"
              "\n[ParSame]\nParSameCont=0\nParSameName=1\nParSameIgnore=0\n");

    auto back = emptyRecord();
    ASSERT_TRUE(sets.loadParams("all", *back, AppState::FindDuplicates));
    EXPECT_EQ(back->sizeMode, cmSpecific);
    // The unary plus makes a temporary copy, so EXPECT_EQ, which takes its arguments by reference,
    // doesn't refer to the record's field itself.
    EXPECT_EQ(+back->sizeValue, 10);
    EXPECT_EQ(back->sizeUnit, suMB);
    EXPECT_EQ(back->sizeCompare, scSmaller);
    EXPECT_EQ(back->dateMode, cmSpecific);
    EXPECT_EQ(+back->date, makeDayCount(2024, 3, 9));
    EXPECT_NEAR(back->time, (14 * 3600 + 5 * 60 + 7) / 86400.0, 1e-9);
    EXPECT_EQ(back->dateCompare, dcBefore);
    EXPECT_EQ(back->attrHidden, 1);
    EXPECT_EQ(back->attrArchive, 0);
    EXPECT_EQ(back->sameFilename, 1);
    EXPECT_EQ(back->sameContent, 0);
    EXPECT_EQ(getFixedText(back->inclMasks[1]), "*.b");
    EXPECT_EQ(getFixedText(back->exclMasks[0]), "*.tmp");
}

// Saving for SearchFiles leaves the section out although the flag is set. The second record starts
// with the flag at 1 and must end at 0, or a value from an earlier duplicate search would linger.
TEST_F(ParamSetsTest, duplicateFlagsBelongOnlyToTheDuplicateSearch) {
    auto par = emptyRecord();
    par->sameFilename = 1;
    ASSERT_TRUE(sets.saveSearchParam("files", *par, AppState::SearchFiles));
    EXPECT_EQ(dir.readFile("paramfile_000.ini").find("ParSame]"), std::string::npos);
    auto back = emptyRecord();
    back->sameFilename = 1;
    ASSERT_TRUE(sets.loadParams("files", *back, AppState::SearchFiles));
    EXPECT_EQ(back->sameFilename, 0);
}

// 3221225472 is above the signed 32-bit limit of 2147483647, and 5 << 40 needs more than 32 bits
// even unsigned, so a narrower type along the way would change them. The units don't scale the
// stored numbers.
TEST_F(ParamSetsTest, aSizeOfThreeGibibytesSurvivesASaveAndLoad) {
    const std::int64_t threeGiB = 3ll << 30;
    auto par = emptyRecord();
    par->sizeMode = cmRange;
    par->sizeLow = threeGiB;
    par->sizeLowUnit = suBytes;
    par->sizeHigh = 5ll << 40;
    par->sizeHighUnit = suKB;
    ASSERT_TRUE(sets.saveSearchParam("big", *par, AppState::SearchFiles));
    auto back = emptyRecord();
    ASSERT_TRUE(sets.loadParams("big", *back, AppState::SearchFiles));
    EXPECT_EQ(back->sizeMode, cmRange);
    EXPECT_EQ(+back->sizeLow, threeGiB);
    EXPECT_EQ(+back->sizeHigh, 5ll << 40);
    EXPECT_EQ(back->sizeHighUnit, suKB);
}

// A negative size passes through as it is: -5 is neither clamped to zero nor wrapped to a large
// positive number.
TEST_F(ParamSetsTest, anOldFileWithASignedThirtyTwoBitSizeStillReads) {
    dir.writeFile("pgrPar.ini", "[ParamNames]\nold=paramfile_000.ini\n");
    dir.writeFile("paramfile_000.ini",
                  "[ParSize]\nParSizeType=specific\nParSizeFrom=-5\nParSizeMeasureFrom=bytes\n"
                  "ParSizeCompare=larger\n");
    // The index was written after sets was constructed, so it must be read here before the name
    // can be found.
    sets.loadParamNames();
    auto back = emptyRecord();
    ASSERT_TRUE(sets.loadParams("old", *back, AppState::SearchFiles));
    EXPECT_EQ(+back->sizeValue, -5);
    EXPECT_EQ(back->sizeUnit, suBytes);
    EXPECT_EQ(back->sizeCompare, scLarger);
    EXPECT_TRUE(host.texts("error").empty());
}

// An unknown text costs one error and one default, not the whole set: "TB" becomes bytes, while
// "about" and "soon" become equals. loadParamSet takes a file path, so no index is needed.
TEST_F(ParamSetsTest, unknownCriteriaTextsShowTheirErrorAndLoadWithTheDefault) {
    struct Case {
        const char* name;
        const char* size;
        const char* error;
    };
    const Case cases[] = {
        {"unit", "ParSizeType=specific\nParSizeFrom=7\nParSizeMeasureFrom=TB\nParSizeCompare=equals\n",
         "Invalid value in getMeasureType!"},
        {"compare", "ParSizeType=specific\nParSizeFrom=7\nParSizeMeasureFrom=KB\nParSizeCompare=about\n",
         "Invalid value in getCompareType!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clear();
        dir.writeFile("odd.ini", std::string("[ParSize]\n") + c.size +
                                     "[ParDate]\nParDateType=specific\nParDateFrom=01/02/2020\n"
                                     "ParDateCompare=after\n");
        auto back = emptyRecord();
        ASSERT_TRUE(sets.loadParamSet(dir.at("odd.ini"), *back, AppState::SearchFiles));
        EXPECT_EQ(host.texts("error"), std::vector<std::string>{c.error});
        EXPECT_EQ(+back->sizeValue, 7);
        EXPECT_EQ(back->sizeUnit, std::string(c.name) == "unit" ? suBytes : suKB);
        EXPECT_EQ(back->sizeCompare, scEquals);
        // The rest of the set still loads.
        EXPECT_EQ(+back->date, makeDayCount(2020, 2, 1));
        EXPECT_EQ(back->dateCompare, dcAfter);
    }
    host.clear();
    dir.writeFile("odd.ini",
                  "[ParDate]\nParDateType=specific\nParDateFrom=01/02/2020\nParDateCompare=soon\n");
    auto back = emptyRecord();
    ASSERT_TRUE(sets.loadParamSet(dir.at("odd.ini"), *back, AppState::SearchFiles));
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Invalid value in getCompareType2!"});
    EXPECT_EQ(back->dateCompare, dcEquals);
}

// "lots" is no number, and the twenty-digit value exceeds the signed 64-bit maximum of
// 9223372036854775807. Both become 0 without an error, unlike an unknown unit, and the units
// beside them are still read.
TEST_F(ParamSetsTest, anUnreadableSizeReadsAsZero) {
    dir.writeFile("s.ini",
                  "[ParSize]\nParSizeType=RANGE\nParSizeFrom=lots\nParSizeMeasureFrom=kb\nParSizeTo="
                  "99999999999999999999\n"
                  "ParSizeMeasureTo=Gb\n");
    auto back = emptyRecord();
    ASSERT_TRUE(sets.loadParamSet(dir.at("s.ini"), *back, AppState::SearchFiles));
    EXPECT_EQ(back->sizeMode, cmRange);  // texts are read ignoring case
    EXPECT_EQ(+back->sizeLow, 0);
    EXPECT_EQ(back->sizeLowUnit, suKB);
    EXPECT_EQ(+back->sizeHigh, 0);
    EXPECT_EQ(back->sizeHighUnit, suGB);
    EXPECT_TRUE(host.texts("error").empty());
}

// A load replaces the record instead of merging into it, so the search text goes back to zero even
// for SearchText.
TEST_F(ParamSetsTest, loadingClearsTheTextParametersAndEverythingElse) {
    auto par = emptyRecord();
    setFixedText(par->inclMasks[0], "*.c");
    ASSERT_TRUE(sets.saveSearchParam("c", *par, AppState::SearchText));
    auto back = emptyRecord();
    setFixedText(back->textPar.searchText, "needle");
    back->textPar.searchLen = 6;
    back->textPar.matchCase = 1;
    // Slots 0 to 2 are empty, so a load that stopped clearing at the first empty entry would leave
    // this mask behind.
    setFixedText(back->exclMasks[3], "*.o");
    back->attrSystem = 1;
    ASSERT_TRUE(sets.loadParams("c", *back, AppState::SearchText));
    TTextPar zero{};
    EXPECT_EQ(0, std::memcmp(&back->textPar, &zero, sizeof zero));
    EXPECT_EQ(back->exclMasks[3][0], '\0');
    EXPECT_EQ(back->attrSystem, 0);
}

TEST_F(ParamSetsTest, aSetWhoseFileHasGoneOrIsNoFileIsNotLoaded) {
    auto par = emptyRecord();
    setFixedText(par->inclMasks[0], "*.c");
    setFixedText(par->searchFolders[0], "/src/");
    par->sizeMode = cmSpecific;
    par->attrArchive = 1;
    ASSERT_TRUE(sets.saveSearchParam("gone", *par, AppState::SearchFiles));
    // Removing the file directly leaves its name in the index; deleteSearchPar would take the name
    // away too.
    ASSERT_EQ(0, ::unlink(dir.at("paramfile_000.ini").c_str()));
    host.clear();

    auto back = emptyRecord();
    setFixedText(back->inclMasks[0], "*.keep");
    EXPECT_FALSE(sets.loadParams("gone", *back, AppState::SearchFiles));
    EXPECT_TRUE(host.texts("message").empty());
    ASSERT_EQ(host.texts("error").size(), 1u);
    EXPECT_NE(host.texts("error")[0].find(dir.at("paramfile_000.ini")), std::string::npos);
    // The record is left as it was.
    EXPECT_EQ(getFixedText(back->inclMasks[0]), "*.keep");
    // A FIFO where the set file was never hangs the load and is not read.
    ASSERT_EQ(0, ::mkfifo(dir.at("paramfile_000.ini").c_str(), 0600));
    // Opening a FIFO for reading normally blocks until a writer opens the other end. There is none
    // here, so a plain open would stall the test instead of failing it.
    host.clear();
    EXPECT_FALSE(sets.loadParams("gone", *back, AppState::SearchFiles));
    EXPECT_TRUE(host.texts("message").empty());
    EXPECT_EQ(getFixedText(back->inclMasks[0]), "*.keep");
}

// The start of the range has the right form but impossible values, so it falls back to now and
// midnight. The valid end is kept: 5 June 2021, 08:30.
TEST_F(ParamSetsTest, missingAndUnreadableDatesAndTimesTakeNowAndMidnight) {
    dir.writeFile("d.ini",
                  "[ParDate]\nParDateType=range\nParDateFrom=31/02/2020\nParTimeFrom=25:00:00\n"
                  "ParDateTo=05/06/2021\nParTimeTo=08:30\n");
    auto back = emptyRecord();
    // Taken before the load reads the clock itself; the tolerance of 0.01 day, about 14 minutes,
    // covers the gap between the two readings.
    const double now = nowDayCount();
    ASSERT_TRUE(sets.loadParamSet(dir.at("d.ini"), *back, AppState::SearchFiles));
    EXPECT_EQ(back->dateMode, cmRange);
    EXPECT_NEAR(back->rangeStartDate, now, 0.01);  // 31 February is no date
    EXPECT_EQ(+back->rangeStartTime, 0.0);
    EXPECT_EQ(+back->rangeEndDate, makeDayCount(2021, 6, 5));
    EXPECT_NEAR(back->rangeEndTime, 8.5 / 24, 1e-9);  // seconds may be left out
    // The single date of a range set is now, its time midnight.
    EXPECT_NEAR(back->date, now, 0.01);
    EXPECT_EQ(+back->time, 0.0);
}

TEST_F(ParamSetsTest, namesAreCheckedBeforeAnythingIsWritten) {
    auto par = emptyRecord();
    EXPECT_FALSE(sets.saveSearchParam("   ", *par, AppState::SearchFiles));
    EXPECT_FALSE(sets.loadParams("", *par, AppState::SearchFiles));
    EXPECT_FALSE(sets.loadParams("nobody", *par, AppState::SearchFiles));
    EXPECT_EQ(host.texts("error"),
              (std::vector<std::string>{"Enter a name.", "Enter a name.", "Parameter name doesn't exist."}));
    // A name that would change what the index file says is refused.
    host.clear();
    // In an INI file an equals sign would end the key early, a leading bracket would open a
    // section, and a leading semicolon or hash would start a comment.
    for (const char* bad : {"a=b", "[x]", ";c", "#d"})
        EXPECT_FALSE(sets.saveSearchParam(bad, *par, AppState::SearchFiles));
    EXPECT_EQ(host.texts("error").size(), 4u);
    EXPECT_FALSE(exists("pgrPar.ini"));
    EXPECT_EQ(sets.count(), 0);
    // Deleting with no sets does nothing at all.
    EXPECT_FALSE(sets.deleteSearchPar("x"));
    EXPECT_TRUE(host.texts("confirm").empty());
}

// Names are trimmed and compared ignoring case, so "  SET " means the stored "set" and goes to
// paramfile_000.ini again; number 1 stays unused.
TEST_F(ParamSetsTest, anExistingNameIsOverwrittenInItsOwnFile) {
    auto par = emptyRecord();
    setFixedText(par->inclMasks[0], "*.one");
    ASSERT_TRUE(sets.saveSearchParam("set", *par, AppState::SearchFiles));
    setFixedText(par->inclMasks[0], "*.two");
    ASSERT_TRUE(sets.saveSearchParam("  SET ", *par, AppState::SearchFiles));
    EXPECT_EQ(sets.count(), 1);
    EXPECT_FALSE(exists("paramfile_001.ini"));
    auto back = emptyRecord();
    ASSERT_TRUE(sets.loadParams("set", *back, AppState::SearchFiles));
    EXPECT_EQ(getFixedText(back->inclMasks[0]), "*.two");
}

// These texts would be changed by a reader that trims blanks, strips quotes or cuts at an equals
// sign, semicolon or hash. The lone byte e9 isn't valid UTF-8 while c3 a9 is, so re-encoding would
// show as well.
TEST_F(ParamSetsTest, oddPathsAndMasksComeBackByteForByte) {
    const std::vector<std::string> paths = {" /lead/blank/", "/with=equals/", "/caf\xe9/\xc3\xa9/",
                                            "\"/quoted/",    "/tail/blank /", "/semi;colon/#hash/"};
    auto par = emptyRecord();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        setFixedText(par->searchFolders[i], paths[i]);
        par->searchFlags[i] = static_cast<std::uint8_t>(i % 2);
        par->searchSubdirFlags[i] = 1;
    }
    setFixedText(par->inclMasks[0], " *.x=y ");
    ASSERT_TRUE(sets.saveSearchParam("odd", *par, AppState::SearchFiles));
    auto back = emptyRecord();
    ASSERT_TRUE(sets.loadParams("odd", *back, AppState::SearchFiles));
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(getFixedText(back->searchFolders[i]), paths[i]);
        EXPECT_EQ(back->searchFlags[i], i % 2);
        EXPECT_EQ(back->searchSubdirFlags[i], 1);
    }
    EXPECT_EQ(getFixedText(back->inclMasks[0]), " *.x=y ");
}

// A folder under the index's name makes writing it impossible. Nothing half done may remain: no
// name in memory and no set file without an index entry.
TEST_F(ParamSetsTest, anIndexThatCannotBeWrittenKeepsTheNameOut) {
    dir.mkdir("pgrPar.ini");
    auto par = emptyRecord();
    EXPECT_FALSE(sets.saveSearchParam("s", *par, AppState::SearchFiles));
    EXPECT_EQ(host.texts("error"),
              std::vector<std::string>{cannotOpen(Msg::SaveParamsCaption, "pgrPar.ini")});
    EXPECT_EQ(sets.count(), 0);
    EXPECT_FALSE(exists("paramfile_000.ini"));
}

// The first hundred saves fill files 000 to 099. Saving under a known name still works at the
// limit because it adds no entry.
TEST_F(ParamSetsTest, theHundredAndFirstNameIsRefused) {
    auto par = emptyRecord();
    for (int i = 0; i < kMaxParamNames; ++i)
        ASSERT_TRUE(sets.saveSearchParam("set" + std::to_string(i), *par, AppState::SearchFiles)) << i;
    host.clear();
    EXPECT_FALSE(sets.saveSearchParam("one more", *par, AppState::SearchFiles));
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Max. number of parameter names reached."});
    EXPECT_FALSE(exists("paramfile_100.ini"));
    // A name already there can still be saved.
    EXPECT_TRUE(sets.saveSearchParam("set99", *par, AppState::SearchFiles));
    EXPECT_EQ(sets.fileNameOf("set99"), "paramfile_099.ini");
}

// The known name leads back to paramfile_000.ini, where a folder now stands. The error has to name
// that set file, not the index.
TEST_F(ParamSetsTest, aSetThatCannotBeWrittenShowsMessage6AndKeepsTheOldFile) {
    auto par = emptyRecord();
    setFixedText(par->inclMasks[0], "*.old");
    ASSERT_TRUE(sets.saveSearchParam("s", *par, AppState::SearchFiles));
    // A folder in the way of the set file's name makes the rename fail.
    ASSERT_EQ(0, ::unlink(dir.at("paramfile_000.ini").c_str()));
    dir.mkdir("paramfile_000.ini");
    host.clear();
    setFixedText(par->inclMasks[0], "*.new");
    EXPECT_FALSE(sets.saveSearchParam("s", *par, AppState::SearchFiles));
    EXPECT_EQ(host.texts("error"),
              std::vector<std::string>{cannotOpen(Msg::SaveParamsCaption, "paramfile_000.ini")});
    EXPECT_TRUE(host.texts("message").empty());
    // The slash makes this pass for a folder alone, so what stood in the way is still there.
    EXPECT_TRUE(exists("paramfile_000.ini/"));
}

// On POSIX systems a folder can be opened for reading and fail only at the read itself, so a
// successful open doesn't yet mean that the set is readable.
TEST_F(ParamSetsTest, aSetThatCannotBeReadShowsMessage6AndChangesNothing) {
    dir.writeFile("pgrPar.ini", "[ParamNames]\nlocked=paramfile_000.ini\n");
    dir.mkdir("paramfile_000.ini");  // reading a folder fails
    sets.loadParamNames();
    auto back = emptyRecord();
    setFixedText(back->inclMasks[0], "*.keep");
    EXPECT_FALSE(sets.loadParams("locked", *back, AppState::SearchFiles));
    EXPECT_EQ(host.texts("error"),
              std::vector<std::string>{cannotOpen(Msg::LoadParamsCaption, "paramfile_000.ini")});
    EXPECT_EQ(getFixedText(back->inclMasks[0]), "*.keep");
}

// A file that can't be removed doesn't keep its name alive: the error is shown, the result is
// still true, and the name leaves both memory and index.
TEST_F(ParamSetsTest, aFileThatCannotBeDeletedShowsMessage13AndTheNameGoesAnyway) {
    dir.writeFile("pgrPar.ini", "[ParamNames]\nstuck=paramfile_000.ini\nother=paramfile_001.ini\n");
    dir.mkdir("paramfile_000.ini");  // a folder is never deleted as a set file
    // With something inside, the folder can't be removed even by a call that deletes empty
    // folders.
    dir.writeFile("paramfile_000.ini/x", "");
    sets.loadParamNames();
    host.confirmAnswers = {true};
    EXPECT_TRUE(sets.deleteSearchPar("stuck"));
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{formatMessage(messageText(Msg::CannotDelete),
                                                                          {dir.at("paramfile_000.ini")})});
    EXPECT_TRUE(sets.fileNameOf("stuck").empty());
    EXPECT_EQ(IniFile::load(dir.at("pgrPar.ini")).keys("ParamNames"), std::vector<std::string>{"other"});
}

TEST_F(ParamSetsTest, answeringNoKeepsTheSet) {
    auto par = emptyRecord();
    ASSERT_TRUE(sets.saveSearchParam("keep", *par, AppState::SearchFiles));
    host.confirmAnswers = {false};
    EXPECT_FALSE(sets.deleteSearchPar("keep"));
    EXPECT_TRUE(exists("paramfile_000.ini"));
    EXPECT_EQ(sets.fileNameOf("keep"), "paramfile_000.ini");
}

// Index values aren't used as paths unchecked: one that climbs out of the folder, is absolute or
// is empty is replaced by kMissingParamFile.
TEST_F(ParamSetsTest, indexValuesThatLeaveTheDataFolderNameNoFile) {
    dir.mkdir("data");
    dir.writeFile("victim", "keep me");
    dir.writeFile("data/pgrPar.ini",
                  "[ParamNames]\nup=../victim\nabs=/etc/passwd\nempty=\nfine=paramfile_004.ini\n");
    // This object's folder lies one level down, so ../victim leads to the file written above, and
    // a delete that followed the entry would remove it.
    TParamSets inData(dir.at("data/"), host, dayFirst());
    inData.loadParamNames();
    EXPECT_EQ(inData.fileNameOf("up"), kMissingParamFile);
    EXPECT_EQ(inData.fileNameOf("abs"), kMissingParamFile);
    EXPECT_EQ(inData.fileNameOf("empty"), kMissingParamFile);
    // fine holds number 4 and 0 is free: the smallest unused number is next, not one past the
    // highest.
    EXPECT_EQ(inData.nextParamFileNumber(), 0);
    host.confirmAnswers = {true};
    EXPECT_TRUE(inData.deleteSearchPar("up"));
    EXPECT_EQ(dir.readFile("victim"), "keep me");
}

TEST(ParamFileNumbers, numbersAreThreeDigitsAndTheSmallestFreeOneIsNext) {
    EXPECT_EQ(paramFileName(0), "paramfile_000.ini");
    EXPECT_EQ(paramFileName(7), "paramfile_007.ini");
    EXPECT_EQ(paramFileName(42), "paramfile_042.ini");
    EXPECT_EQ(paramFileName(123), "paramfile_123.ini");

    TempDir dir;
    FakeHost host;
    // The number after the underscore counts, whatever stands before it: a gives 0, b gives 2 and
    // x_001 gives 1, so 3 is next. c and d take no number but still count as names.
    dir.writeFile(
        "pgrPar.ini",
        "[ParamNames]\na=paramfile_000.ini\nb=paramfile_002.ini\nc=paramfile_abc.ini\nd=nounderscore\n"
        "e=x_001\n");
    TParamSets sets(dir.path(), host, dayFirst());
    sets.loadParamNames();
    EXPECT_EQ(sets.count(), 5);
    EXPECT_EQ(sets.nextParamFileNumber(), 3);
}

}  // namespace
}  // namespace pgr
