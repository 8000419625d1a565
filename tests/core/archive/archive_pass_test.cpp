// One pass over an archive: entries in stored order with their data, finding
// entries forward (and again from the start only when asked out of order),
// extraction within its limit, and the store that reads a comparison's
// entries once per archive.
#include "core/archive/archive_pass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "core/archive/archive_handler.h"
#include "core/archive/archive_store.h"
#include "core/archive/gzip_probe.h"
#include "core/platform/file.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FixtureFormat;
using test::TempDir;

// Repeats the tag "entry i;" until size bytes are filled, so entries with different numbers differ
// within their first tag. For i = 7 and size 10 the text is "entry 7;en".
std::string contentOf(int i, std::size_t size) {
    std::string s(size, '.');
    const std::string tag = "entry " + std::to_string(i) + ";";
    for (std::size_t k = 0; k < size; ++k) s[k] = tag[k % tag.size()];
    return s;
}

// Reads the entry the pass stands on to its end, so next() or find() must have succeeded before.
// The sink returns true to go on; a failed read marks the test as failed but still returns the
// bytes collected so far.
std::string readRest(TArchivePass& pass) {
    std::string out;
    EXPECT_TRUE(pass.stream([&](const unsigned char* d, std::size_t n) {
        out.append(reinterpret_cast<const char*>(d), n);
        return true;
    })) << pass.lastError();
    return out;
}

// A file that cannot be opened gives an empty string, so comparing with text that is not empty
// also proves that the file exists.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Errors go into ec instead of being thrown, so a missing folder counts as 0. Folders are not
// counted, so an empty one left behind still gives 0.
std::size_t filesBelow(const std::string& folder) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_directory(ec)) ++n;
    return n;
}

// A gzip member of `data`, written with zlib (no name, no time).
void writeGzip(const std::string& path, const std::string& data) {
    gzFile f = gzopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(gzwrite(f, data.data(), static_cast<unsigned>(data.size())), static_cast<int>(data.size()));
    // Closing writes out what zlib still holds and then the trailer; until then the file is no
    // complete member.
    gzclose(f);
}

// One list of entries goes through seven formats and must come out the same from each. The folder
// and the symbolic link stand before and between the files, so next() has to step over both, while
// the empty file still counts as an entry.
TEST(ArchivePass, EveryFileEntryInStoredOrderWithItsData) {
    const FixtureFormat formats[] = {FixtureFormat::Zip,   FixtureFormat::SevenZip, FixtureFormat::Tar,
                                     FixtureFormat::TarGz, FixtureFormat::TarXz,    FixtureFormat::TarBz2,
                                     FixtureFormat::TarZstd};
    for (FixtureFormat f : formats) {
        SCOPED_TRACE(test::formatName(f));
        TempDir tmp;
        std::vector<test::FixtureEntry> entries = {test::folderEntry("d/"), test::fileEntry("d/a.txt", "alpha"),
                                                   test::linkEntry(test::FixtureEntry::Symlink, "l", "d/a.txt"),
                                                   test::fileEntry("b.bin", contentOf(1, 200000)),
                                                   test::fileEntry("empty", "")};
        test::writeArchive(tmp.at("x"), f, entries);
        TArchivePass pass(tmp.at("x"));
        ASSERT_TRUE(pass.ok());
        std::vector<std::pair<std::string, std::string>> seen;
        while (pass.next()) seen.emplace_back(pass.entryPath(), readRest(pass));
        EXPECT_TRUE(pass.lastError().empty()) << pass.lastError();
        const std::vector<std::pair<std::string, std::string>> want = {
            {"d/a.txt", "alpha"}, {"b.bin", contentOf(1, 200000)}, {"empty", ""}};
        EXPECT_EQ(seen, want);
        EXPECT_EQ(pass.passes(), 1);
    }
}

// Asks for every third entry, e0 to e57, which takes one pass because each lies ahead of the one
// before. e7 then lies behind e57, so reading starts over and passes() goes from 1 to 2.
TEST(ArchivePass, FindsForwardInOnePassAndReadsAgainOnlyForAnEntryBehind) {
    TempDir tmp;
    std::vector<test::FixtureEntry> entries;
    for (int i = 0; i < 60; ++i) entries.push_back(test::fileEntry("e" + std::to_string(i), contentOf(i, 3000)));
    test::writeArchive(tmp.at("many.tar.gz"), FixtureFormat::TarGz, entries);
    TArchivePass pass(tmp.at("many.tar.gz"));
    ASSERT_TRUE(pass.ok());
    for (int i = 0; i < 60; i += 3) {
        ASSERT_TRUE(pass.find("e" + std::to_string(i), 3000)) << i;
        EXPECT_EQ(readRest(pass), contentOf(i, 3000));
    }
    EXPECT_EQ(pass.passes(), 1);
    // Behind the pass: read again from the start.
    ASSERT_TRUE(pass.find("e7"));
    EXPECT_EQ(readRest(pass), contentOf(7, 3000));
    EXPECT_EQ(pass.passes(), 2);
    EXPECT_FALSE(pass.find("missing"));
    EXPECT_FALSE(pass.find("e8", 2999));  // a header of another size is another entry
}

// find() goes on behind the entry found last, so asking for a.txt twice gives "first" and then
// "second!" instead of the same entry again.
TEST(ArchivePass, EntriesOfOnePathAreToldApartByOrderAndSize) {
    TempDir tmp;
    test::writeArchive(tmp.at("dup.tar"), FixtureFormat::Tar,
                       {test::fileEntry("a.txt", "first"), test::fileEntry("a.txt", "second!"),
                        test::fileEntry("a.txt", "third")});
    TArchivePass pass(tmp.at("dup.tar"));
    ASSERT_TRUE(pass.find("a.txt"));
    EXPECT_EQ(pass.occurrence(), 1);
    EXPECT_EQ(readRest(pass), "first");
    ASSERT_TRUE(pass.find("a.txt"));
    EXPECT_EQ(readRest(pass), "second!");
    ASSERT_TRUE(pass.find("a.txt", 5));
    // The count goes by path whatever the size: "third" is the second entry of 5 bytes but the
    // third a.txt, so the result is 3.
    EXPECT_EQ(pass.occurrence(), 3);
    EXPECT_EQ(readRest(pass), "third");
    // Which of them a record means cannot be told by its path and size alone.
    std::string path;
    // Size 5 fits both "first" and "third", so the call fails rather than pick one of them. Size 7
    // fits only "second!", which is written.
    EXPECT_EQ(extractUniqueEntry(tmp.at("dup.tar"), "a.txt", 5, tmp.path(), "out", ExtractLimit{}, path),
              ExtractOutcome::Failed);
    EXPECT_EQ(extractUniqueEntry(tmp.at("dup.tar"), "a.txt", 7, tmp.path(), "out", ExtractLimit{}, path),
              ExtractOutcome::Written);
    EXPECT_EQ(fileText(path), "second!");
    EXPECT_EQ(filesBelow(tmp.path()), 2u);  // the archive and the one written file
}

// The limit itself is still allowed: 100000 bytes are written with a limit of 100000 and refused
// with 99999. With a limit of 4096 the gzip has to break off while it is being read, and no
// partial file may remain.
TEST(ArchivePass, ExtractionStopsAtItsLimitAndLeavesNothing) {
    TempDir tmp;
    const std::string data = contentOf(5, 100000);
    test::writeArchive(tmp.at("a.zip"), FixtureFormat::Zip, {test::fileEntry("big.bin", data)});
    // A gzip tells no size before its data: only reading shows it is too large.
    test::writeArchive(tmp.at("b.gz"), FixtureFormat::Gzip, {test::fileEntry("b", data)});
    struct Case {
        const char* archive;
        std::int64_t limit;
        ExtractOutcome want;
    } cases[] = {
        {"a.zip", 99999, ExtractOutcome::TooLarge}, {"a.zip", 100000, ExtractOutcome::Written},
        {"b.gz", 4096, ExtractOutcome::TooLarge},   {"b.gz", 100000, ExtractOutcome::Written},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + std::to_string(c.limit));
        // Made anew for each case and removed at its end, so a file written in one case cannot be
        // counted in the next.
        tmp.mkdir("out");
        TArchivePass pass(tmp.at(c.archive));
        ASSERT_TRUE(pass.next());
        std::string path;
        ExtractLimit limit;
        limit.maxBytes = c.limit;
        EXPECT_EQ(pass.extractTo(tmp.at("out"), "x", limit, path), c.want);
        if (c.want == ExtractOutcome::Written) {
            EXPECT_EQ(fileText(path), data);
        } else {
            EXPECT_TRUE(path.empty());
            EXPECT_EQ(filesBelow(tmp.at("out")), 0u);
        }
        std::filesystem::remove_all(tmp.at("out"));
    }
}

// A gzip whose data look like a TAR without entries must come out as one entry, named after the
// archive without its .gz and holding all of the data. A ZIP or TAR that really has no entry is
// refused by both the pass and the handler.
TEST(ArchivePass, AnArchiveThatListsNothingIsNoArchiveButACompressedStreamIsItsContent) {
    TempDir tmp;
    // Data that begin with two zero blocks read as an empty TAR.
    const std::string zeros(1024, '\0');
    writeGzip(tmp.at("zeros.gz"), zeros + "the needle after the zeros\n");
    test::writeArchive(tmp.at("empty.zip"), FixtureFormat::Zip, {});
    test::writeArchive(tmp.at("empty.tar"), FixtureFormat::Tar, {});

    TArchivePass gz(tmp.at("zeros.gz"));
    ASSERT_TRUE(gz.ok());
    EXPECT_EQ(gz.archiveType(), atGzip);
    ASSERT_TRUE(gz.next());
    EXPECT_EQ(gz.entryPath(), "zeros");
    EXPECT_EQ(readRest(gz), zeros + "the needle after the zeros\n");
    EXPECT_FALSE(gz.next());

    std::vector<std::string> listed;
    // The callback needs the handler it is passed to, which does not exist yet while its arguments
    // are built. This pointer bridges that and must be set before listEntries() runs the callback.
    TArchiveHdl* self = nullptr;
    TArchiveHdl h(
        tmp.path(),
        [&](const TArchiveEntryRec& e) {
            // The path starts with a length byte: for "zeros" that byte is 5 and the text begins
            // at entryPath + 1.
            listed.push_back(std::string(reinterpret_cast<const char*>(e.entryPath + 1), e.entryPath[0]));
            // The needle line has 27 bytes with its newline, so the whole stream has 1024 + 27 =
            // 1051.
            EXPECT_EQ(self->currentEntrySize(), 1024 + 27);
            return true;
        },
        tmp.at("zeros.gz"));
    self = &h;
    ASSERT_TRUE(h.archiveOk());
    std::atomic<bool> stop{false};
    h.setLazySizes(true);
    EXPECT_TRUE(h.listEntries(stop));
    EXPECT_EQ(listed, std::vector<std::string>{"zeros"});

    for (const char* name : {"empty.zip", "empty.tar"}) {
        EXPECT_FALSE(TArchivePass(tmp.at(name)).ok()) << name;
        EXPECT_FALSE(TArchiveHdl(tmp.path(), nullptr, tmp.at(name)).archiveOk()) << name;
    }
}

TEST(ArchivePass, PlainGzipDataAreEveryMemberInTurn) {
    TempDir tmp;
    std::string big;
    // The fixed start value gives the same letters in every run, with x wrapping at 32 bits. They
    // hold little for zlib to shorten, so half of a.gz, used below, ends inside the compressed
    // data.
    for (std::uint32_t x = 3; big.size() < 300000;) {
        x = x * 1103515245u + 12345u;
        big += static_cast<char>('a' + (x >> 16) % 26);
    }
    writeGzip(tmp.at("a.gz"), big);
    writeGzip(tmp.at("b.gz"), "tail");
    const std::string a = fileText(tmp.at("a.gz")), b = fileText(tmp.at("b.gz"));
    std::string badCrc = b;
    // A gzip member ends in 8 bytes, the CRC-32 and then the data size, 4 bytes each. A bit
    // flipped at size - 8 spoils only the CRC: the data still unpack, and just the check can show
    // the damage.
    badCrc[badCrc.size() - 8] ^= 1;
    // Joined members count as one stream, 300000 + 4 = 300004 bytes, and zeros behind the last
    // member add nothing. The damaged second member is a correct 10-byte header followed by "x"
    // bytes, which form no valid deflate block; the result is then -1, not the 4 bytes before it.
    struct Case {
        const char* name;
        std::string file;
        std::int64_t want;  // the data's size, -1: damaged
    } cases[] = {
        {"one member", a, static_cast<std::int64_t>(big.size())},
        {"joined", a + b, static_cast<std::int64_t>(big.size() + 4)},
        {"zeros behind", b + std::string(1000, '\0'), 4},
        {"cut", a.substr(0, a.size() / 2), -1},
        {"no trailer", b.substr(0, b.size() - 8), -1},
        {"crc", badCrc, -1},
        {"damaged second member", b + a.substr(0, 10) + std::string(50, 'x'), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tmp.writeFile("x.gz", c.file);
        FileHandle fd = FileHandle::open(tmp.at("x.gz"), O_RDONLY);
        ASSERT_TRUE(fd.valid());
        const auto size = static_cast<std::int64_t>(c.file.size());
        EXPECT_EQ(archive_detail::countGzipData(fd.get(), size, nullptr), c.want);
        // Read in small pieces, so blocks and members end anywhere.
        archive_detail::GzipReader r;
        // The descriptor is the one countGzipData() has just used, so the reader must begin at the
        // first byte whatever position that left.
        ASSERT_TRUE(r.open(fd.get(), size));
        std::string got;
        char buf[777];
        // A positive n is a piece of data, 0 the end and -1 damage. Pieces handed out before the
        // damage must not make it look like a normal end.
        std::int64_t n = 0;
        while ((n = r.read(buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
        if (c.want < 0) {
            EXPECT_EQ(n, -1);
        } else {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(static_cast<std::int64_t>(got.size()), c.want);
            EXPECT_EQ(got.substr(0, 100), (c.want == 4 ? std::string("tail") : big).substr(0, 100));
        }
    }
    // The pass over a plain gzip reads it with zlib, and again only when asked behind.
    tmp.writeFile("j.gz", a + b);
    TArchivePass pass(tmp.at("j.gz"));
    // A plain gzip has this one entry, so the second find() below can only look behind and costs a
    // second pass.
    ASSERT_TRUE(pass.find("j"));
    EXPECT_EQ(readRest(pass), big + "tail");
    ASSERT_TRUE(pass.find("j"));
    EXPECT_EQ(readRest(pass), big + "tail");
    EXPECT_EQ(pass.passes(), 2);
}

TEST(ArchivePass, ExtractUniqueRefusesUnsafeAndDamagedEntries) {
    TempDir tmp;
    // Each path is in the archive once, so neither is refused as ambiguous: the first climbs out
    // of the target folder and the second is absolute.
    test::writeArchive(tmp.at("evil.tar"), FixtureFormat::Tar,
                       {test::fileEntry("../victim.txt", "x"), test::fileEntry("/abs.txt", "y")});
    for (const char* entry : {"../victim.txt", "/abs.txt"}) {
        std::string path;
        EXPECT_EQ(extractUniqueEntry(tmp.at("evil.tar"), entry, -1, tmp.path(), "out", ExtractLimit{}, path),
                  ExtractOutcome::Failed)
            << entry;
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.at("out")));
    EXPECT_FALSE(std::filesystem::exists(tmp.at("../victim.txt")));
}

// The store of a duplicate comparison.
class EntryStore : public ::testing::Test {
  protected:
    // The free space comes from a function that returns a fixed figure, so the results do not
    // depend on the real disk. A memory budget of 0 sends every entry to a file.
    TArchiveEntryStore::Limits limits(std::int64_t memory, std::int64_t itemMax, std::int64_t freeBytes,
                                      std::int64_t maxExtract = kDefaultMaxExtractSize) {
        TArchiveEntryStore::Limits l;
        l.memoryBudget = memory;
        l.memoryItemMax = itemMax;
        l.extract.maxBytes = maxExtract;
        l.freeBytes = [freeBytes] { return freeBytes; };
        return l;
    }
    // Reads an entry from wherever the store put it. The item pointer is used only after Stored;
    // in every other state it may still be null.
    std::string itemText(const TArchiveEntryStore& s, const std::string& archive, const std::string& entry) {
        const TArchiveEntryStore::Item* item = nullptr;
        if (s.find(tmp_.at(archive), entry, &item) != TArchiveEntryStore::State::Stored) return "<not stored>";
        if (item->inMemory()) return std::string(item->data.begin(), item->data.end());
        return fileText(item->file);
    }
    std::size_t storeFiles() {
        std::size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(tmp_.at("work")))
            if (e.path().filename().string().rfind("PGRarch-", 0) == 0) n += filesBelow(e.path().string());
        return n;
    }
    // storeFiles() walks this folder without an error code and would throw if it were missing.
    void SetUp() override { tmp_.mkdir("work"); }
    TempDir tmp_;
    std::atomic<bool> stop_{false};
};

// Asks for 3 x 80 = 240 entries of 500 bytes, in reverse of their stored order, and still expects
// one pass per archive. The budget of 120 x 500 = 60000 bytes holds 120 of them, so 240 - 120 =
// 120 must lie in files.
TEST_F(EntryStore, EachArchiveIsReadOnceForAllOfItsEntries) {
    std::vector<test::FixtureEntry> entries;
    for (int i = 0; i < 80; ++i) entries.push_back(test::fileEntry("d/e" + std::to_string(i), contentOf(i, 500)));
    test::writeArchive(tmp_.at("a.tar.gz"), FixtureFormat::TarGz, entries);
    test::writeArchive(tmp_.at("b.zip"), FixtureFormat::Zip, entries);
    test::writeArchive(tmp_.at("c.7z"), FixtureFormat::SevenZip, entries);
    // Memory for half of them; the rest in files.
    TArchiveEntryStore store(tmp_.at("work"), limits(120 * 500, 1000, std::int64_t{1} << 40));
    for (const char* a : {"a.tar.gz", "b.zip", "c.7z"})
        for (int i = 79; i >= 0; --i) store.want(tmp_.at(a), "d/e" + std::to_string(i), 500, i, i + 1);
    store.prepare(0, stop_);
    EXPECT_EQ(store.archivePasses(), 3);
    for (const char* a : {"a.tar.gz", "b.zip", "c.7z"})
        for (int i = 0; i < 80; ++i) EXPECT_EQ(itemText(store, a, "d/e" + std::to_string(i)), contentOf(i, 500));
    EXPECT_EQ(storeFiles(), 3u * 80 - 120);
    EXPECT_EQ(store.failedCount(), 0);
    // Entries no later record reads are freed.
    store.prepare(41, stop_);
    // The last record for entry i is i + 1. At record 41, e39 (last 40) is released, while e40
    // (last 41) must still be readable.
    EXPECT_EQ(itemText(store, "a.tar.gz", "d/e39"), "<not stored>");
    EXPECT_EQ(store.find(tmp_.at("a.tar.gz"), "d/e39", nullptr), TArchiveEntryStore::State::Released);
    EXPECT_EQ(itemText(store, "a.tar.gz", "d/e40"), contentOf(40, 500));
    // Record 1000 lies behind every wanted range, so all files go, and freeing them opens no
    // archive again.
    store.prepare(1000, stop_);
    EXPECT_EQ(storeFiles(), 0u);
    EXPECT_EQ(store.archivePasses(), 3);
}

// Half of 6000 free bytes is 3000, room for three entries of 1000. Ten entries therefore take the
// windows 0-2, 3-5, 6-8 and 9, which makes 4 passes; the files of one window must be gone before
// the next is written, or more than three would be counted.
TEST_F(EntryStore, ATemporaryDiskWithLittleRoomIsFilledHalfAtMostInWindows) {
    std::vector<test::FixtureEntry> entries;
    for (int i = 0; i < 10; ++i) entries.push_back(test::fileEntry("e" + std::to_string(i), contentOf(i, 1000)));
    entries.push_back(test::fileEntry("huge", contentOf(99, 5000)));
    test::writeArchive(tmp_.at("a.zip"), FixtureFormat::Zip, entries);
    // No memory; 6,000 bytes free: windows of three entries.
    TArchiveEntryStore store(tmp_.at("work"), limits(0, 0, 6000, 4000));
    for (int i = 0; i < 10; ++i) store.want(tmp_.at("a.zip"), "e" + std::to_string(i), 1000, i, i);
    store.want(tmp_.at("a.zip"), "huge", 5000, 10, 10);
    for (int i = 0; i < 10; ++i) {
        store.prepare(i, stop_);
        EXPECT_LE(storeFiles(), 3u) << i;
        EXPECT_EQ(itemText(store, "a.zip", "e" + std::to_string(i)), contentOf(i, 1000)) << i;
    }
    EXPECT_EQ(store.archivePasses(), 4);
    // Larger than the extraction limit: counted, never written.
    store.prepare(10, stop_);
    EXPECT_EQ(store.find(tmp_.at("a.zip"), "huge", nullptr), TArchiveEntryStore::State::Failed);
    EXPECT_EQ(store.failedCount(), 1);
}

// Five of the six requests must fail: "twice" fits two entries of 4 bytes, "grown" has 16 bytes
// instead of 4, "missing" is not there, one archive is plain text and one does not exist. None of
// them may keep "good" from being stored.
TEST_F(EntryStore, EntriesThatCannotBeReadAreCounted) {
    test::writeArchive(tmp_.at("a.tar"), FixtureFormat::Tar,
                       {test::fileEntry("twice", "0123"), test::fileEntry("twice", "4567"),
                        test::fileEntry("good", "good"), test::fileEntry("grown", "longer than seen")});
    tmp_.writeFile("plain.zip", "not an archive at all");
    struct Case {
        const char* archive;
        const char* entry;
        std::int64_t size;
        TArchiveEntryStore::State want;
    } cases[] = {
        {"a.tar", "twice", 4, TArchiveEntryStore::State::Failed},
        {"a.tar", "good", 4, TArchiveEntryStore::State::Stored},
        {"a.tar", "grown", 4, TArchiveEntryStore::State::Failed},
        {"a.tar", "missing", 4, TArchiveEntryStore::State::Failed},
        {"plain.zip", "x", 4, TArchiveEntryStore::State::Failed},
        {"gone.zip", "x", 4, TArchiveEntryStore::State::Failed},
    };
    for (bool inMemory : {true, false}) {
        SCOPED_TRACE(inMemory ? "memory" : "files");
        TArchiveEntryStore store(tmp_.at("work"), limits(inMemory ? 1 << 20 : 0, 1 << 20, 1 << 30));
        for (const Case& c : cases) store.want(tmp_.at(c.archive), c.entry, c.size, 0, 5);
        store.prepare(0, stop_);
        for (const Case& c : cases)
            EXPECT_EQ(store.find(tmp_.at(c.archive), c.entry, nullptr), c.want) << c.archive << " " << c.entry;
        EXPECT_EQ(store.failedCount(), 5);
        EXPECT_EQ(itemText(store, "a.tar", "good"), "good");
    }
    // Each round's store is destroyed by now and must have taken its files with it.
    EXPECT_EQ(storeFiles(), 0u);
}

}  // namespace
}  // namespace pgr
