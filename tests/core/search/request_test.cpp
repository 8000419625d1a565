/*
 * Tests the step from grid and mask entries to a search request: rows go in through addGridFolder,
 * buildSearchRequest condenses them into a search and an exclusion list, and the check functions
 * judge records and lists together. The checks read the built lists, so a request has to be built
 * after a grid changes and before it is checked. Refusals are seen through a fake host that
 * collects the error texts and keeps them until cleared, which is why tests clear it between
 * steps. Further tests hold the stored records' byte positions, lengths and limits.
 */
#include "core/search/request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/host/messages.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr {
namespace {

struct Row {
    const char* path;
    bool use, subdirs;
};

// A folder grid's three lists, filled row by row.
struct Grid {
    // The braces zero all three lists, so the rows after the given ones are empty and end the
    // list. The constructor does not check the count: more than kListEntries rows would write past
    // the arrays.
    char folders[kListEntries][kPathSize]{};
    std::uint8_t use[kListEntries]{};
    std::uint8_t subdirs[kListEntries]{};
    explicit Grid(std::initializer_list<Row> rows) {
        std::size_t i = 0;
        for (const auto& r : rows) {
            setFixedText(folders[i], r.path);
            use[i] = r.use;
            subdirs[i] = r.subdirs;
            ++i;
        }
    }
};

std::vector<std::string> folderList(const TDirList& l) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < dirCount(l); ++i)
        out.push_back(std::string(getFixedText(l.folders[i])) + (l.subdirFlags[i] ? "+" : ""));
    return out;
}

// Looks at the raw bytes, which is stricter than a count of 0: text left over after an entry's
// first zero byte is found as well.
bool allZero(const TDirList& l) {
    const auto* b = reinterpret_cast<const unsigned char*>(&l);
    for (std::size_t i = 0; i < sizeof l; ++i)
        if (b[i]) return false;
    return true;
}

TEST(CondenseDirList, Table) {
    using V = std::vector<std::string>;
    // Every path ends in "/", so "/data/" begins "/data/x/" but not "/database/". An unticked row
    // does not swallow: "/a/" goes and "/a/b/" stays. In the closing-up case "/a/" swallows
    // "/a/1/" and also "/a/2/", which comes after "/b/", leaving three entries.
    struct Case {
        const char* name;
        bool optimize;
        Grid grid;
        V expected;  // "+" marks a folder searched with its subfolders
    } cases[] = {
        {"parent with subfolders swallows a later child", true,
         Grid{{"/", true, true}, {"/data/", true, false}}, V{"/+"}},
        {"without optimizing both are kept", false, Grid{{"/", true, true}, {"/data/", true, false}},
         V{"/+", "/data/"}},
        {"parent without subfolders keeps its children", true,
         Grid{{"/data/", true, false}, {"/data/x/", true, true}}, V{"/data/", "/data/x/+"}},
        {"unticked rows are left out", true,
         Grid{{"/a/", false, true}, {"/a/b/", true, false}, {"/c/", true, true}}, V{"/a/b/", "/c/+"}},
        {"the list ends at the first empty row", true,
         Grid{{"/a/", true, false}, {"", true, false}, {"/b/", true, true}}, V{"/a/"}},
        {"paths are compared exactly", true, Grid{{"/Data/", true, true}, {"/data/x/", true, false}},
         V{"/Data/+", "/data/x/"}},
        {"a sibling with a longer name stays", true,
         Grid{{"/data/", true, true}, {"/database/", true, false}}, V{"/data/+", "/database/"}},
        {"removed entries close up in order", true,
         Grid{{"/a/", true, true},
              {"/a/1/", true, true},
              {"/b/", true, false},
              {"/a/2/", true, false},
              {"/c/", true, true}},
         V{"/a/+", "/b/", "/c/+"}},
        {"nothing ticked", true, Grid{{"/a/", false, false}}, V{}},
    };
    for (const auto& c : cases) {
        auto out = std::make_unique<TDirList>();
        std::memset(out.get(), 0xAB, sizeof *out);  // whatever was there before goes
        condenseDirList(c.optimize, c.grid.folders, c.grid.use, c.grid.subdirs, *out);
        EXPECT_EQ(folderList(*out), c.expected) << c.name;
        for (std::size_t i = c.expected.size(); i < kListEntries; ++i) {
            ASSERT_EQ(out->folders[i][0], '\0') << c.name << " entry " << i;
            ASSERT_EQ(out->subdirFlags[i], 0) << c.name << " flag " << i;
        }
    }
}

// Each test gets fresh records, value-initialized on the heap as the lists of paths are large.
// lists is the output of buildSearchRequest and the input of the checks.
class RequestTest : public ::testing::Test {
  protected:
    std::unique_ptr<TEasyPar> easy = std::make_unique<TEasyPar>();
    std::unique_ptr<TExtPar> ext = std::make_unique<TExtPar>();
    std::unique_ptr<TSearchLists> lists = std::make_unique<TSearchLists>();
    test::FakeHost host;

    void addSearch(const char* path, bool subdirs = true) {
        ASSERT_TRUE(addGridFolder(ext->searchFolders, ext->searchFlags, ext->searchSubdirFlags, path, true,
                                  subdirs, host));
    }
    void addExcl(const char* path, bool subdirs) {
        ASSERT_TRUE(
            addGridFolder(ext->exclFolders, ext->exclFlags, ext->exclSubdirFlags, path, true, subdirs, host));
    }
    // Writes from row 0 on and clears nothing, so rows of an earlier, longer call stay. Tests that
    // call it again take a new ext or blank the first rows before.
    void masks(std::initializer_list<const char*> incl, std::initializer_list<const char*> excl) {
        std::size_t i = 0;
        for (auto m : incl) setEntryText(ext->inclMasks, i++, m);
        i = 0;
        for (auto m : excl) setEntryText(ext->exclMasks, i++, m);
    }
    // Builds the lists anew from ext before each check, so a test only has to change ext to see
    // the effect.
    bool checkExt(AppState state = AppState::SearchFiles, const std::vector<std::string>& textExcl = {}) {
        buildSearchRequest(false, *easy, *ext, true, *lists);
        return checkExtPar(*ext, *lists, state, textExcl, host);
    }
    std::string errors() const {
        std::string all;
        for (const auto& t : host.texts("error")) all += t;
        return all;
    }
};

TEST_F(RequestTest, QuickRequestHasNoExclusions) {
    ASSERT_TRUE(
        addGridFolder(easy->folders, easy->searchFlags, easy->subdirFlags, "/home", true, true, host));
    addSearch("/srv/");
    addExcl("/srv/tmp/", true);
    // Filled with a pattern to show that the quick request clears the exclusion list itself
    // instead of relying on an empty one.
    std::memset(&lists->exclDirList, 0x5A, sizeof lists->exclDirList);
    buildSearchRequest(true, *easy, *ext, true, *lists);
    EXPECT_EQ(folderList(lists->searchDirList), std::vector<std::string>{"/home/+"});
    EXPECT_TRUE(allZero(lists->exclDirList));

    buildSearchRequest(false, *easy, *ext, true, *lists);
    EXPECT_EQ(folderList(lists->searchDirList), std::vector<std::string>{"/srv/+"});
    EXPECT_EQ(folderList(lists->exclDirList), std::vector<std::string>{"/srv/tmp/+"});
}

TEST_F(RequestTest, ExtendedRequestTakesOnlyTickedExclusions) {
    addSearch("/srv/");
    addExcl("/srv/a/", false);
    ASSERT_TRUE(
        addGridFolder(ext->exclFolders, ext->exclFlags, ext->exclSubdirFlags, "/srv/b/", false, true, host));
    buildSearchRequest(false, *easy, *ext, false, *lists);
    EXPECT_EQ(folderList(lists->exclDirList), std::vector<std::string>{"/srv/a/"});
}

TEST_F(RequestTest, CheckEasyPar) {
    buildSearchRequest(true, *easy, *ext, true, *lists);
    EXPECT_FALSE(checkEasyPar(*easy, *lists, AppState::SearchFiles, host));
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{std::string(messageText(Msg::NoSearchFolder))});

    host.clear();
    ASSERT_TRUE(addGridFolder(easy->folders, easy->searchFlags, easy->subdirFlags, "/x/", true, false, host));
    buildSearchRequest(true, *easy, *ext, true, *lists);
    EXPECT_TRUE(checkEasyPar(*easy, *lists, AppState::SearchFiles, host));
    // The same request passes for a file search and fails for a text search, since only the latter
    // needs a text. The passing check adds no error, so one message is expected.
    EXPECT_FALSE(checkEasyPar(*easy, *lists, AppState::SearchText, host));
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Enter text to be searched."});

    host.clear();
    setFixedText(easy->textPar.searchText, "needle");
    EXPECT_TRUE(checkEasyPar(*easy, *lists, AppState::SearchText, host));
    // In hex mode the digits are what counts.
    easy->textPar.isHex = 1;
    // "needle" is still in the text field, but hex mode looks at the digits, which are empty. This
    // is the one error counted at the end.
    EXPECT_FALSE(checkEasyPar(*easy, *lists, AppState::SearchText, host));
    setFixedText(easy->textPar.hexDigits, "0D0A");
    EXPECT_TRUE(checkEasyPar(*easy, *lists, AppState::SearchText, host));
    EXPECT_EQ(host.texts("error").size(), 1u);
}

// A mask holding "/" would find nothing (masks match names): it is refused
// with a message saying why, in the quick mask and in either mask list.
TEST_F(RequestTest, MasksHoldingAPathAreRefused) {
    ASSERT_TRUE(addGridFolder(easy->folders, easy->searchFlags, easy->subdirFlags, "/x/", true, true, host));
    buildSearchRequest(true, *easy, *ext, true, *lists);
    // Only the second mask holds a "/", so the check has to look beyond the first mask of the
    // entry.
    setFixedText(easy->mask, "*.txt; Reports/*.pdf");
    EXPECT_FALSE(checkEasyPar(*easy, *lists, AppState::SearchFiles, host));
    ASSERT_EQ(host.texts("error").size(), 1u);
    EXPECT_NE(host.texts("error")[0].find("Reports/*.pdf"), std::string::npos);
    EXPECT_NE(host.texts("error")[0].find("not folders"), std::string::npos);

    addSearch("/d/");
    for (bool inInclude : {true, false}) {
        host.clear();
        ext->inclMasks[0][0] = ext->exclMasks[0][0] = '\0';
        if (inInclude)
            masks({"*.doc;a/b*"}, {});
        else
            masks({"*"}, {"tmp/*"});
        EXPECT_FALSE(checkExt()) << inInclude;
        EXPECT_NE(errors().find(inInclude ? "a/b*" : "tmp/*"), std::string::npos) << errors();
    }
    host.clear();
    masks({"*.doc;*.txt"}, {"~*"});
    EXPECT_TRUE(checkExt()) << errors();
}

// A search folder that is gone, or that is no folder, is an error before the
// search, naming it (as the command line refuses it).
TEST_F(RequestTest, SearchFoldersThatCannotBeListedAreRefused) {
    test::TempDir dir;
    dir.writeFile("file", "x");
    dir.mkdir("ok");
    struct Case {
        std::string folder;
        bool ok;
    };
    const Case cases[] = {{dir.at("ok/"), true}, {dir.at("gone/"), false}, {dir.at("file") + "/", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        host.clear();
        lists = std::make_unique<TSearchLists>();
        // Written straight into the condensed list, past the grid and its rules. The good folder
        // comes first, so the check has to go on to the second entry and name that one.
        setEntryText(lists->searchDirList.folders, 0, dir.at("ok/"));
        setEntryText(lists->searchDirList.folders, 1, c.folder);
        EXPECT_EQ(checkSearchFolders(*lists, host), c.ok);
        EXPECT_EQ(errors(), c.ok ? "" : std::string(messageText(Msg::FoldersNotAccessible)) + " " + c.folder);
    }
}

TEST_F(RequestTest, CheckExtParNoFolder) {
    // A valid mask is set so that the missing folder is the only problem. The text ends in a
    // newline because the extended check writes one line for each problem.
    masks({"*"}, {});
    EXPECT_FALSE(checkExt());
    EXPECT_EQ(errors(), std::string(messageText(Msg::NoSearchFolder)) + "\n");
}

TEST_F(RequestTest, FolderContradictions) {
    struct Case {
        const char* name;
        const char* search;
        const char* excl;
        bool exclSubdirs;
        bool contradicts;
    } cases[] = {
        {"below an exclusion with its subfolders", "/work/old/", "/work/", true, true},
        {"below an exclusion of the folder alone", "/work/old/", "/work/", false, false},
        {"the same folder", "/work/", "/work/", false, true},
        {"case tells folders apart", "/Work/", "/work/", true, false},
        {"case tells folders apart below", "/work/Old/", "/Work/", true, false},
        {"an exclusion below the search folder", "/work/", "/work/old/", true, false},
    };
    // The exclusion has to cover the search folder for a contradiction: "/work/old/" falls under
    // "/work/" only when subfolders are excluded too, while the same folder is covered either way.
    // An exclusion below the search folder merely narrows the search.
    for (const auto& c : cases) {
        ext = std::make_unique<TExtPar>();
        host.clear();
        masks({"*"}, {});
        addSearch(c.search);
        addExcl(c.excl, c.exclSubdirs);
        EXPECT_EQ(checkExt(), !c.contradicts) << c.name;
        if (c.contradicts) {
            EXPECT_EQ(errors(),
                      formatMessage(messageText(Msg::FolderContradiction), {c.search, c.excl}) + "\n")
                << c.name;
        }
    }
}

TEST_F(RequestTest, MaskContradictions) {
    struct Case {
        const char* name;
        const char* incl;
        const char* excl;
        bool contradicts;
    } cases[] = {
        {"*.doc against *.*", "*.doc", "*.*", true},
        {"*.doc against *.tmp", "*.doc", "*.tmp", false},
        {"* never contradicts", "*", "*.*", false},
        {"* never contradicts itself", "*", "*", false},
        {"equal ignoring case", "*.DOC", "*.doc", true},
        {"exclusion matching the include text", "report?.txt", "report*", true},
        {"narrower exclusion", "*.txt", "a*.txt", false},
    };
    // The exclusion is held against the include mask's own text: "report?.txt" as a name fits
    // "report*", but "*.txt" does not fit "a*.txt", as it does not begin with a. An include mask
    // of "*" is exempt, as its two cases show.
    for (const auto& c : cases) {
        ext = std::make_unique<TExtPar>();
        host.clear();
        addSearch("/d/");
        masks({c.incl}, {c.excl});
        EXPECT_EQ(checkExt(), !c.contradicts) << c.name;
        if (c.contradicts) {
            EXPECT_EQ(errors(), formatMessage(messageText(Msg::FileContradiction), {c.incl, c.excl}) + "\n")
                << c.name;
        }
    }
}

TEST_F(RequestTest, EveryProblemInOneBox) {
    masks({"*.doc"}, {"*.*"});
    // Of the four pairs of include and exclude mask, only "*.doc" with "*.PDF" does not clash,
    // which leaves three mask lines, grouped by include mask.
    setEntryText(ext->inclMasks, 1, "*.pdf");
    setEntryText(ext->exclMasks, 1, "*.PDF");
    addSearch("/work/old/");
    addExcl("/work/", true);
    EXPECT_FALSE(checkExt(AppState::SearchText));
    ASSERT_EQ(host.texts("error").size(), 1u);
    EXPECT_EQ(errors(), formatMessage(messageText(Msg::FolderContradiction), {"/work/old/", "/work/"}) +
                            "\n" + formatMessage(messageText(Msg::FileContradiction), {"*.doc", "*.*"}) +
                            "\n" + formatMessage(messageText(Msg::FileContradiction), {"*.pdf", "*.*"}) +
                            "\n" + formatMessage(messageText(Msg::FileContradiction), {"*.pdf", "*.PDF"}) +
                            "\n" + std::string(messageText(Msg::EnterText)) + "\n");
}

TEST_F(RequestTest, TextExclusionsOnlyForTextSearch) {
    addSearch("/d/");
    masks({"*.exe", "*.*", "*.txt"}, {});
    setFixedText(ext->textPar.searchText, "x");
    // "*.txt" is included too but stands after the empty entry, so it brings no message. "*.*" as
    // text fits neither "*.exe" nor "*.dll"; only the equal pair is left.
    const std::vector<std::string> textExcl = {"*.exe", "*.dll", "", "*.txt"};  // the list ends at ""
    EXPECT_TRUE(checkExt(AppState::SearchFiles, textExcl));
    EXPECT_FALSE(checkExt(AppState::SearchText, textExcl));
    EXPECT_EQ(errors(), formatMessage(messageText(Msg::OptionsFileContradiction), {"*.exe", "*.exe"}) + "\n");
}

TEST_F(RequestTest, TextExclusionsFromTheOptionsRecord) {
    addSearch("/d/");
    masks({"*.exe", "*.txt"}, {});
    setFixedText(ext->textPar.searchText, "x");
    auto options = std::make_unique<TOptionsRec>();
    setFixedText(options->textExclFiles[0], "*.dll");
    // Row 2 is left empty and ends the list. The clash ignores case, and the message shows each
    // mask as it was written.
    setFixedText(options->textExclFiles[1], "*.EXE");
    setFixedText(options->textExclFiles[3], "*.txt");  // after the first empty mask: not read
    buildSearchRequest(false, *easy, *ext, true, *lists);
    EXPECT_FALSE(checkExtPar(*ext, *lists, AppState::SearchText, *options, host));
    EXPECT_EQ(errors(), formatMessage(messageText(Msg::OptionsFileContradiction), {"*.exe", "*.EXE"}) + "\n");
}

TEST_F(RequestTest, CollectedTextIsLimited) {
    // Many contradicting folders: lines stop once the text passes 700 characters.
    for (int i = 0; i < 40; ++i) addSearch(("/excluded/sub" + std::to_string(i) + "/").c_str(), false);
    // One exclusion with subfolders covers all 40 search folders, so without a limit there would
    // be 40 lines.
    addExcl("/excluded/", true);
    EXPECT_FALSE(checkExt());
    std::string text = errors();
    ASSERT_GT(text.size(), 700u);
    text.pop_back();
    // The limit is tested before a line is added, so the last line may pass it. With the final
    // newline gone, rfind finds the end of the last line but one; what stands before it has to be
    // within 700.
    EXPECT_LE(text.substr(0, text.rfind('\n') + 1).size(), 700u);
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 39);

    // Masks have their own, larger limit.
    ext = std::make_unique<TExtPar>();
    host.clear();
    addSearch("/d/");
    for (std::size_t i = 0; i < 100; ++i) setEntryText(ext->inclMasks, i, "*." + std::to_string(i));
    // "*.*" fits all 100 include masks, "*.0" to "*.99", so 100 lines would come without a limit,
    // 99 newlines after the last is taken off.
    setEntryText(ext->exclMasks, 0, "*.*");
    EXPECT_FALSE(checkExt());
    text = errors();
    ASSERT_GT(text.size(), 800u);
    text.pop_back();
    EXPECT_LE(text.substr(0, text.rfind('\n') + 1).size(), 800u);
    EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 99);
}

TEST_F(RequestTest, GridHoldsAHundredFolders) {
    for (int i = 0; i < 100; ++i) addSearch(("/f" + std::to_string(i)).c_str());
    EXPECT_EQ(getFixedText(ext->searchFolders[99]), "/f99/");
    EXPECT_FALSE(addGridFolder(ext->searchFolders, ext->searchFlags, ext->searchSubdirFlags, "/one/more/",
                               true, true, host));
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Max. number of Drives/folders reached (100)"});
    // Row 100 exists in the array but has to stay empty, so that a full list still ends at an
    // empty row.
    EXPECT_EQ(ext->searchFolders[100][0], '\0');
}

TEST_F(RequestTest, GridRefusesAPathItCannotHold) {
    const std::string longPath = "/" + std::string(254, 'a');  // 256 bytes once "/" is added
    EXPECT_FALSE(addGridFolder(ext->searchFolders, ext->searchFlags, ext->searchSubdirFlags, longPath, true,
                               true, host));
    EXPECT_EQ(host.texts("error"),
              std::vector<std::string>{std::string(messageText(Msg::CannotSearchFolder))});
    EXPECT_EQ(ext->searchFolders[0][0], '\0');
    // One character less: 1 + 253 and the added "/" make 255 bytes, which with the closing zero
    // fill the 256 bytes of a row.
    addSearch(("/" + std::string(253, 'a')).c_str());
    EXPECT_EQ(getFixedText(ext->searchFolders[0]).size(), 255u);
}

// The layouts themselves are checked at compile time; here the accessors and
// the byte positions they write to.
TEST(RequestRecords, EntryAccessorsWriteWhereTheStoredLayoutSays) {
    TEasyPar easy{};
    ASSERT_TRUE(setEntryText(easy.folders, 2, "/srv/data/"));
    const auto* bytes = reinterpret_cast<const char*>(&easy);
    // folders starts at byte 20504 of the record and an entry takes 256 bytes, so entry 2 lies at
    // 20504 + 512 = 21016.
    EXPECT_STREQ(bytes + 20504 + 2 * 256, "/srv/data/");
    EXPECT_EQ(entryText(easy.folders, 2), "/srv/data/");
    EXPECT_EQ(entryText(easy.folders, 101), "");
    EXPECT_FALSE(setEntryText(easy.folders, 101, "/x/"));
    EXPECT_EQ(entryCount(easy.folders), 0u);  // entry 0 is empty: the list is empty
    setEntryText(easy.folders, 0, "/a/");
    setEntryText(easy.folders, 1, "/b/");
    EXPECT_EQ(entryCount(easy.folders), 3u);
}

TEST(RequestRecords, LongTextsAreCutWithoutSplittingACharacter) {
    auto ext = std::make_unique<TExtPar>();
    std::string mask(199, 'a');
    mask += "\xc3\xa9";  // 201 bytes: the two-byte character does not fit
    // False tells that the text was cut, though what fits is stored. 200 bytes would hold the
    // first half of the last character, so the cut goes back to 199.
    EXPECT_FALSE(setEntryText(ext->inclMasks, 0, mask));
    EXPECT_EQ(entryText(ext->inclMasks, 0), std::string(199, 'a'));
    EXPECT_EQ(ext->inclMasks[1][0], '\0');
}

TEST(RequestRecords, TextToSearchFollowsHexMode) {
    TTextPar t{};
    EXPECT_EQ(textToSearch(t), "");
    // Copied without a closing zero; the texts end because t was zeroed.
    std::memcpy(t.searchText, "abc", 3);
    std::memcpy(t.hexDigits, "616263", 6);
    EXPECT_EQ(textToSearch(t), "abc");
    t.isHex = 1;
    EXPECT_EQ(textToSearch(t), "616263");
}

}  // namespace
}  // namespace pgr
