/*
 * Checks the option records both as raw bytes and through their helper functions. The helpers
 * change a record owned by the caller, which has to be cleared or given its defaults before its
 * fields mean anything. Lists go in and out as vectors but are stored in a fixed number of
 * fixed-size text slots, where an empty slot ends the list; a setter returns false when something
 * did not fit. The display options are a separate record, which correctListOptions repairs after
 * loading.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/options.h"

namespace pgr {
namespace {

// Unsigned bytes matter for the comparisons: 0xE6 in a signed char would be negative and match
// nothing.
const unsigned char* bytesOf(const void* p) {
    return static_cast<const unsigned char*>(p);
}

TEST(OptionsLayout, FieldsLandAtTheirStoredOffsets) {
    TOptionsRec o;
    // Starting from zero and giving each field its own value means that a field at the wrong
    // offset is caught by its value.
    std::memset(&o, 0, sizeof o);
    o.optShowProgress = 1;
    o.optStartNotice = 2;
    o.exclFlags[0] = 3;
    o.exclSubdirFlags[100] = 4;
    // Writes into the second slot, which the check finds 201 bytes after the start of the list, so
    // one slot is 201 bytes long.
    o.textExclFiles[1][0] = 'x';
    o.optShowFoundFiles = 5;
    setArchiveAllowed(o, 3, 8, true);
    const unsigned char* b = bytesOf(&o);
    EXPECT_EQ(b[25], 1);
    EXPECT_EQ(b[32], 2);
    EXPECT_EQ(b[25894], 3);
    EXPECT_EQ(b[25995 + 100], 4);
    EXPECT_EQ(b[26096 + 201], 'x');
    EXPECT_EQ(b[46397], 5);
    EXPECT_EQ(b[24], 1);  // the last cell of the archive matrix: f 3, a 8

    TListOptions l;
    std::memset(&l, 0, sizeof l);
    // Four different bytes reveal the byte order. selColor in the same way is stored from offset
    // 215 as AD D8 E6 00.
    l.fontSize = 0x01020304;
    l.selColor = 0x00E6D8AD;
    const unsigned char* lb = bytesOf(&l);
    EXPECT_EQ(lb[0], 0x04);  // little-endian
    EXPECT_EQ(lb[3], 0x01);
    EXPECT_EQ(lb[215], 0xAD);
    EXPECT_EQ(lb[217], 0xE6);
}

TEST(OptionsDefaults, EveryFieldAtItsDefault) {
    TOptionsRec o;
    std::memset(&o, 0xAB, sizeof o);  // leftovers must not survive
    setDefaultOptions(o);
    EXPECT_EQ(o.optSearchArchives, 1);
    EXPECT_EQ(o.optShowProgress, 1);
    EXPECT_EQ(o.optExclHidden, 0);
    EXPECT_EQ(o.optExclSystem, 0);
    EXPECT_EQ(o.optIgnoreZero, 1);
    EXPECT_EQ(o.optSearchFolders, 0);
    EXPECT_EQ(o.optSysTray, 1);
    EXPECT_EQ(o.optMultiThread, 1);
    EXPECT_EQ(o.optStartNotice, 1);
    EXPECT_EQ(o.optShowFoundFiles, 0);
    const std::uint8_t reserved[5] = {0, 1, 1, 1, 1};
    EXPECT_EQ(std::memcmp(o.reserved1, reserved, 5), 0);
    for (std::uint8_t b : o.reserved2) ASSERT_EQ(b, 0);
    // Both indexes count from 1, which gives 3 * 8 = 24 cells.
    for (int f = 1; f <= 3; ++f)
        for (int a = 1; a <= 8; ++a) EXPECT_TRUE(archiveAllowed(o, f, a)) << f << "," << a;
}

TEST(OptionsDefaults, ExcludedFoldersAreThePseudoFileSystems) {
    TOptionsRec o;
    setDefaultOptions(o);
    std::vector<ExclFolder> list = exclFolderList(o);
    ASSERT_EQ(list.size(), 4u);
    const char* expected[] = {"/proc/", "/sys/", "/dev/", "/run/"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].folder, expected[i]);
        EXPECT_TRUE(list[i].excl);
        EXPECT_TRUE(list[i].subdir);
    }
    // Entries after the list are clean, so nothing old reappears when it grows.
    for (int i = 4; i < kOptListEntries; ++i) {
        EXPECT_EQ(o.exclFolders[i][0], '\0');
        EXPECT_EQ(o.exclFlags[i], 0);
        EXPECT_EQ(o.exclSubdirFlags[i], 0);
    }
}

TEST(OptionsDefaults, TwelveTextMasksInOrder) {
    TOptionsRec o;
    setDefaultOptions(o);
    std::vector<std::string> expected = {"*.DLL", "*.EXE", "*.OBJ", "*.SYS", "*.TMP", "*.ZIP",
                                         "*.CAB", "*.ARJ", "*.LZH", "*.RAR", "*.TAR", "*.7Z"};
    EXPECT_EQ(textExclFileList(o), expected);
}

TEST(OptionsDefaults, ResettingOneListLeavesTheOther) {
    TOptionsRec o;
    setDefaultOptions(o);
    // Both lists first get contents of their own, so each reset can be seen to leave the other one
    // alone.
    setTextExclFileList(o, {"*.BAK"});
    setExclFolderList(o, {{"/data/", true, false}});
    setDefaultExclFolders(o);
    EXPECT_EQ(exclFolderList(o).size(), 4u);
    EXPECT_EQ(textExclFileList(o), std::vector<std::string>{"*.BAK"});
    setDefaultTextExclFiles(o);
    EXPECT_EQ(textExclFileList(o).size(), 12u);
}

TEST(ArchiveMatrix, OneCellChangesOneByte) {
    struct Case {
        int f, a, recordOffset;
    };
    // The offset is 1 + (f - 1) * 8 + (a - 1), so f 2 and a 5 give 1 + 8 + 4 = 13.
    const Case cases[] = {{1, 1, 1}, {1, 8, 8}, {2, 1, 9}, {2, 5, 13}, {3, 1, 17}, {3, 8, 24}};
    for (const Case& c : cases) {
        TOptionsRec o;
        setDefaultOptions(o);
        setArchiveAllowed(o, c.f, c.a, false);
        EXPECT_FALSE(archiveAllowed(o, c.f, c.a));
        // Walks the whole matrix, since a wrong row length would clear a neighbouring cell and not
        // the one asked for.
        for (int i = 1; i <= 24; ++i)
            EXPECT_EQ(bytesOf(&o)[i], i == c.recordOffset ? 0 : 1)
                << "f " << c.f << " a " << c.a << " byte " << i;
    }
}

TEST(ArchiveMatrix, OutOfRangeCellsAreNeverAllowedNorWritten) {
    TOptionsRec o;
    setDefaultOptions(o);
    TOptionsRec before = o;
    // Unchecked, these would hit other data: f 1, a 9 works out to byte 9, the cell of f 2, a 1,
    // and f 4, a 1 to byte 25, which is optShowProgress.
    for (auto [f, a] : std::vector<std::pair<int, int>>{{0, 1}, {4, 1}, {1, 0}, {1, 9}, {-1, -1}}) {
        EXPECT_FALSE(archiveAllowed(o, f, a));
        setArchiveAllowed(o, f, a, false);
    }
    EXPECT_EQ(std::memcmp(&o, &before, sizeof o), 0);
}

TEST(OptionLists, SetAndReadBack) {
    TOptionsRec o;
    setDefaultOptions(o);
    // The result is true although the empty entry is left out, so skipping it does not count as a
    // loss.
    EXPECT_TRUE(
        setExclFolderList(o, {{"/a/", true, false}, {"", true, true}, {"/b/\xC3\xA9/", false, true}}));
    std::vector<ExclFolder> list = exclFolderList(o);
    ASSERT_EQ(list.size(), 2u);  // the empty entry would have ended the list, so it is skipped
    EXPECT_EQ(list[0].folder, "/a/");
    EXPECT_TRUE(list[0].excl);
    EXPECT_FALSE(list[0].subdir);
    EXPECT_EQ(list[1].folder, "/b/\xC3\xA9/");
    EXPECT_FALSE(list[1].excl);
    EXPECT_TRUE(list[1].subdir);
}

TEST(OptionLists, TooLongOrTooManyReportsTheLoss) {
    TOptionsRec o;
    setDefaultOptions(o);
    // 254 bytes then a two-byte character: the field holds 255, so the
    // character must go whole.
    std::string longFolder = "/" + std::string(253, 'a') + "\xC3\xA9";
    EXPECT_FALSE(setExclFolderList(o, {{longFolder, true, true}}));
    // 1 + 253 + 2 makes 256 bytes, one too many. Cutting at 255 would leave half a character, so
    // 254 bytes remain.
    EXPECT_EQ(exclFolderList(o)[0].folder, longFolder.substr(0, 254));

    // The list has 101 slots. The 102nd mask is dropped and reported, yet the first 101 are
    // stored.
    std::vector<std::string> many(102, "*.X");
    EXPECT_FALSE(setTextExclFileList(o, many));
    EXPECT_EQ(textExclFileList(o).size(), 101u);
    EXPECT_TRUE(setTextExclFileList(o, std::vector<std::string>(101, "*.Y")));
}

TEST(ListOptions, Defaults) {
    TListOptions l;
    std::memset(&l, 0xEE, sizeof l);
    setDefaultListOptions(l);
    // selColor starts at the odd offset 215, so the record is packed. The braces make a copy,
    // because the macro takes its arguments by reference and a packed field cannot be bound to
    // one.
    EXPECT_EQ(std::int32_t{l.fontSize}, 8);
    EXPECT_EQ(l.fontStyle, 0);
    EXPECT_EQ(l.shortSizes, 1);
    EXPECT_STREQ(l.fontName, "Arial");
    EXPECT_EQ(std::int32_t{l.grpColor1}, 12639424);
    EXPECT_EQ(std::int32_t{l.grpColor2}, 15793151);
    EXPECT_EQ(std::int32_t{l.selColor}, kDefaultSelColor);
    // "Arial" and its terminator fill positions 0 to 5; the rest must be zero so that none of the
    // old 0xEE bytes stay in the record.
    for (std::size_t i = 6; i < sizeof l.fontName; ++i) ASSERT_EQ(l.fontName[i], '\0');
}

TEST(ListOptions, CorrectionsWhenLoaded) {
    // Sizes 6 to 16 are kept, smaller ones become 8 and larger ones 10, not the nearest limit. The
    // font name is corrected independently of the size.
    struct Case {
        const char* name;
        std::int32_t size;
        const char* font;
        std::int32_t wantSize;
        const char* wantFont;
    };
    const Case cases[] = {
        {"kept", 12, "DejaVu Sans", 12, "DejaVu Sans"}, {"empty font name", 9, "", 9, "Arial"},
        {"size 5 too small", 5, "Mono", 8, "Mono"},     {"size 6 accepted", 6, "Mono", 6, "Mono"},
        {"size 16 accepted", 16, "Mono", 16, "Mono"},   {"size 17 too large", 17, "Mono", 10, "Mono"},
        {"size 20 too large", 20, "Mono", 10, "Mono"},  {"size 0", 0, "Mono", 8, "Mono"},
        {"negative size", -4, "Mono", 8, "Mono"},
    };
    for (const Case& c : cases) {
        TListOptions l;
        setDefaultListOptions(l);
        l.fontSize = c.size;
        std::memset(l.fontName, 0, sizeof l.fontName);
        std::strcpy(l.fontName, c.font);
        // A value that is not the default, to show that the correction leaves the other fields
        // alone.
        l.grpColor1 = 1;
        correctListOptions(l);
        EXPECT_EQ(std::int32_t{l.fontSize}, c.wantSize) << c.name;
        EXPECT_STREQ(l.fontName, c.wantFont) << c.name;
        EXPECT_EQ(std::int32_t{l.grpColor1}, 1) << c.name;
    }
}

TEST(ListOptions, UnterminatedFontNameIsReplaced) {
    TListOptions l;
    setDefaultListOptions(l);
    // Fills the array to its last byte, so the search for the terminator must stop at the end of
    // the field and not run on into the next one.
    std::memset(l.fontName, 'x', sizeof l.fontName);
    correctListOptions(l);
    EXPECT_STREQ(l.fontName, "Arial");
}

}  // namespace
}  // namespace pgr
