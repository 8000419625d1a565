// The fingerprints kept between runs: what a key must match, damaged and torn
// files, two runs at once, the size limit, a killed run, and the comparison
// reading less (or, trusted, nothing) the second time without changing its
// groups.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <unordered_set>
#include <string>
#include <vector>

#include "core/dups/hash_cache.h"
#include "core/dups/same_files_thread.h"
#include "core/dups/verify_copies.h"
#include "core/platform/file.h"
#include "dups_fixture.h"

namespace pgr::test {
namespace {

HashKey key(std::uint64_t ino, std::int64_t size = 100) {
    return HashKey{7, ino, size, 1000, 2000};
}

CachedHashes hashes(std::uint64_t v, bool full = true) {
    CachedHashes h;
    h.head = {v, v + 1};
    h.full = {v + 2, v + 3};
    h.hasFull = full;
    return h;
}

// A cache of the folder with the entries of file system 7 and inodes 1..n.
std::unique_ptr<HashCache> loaded(const std::string& folder, int n = 10,
                                  std::int64_t maxBytes = kDefaultHashCacheBytes, std::int64_t refreshAfter = 0) {
    auto c = std::make_unique<HashCache>(folder, maxBytes, refreshAfter);
    std::unordered_set<std::uint64_t> inodes;
    for (int i = 1; i <= n; ++i) inodes.insert(static_cast<std::uint64_t>(i));
    c->load({7}, inodes);
    return c;
}

std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

std::int64_t bytesReadByProcess() {
    std::string io;
    if (!readWholeFile("/proc/self/io", io)) return -1;
    const std::size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

TEST(HashCacheTest, AnEntryServesOnlyTheFileAsItWas) {
    TempDir tmp;
    const std::string folder = tmp.at("cache/");
    {
        HashCache c(folder, kDefaultHashCacheBytes);
        c.put(key(1), hashes(10));
        ASSERT_TRUE(c.flush());
    }
    struct Case {
        const char* name;
        HashKey k;
        bool found;
    } cases[] = {
        {"the same key", key(1), true},
        {"another size", key(1, 101), false},
        {"another modification time", {7, 1, 100, 1001, 2000}, false},
        {"another change time", {7, 1, 100, 1000, 2001}, false},
        {"another file system", {8, 1, 100, 1000, 2000}, false},
        {"another inode", key(2), false},
    };
    auto c = loaded(folder);
    c->load({7, 8}, {1, 2});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const CachedHashes* h = c->find(k.k);
        ASSERT_EQ(h != nullptr, k.found);
        if (h) {
            EXPECT_EQ(h->head, (Hash128{10, 11}));
            EXPECT_EQ(h->full, (Hash128{12, 13}));
            EXPECT_TRUE(h->hasFull);
        }
    }
}

TEST(HashCacheTest, DamagedFilesAreSetAsideAndATornJournalEndIsNot) {
    TempDir tmp;
    const std::string folder = tmp.at("cache/");
    {
        HashCache c(folder, kDefaultHashCacheBytes);
        for (int i = 1; i <= 5; ++i) c.put(key(i), hashes(i));
        ASSERT_TRUE(c.flush());
        ASSERT_TRUE(c.fold());
    }
    const std::string main = folder + "dup-hashes.bin";
    ASSERT_EQ(fileSize(main), static_cast<std::int64_t>(kHashCacheHeader + 5 * sizeof(HashCacheRec)));
    {
        // A run killed in the middle of writing its last record.
        HashCache c(folder, kDefaultHashCacheBytes);
        c.put(key(6), hashes(6));
        c.put(key(7), hashes(7));
        ASSERT_TRUE(c.flush());
        std::string journal;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().extension() == ".journal") journal = e.path();
        ASSERT_FALSE(journal.empty());
        ASSERT_EQ(::truncate(journal.c_str(), fileSize(journal) - 30), 0);
        auto other = loaded(folder);
        EXPECT_TRUE(other->damaged().empty());
        EXPECT_NE(other->find(key(6)), nullptr);
        EXPECT_EQ(other->find(key(7)), nullptr);
        EXPECT_NE(other->find(key(3)), nullptr);
    }
    // A record spoilt inside dup-hashes.bin: the file is no longer trusted.
    {
        FileHandle f = FileHandle::open(main, O_RDWR);
        ASSERT_TRUE(f.valid());
        const unsigned char junk[4] = {0xde, 0xad, 0xbe, 0xef};
        ASSERT_TRUE(f.pwriteAll(junk, sizeof junk, kHashCacheHeader + sizeof(HashCacheRec) + 8));
    }
    auto c = loaded(folder);
    ASSERT_EQ(c->damaged().size(), 1u);
    EXPECT_EQ(c->damaged()[0], folder + "dup-hashes.damaged");
    EXPECT_FALSE(exists(main));
    EXPECT_EQ(c->find(key(1)), nullptr);
    // A foreign file under the name is damaged too.
    tmp.writeFile("cache/dup-hashes.bin", "not a cache at all, but long enough to have a header");
    auto d = loaded(folder);
    EXPECT_EQ(d->damaged().size(), 1u);
}

TEST(HashCacheTest, TwoRunsAtOnceEachKeepWhatTheyLearnt) {
    TempDir tmp;
    const std::string folder = tmp.at("cache/");
    auto a = std::make_unique<HashCache>(folder, kDefaultHashCacheBytes);
    auto b = std::make_unique<HashCache>(folder, kDefaultHashCacheBytes);
    a->put(key(1), hashes(1));
    b->put(key(2), hashes(2));
    ASSERT_TRUE(a->flush());
    ASSERT_TRUE(b->flush());
    // a folds while b still runs: b's journal stays b's.
    ASSERT_TRUE(a->fold());
    a.reset();
    {
        auto c = loaded(folder);
        EXPECT_NE(c->find(key(1)), nullptr);
        EXPECT_NE(c->find(key(2)), nullptr) << "read from the running b's journal";
    }
    b->put(key(3), hashes(3));
    b.reset();
    auto c = loaded(folder);
    for (int i = 1; i <= 3; ++i) EXPECT_NE(c->find(key(i)), nullptr) << i;
}

TEST(HashCacheTest, TheLeastRecentlyUsedGoBeyondTheLimit) {
    TempDir tmp;
    const std::string folder = tmp.at("cache/");
    const std::int64_t limit = kHashCacheHeader + 4 * sizeof(HashCacheRec);
    {
        HashCache c(folder, limit);
        for (int i = 1; i <= 4; ++i) c.put(key(i), hashes(i));
        ASSERT_TRUE(c.fold());
    }
    // Later: inode 1 is used again, two new files come.
    ::sleep(1);
    {
        auto c = loaded(folder, 10, limit);
        ASSERT_NE(c->find(key(1)), nullptr);
        c->put(key(5), hashes(5));
        c->put(key(6), hashes(6));
        ASSERT_TRUE(c->fold());
    }
    EXPECT_LE(fileSize(folder + "dup-hashes.bin"), limit);
    auto c = loaded(folder, 10, limit);
    for (int i : {1, 5, 6}) EXPECT_NE(c->find(key(i)), nullptr) << i;
    int old = 0;
    for (int i : {2, 3, 4}) old += c->find(key(i)) != nullptr;
    EXPECT_EQ(old, 1);
}

TEST(HashCacheTest, ClearRemovesOnlyTheCacheFiles) {
    TempDir tmp;
    const std::string folder = tmp.at("cache/");
    {
        HashCache c(folder, kDefaultHashCacheBytes);
        c.put(key(1), hashes(1));
    }
    tmp.writeFile("cache/other-program.db", "kept");
    ASSERT_TRUE(HashCache::clear(folder));
    EXPECT_FALSE(exists(folder + "dup-hashes.bin"));
    EXPECT_TRUE(exists(folder + "other-program.db"));
    auto c = loaded(folder);
    EXPECT_EQ(c->find(key(1)), nullptr);
}

// The comparison over the same files three times: without cached
// fingerprints, with them, and trusting them.
TEST(HashCacheTest, TheSecondRunReadsLessAndTrustedNothingWithTheSameGroups) {
    TempDir tmp;
    const std::string folder = tmp.at("cache/");
    std::vector<std::string> paths;
    const std::int64_t size = 200000;
    auto add = [&](const std::string& name, char fill, std::size_t at, char mark) {
        std::string content(size, fill);
        content[at] = mark;
        tmp.writeFile(name, content);
        paths.push_back(tmp.at(name));
    };
    // Three pairs; six files whose first block is their own; two that differ
    // in their middle only, so the first run reads them in full.
    for (char g : {'p', 'q', 'r'})
        for (const char* m : {"a", "b"}) add(std::string(1, g) + m, g, 0, '0');
    for (int n = 0; n < 6; ++n) add("s" + std::to_string(n), 's', 0, static_cast<char>('0' + n));
    add("m0", 't', size / 2, '0');
    add("m1", 't', size / 2, '1');
    struct Pass {
        const char* name;
        bool trust;
        std::int64_t mostRead;  // bytes
    } passes[] = {
        {"first run", false, -1},
        // The pairs are compared byte by byte again; nothing else is read.
        {"second run", false, 6 * size + size / 2},
        {"trusted", true, size / 2},
    };
    std::vector<std::vector<std::string>> first;
    for (const Pass& p : passes) {
        SCOPED_TRACE(p.name);
        DupRun run(tmp);
        run.add(paths);
        HashCache cache(folder, kDefaultHashCacheBytes);
        DupJob job = run.job();
        job.cache = &cache;
        job.trustCache = p.trust;
        // Runs the in-memory comparison would take without the cache.
        job.settings.minItemsGrp = 2;
        const std::int64_t before = bytesReadByProcess();
        TSameFilesThread t(job);
        t.Execute();
        const std::int64_t read = bytesReadByProcess() - before;
        if (p.mostRead >= 0) {
            EXPECT_LE(read, p.mostRead);
        }
        const auto g = run.groups();
        if (first.empty()) {
            first = g;
            EXPECT_EQ(g.size(), 3u);
        } else {
            EXPECT_EQ(g, first);
        }
    }
}

// A file changed after its fingerprints were kept, even with its size and
// modification time put back, is read again and no longer groups.
TEST(HashCacheTest, AChangedFileIsNeverTrusted) {
    TempDir tmp;
    const std::string folder = tmp.at("cache/");
    tmp.writeFile("a", std::string(10000, 'x'));
    tmp.writeFile("b", std::string(10000, 'x'));
    const std::vector<std::string> paths{tmp.at("a"), tmp.at("b")};
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            struct stat st {};
            ASSERT_EQ(::stat(tmp.at("b").c_str(), &st), 0);
            tmp.writeFile("b", std::string(9999, 'x') + "y");
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ASSERT_EQ(::utimensat(AT_FDCWD, tmp.at("b").c_str(), times, 0), 0);
        }
        DupRun run(tmp);
        run.add(paths);
        HashCache cache(folder, kDefaultHashCacheBytes);
        DupJob job = run.job();
        job.cache = &cache;
        job.trustCache = true;
        TSameFilesThread t(job);
        t.Execute();
        EXPECT_EQ(run.groups().size(), pass == 0 ? 1u : 0u) << pass;
    }
}

// A list whose groups came from trusted fingerprints: before deleting, each
// file must equal the file its group keeps.
TEST(VerifyCopiesTest, OnlyTrueCopiesOfAKeptFileMayGo) {
    TempDir tmp;
    tmp.writeFile("keep", "the same bytes");
    tmp.writeFile("copy", "the same bytes");
    tmp.writeFile("other", "other bytes!!!");  // a group of one size the fingerprints got wrong
    tmp.writeFile("g2a", "second group");
    tmp.writeFile("g2b", "second group");
    DupRun run(tmp);
    int n = 0;
    for (const char* name : {"keep", "copy", "other", "g2a", "g2b"}) {
        TFoundFileRec r = fileRec(tmp.at(name));
        r.groupNo = n++ < 3 ? 1 : 2;
        run.add(r);
    }
    const std::atomic<bool> stop{false};
    struct Case {
        const char* name;
        std::vector<std::int64_t> rows, expected;
        std::int64_t leftOut;
    } cases[] = {
        {"a copy and a file that differs", {1, 2}, {1}, 1},
        {"the whole group: the delete loop asks", {3, 4}, {3, 4}, 0},
        {"the file kept is the first one not selected", {0, 2}, {0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VerifiedRows v = verifyCopies(run.candidates, c.rows, stop, {});
        EXPECT_EQ(v.rows, c.expected);
        EXPECT_EQ(v.leftOut, c.leftOut);
    }
}

}  // namespace
}  // namespace pgr::test
