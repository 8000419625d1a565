/*
 * Checks how page settings move between three forms: page structs, fixed-size records and entries
 * in the ini store. The store tests write records through a TIni in a temporary folder and, where
 * persistence matters, read them back through a second TIni on the same path, so the data has to
 * come from the file. The page tests need no store: saveEasyPar and SaveExtPar turn a page into a
 * record, and showEasyPar and showExtPar turn it back. FakeHost collects messages, so an empty
 * call list shows that a step stayed silent.
 */
#include "core/pages/stored_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config/tini.h"
#include "core/disks/drive_list.h"
#include "core/platform/text.h"
#include "env_guard.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FakeHost;
using test::TempDir;

// Fills the record byte by byte with a pattern that repeats only after 253 bytes, because 37 and
// 253 share no factor. Shifted, cut or swapped data therefore shows up in a memcmp. With seed 1
// the bytes start 1, 38, 75. The same seed gives the same bytes again, so a test can rebuild the
// expected record instead of keeping it.
template <class Rec>
std::unique_ptr<Rec> patterned(unsigned seed) {
    auto r = std::make_unique<Rec>();
    auto* b = reinterpret_cast<unsigned char*>(r.get());
    for (std::size_t i = 0; i < sizeof(Rec); ++i) b[i] = static_cast<unsigned char>((i * 37 + seed) % 253);
    return r;
}

// Clears every byte, padding included, so fixed texts in the record read as empty until a test or
// a save fills them.
template <class Rec>
std::unique_ptr<Rec> zeroed() {
    auto r = std::make_unique<Rec>();
    std::memset(r.get(), 0, sizeof(Rec));
    return r;
}

// The store is not a member: each test opens its own TIni, which lets it close and reopen the file
// or damage it first.
class StoredPagesTest : public ::testing::Test {
  protected:
    TempDir dir;
    FakeHost host;
    // Built from dir, so it has to be declared after it; members are initialised in declaration
    // order.
    std::string path = dir.at(kIniFileName);
};

TEST(StoredPageNames, suffixesFollowTheFunction) {
    struct Case {
        AppState state;
        const char* suffix;
    };
    const Case cases[] = {{AppState::SearchFiles, "Find"},   {AppState::FindDuplicates, "Same"},
                          {AppState::SearchText, "Text"},    {AppState::DupSet, "DupSet"},
                          {AppState::DisksOverview, "Disk"}, {AppState::None, ""},
                          {AppState::LargestFiles, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(functionSuffix(c.state), c.suffix);
        const std::string s = c.suffix;
        // A function without a suffix must give an empty name, not the bare "EasyPar"; otherwise
        // all such functions would share one entry. SearchFiles gives "EasyParFind".
        EXPECT_EQ(easyParEntry(c.state), s.empty() ? "" : "EasyPar" + s);
        EXPECT_EQ(extParEntry(c.state), s.empty() ? "" : "ExtPar" + s);
        EXPECT_EQ(activePageEntry(c.state), s.empty() ? "" : "searchActivePage" + s);
    }
}

TEST_F(StoredPagesTest, eachFunctionKeepsItsOwnRecordsAcrossRuns) {
    const AppState states[] = {AppState::SearchFiles, AppState::FindDuplicates, AppState::SearchText};
    {
        // The inner scope destroys this TIni before the second one opens the same path.
        TIni ini(path, host);
        ASSERT_TRUE(ini.isOpen());
        unsigned seed = 1;
        for (AppState s : states) {
            ASSERT_TRUE(storeEasyPar(ini, s, *patterned<TEasyPar>(seed), host));
            // The quick records use seeds 1 to 3 and the extended ones 101 to 103, so all six
            // differ and a record filed under the wrong function or page cannot pass.
            ASSERT_TRUE(storeExtPar(ini, s, *patterned<TExtPar>(seed + 100), host));
            ++seed;
        }
    }
    TIni ini(path, host);
    // The seed has to restart at 1 and follow the same order of states as the writing loop, since
    // the expected bytes are rebuilt from it.
    unsigned seed = 1;
    for (AppState s : states) {
        auto easy = zeroed<TEasyPar>();
        auto ext = zeroed<TExtPar>();
        ASSERT_TRUE(loadEasyPar(ini, s, *easy));
        ASSERT_TRUE(loadExtPar(ini, s, *ext));
        EXPECT_EQ(0, std::memcmp(easy.get(), patterned<TEasyPar>(seed).get(), sizeof(TEasyPar)));
        EXPECT_EQ(0, std::memcmp(ext.get(), patterned<TExtPar>(seed + 100).get(), sizeof(TExtPar)));
        ++seed;
    }
    // A function that never stored its pages gets nothing, record untouched.
    auto easy = patterned<TEasyPar>(9);
    EXPECT_FALSE(loadEasyPar(ini, AppState::DisksOverview, *easy));
    EXPECT_EQ(0, std::memcmp(easy.get(), patterned<TEasyPar>(9).get(), sizeof(TEasyPar)));
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(StoredPagesTest, aFailedStoreShowsItsErrorText) {
    dir.writeFile(kIniFileName, std::string(100, 'x'));  // too short: the store stays closed
    TIni ini(path, host);
    ASSERT_FALSE(ini.isOpen());
    EXPECT_FALSE(storeEasyPar(ini, AppState::SearchFiles, *zeroed<TEasyPar>(), host));
    EXPECT_FALSE(storeExtPar(ini, AppState::SearchFiles, *zeroed<TExtPar>(), host));
    EXPECT_FALSE(saveSearchActivePage(ini, AppState::SearchFiles, kPageExtended, host));
    TDupSetParBuffer dup{};
    TCopyFilesBuffer copy{};
    EXPECT_FALSE(storeDupSetPar(ini, dup, host));
    EXPECT_FALSE(storeCopyFiles(ini, copy, host));
    // The texts are compared in call order, one message for each of the five failed stores above.
    EXPECT_EQ(host.texts("error"),
              (std::vector<std::string>{"Error in ini.save, saveEasyPar()", "Error in ini.save, SaveExtPar()",
                                        "Error in saveSearchActivePage", "Error in ini.save, saveDupSetPar()",
                                        "Error in ini.save, TfrmCopyFiles.FormClose()"}));
    // No function, no entry and no message.
    host.clear();
    // The store is still closed here, yet no error appears: a state without an entry name is
    // turned down quietly, unlike a failed write.
    EXPECT_FALSE(storeEasyPar(ini, AppState::None, *zeroed<TEasyPar>(), host));
    EXPECT_TRUE(host.calls().empty());
}

// Names are matched exactly, case included: "pgextended" is refused just like the unrelated
// "pgOptions", and neither refusal reports an error to the host.
TEST_F(StoredPagesTest, theActivePageIsOneOfTheTwoPageNames) {
    TIni ini(path, host);
    EXPECT_EQ(loadSearchActivePage(ini, AppState::SearchFiles), kPageEasy);  // missing
    EXPECT_TRUE(saveSearchActivePage(ini, AppState::SearchFiles, kPageExtended, host));
    EXPECT_TRUE(saveSearchActivePage(ini, AppState::SearchText, kPageEasy, host));
    EXPECT_FALSE(saveSearchActivePage(ini, AppState::SearchText, "pgOptions", host));
    EXPECT_FALSE(saveSearchActivePage(ini, AppState::SearchText, "pgextended", host));
    EXPECT_EQ(loadSearchActivePage(ini, AppState::SearchFiles), kPageExtended);
    EXPECT_EQ(loadSearchActivePage(ini, AppState::SearchText), kPageEasy);
    EXPECT_TRUE(host.calls().empty());

    char rec[kActivePageSize]{};
    ASSERT_TRUE(ini.load("searchActivePageFind", rec, sizeof rec));
    // Compares the whole record, not just the text up to the first zero: 10 characters and 21
    // zeros, 31 bytes in all. The unused tail must be zeroed.
    EXPECT_EQ(std::string(rec, sizeof rec), std::string("pgExtended") + std::string(21, '\0'));
    // A damaged entry opens the quick page.
    std::memset(rec, 'z', sizeof rec);
    // The record is now full of 'z' with no terminating zero, so the loader has to stay within the
    // record size while reading it.
    ASSERT_TRUE(ini.save("searchActivePageSame", rec, sizeof rec));
    EXPECT_EQ(loadSearchActivePage(ini, AppState::FindDuplicates), kPageEasy);
}

TEST_F(StoredPagesTest, opaqueRecordsRoundTripWhole) {
    auto dup = std::make_unique<TDupSetParBuffer>();
    auto copy = std::make_unique<TCopyFilesBuffer>();
    // The two buffers use different moduli, 251 and 241, so their contents differ once the index
    // passes 240, and neither pattern lines up with power-of-two block sizes.
    for (std::size_t i = 0; i < dup->size(); ++i) (*dup)[i] = static_cast<unsigned char>(i % 251);
    for (std::size_t i = 0; i < copy->size(); ++i) (*copy)[i] = static_cast<unsigned char>(i % 241);
    {
        TIni ini(path, host);
        auto none = std::make_unique<TDupSetParBuffer>();
        // Loading before the first store must report that there is nothing.
        EXPECT_FALSE(loadDupSetPar(ini, *none));
        ASSERT_TRUE(storeDupSetPar(ini, *dup, host));
        ASSERT_TRUE(storeCopyFiles(ini, *copy, host));
    }
    TIni ini(path, host);
    auto dup2 = std::make_unique<TDupSetParBuffer>();
    auto copy2 = std::make_unique<TCopyFilesBuffer>();
    ASSERT_TRUE(loadDupSetPar(ini, *dup2));
    ASSERT_TRUE(loadCopyFiles(ini, *copy2));
    EXPECT_EQ(*dup2, *dup);
    EXPECT_EQ(*copy2, *copy);
}

// The index names the slot to overwrite next once the list holds 100 masks. Until then masks are
// appended, and the index is still 0 when the list is full. A mask already present changes neither
// the list nor the index.
TEST(QuickMaskHistory, theRotatingIndexRunsFromZeroAndWrapsAfterAHundred) {
    std::vector<std::string> history;
    std::uint16_t index = 0;
    for (int i = 0; i < 100; ++i) addMaskToHistory(history, index, "*m" + std::to_string(i) + "*");
    ASSERT_EQ(history.size(), 100u);
    EXPECT_EQ(index, 0);
    addMaskToHistory(history, index, "*M5*");  // already there, ignoring case
    EXPECT_EQ(index, 0);
    addMaskToHistory(history, index, "*new0*");
    EXPECT_EQ(history[0], "*new0*");
    EXPECT_EQ(index, 1);
    addMaskToHistory(history, index, "*new1*");
    EXPECT_EQ(history[1], "*new1*");
    index = 99;
    addMaskToHistory(history, index, "*last*");
    EXPECT_EQ(history[99], "*last*");
    // The index may rest at 100, one past the last slot; it is brought back to 0 by the next add,
    // not by this one.
    EXPECT_EQ(index, 100);
    addMaskToHistory(history, index, "*wrapped*");  // 100 wraps to 0 before use
    EXPECT_EQ(history[0], "*wrapped*");
    EXPECT_EQ(index, 1);
    EXPECT_EQ(history.size(), 100u);
}

TEST(QuickPage, theMaskIsStoredAsTheSearchUsesIt) {
    struct Case {
        const char *typed, *stored;
    };
    // Text without a wildcard is wrapped in stars, text with * or ? is kept, surrounding spaces
    // are dropped, and empty text becomes "*".
    const Case cases[] = {{"report", "*report*"}, {"*.doc", "*.doc"}, {"", "*"}, {"  a?c ", "a?c"}};
    for (const Case& c : cases) {
        EasyPage page;
        page.maskText = c.typed;
        auto par = zeroed<TEasyPar>();
        saveEasyPar(page, *par);
        EXPECT_EQ(getFixedText(par->mask), c.stored) << c.typed;
        EXPECT_EQ(page.maskText, c.typed);  // the box keeps what was typed
        // The history receives the completed mask, not the typed text.
        EXPECT_EQ(getFixedText(par->maskHistory[0]), c.stored);
    }
}

TEST(QuickPage, theRecordCarriesTheRotatingIndexFromSaveToSave) {
    auto par = zeroed<TEasyPar>();
    EasyPage page;
    for (int i = 0; i < 100; ++i) page.history.push_back("*h" + std::to_string(i) + "*");
    // Starts from the resting value 100 with a full history, so the first save must wrap: it
    // writes slot 0 and leaves 1, and the second writes slot 1 and leaves 2.
    par->historyNext = 100;
    page.maskText = "first";
    saveEasyPar(page, *par);
    EXPECT_EQ(getFixedText(par->maskHistory[0]), "*first*");
    // The unary plus passes a promoted copy, so the macro does not bind a reference to the
    // record's own field.
    EXPECT_EQ(+par->historyNext, 1);
    EasyPage again = showEasyPar(*par);
    again.maskText = "second";
    saveEasyPar(again, *par);
    EXPECT_EQ(getFixedText(par->maskHistory[1]), "*second*");
    EXPECT_EQ(getFixedText(par->maskHistory[2]), "*h2*");
    EXPECT_EQ(+par->historyNext, 2);
    // The array has a slot 100, but a history of 100 masks ends at slot 99, so it stays empty.
    EXPECT_EQ(par->maskHistory[100][0], '\0');
}

TEST(QuickPage, savingAndShowingKeepsFoldersHistoryAndBoxes) {
    EasyPage page;
    page.maskText = "x";
    page.history = {"*.a", "*.b"};
    page.folders = {{"/home/u/", true, false}, {"/data/", false, false}, {"/srv/", true, true}};
    page.sameContent = false;
    page.sameFilename = false;
    page.ignoreExt = true;
    auto par = zeroed<TEasyPar>();
    // Two values planted before saving: a folder far beyond the page's three rows, which the save
    // must clear, and a search text that is not on this page, which it must leave alone.
    setFixedText(par->folders[50], "/stale/");
    setFixedText(par->textPar.searchText, "kept");
    // Saving also changes the page: it ticks sameContent when neither box is ticked and adds the
    // completed mask to the history.
    saveEasyPar(page, *par);
    EXPECT_TRUE(page.sameContent);  // neither box ticked: "Same Content" is
    EXPECT_EQ(par->sameContent, 1);
    EXPECT_EQ(par->folders[50][0], '\0');
    EXPECT_EQ(getFixedText(par->textPar.searchText), "kept");
    EXPECT_EQ(page.history, (std::vector<std::string>{"*.a", "*.b", "*x*"}));

    EasyPage shown = showEasyPar(*par);
    // The box shows the stored mask after a reload, so the typed "x" comes back as "*x*".
    EXPECT_EQ(shown.maskText, "*x*");
    EXPECT_EQ(shown.history, page.history);
    EXPECT_EQ(shown.folders, page.folders);
    EXPECT_TRUE(shown.sameContent);
    EXPECT_FALSE(shown.sameFilename);
    EXPECT_TRUE(shown.ignoreExt);
}

TEST(ExtendedPage, masksArePackedAndAnEmptyIncludeListBecomesStar) {
    ExtPage page;
    // Blank entries are dropped and the rest trimmed and moved up, so five entries become two with
    // no gap between them.
    page.inclMasks = {"", "  ", " *.txt ", "", "*.md"};
    page.exclMasks = {"*.bak", "", "*.tmp"};
    page.searchFolders = {{"/a/", true, true}};
    page.exclFolders = {{"/a/b/", true, false}};
    page.attrHidden = true;
    page.sameContent = false;
    page.sameFilename = true;
    auto par = zeroed<TExtPar>();
    // Set directly in the record to check that saving the page does not reset the size criteria.
    par->sizeMode = cmRange;
    par->sizeLow = 12;
    SaveExtPar(page, *par);
    EXPECT_EQ(getFixedText(par->inclMasks[0]), "*.txt");
    EXPECT_EQ(getFixedText(par->inclMasks[1]), "*.md");
    EXPECT_EQ(entryCount(par->inclMasks), 2u);
    EXPECT_EQ(entryCount(par->exclMasks), 2u);
    EXPECT_EQ(par->attrHidden, 1);
    EXPECT_EQ(par->sameContent, 0);
    EXPECT_EQ(+par->sizeLow, 12);  // the criteria are not on the page

    ExtPage shown = showExtPar(*par);
    EXPECT_EQ(shown.inclMasks, (std::vector<std::string>{"*.txt", "*.md"}));
    EXPECT_EQ(shown.searchFolders, page.searchFolders);
    EXPECT_EQ(shown.exclFolders, page.exclFolders);

    ExtPage empty;
    empty.inclMasks = {" "};
    // Reuses the filled record, so the old "*.md" and the old search folder must disappear. A list
    // of only blank masks is stored as the single mask "*", while an empty folder list stays
    // empty.
    SaveExtPar(empty, *par);
    EXPECT_EQ(getFixedText(par->inclMasks[0]), "*");
    EXPECT_EQ(entryCount(par->inclMasks), 1u);
    EXPECT_EQ(entryCount(par->searchFolders), 0u);
}

// A first start searches the user's home folder, never the whole system;
// without a known home folder the list starts empty.
TEST(PageDefaults, foldersStartWithTheHomeFolderAlone) {
    test::EnvGuard env;
    env.set("HOME", "/home/someone");
    // The home folder gets a trailing slash.
    const std::vector<FolderRow> expected = {{"/home/someone/", true, true}};
    EasyPage easy = easyDefaults();
    EXPECT_EQ(easy.folders, expected);
    EXPECT_EQ(easy.maskText, "*");
    EXPECT_TRUE(easy.sameContent);
    EXPECT_FALSE(easy.sameFilename);
    EXPECT_FALSE(easy.ignoreExt);

    ExtPage ext = extDefaults();
    EXPECT_EQ(ext.searchFolders, expected);
    EXPECT_EQ(ext.inclMasks, std::vector<std::string>{"*"});
    EXPECT_TRUE(ext.exclMasks.empty());
    EXPECT_TRUE(ext.exclFolders.empty());
    EXPECT_FALSE(ext.attrArchive || ext.attrReadOnly || ext.attrHidden || ext.attrSystem);

    // Starting from patterned bytes rather than zeros shows that the defaults are really written,
    // even where the default might be zero.
    auto par = patterned<TExtPar>(3);
    setExtCriteriaDefaults(*par, 45000.5);
    EXPECT_EQ(par->sizeMode, cmIgnore);
    EXPECT_EQ(par->sizeCompare, scLarger);
    EXPECT_EQ(par->dateMode, cmIgnore);
    for (double d : {par->date, par->rangeStartDate, par->rangeEndDate}) EXPECT_EQ(d, 45000.5);

    env.set("HOME", "relative/home");  // not a folder to trust; the password database decides
    const auto rows = homeRows();
    // The result depends on the account running the test, so only its shape is checked: at most
    // one row, with an absolute path.
    ASSERT_LE(rows.size(), 1u);
    if (!rows.empty()) {
        EXPECT_EQ(rows[0].path.front(), '/');
    }
}

}  // namespace
}  // namespace pgr
