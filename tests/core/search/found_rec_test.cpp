// The found-file record made from a walker entry.
#include <gtest/gtest.h>

#include <cstring>

#include "core/platform/text.h"
#include "core/search/found_rec.h"

namespace pgr {
namespace {

// Turns hand-made walker entries into found-file records and reads the fields back, without a
// search or a disk. The attribute value and the inArchive flag steer which kind of record comes
// out, and each kind takes its name, folder and size from different places. The remaining tests
// pin down where long texts are cut and what sets the truncated mark.
TDirEntryRec entry(const std::string& name, std::int64_t size, std::uint32_t attributes) {
    TDirEntryRec e;
    std::memset(&e, 0, sizeof e);
    e.setName(name);
    e.size = size;
    // The fraction .5 is exact in binary, so the date can be compared for equality.
    e.modified = 45000.5;
    e.attributes = attributes;
    return e;
}

TEST(MakeFoundRec, FileKeepsItsValuesAndTheFixedStartingFields) {
    const TFoundFileRec r = makeFoundRec("/data/docs/", entry("a.txt", 1234, 0x20));
    EXPECT_EQ(+r.entryKind, kEntryFile);
    EXPECT_EQ(getShortString(r.name, 200), "a.txt");
    EXPECT_EQ(getShortString(r.folder, 255), "/data/docs/");
    EXPECT_EQ(+r.size, 1234);
    EXPECT_EQ(+r.modified, 45000.5);
    EXPECT_EQ(+r.attributes, 0x20u);
    EXPECT_EQ(+r.reserved477, -1);
    EXPECT_EQ(+r.reserved486, 1);
    EXPECT_EQ(+r.groupNo, -1);
    EXPECT_EQ(+r.entryIndex, -1);
    EXPECT_EQ(+r.lineColor, 0);
    EXPECT_EQ(+r.truncated, 0);
    EXPECT_EQ(+r.inArchive, 0);
}

TEST(MakeFoundRec, FolderStoresItsOwnPathAndNoSize) {
    // The entry's size of 4096 is dropped, and "sub" moves from the name into the folder text with
    // a closing "/".
    const TFoundFileRec r = makeFoundRec("/data/", entry("sub", 4096, 0x10));
    EXPECT_EQ(+r.entryKind, kEntryFolder);
    EXPECT_EQ(getShortString(r.name, 200), "");
    EXPECT_EQ(getShortString(r.folder, 255), "/data/sub/");
    EXPECT_EQ(+r.size, 0);
}

TEST(MakeFoundRec, ArchiveEntryTakesTheEntrysOwnValues) {
    // The values of the archive file itself (9999, 0x20) differ from those of the entry inside, so
    // a mix-up shows.
    TDirEntryRec e = entry("DOCS.ZIP", 9999, 0x20);
    e.inArchive = 1;
    TArchiveEntryRec b;
    std::memset(&b, 0, sizeof b);
    setShortString(b.entryPath, 255, "inner/readme.txt");
    b.entrySize = 77;
    b.entryDate = 44000.25;
    // The entry block is held as raw bytes in the walker record. This copies it, so later changes
    // to b need another copy.
    std::memcpy(e.archiveEntry, &b, archiveEntryBlockSize);
    e.archiveEntryAttr = 0x21;
    const TFoundFileRec r = makeFoundRec("/data/", e);
    EXPECT_EQ(+r.entryKind, kEntryArchive);
    EXPECT_EQ(getShortString(r.name, 200), "DOCS.ZIP");
    EXPECT_EQ(getShortString(r.folder, 255), "/data/");
    EXPECT_EQ(+r.size, 77);
    EXPECT_EQ(+r.modified, 44000.25);
    EXPECT_EQ(+r.attributes, 0x21u);
    EXPECT_EQ(+r.archiveEntryAttr, 0x21);
    EXPECT_EQ(+r.inArchive, 1);
    EXPECT_EQ(std::memcmp(r.archiveEntry, e.archiveEntry, sizeof r.archiveEntry), 0);
    EXPECT_EQ(+r.truncated, 0);
    // The size helper must agree with the record, or totals would count 9999 instead of 77.
    EXPECT_EQ(foundRecSize(e), 77);

    // Name and folder are still short here; the overlong path inside the archive is enough to set
    // the mark.
    setShortString(b.entryPath, 255, std::string(255, 'p'));
    std::memcpy(e.archiveEntry, &b, archiveEntryBlockSize);
    EXPECT_EQ(makeFoundRec("/data/", e).truncated, 1);
}

TEST(MakeFoundRec, LongTextsAreCutOnACharacterBoundary) {
    struct Case {
        const char* what;
        std::string folder, name;
        std::size_t folderLen, nameLen;
        bool truncated;
    };
    const std::string e3 = "\xE2\x82\xAC";  // three bytes
    // The limits are 254 bytes for a folder and 199 for a name. 197 + 3 = 200 is one too many, so
    // the whole character goes and 197 remain; 196 + 3 = 199 just fits.
    const std::vector<Case> cases = {
        {"folder of 254 bytes fits", "/" + std::string(252, 'f') + "/", "n", 254, 1, false},
        {"folder of 255 bytes is cut", "/" + std::string(253, 'f') + "/", "n", 254, 1, true},
        {"name of 197 bytes then a 3-byte character is cut before it", "/", std::string(197, 'a') + e3, 1,
         197, true},
        {"name of 196 bytes then a 3-byte character fits", "/", std::string(196, 'a') + e3, 1, 199, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TFoundFileRec r = makeFoundRec(c.folder, entry(c.name, 1, 0x20));
        EXPECT_EQ(getShortString(r.folder, 255).size(), c.folderLen);
        EXPECT_EQ(getShortString(r.name, 200).size(), c.nameLen);
        EXPECT_EQ(+r.truncated, c.truncated ? 1 : 0);
        EXPECT_EQ(r.name[200], 0);
        EXPECT_EQ(r.folder[255], 0);
    }
}

TEST(MakeFoundRec, NameTheWalkerHadToCutMarksTheRecord) {
    // "short" fits easily, so the mark can come only from the third argument.
    EXPECT_EQ(makeFoundRec("/", entry("short", 1, 0x20), true).truncated, 1);
    EXPECT_EQ(makeFoundRec("/", entry("short", 1, 0x20), false).truncated, 0);
}

}  // namespace
}  // namespace pgr
