/*
 * Option records are stored in and loaded from an ini file through TIni, and they are compared
 * byte for byte. Loading returns false when nothing usable is stored, but it still fills the
 * record with defaults, so the caller can go on with it either way. List options are corrected on
 * the way, both in size and in font name. The fake host collects the messages shown, and an empty
 * call list proves that an operation was silent.
 */
#include "core/config/options_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config/tini.h"
#include "core/platform/text.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FakeHost;
using test::TempDir;

class OptionsStoreTest : public ::testing::Test {
  protected:
    // The folder must be declared before path, because members are initialised in this order and
    // path is computed from it.
    TempDir dir;
    FakeHost host;
    std::string path = dir.at(kIniFileName);
};

TEST_F(OptionsStoreTest, aFirstStartGivesTheDefaultsWithoutAMessage) {
    TIni ini(path, host);
    auto opt = std::make_unique<TOptionsRec>();
    // The filler makes any byte that loading leaves untouched differ from the expected record.
    // Memory that happened to be zero could hide such a gap.
    std::memset(opt.get(), 0x5a, sizeof *opt);
    EXPECT_FALSE(loadOptions(ini, *opt));
    auto expected = std::make_unique<TOptionsRec>();
    setDefaultOptions(*expected);
    EXPECT_EQ(0, std::memcmp(opt.get(), expected.get(), sizeof *opt));
    EXPECT_EQ(exclFolderList(*opt).size(), 4u);
    EXPECT_EQ(textExclFileList(*opt).size(), 12u);

    TListOptions list{};
    EXPECT_FALSE(loadListOptions(ini, list));
    TListOptions defaults;
    setDefaultListOptions(defaults);
    EXPECT_EQ(0, std::memcmp(&list, &defaults, sizeof list));
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(OptionsStoreTest, missingListOptionsTakeTheGridsValuesWithSizeZeroAsEight) {
    TIni ini(path, host);
    TListOptions grid{};
    grid.fontSize = 0;
    setFixedText(grid.fontName, "DejaVu Sans");
    grid.selColor = 0x123456;
    TListOptions list{};
    // The grid's record replaces the built-in defaults when no list options are stored. Its font
    // size of 0 is not copied but becomes 8.
    EXPECT_FALSE(loadListOptions(ini, list, grid));
    // The unary plus passes a plain value to the check, so no reference is bound to the field
    // itself.
    EXPECT_EQ(+list.fontSize, 8);
    EXPECT_EQ(getFixedText(list.fontName), "DejaVu Sans");
    EXPECT_EQ(+list.selColor, 0x123456);
}

TEST_F(OptionsStoreTest, savedOptionsLoadBackAtTheNextStart) {
    auto opt = std::make_unique<TOptionsRec>();
    setDefaultOptions(*opt);
    opt->optExclHidden = 1;
    opt->optMultiThread = 0;
    setArchiveAllowed(*opt, 3, 2, false);
    setExclFolderList(*opt, {{"/mnt/backup/", true, false}});
    TListOptions list;
    setDefaultListOptions(list);
    list.fontSize = 0;
    list.fontStyle = 3;
    setFixedText(list.fontName, "Liberation Mono");
    {
        // The inner scope destroys this TIni before the path is opened again, so the second one
        // must read what reached the file.
        TIni ini(path, host);
        EXPECT_TRUE(saveOptions(ini, *opt, list, host));
    }
    EXPECT_EQ(+list.fontSize, 8);  // a size of 0 is stored as 8
    TIni ini(path, host);
    auto back = std::make_unique<TOptionsRec>();
    ASSERT_TRUE(loadOptions(ini, *back));
    EXPECT_EQ(0, std::memcmp(back.get(), opt.get(), sizeof *opt));
    TListOptions listBack{};
    ASSERT_TRUE(loadListOptions(ini, listBack));
    // This holds because saving also corrected the caller's record. Had the 8 gone only to the
    // file, list would still hold 0 and differ.
    EXPECT_EQ(0, std::memcmp(&listBack, &list, sizeof list));
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(OptionsStoreTest, loadedListOptionsAreCorrected) {
    struct Case {
        const char* name;
        std::int32_t size;
        const char* font;
        std::int32_t expectedSize;
        const char* expectedFont;
    };
    // Sizes from 6 to 16 are kept. Those outside are not moved to the nearest bound: 20 becomes 10
    // and 5 becomes 8. An empty font name becomes Arial.
    const Case cases[] = {
        {"too large", 20, "Courier", 10, "Courier"},
        {"too small", 5, "Courier", 8, "Courier"},
        {"lower bound", 6, "Courier", 6, "Courier"},
        {"upper bound", 16, "Courier", 16, "Courier"},
        {"no font", 9, "", 9, "Arial"},
    };
    // The rows share one store, so each save must replace the record of the row before.
    TIni ini(path, host);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TListOptions stored;
        setDefaultListOptions(stored);
        stored.fontSize = c.size;
        setFixedText(stored.fontName, c.font);
        ASSERT_TRUE(saveListOptions(ini, stored, host));
        TListOptions list{};
        ASSERT_TRUE(loadListOptions(ini, list));
        EXPECT_EQ(+list.fontSize, c.expectedSize);
        EXPECT_EQ(getFixedText(list.fontName), c.expectedFont);
    }
}

TEST_F(OptionsStoreTest, failedStoresShowTheirErrorTexts) {
    // A file of 100 x characters is not accepted as a store, which leaves the TIni closed and
    // makes the saves below fail.
    dir.writeFile(kIniFileName, std::string(100, 'x'));
    TIni ini(path, host);
    ASSERT_FALSE(ini.isOpen());
    auto opt = std::make_unique<TOptionsRec>();
    setDefaultOptions(*opt);
    TListOptions list;
    setDefaultListOptions(list);
    EXPECT_FALSE(saveOptions(ini, *opt, list, host));
    EXPECT_FALSE(saveListOptions(ini, list, host));
    // The first save reports two errors, one for each record, so a failure of the main options
    // does not stop the attempt to store the list options. The third text comes from the separate
    // list save.
    EXPECT_EQ(host.texts("error"),
              (std::vector<std::string>{"Error in saveOptions", "Error in saveOptions (listOpt)",
                                        "Error in saveOptions (listOpt)"}));
    // An unusable store still gives the defaults on loading.
    EXPECT_FALSE(loadOptions(ini, *opt));
    EXPECT_EQ(opt->optSearchArchives, 1);
}

}  // namespace
}  // namespace pgr
