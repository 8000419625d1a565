// The found-file record made from a walker entry.
#include <gtest/gtest.h>

#include <cstring>

#include "core/platform/text.h"
#include "core/search/found_rec.h"

namespace pgr {
namespace {

// Checks how a walker entry becomes a found-file record: which values are copied, which are
// replaced for folders and archive entries, and how names longer than the record's fields are
// kept. The helper zeroes an entry and fills in a name, size, date and attributes, so whatever a
// test does not set stays zero. Each test passes such an entry to makeFoundRec and reads the
// result back from the fixed fields or through foundName, foundFolder and foundPath.
TDirEntryRec entry(const std::string& name, std::int64_t size, std::uint32_t attributes) {
    TDirEntryRec e;
    std::memset(&e, 0, sizeof e);
    e.setName(name);
    e.size = size;
    e.modified = 45000.5;
    e.attributes = attributes;
    return e;
}

TEST(MakeFoundRec, FileKeepsItsValuesAndTheFixedStartingFields) {
    const TFoundFileRec r = makeFoundRec("/data/docs/", entry("a.txt", 1234, 0x20));
    // Unary plus hands the macro a promoted copy of the value, so no reference to the record's
    // field is bound.
    EXPECT_EQ(+r.entryKind, kEntryFile);
    EXPECT_EQ(getShortString(r.name, 200), "a.txt");
    EXPECT_EQ(getShortString(r.folder, 255), "/data/docs/");
    EXPECT_EQ(+r.size, 1234);
    EXPECT_EQ(+r.modified, 45000.5);
    EXPECT_EQ(+r.attributes, 0x20u);
    EXPECT_EQ(+r.wholeNames, -1);
    EXPECT_EQ(+r.reserved486, 1);
    EXPECT_EQ(+r.groupNo, -1);
    EXPECT_EQ(+r.entryIndex, -1);
    EXPECT_EQ(+r.lineColor, 0);
    EXPECT_EQ(+r.inArchive, 0);
}

TEST(MakeFoundRec, FolderStoresItsOwnPathAndNoSize) {
    const TFoundFileRec r = makeFoundRec("/data/", entry("sub", 4096, 0x10));
    EXPECT_EQ(+r.entryKind, kEntryFolder);
    EXPECT_EQ(getShortString(r.name, 200), "");
    // The entry's name moves into the folder text, \"/data/\" + \"sub\" + \"/\", which leaves the
    // name field empty, and the entry's 4096 bytes are dropped.
    EXPECT_EQ(getShortString(r.folder, 255), "/data/sub/");
    EXPECT_EQ(+r.size, 0);
}

TEST(MakeFoundRec, ArchiveEntryTakesTheEntrysOwnValues) {
    // The outer values differ from the inner ones (9999 against 77, 45000.5 against 44000.25, 0x20
    // against 0x21), so a value taken from the wrong side shows up.
    TDirEntryRec e = entry("DOCS.ZIP", 9999, 0x20);
    e.inArchive = 1;
    TArchiveEntryRec b;
    std::memset(&b, 0, sizeof b);
    setShortString(b.entryPath, 255, "inner/readme.txt");
    b.entrySize = 77;
    b.entryDate = 44000.25;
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
    EXPECT_EQ(foundRecSize(e), 77);
    EXPECT_EQ(foundEntryPath(r), "inner/readme.txt");
}

TEST(MakeFoundRec, TextsOfAnyLengthAreKeptWhole) {
    struct Case {
        const char* what;
        std::string folder, name;
        std::size_t folderField, nameField;  // bytes the fields keep
        bool beyondFields;
    };
    const std::string e3 = "\xE2\x82\xAC";  // three bytes
    // 1 + 253 + 1 = 255 bytes, the most the folder field keeps; seventeen of these make a folder
    // of 4,335 bytes.
    const std::string deep = "/" + std::string(253, 'f') + "/";
    std::string veryDeep;
    for (int i = 0; i < 17; ++i) veryDeep += deep;
    const std::vector<Case> cases = {
        {"folder of 255 bytes fits its field", "/" + std::string(253, 'f') + "/", "n", 255, 1, false},
        {"folder of 256 bytes", "/" + std::string(254, 'f') + "/", "n", 255, 1, true},
        {"name of 200 bytes fits its field", "/", std::string(200, 'a'), 1, 200, false},
        {"name of 198 bytes then a 3-byte character: the field ends before it", "/", std::string(198, 'a') + e3, 1,
         198, true},
        {"a path of 4,500 bytes", veryDeep, std::string(255, 'x'), 255, 200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The walker's entry holds the name's first bytes; the whole one comes beside it.
        const TFoundFileRec r = makeFoundRec(c.folder, entry(c.name, 1, 0x20), c.name);
        EXPECT_EQ(foundName(r), c.name);
        EXPECT_EQ(foundFolder(r), c.folder);
        EXPECT_EQ(foundPath(r), c.folder + c.name);
        // A negative wholeNames means both fields hold their full texts; otherwise it leads to the
        // whole ones.
        EXPECT_EQ(r.wholeNames >= 0, c.beyondFields);
        EXPECT_EQ(getShortString(r.folder, 255).size(), c.folderField);
        // With 198 bytes and a 3-byte character the text needs 201, so the field stops at 198
        // rather than keep two bytes of a split character.
        EXPECT_EQ(getShortString(r.name, 200).size(), c.nameField);
    }
    // One text kept once, however often it is found.
    const std::string longName(240, 'L');
    // The name must exceed 200 bytes here: a shorter one would give -1 on both sides and the
    // comparison would prove nothing.
    EXPECT_EQ(+makeFoundRec("/", entry(longName, 1, 0x20), longName).wholeNames,
              +makeFoundRec("/", entry(longName, 2, 0x20), longName).wholeNames);
}

}  // namespace
}  // namespace pgr
