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
