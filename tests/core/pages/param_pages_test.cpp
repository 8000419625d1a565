#include "core/pages/param_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config/tini.h"
#include "core/disks/drive_list.h"
#include "core/platform/text.h"
#include "fake_host.h"
#include "env_guard.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FakeHost;
using test::TempDir;

class ParamPagesTest : public ::testing::Test {
  protected:
    ParamPagesTest() {
        std::memset(easyPar.get(), 0, sizeof(TEasyPar));
        std::memset(extPar.get(), 0, sizeof(TExtPar));
        env.set("HOME", dir.path().c_str());
    }
    test::EnvGuard env;
    TempDir dir;
    FakeHost host;
    TIni ini{dir.at(kIniFileName), host};
    std::unique_ptr<TEasyPar> easyPar = std::make_unique<TEasyPar>();
    std::unique_ptr<TExtPar> extPar = std::make_unique<TExtPar>();
    TParamPages pages{ini, host, *easyPar, *extPar};
    EasyPage easy;
    ExtPage ext;
};

TEST_F(ParamPagesTest, aFunctionWithoutStoredPagesShowsTheDefaults) {
    pages.setFunction(AppState::SearchFiles);
    EXPECT_EQ(pages.openPageName(), kPageEasy);
    ASSERT_TRUE(pages.showEasy(ext, easy));
    EXPECT_EQ(easy.folders, (std::vector<FolderRow>{{dir.path(), true, true}}));
    ASSERT_TRUE(pages.showExtended(easy, ext));
    EXPECT_EQ(ext.inclMasks, std::vector<std::string>{"*"});
    EXPECT_EQ(extPar->sizeCompare, scLarger);
    // Showing the extended page stored the quick page that had been shown.
    auto stored = std::make_unique<TEasyPar>();
    ASSERT_TRUE(loadEasyPar(ini, AppState::SearchFiles, *stored));
    EXPECT_EQ(getFixedText(stored->mask), "*");
    EXPECT_EQ(getFixedText(stored->folders[0]), dir.path());
}

TEST_F(ParamPagesTest, switchingFunctionsNeverStoresOnePageUnderAnotherFunction) {
    pages.setFunction(AppState::SearchFiles);
    pages.showEasy(ext, easy);
    easy.maskText = "*.find";
    pages.showExtended(easy, ext);
    ext.inclMasks = {"*.findext"};
    ASSERT_TRUE(pages.leave(easy, ext, kPageExtended, true));

    // Search Text: only the quick page is shown, then the pages are left.
    pages.setFunction(AppState::SearchText);
    EXPECT_EQ(pages.openPageName(), kPageEasy);
    ASSERT_TRUE(pages.showEasy(ext, easy));
    EXPECT_EQ(easy.maskText, "*");  // the Search Text defaults, not the Search Files page
    easy.maskText = "*.text";
    ASSERT_TRUE(pages.leave(easy, ext, kPageEasy, true));
    auto rec = std::make_unique<TExtPar>();
    EXPECT_FALSE(loadExtPar(ini, AppState::SearchText, *rec));  // "ExtPar" + "Text" left as it was

    // Its extended page then shows the Search Text record (here: defaults).
    pages.setFunction(AppState::SearchText);
    pages.showEasy(ext, easy);
    ASSERT_TRUE(pages.showExtended(easy, ext));
    EXPECT_EQ(ext.inclMasks, std::vector<std::string>{"*"});

    // And Search Files comes back as it was left, on its extended page.
    pages.setFunction(AppState::SearchFiles);
    EXPECT_EQ(pages.openPageName(), kPageExtended);
    ASSERT_TRUE(pages.showExtended(easy, ext));
    EXPECT_EQ(ext.inclMasks, std::vector<std::string>{"*.findext"});
    ASSERT_TRUE(pages.showEasy(ext, easy));
    EXPECT_EQ(easy.maskText, "*.find");
    EXPECT_TRUE(host.calls().empty());
}

std::vector<FolderRow> storedEasyFolders(TIni& ini, AppState state) {
    auto rec = std::make_unique<TEasyPar>();
    return loadEasyPar(ini, state, *rec) ? showEasyPar(*rec).folders : std::vector<FolderRow>{};
}

std::vector<FolderRow> storedExtFolders(TIni& ini, AppState state) {
    auto rec = std::make_unique<TExtPar>();
    return loadExtPar(ini, state, *rec) ? showExtPar(*rec).searchFolders : std::vector<FolderRow>{};
}

TEST_F(ParamPagesTest, theQuickAndExtendedPagesShowOneFolderList) {
    const std::vector<FolderRow> a{{"/a/", true, true}}, b{{"/b/", true, false}, {"/b2/", false, true}},
        c{{"/c/", true, true}};
    pages.setFunction(AppState::SearchFiles);
    pages.showEasy(ext, easy);
    easy.folders = a;
    ASSERT_TRUE(pages.showExtended(easy, ext));
    EXPECT_EQ(ext.searchFolders, a);
    ext.searchFolders = b;
    ext.exclFolders = c;  // the excluded folders are the extended page's own
    ASSERT_TRUE(pages.showEasy(ext, easy));
    EXPECT_EQ(easy.folders, b);
    // Left on the quick page: its list is the one both records keep; the
    // extended page's argument (stale here) takes it too.
    ext.searchFolders = a;
    easy.folders = c;
    ASSERT_TRUE(pages.leave(easy, ext, kPageEasy, true));
    EXPECT_EQ(ext.searchFolders, c);
    EXPECT_EQ(storedEasyFolders(ini, AppState::SearchFiles), c);
    EXPECT_EQ(storedExtFolders(ini, AppState::SearchFiles), c);

    // Only the extended page shown this time: the stored quick record follows it.
    pages.setFunction(AppState::SearchFiles);
    ASSERT_TRUE(pages.showExtended(easy, ext));
    EXPECT_EQ(ext.searchFolders, c);
    EXPECT_EQ(ext.exclFolders, c);
    ext.searchFolders = b;
    ASSERT_TRUE(pages.leave(easy, ext, kPageExtended, true));
    EXPECT_EQ(storedEasyFolders(ini, AppState::SearchFiles), b);
    EXPECT_EQ(storedExtFolders(ini, AppState::SearchFiles), b);
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(ParamPagesTest, aPageNeverStoredStartsWithTheOtherPagesFolders) {
    const std::vector<FolderRow> a{{"/a/", true, true}};
    for (bool quickFirst : {true, false}) {
        SCOPED_TRACE(quickFirst);
        const AppState state = quickFirst ? AppState::SearchFiles : AppState::FindDuplicates;
        pages.setFunction(state);
        if (quickFirst) {
            pages.showEasy(ext, easy);
            easy.folders = a;
        } else {
            pages.showExtended(easy, ext);
            ext.searchFolders = a;
        }
        ASSERT_TRUE(pages.leave(easy, ext, quickFirst ? kPageEasy : kPageExtended, true));
        // The record of the page not shown is not written for it...
        EXPECT_TRUE((quickFirst ? storedExtFolders(ini, state) : storedEasyFolders(ini, state)).empty());
        // ...and its page, shown later on its own, starts with the list.
        pages.setFunction(state);
        if (quickFirst) {
            ASSERT_TRUE(pages.showExtended(easy, ext));
            EXPECT_EQ(ext.searchFolders, a);
            EXPECT_EQ(ext.inclMasks, std::vector<std::string>{"*"});
        } else {
            ASSERT_TRUE(pages.showEasy(ext, easy));
            EXPECT_EQ(easy.folders, a);
            EXPECT_EQ(easy.maskText, "*");
        }
    }
}

TEST_F(ParamPagesTest, functionsWithoutPagesDoNothing) {
    for (AppState s : {AppState::None, AppState::DupSet, AppState::LargestFiles}) {
        pages.setFunction(s);
        EXPECT_FALSE(pages.showEasy(ext, easy));
        EXPECT_FALSE(pages.showExtended(easy, ext));
        EXPECT_TRUE(pages.leave(easy, ext, kPageEasy, true));
    }
    EXPECT_EQ(ini.usedSlots(), 1);  // only "Version"
}

}  // namespace
}  // namespace pgr
