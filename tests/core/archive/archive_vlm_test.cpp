/*
 * Loads runs of found files into fixed-size items and checks that each item holds the bytes of the
 * right file, on disk or inside an archive. A test writes real files, describes them as records in
 * a TVLM, passes an inclusive range of that list to loadGroup and reads or compares items by
 * position. Items beyond the given room go to a spill file, so positions on both sides of that
 * border are tried. The archive tests run with the per-archive option on and off: the items must
 * be equal, but only the first way fills in the records' archive and entry indexes.
 */
#include "core/base/whole_names.h"
#include "core/archive/archive_vlm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "core/archive/archive_handler.h"
#include "core/platform/text.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FixtureFormat;
using test::TempDir;

// The size is taken from the caller and not from the disk, so a test can record a size the file
// does not have, such as 5 for a file of 6 bytes.
TFoundFileRec fileRec(const std::string& folder, const std::string& name, std::int64_t size) {
    TFoundFileRec r = blankFoundRec();
    r.entryKind = kEntryFile;
    r.size = size;
    setFoundNames(r, folder, name);
    return r;
}

// Folder and name are those of the archive itself, while the path inside it is stored apart. The
// size is that of the unpacked entry, not of the archive.
TFoundFileRec entryRec(const std::string& folder, const std::string& archive, const std::string& entry,
                       std::int64_t size) {
    TFoundFileRec r = fileRec(folder, archive, size);
    r.entryKind = kEntryArchive;
    r.inArchive = 1;
    setFoundEntryPath(r, entry);
    return r;
}

// Repeats "item N;" up to the size: item 3 begins "item 3;item 3;", item 45 "item 45;item 45;".
// Different numbers therefore give different bytes at the same length, and a mixed-up item shows
// at once.
std::string content(int i, std::size_t size) {
    std::string s(size, '.');
    std::string tag = "item " + std::to_string(i) + ";";
    for (std::size_t k = 0; k < size; ++k) s[k] = tag[k % tag.size()];
    return s;
}

std::string itemText(TVLMOpt& opt, std::int64_t i) {
    // getItem is given no length, so the buffer must hold a full item.
    std::vector<unsigned char> buf(static_cast<std::size_t>(opt.itemSize()));
    if (!opt.getItem(i, buf.data())) return "<none>";
    return std::string(buf.begin(), buf.end());
}

// Files extracted below tempPath (the list's spill file aside).
std::size_t filesBelow(const std::string& folder) {
    // Depth 0 is the folder itself, where the spill file lies, so only files in subfolders count.
    // Folders left empty do not count, and a folder that cannot be opened gives 0.
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory(ec) && it.depth() > 0) ++n;
    return n;
}

class OptList : public ::testing::Test {
  protected:
    void SetUp() override {
        tmp_.mkdir("tmp");
        tempPath_ = tmp_.at("tmp/");
    }
    TVLM candidates() { return TVLM(100, kFoundRecSize, tempPath_); }
    // A failed assertion here leaves only this helper; the test itself goes on.
    void add(TVLM& list, const TFoundFileRec& r) { ASSERT_TRUE(list.addItem(&r)); }
    // Returns a copy of the record as it stands now, so a test can see what loadGroup wrote into
    // the list.
    TFoundFileRec recAt(TVLM& list, std::int64_t i) {
        TFoundFileRec r;
        std::memcpy(&r, list.getItem(i), sizeof r);
        return r;
    }

    TempDir tmp_;
    std::string tempPath_;
};

TEST_F(OptList, FiftyItemsThirtyInMemory) {
    constexpr std::size_t size = 1000;
    TVLM list = candidates();
    for (int i = 0; i < 50; ++i) {
        // Item 45 repeats the bytes of item 3, which gives one equal pair with one item in memory
        // and the other in the spill file.
        const std::string name = "f" + std::to_string(i) + ".bin";
        tmp_.writeFile("files/" + name, content(i == 45 ? 3 : i, size));
        add(list, fileRec(tmp_.at("files/"), name, size));
    }
    TVLMOpt opt(size, 30, tempPath_, false);
    ASSERT_TRUE(opt.isReady());
    ASSERT_TRUE(opt.loadGroup(list, 0, 49));
    EXPECT_EQ(opt.getCount(), 50);
    // 50 items less the 30 in memory leave 20 in the file, 20 * 1000 = 20000 bytes.
    EXPECT_EQ(std::filesystem::file_size(opt.spillName()), 20 * size);
    EXPECT_TRUE(opt.compareItems(45, 3));
    EXPECT_FALSE(opt.compareItems(45, 4));
    EXPECT_FALSE(opt.compareItems(44, 29));
    // Both sides are the same spilled item, so one comparison needs its bytes twice.
    EXPECT_TRUE(opt.compareItems(31, 31));
    // Item 29 is the last in memory and item 30 the first in the spill file; an index wrong by one
    // would show here.
    EXPECT_EQ(itemText(opt, 29), content(29, size));
    EXPECT_EQ(itemText(opt, 30), content(30, size));
    EXPECT_EQ(itemText(opt, 49), content(49, size));
    EXPECT_EQ(itemText(opt, 50), "<none>");
    EXPECT_FALSE(opt.compareItems(0, 50));

    // A part of a list loads as items 0.. again.
    ASSERT_TRUE(opt.loadGroup(list, 10, 12));
    // Both ends of the range count, so 10 to 12 gives three items, and the earlier fifty are
    // replaced.
    EXPECT_EQ(opt.getCount(), 3);
    EXPECT_EQ(itemText(opt, 0), content(10, size));
}

TEST_F(OptList, NotReadyWithoutRoomOrSize) {
    struct Case {
        std::int64_t itemSize, items;
        bool ready;
    } cases[] = {
        {100, 10, true}, {100, 0, false}, {0, 10, false}, {-5, 10, false}, {1LL << 20, 1LL << 50, false}};
    // In the last case 2^20 * 2^50 = 2^70 bytes do not fit in 64 bits, so the room must be refused
    // and not wrap round to a small number.
    for (const auto& c : cases) {
        TVLMOpt opt(c.itemSize, c.items, tempPath_, false);
        EXPECT_EQ(opt.isReady(), c.ready) << c.itemSize << " x " << c.items;
    }
    TVLMOpt noFolder(100, 10, tmp_.at("missing/"), false);
    EXPECT_FALSE(noFolder.isReady());
    std::string spill;
    {
        TVLMOpt opt(100, 10, tempPath_, false);
        // The name is kept outside the block, because the spill file exists from construction and
        // must be gone once the object is destroyed.
        spill = opt.spillName();
        EXPECT_TRUE(std::filesystem::exists(spill));
    }
    EXPECT_FALSE(std::filesystem::exists(spill));
}

TEST_F(OptList, ChangedOrVanishedFileFailsTheLoad) {
    TVLM list = candidates();
    tmp_.writeFile("a.bin", "12345");
    tmp_.writeFile("b.bin", "123456");
    add(list, fileRec(tmp_.path(), "a.bin", 5));
    add(list, fileRec(tmp_.path(), "b.bin", 5));
    add(list, fileRec(tmp_.path(), "gone.bin", 5));
    TVLMOpt opt(5, 10, tempPath_, false);
    EXPECT_TRUE(opt.loadGroup(list, 0, 0));
    // b.bin has 6 bytes but its record says 5; one such file fails the whole range, although a.bin
    // before it loads.
    EXPECT_FALSE(opt.loadGroup(list, 0, 1));
    EXPECT_FALSE(opt.loadGroup(list, 2, 2));
    EXPECT_FALSE(opt.loadGroup(list, 0, 3));
}

class ArchiveRuns : public OptList, public ::testing::WithParamInterface<bool> {};

TEST_P(ArchiveRuns, SameNamedArchivesInTwoFoldersLoadTheirOwnEntries) {
    const bool useArchiveOpt = GetParam();
    constexpr std::size_t size = 300;
    const std::string folders[] = {tmp_.at("one/"), tmp_.at("two/"), tmp_.at("three/")};
    // Two equal names and one differing only in case: an archive must be told apart by its folder
    // too.
    const std::string names[] = {"DATA.ZIP", "DATA.ZIP", "data.zip"};
    TVLM list = candidates();
    // Archive a holds contents 10 * a and 10 * a + 1, so the number found in an item tells which
    // archive and entry it came from.
    for (int a = 0; a < 3; ++a) {
        std::filesystem::create_directories(folders[a]);
        test::writeArchive(folders[a] + names[a], FixtureFormat::Zip,
                           {test::fileEntry("docs/x.bin", content(10 * a, size)),
                            test::fileEntry("y.bin", content(10 * a + 1, size)),
                            test::fileEntry("other.txt", "not in the run")});
    }
    tmp_.writeFile("plain.bin", content(99, size));
    // The list jumps between archives with a plain file in between, so entries of one archive are
    // not neighbours.
    add(list, entryRec(folders[0], names[0], "docs/x.bin", size));
    add(list, fileRec(tmp_.path(), "plain.bin", size));
    add(list, entryRec(folders[1], names[1], "docs/x.bin", size));
    add(list, entryRec(folders[0], names[0], "y.bin", size));
    add(list, entryRec(folders[2], names[2], "y.bin", size));

    TVLMOpt opt(size, 2, tempPath_, useArchiveOpt);
    ASSERT_TRUE(opt.loadGroup(list, 0, 4));
    ASSERT_EQ(opt.getCount(), 5);
    EXPECT_EQ(itemText(opt, 0), content(0, size));
    EXPECT_EQ(itemText(opt, 1), content(99, size));
    EXPECT_EQ(itemText(opt, 2), content(10, size));
    // Items keep the order of the list even when loading goes archive by archive: item 3 is y.bin
    // of the first archive, content 1.
    EXPECT_EQ(itemText(opt, 3), content(1, size));
    EXPECT_EQ(itemText(opt, 4), content(21, size));
    // Every extracted file is gone once read.
    EXPECT_EQ(filesBelow(tempPath_), 0u);

    if (!useArchiveOpt) {
        EXPECT_EQ(opt.archiveCount(), 0);
        const std::int64_t untouched = recAt(list, 2).archiveIndex;
        // Without the option the records in the caller's list are left as they were.
        EXPECT_EQ(untouched, 0);
        return;
    }
    ASSERT_EQ(opt.archiveCount(), 3);
    // The list's own folder below tempPath, so runs sharing tempPath never meet.
    const std::string own = opt.extractFolder();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.rfind(tempPath_ + "PGRarch-", 0), 0u) << own;
    // The archive's position is added to its name, which keeps the two DATA.ZIP folders apart.
    EXPECT_EQ(archiveExtractFolder(own, opt.archiveAt(0)), own + "DATA.ZIP0/");
    EXPECT_EQ(archiveExtractFolder(own, opt.archiveAt(1)), own + "DATA.ZIP1/");
    EXPECT_EQ(archiveExtractFolder(own, opt.archiveAt(2)), own + "data.zip2/");
    EXPECT_TRUE(std::filesystem::is_directory(own + "DATA.ZIP1"));
    EXPECT_EQ(opt.archiveAt(0).entryList.getCount(), 2);
    // Record 1 is missing here because it is a plain file. Record 3 belongs to archive 0 again, as
    // its second entry.
    struct Want {
        std::int64_t rec, archive, entry;
    } wants[] = {{0, 0, 0}, {2, 1, 0}, {3, 0, 1}, {4, 2, 0}};
    for (const auto& w : wants) {
        const TFoundFileRec r = recAt(list, w.rec);
        const std::int64_t archiveIndex = r.archiveIndex, entryIndex = r.entryIndex;
        EXPECT_EQ(archiveIndex, w.archive) << w.rec;
        EXPECT_EQ(entryIndex, w.entry) << w.rec;
    }
}

TEST_P(ArchiveRuns, UnreadableEntryFailsAndLeavesNoExtractedFile) {
    const bool useArchiveOpt = GetParam();
    constexpr std::size_t size = 64;
    TVLM list = candidates();
    test::writeArchive(
        tmp_.at("good.zip"), FixtureFormat::Zip,
        {test::fileEntry("a.bin", content(1, size)), test::fileEntry("b.bin", content(2, size))});
    // Two entries share one path, so the record cannot say which is meant and the load must fail.
    test::writeArchive(
        tmp_.at("dup.tar"), FixtureFormat::Tar,
        {test::fileEntry("d.bin", content(3, size)), test::fileEntry("d.bin", content(4, size))});
    add(list, entryRec(tmp_.path(), "good.zip", "a.bin", size));
    add(list, entryRec(tmp_.path(), "good.zip", "b.bin", size));
    add(list, entryRec(tmp_.path(), "dup.tar", "d.bin", size));
    add(list, entryRec(tmp_.path(), "good.zip", "missing.bin", size));
    TVLMOpt opt(size, 10, tempPath_, useArchiveOpt);
    ASSERT_TRUE(opt.loadGroup(list, 0, 1));
    // The two good entries come first, so the failure strikes a load that already has work to
    // clean up.
    EXPECT_FALSE(opt.loadGroup(list, 0, 2));
    EXPECT_EQ(filesBelow(tempPath_), 0u);
    for (std::int64_t alone : {2, 3}) {
        EXPECT_FALSE(opt.loadGroup(list, alone, alone)) << alone;
        EXPECT_EQ(filesBelow(tempPath_), 0u) << alone;
    }
}

INSTANTIATE_TEST_SUITE_P(ArchiveOpt, ArchiveRuns, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "PerArchive" : "OneByOne"; });

}  // namespace
}  // namespace pgr
