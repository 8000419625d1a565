/*
 * Checks how the option, extended, quick and exclusion records become the WalkSettings of a run,
 * and how folder lists and guarded folders become exclusions or search roots. Tests of the
 * settings start from zeroed records, set a few fields and build the settings from them. Two tests
 * also hand the result to a real walker, one to walk a folder and one to ask which folders are
 * excluded. The remaining tests call the folder helpers directly.
 */
#include "core/search/walk_settings.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/text.h"
#include "temp_dir.h"
#include "walk_fixture.h"

namespace pgr {
namespace {

// The four records that settings are built from, each filled with zero bytes: options off, texts
// and lists empty. A test therefore depends only on the fields it sets. Clearing with memset is
// valid only while these types stay trivially copyable.
struct Records {
    std::unique_ptr<TOptionsRec> options = std::make_unique<TOptionsRec>();
    std::unique_ptr<TExtPar> ext = std::make_unique<TExtPar>();
    std::unique_ptr<TEasyPar> easy = std::make_unique<TEasyPar>();
    std::unique_ptr<TDirList> excl = std::make_unique<TDirList>();
    Records() {
        std::memset(options.get(), 0, sizeof *options);
        std::memset(ext.get(), 0, sizeof *ext);
        std::memset(easy.get(), 0, sizeof *easy);
        std::memset(excl.get(), 0, sizeof *excl);
    }
    // Reads the records as they stand at the call, so a test has to set its fields first. The
    // quick flag decides whether the quick or the extended record counts where the two differ.
    WalkSettings make(bool quick, FuncKind funcKind = FuncKind::Find) const {
        return makeWalkSettings(funcKind, *options, *ext, *easy, quick, *excl);
    }
};

TEST(WalkSettings, HiddenAndSystemFollowTheOptionUnlessTheExtendedBoxIsTicked) {
    // The last column equals option && (quick || !box). In the fourth row the box is ticked, but a
    // quick search does not look at the extended page, so the option still excludes.
    struct Case {
        const char* name;
        bool option, box, quick, excluded;
    } cases[] = {
        {"option off", false, false, false, false},
        {"option on, extended, box clear", true, false, false, true},
        {"option on, extended, box ticked", true, true, false, false},
        {"option on, quick, box ticked on the unused page", true, true, true, true},
        {"option on, quick", true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        r.options->optExclHidden = c.option;
        r.ext->attrHidden = c.box;
        EXPECT_EQ(r.make(c.quick).exclHidden, c.excluded);
        // A fresh set of records keeps the system flag apart from the hidden one, so a mix-up
        // between the two fields would show.
        Records s;
        s.options->optExclSystem = c.option;
        s.ext->attrSystem = c.box;
        EXPECT_EQ(s.make(c.quick).exclSystem, c.excluded);
    }
}

TEST(WalkSettings, HiddenFilesAreFoundWhenTheExtendedRequestAsksForThem) {
    test::TempDir t;
    test::makeDir(t.at("r"));
    test::makeFile(t.at("r/.secret"));
    test::makeFile(t.at("r/plain"));
    // Both rounds use the same records, with the option on and the extended box ticked. Only the
    // quick flag differs, and it alone decides whether the dot file is found.
    for (bool quick : {true, false}) {
        Records r;
        r.options->optExclHidden = 1;
        r.ext->attrHidden = 1;
        TmySearch w(r.make(quick), false);
        test::WalkLog log;
        test::record(w, log);
        w.walk(t.at("r"), false);
        std::vector<std::string> names;
        for (const auto& f : log.found) names.push_back(f.name);
        // The order in which a folder lists its files is not fixed, so the names are sorted before
        // the comparison.
        std::sort(names.begin(), names.end());
        const std::vector<std::string> expected =
            quick ? std::vector<std::string>{"plain"} : std::vector<std::string>{".secret", "plain"};
        EXPECT_EQ(names, expected);
    }
}

TEST(WalkSettings, EmptyFilesAreKeptWhenTheSizeCriterionAsksForThem) {
    // The criterion keeps empty files exactly when a size of 0 would satisfy it. "Smaller than 1"
    // keeps them since 0 < 1, "larger than 0" does not, and a range keeps them when its low end is
    // 0. With no criterion nothing asks for them, so the option to ignore them holds.
    struct Case {
        const char* name;
        int mode, compare;
        std::int64_t value, low;
        bool keep;
    } cases[] = {
        {"no size criterion", 0, 0, 0, 0, false}, {"equals 0", 1, 0, 0, 0, true},
        {"equals 1", 1, 0, 1, 0, false},          {"smaller than 1", 1, 2, 1, 0, true},
        {"larger than 0", 1, 1, 0, 0, false},     {"range from 0", 2, 0, 0, 0, true},
        {"range from 1", 2, 0, 0, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        r.options->optIgnoreZero = 1;
        r.ext->sizeMode = static_cast<std::uint8_t>(c.mode);
        r.ext->sizeCompare = static_cast<std::uint8_t>(c.compare);
        r.ext->sizeValue = c.value;
        r.ext->sizeLow = c.low;
        r.ext->sizeUnit = 2;  // the unit does not matter
        EXPECT_EQ(asksForEmptyFiles(*r.ext), c.keep);
        EXPECT_EQ(r.make(false).ignoreZero, !c.keep);
        // A quick search pays no attention to the extended size criterion, so the option applies
        // in every row, even for "equals 0".
        EXPECT_TRUE(r.make(true).ignoreZero);
    }
    // With the option off, empty files are not ignored even though no criterion asks for them.
    Records off;
    EXPECT_FALSE(off.make(false).ignoreZero);
}

TEST(WalkSettings, ExcludedFoldersFromTheRequestAndTheOptionsInForce) {
    Records r;
    setFixedText(r.excl->folders[0], "/req/a/");
    r.excl->subdirFlags[0] = 1;
    setFixedText(r.excl->folders[1], "/req/b/");
    // Entry 2 stays empty, which ends the request's list before this folder is reached.
    setFixedText(r.excl->folders[3], "/after/a/gap/");  // read up to the first empty entry only
    setFixedText(r.options->exclFolders[0], "/proc/");
    r.options->exclFlags[0] = 1;
    r.options->exclSubdirFlags[0] = 1;
    // Its exclFlags entry stays 0, so this row is skipped even though its subfolder flag is set.
    // Unlike an empty entry in the request's list, it does not end the reading: row 2 below still
    // counts.
    setFixedText(r.options->exclFolders[1], "/not/in/force/");
    r.options->exclSubdirFlags[1] = 1;
    setFixedText(r.options->exclFolders[2], "/opt/own");
    r.options->exclFlags[2] = 1;
    WalkSettings s = r.make(false);
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& x : s.excludedFolders) got.emplace_back(x.path, x.subfolders);
    // The request's folders come first, then those of the options, each with its own subfolder
    // flag and its path as written.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, bool>>{
                       {"/req/a/", true}, {"/req/b/", false}, {"/proc/", true}, {"/opt/own", false}}));
    // "/opt/own" was stored without a closing slash, yet it must match the walker's "/opt/own/".
    // Without the subfolder flag it covers that folder alone, while "/proc/" also covers
    // "/proc/1/".
    TmySearch w(s, false);
    EXPECT_TRUE(w.isExcludedDir("/opt/own/"));
    EXPECT_FALSE(w.isExcludedDir("/opt/own/below/"));
    EXPECT_TRUE(w.isExcludedDir("/proc/1/"));
    EXPECT_FALSE(w.isExcludedDir("/not/in/force/"));
}

TEST(WalkSettings, TextExclusionsApplyToATextSearchThatIsNotInHexMode) {
    // The last column is true for a text search whose own record is not in hex mode: hexQuick
    // counts for a quick search, hexExt otherwise. The fourth row sets hex only in the extended
    // record, which a quick search must not read.
    struct Case {
        const char* name;
        FuncKind funcKind;
        bool quick, hexQuick, hexExt, applies;
    } cases[] = {
        {"file search", FuncKind::Find, false, false, false, false},
        {"text search", FuncKind::Text, false, false, false, true},
        {"hex text search", FuncKind::Text, false, false, true, false},
        {"quick text search reads the quick record", FuncKind::Text, true, false, true, true},
        {"quick hex text search", FuncKind::Text, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Records r;
        r.easy->textPar.isHex = c.hexQuick;
        r.ext->textPar.isHex = c.hexExt;
        setFixedText(r.options->textExclFiles[0], "*.DLL");
        setFixedText(r.options->textExclFiles[1], "*.ZIP");
        WalkSettings s = r.make(c.quick, c.funcKind);
        EXPECT_EQ(s.textExclusions, c.applies);
        // The masks are filled in for every row, even where they do not apply. Code that uses them
        // has to check textExclusions first.
        EXPECT_EQ(s.textExclMasks, (std::vector<std::string>{"*.DLL", "*.ZIP"}));
    }
}

TEST(WalkSettings, WorkListFoldersUpToTheFirstEmptyEntry) {
    auto list = std::make_unique<TDirList>();
    std::memset(list.get(), 0, sizeof *list);
    setFixedText(list->folders[0], "/data/");
    list->subdirFlags[0] = 1;
    setFixedText(list->folders[1], "/Data/x/");
    // Entry 2 is empty, so this one is never read and two entries remain. Those two keep their
    // order and letter case.
    setFixedText(list->folders[3], "/after/gap/");
    auto entries = dirListEntries(*list);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].path, "/data/");
    EXPECT_TRUE(entries[0].subfolders);
    EXPECT_EQ(entries[1].path, "/Data/x/");
    EXPECT_FALSE(entries[1].subfolders);
}

TEST(ProtectedExclusions, AFolderHoldingASearchRootIsSearched) {
    // The first path lacks its closing slash on purpose of the comparison below, where each
    // excluded path ends in one.
    const std::vector<std::string> guarded = {"/home/u/.local/share/Trash", "/home/u/.local/share/pgr_data/",
                                              "/mnt/usb/.Trash-1000/"};
    // A guarded folder drops out when a root is that folder or lies inside it, while the other
    // guards stay. In the third row each root lifts one guard, and "/mnt/usb/.Trash-1000" matches
    // although it has no closing slash. A root above a guarded folder, such as "/home/u/", lifts
    // nothing.
    struct Case {
        std::vector<std::string> roots;
        std::vector<std::string> excluded;
    } cases[] = {
        {{"/home/u/"}, {"/home/u/.local/share/Trash/", "/home/u/.local/share/pgr_data/", "/mnt/usb/.Trash-1000/"}},
        {{"/home/u/.local/share/Trash/files/"}, {"/home/u/.local/share/pgr_data/", "/mnt/usb/.Trash-1000/"}},
        {{"/mnt/usb/.Trash-1000", "/home/u/.local/share/pgr_data/"}, {"/home/u/.local/share/Trash/"}},
        // A name that merely starts like a guarded folder is no folder inside it.
        {{"/home/u/.local/share/Trash-notes/"}, {"/home/u/.local/share/Trash/", "/home/u/.local/share/pgr_data/",
                                                 "/mnt/usb/.Trash-1000/"}},
    };
    for (const Case& c : cases) {
        std::vector<TDirlistEntry> roots;
        for (const std::string& r : c.roots) roots.push_back({r, true});
        std::vector<std::string> got;
        for (const ExcludedFolder& x : protectedExclusions(guarded, roots)) {
            EXPECT_TRUE(x.subfolders);
            got.push_back(x.path);
        }
        EXPECT_EQ(got, c.excluded) << c.roots.front();
    }
}

}  // namespace
}  // namespace pgr
