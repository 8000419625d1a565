// The comparison run over a candidate list: content groups, name groups, the
// same file met twice, unreadable files, stop, and in-memory against pairwise.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "core/dups/same_files_thread.h"
#include "core/host/messages.h"
#include "core/platform/file.h"
#include "../archive/archive_fixtures.h"
#include "dups_fixture.h"

namespace pgr::test {
namespace {

using Groups = std::vector<std::vector<std::string>>;

// Groups as sets, for comparisons that do not depend on order.
std::set<std::set<std::string>> asSets(const Groups& g) {
    std::set<std::set<std::string>> out;
    for (const auto& members : g) out.insert(std::set<std::string>(members.begin(), members.end()));
    return out;
}

// Bytes this process has read so far (every read, files and lists alike).
std::int64_t bytesReadByProcess() {
    std::string io;
    if (!readWholeFile("/proc/self/io", io)) return -1;
    const std::size_t at = io.find("rchar: ");
    return at == std::string::npos ? -1 : std::stoll(io.substr(at + 7));
}

class SameFilesTest : public ::testing::Test {
  protected:
    std::string file(const std::string& rel, const std::string& content) {
        tmp.writeFile(rel, content);
        return tmp.at(rel);
    }
    TempDir tmp;
};

DupOptions byName(bool ignoreExt) {
    DupOptions o;
    o.byContent = false;
    o.byName = true;
    o.ignoreExt = ignoreExt;
    return o;
}

TEST_F(SameFilesTest, ThreeIdenticalFilesFormOneGroupOfThree) {
    DupRun run(tmp);
    auto a = file("a", "same content"), b = file("b", "same content"), c = file("c", "same content");
    auto d = file("d", "other conten");  // same size, other bytes
    run.add({a, d, b, c});
    TSameFilesThread t(run.job());
    EXPECT_EQ(t.Execute(), TSameFilesThread::Outcome::Done);
    Groups g = run.groups();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(std::set<std::string>(g[0].begin(), g[0].end()), (std::set<std::string>{a, b, c}));
    EXPECT_EQ(t.counters().dupFileCount, 2);
    EXPECT_EQ(t.counters().dupGroupCount, 1);
    EXPECT_EQ(t.counters().dupBytes, 24);
    // Every member carries its number in the candidate list too.
    int numbered = 0;
    for (std::int64_t i = 0; i < run.candidates.getCount(); ++i) {
        TFoundFileRec r;
        std::memcpy(&r, run.candidates.getItem(i), sizeof r);
        const std::int32_t no = r.groupNo;
        if (no == 1)
            ++numbered;
        else
            EXPECT_EQ(no, -1);
    }
    EXPECT_EQ(numbered, 3);
}

// Many names of few files: each file is read as one, whatever the number of
// its names, and listed once under the first of them.
TEST_F(SameFilesTest, HardLinksAreOneFileBeforeAnythingIsRead) {
    const std::int64_t size = 5000;
    file("a/x", std::string(size, 'a'));
    file("b/x", std::string(size, 'a'));
    file("c/x", std::string(size, 'c'));
    DupRun run(tmp);
    for (const char* original : {"a/x", "b/x", "c/x"}) {
        run.add(fileRec(tmp.at(original)));
        for (int n = 0; n < 30; ++n) {
            const std::string link = tmp.at(std::string(original) + "-" + std::to_string(n));
            ASSERT_EQ(::link(tmp.at(original).c_str(), link.c_str()), 0);
            run.add(fileRec(link));
        }
    }
    const std::int64_t before = bytesReadByProcess();
    TSameFilesThread t(run.job());
    t.Execute();
    const std::int64_t read = bytesReadByProcess() - before;
    EXPECT_EQ(run.groups(), (Groups{{tmp.at("a/x"), tmp.at("b/x")}}));
    EXPECT_EQ(t.aliasRecords(), 90);
    EXPECT_EQ(t.inMemoryRuns(), 0);
    // Three files: each one's head, and the two that may be equal in full
    // (and a little of the lists' own files): far from once per name.
    EXPECT_LT(read, 8 * size);
}

TEST_F(SameFilesTest, GroupsAreNumberedLargestSizesFirst) {
    DupRun run(tmp);
    run.add({file("s1", "ab"), file("l1", "abcdef"), file("s2", "ab"), file("l2", "abcdef")});
    TSameFilesThread t(run.job());
    t.Execute();
    Groups g = run.groups();
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0], (std::vector<std::string>{tmp.at("l1"), tmp.at("l2")}));
    EXPECT_EQ(g[1], (std::vector<std::string>{tmp.at("s1"), tmp.at("s2")}));
}

TEST_F(SameFilesTest, EmptyFilesAreNeverDuplicates) {
    DupRun run(tmp);
    run.add({file("e1", ""), file("e2", ""), file("e3", "")});
    TSameFilesThread t(run.job());
    t.Execute();
    EXPECT_TRUE(run.groups().empty());
    EXPECT_EQ(t.compareCount(), 0);
}

TEST_F(SameFilesTest, OneFileMetTwiceIsNeverItsOwnDuplicate) {
    // The walk met x twice (overlapping folders, or a folder reached through
    // a link); y is a hard link of z. Deleting "all but one" of a group must
    // never remove the last copy.
    DupRun run(tmp);
    auto x = file("x", "the only copy");
    tmp.mkdir("sub");
    ASSERT_EQ(::symlink(tmp.path().c_str(), tmp.at("sub/loop").c_str()), 0);
    auto z = file("z", "linked twice!");
    ASSERT_EQ(::link(z.c_str(), tmp.at("y").c_str()), 0);
    run.add({x, tmp.at("sub/loop/x"), z, tmp.at("y")});
    TSameFilesThread t(run.job());
    t.Execute();
    EXPECT_TRUE(run.groups().empty());
}

TEST_F(SameFilesTest, AGroupNeverHoldsOneFileTwice) {
    for (bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "in memory" : "pairwise");
        TempDir t2;
        DupRun run(t2);
        t2.writeFile("a", "copy");
        t2.writeFile("b", "copy");
        ASSERT_EQ(::symlink(t2.path().c_str(), t2.at("again").c_str()), 0);
        // b is met twice; a and b are real copies of each other.
        run.add({t2.at("a"), t2.at("b"), t2.at("again/b")});
        DupJob job = run.job();
        job.settings.minItemsGrp = inMemory ? 2 : 1000;
        TSameFilesThread t(job);
        t.Execute();
        EXPECT_EQ(t.inMemoryRuns(), inMemory ? 1 : 0);
        Groups g = run.groups();
        ASSERT_EQ(g.size(), 1u);
        ASSERT_EQ(g[0].size(), 2u);
        EXPECT_EQ(g[0][0], t2.at("a"));
        EXPECT_EQ(t.counters().dupFileCount, 1);
    }
}

TEST_F(SameFilesTest, AnUnreadableFileIsSkippedAndTheOthersStillGroup) {
    DupRun run(tmp);
    auto a = file("a", "12345"), b = file("b", "12345");
    std::string gone = tmp.at("vanished");  // listed by the walk, gone since
    run.add(fileRec(gone, 5));
    run.add({a, b});
    if (!runningAsRoot()) {
        auto locked = file("locked", "12345");
        ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
        run.add(fileRec(locked, 5));
    }
    TSameFilesThread t(run.job());
    t.Execute();
    EXPECT_EQ(asSets(run.groups()), (std::set<std::set<std::string>>{{a, b}}));
    EXPECT_TRUE(run.host.texts("error").empty());
}

TEST_F(SameFilesTest, AFileChangedSinceTheWalkIsNotADuplicate) {
    DupRun run(tmp);
    auto a = file("a", "abcd"), b = file("b", "abcd");
    run.add(fileRec(a));
    run.add(fileRec(b, 3));  // the walk saw three bytes
    run.add(fileRec(file("c", "abc")));
    TSameFilesThread t(run.job());
    t.Execute();
    EXPECT_TRUE(run.groups().empty());
}

TEST_F(SameFilesTest, WithNameAndContentBothMustMatch) {
    DupRun run(tmp);
    tmp.mkdir("d1");
    tmp.mkdir("d2");
    auto n1 = file("d1/report.txt", "same"), n2 = file("d2/REPORT.TXT", "same");
    auto other = file("d2/other.txt", "same");
    auto n3 = file("d2/report.dat", "same");
    run.add({n1, other, n2, n3});
    DupOptions o;
    o.byContent = o.byName = true;
    TSameFilesThread t(run.job(o));
    t.Execute();
    EXPECT_EQ(asSets(run.groups()), (std::set<std::set<std::string>>{{n1, n2}}));
}

TEST_F(SameFilesTest, StopDuringAComparisonKeepsTheGroupsFound) {
    struct StoppingHost : FakeHost {
        TSameFilesThread* thread = nullptr;
        int stopAt = 0;
        void processEvents() override {
            FakeHost::processEvents();
            if (thread && processEventsCalls == stopAt) thread->stop();
        }
    };
    DupRun run(tmp, 2 * 1024);  // chunks of 1 KiB
    const std::string big(8 * 1024, 'b');
    auto b1 = file("b1", big), b2 = file("b2", big), b3 = file("b3", big);
    auto s1 = file("s1", "xy"), s2 = file("s2", "xy");
    run.add({b1, b2, b3, s1, s2});
    StoppingHost host;
    DupJob job = run.job();
    job.host = &host;
    // The pairwise comparison (archive entries are compared so); the reading
    // pool's Stop is tested with it.
    job.pairwiseOnly = true;
    // Events: the size label and the start of b1 with b2, its eight chunks,
    // then the start of b1 with b3 and its first chunk; stop on its second.
    TSameFilesThread t(job);
    host.thread = &t;
    host.stopAt = 13;
    t.Execute();
    EXPECT_TRUE(t.stopped());
    Groups g = run.groups();
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0], (std::vector<std::string>{b1, b2}));
    EXPECT_EQ(t.counters().dupGroupCount, 1);
}

TEST_F(SameFilesTest, InMemoryAndPairwiseGiveTheSameGroups) {
    DupRun pair(tmp), mem(tmp);
    std::vector<std::string> paths;
    // 60 files of 64 bytes: 6 groups of various sizes, the rest unique,
    // several differing only in their last byte.
    for (int n = 0; n < 60; ++n) {
        std::string content(64, 'c');
        int group = n % 10;
        if (group < 6)
            content[0] = static_cast<char>('A' + group);
        else
            content[63] = static_cast<char>(n);  // unique, differing only at the end
        paths.push_back(file("f" + std::to_string(n), content));
    }
    paths.push_back(file("empty1", ""));
    paths.push_back(file("empty2", ""));
    pair.add(paths);
    mem.add(paths);
    DupJob pj = pair.job(), mj = mem.job();
    pj.settings.useOptCompare = false;
    mj.settings.minItemsGrp = 5;
    TSameFilesThread tp(pj), tm(mj);
    tp.Execute();
    tm.Execute();
    EXPECT_EQ(tp.inMemoryRuns(), 0);
    EXPECT_EQ(tm.inMemoryRuns(), 1);
    EXPECT_EQ(pair.groups(), mem.groups());
    EXPECT_EQ(pair.groups().size(), 6u);
    EXPECT_EQ(tp.counters().dupFileCount, tm.counters().dupFileCount);
    EXPECT_EQ(tp.counters().dupFileCount, 30);  // six groups of six
    EXPECT_EQ(tp.counters().dupBytes, 30 * 64);
}

TEST_F(SameFilesTest, ARunThatCannotBeLoadedIsComparedPairwise) {
    DupRun run(tmp);
    std::vector<std::string> paths;
    for (int n = 0; n < 12; ++n) paths.push_back(file("f" + std::to_string(n), n % 2 ? "odd!" : "even"));
    run.add(paths);
    // A folder under a file's record: it is there, but cannot be read as one.
    tmp.mkdir("notAFile");
    run.add(fileRec(tmp.at("notAFile"), 4));
    DupJob job = run.job();
    job.settings.minItemsGrp = 5;
    TSameFilesThread t(job);
    t.Execute();
    EXPECT_EQ(t.inMemoryRuns(), 0);
    EXPECT_EQ(run.groups().size(), 2u);
    EXPECT_EQ(t.counters().dupFileCount, 10);
}

TEST_F(SameFilesTest, GroupCompareIsRefusedOutsideItsLimits) {
    DupRun run(tmp);
    for (int n = 0; n < 10; ++n) run.add(fileRec(tmp.at("v" + std::to_string(n)), 4096));
    run.add(fileRec(tmp.at("w"), 100));
    struct Case {
        const char* name;
        int minItems, maxKb, minPercent;
        std::int64_t memory, freeBytes;
        bool accepted;
        std::int64_t memItems;
    } cases[] = {
        {"fits in memory", 5, 10240, 50, 1 << 20, 1 << 30, true, 127},
        {"run shorter than the minimum", 11, 10240, 50, 1 << 20, 1 << 30, false, 0},
        {"files above the size limit", 5, 3, 50, 1 << 20, 1 << 30, false, 0},
        {"too little of the run in memory", 5, 10240, 50, 2 * 4096 * 2, 1 << 30, false, 0},
        {"spill part does not fit on the disk", 5, 10240, 10, 2 * 4096 * 2, 4096, false, 0},
        {"spill part fits on the disk", 5, 10240, 10, 2 * 4096 * 2, 1 << 20, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DupJob job = run.job();
        job.settings.minItemsGrp = c.minItems;
        job.settings.maxFileSizeOpt = c.maxKb;
        job.settings.minInMemoryPercent = c.minPercent;
        job.availableMemory = [&] { return c.memory; };
        job.tempFreeBytes = [&] { return c.freeBytes; };
        TSameFilesThread t(job);
        std::int64_t first = -1, last = -1, memItems = -1;
        // useGroupCompare reads the run as the list holds it (in size order here).
        ASSERT_EQ(t.Execute(), TSameFilesThread::Outcome::Done);
        EXPECT_EQ(t.useGroupCompare(0, first, last, memItems), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(first, 0);
            EXPECT_EQ(last, 9);
            EXPECT_EQ(memItems, c.memItems);
        }
    }
}

TEST_F(SameFilesTest, AFailedSortShowsMessage48) {
    DupRun run(tmp);
    run.add({file("a", "1"), file("b", "1")});
    sys::setFaultHook([](const char* call, std::size_t n) {
        return (std::strcmp(call, "write") == 0 || std::strcmp(call, "pwrite") == 0) && n >= 804 ? ENOSPC : 0;
    });
    TSameFilesThread t(run.job());
    auto outcome = t.Execute();
    sys::setFaultHook(nullptr);
    EXPECT_EQ(outcome, TSameFilesThread::Outcome::SortFailed);
    auto errors = run.host.texts("error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), messageText(Msg::SortFailedBySize));
    EXPECT_TRUE(run.groups().empty());
}

// ---- name groups

TEST_F(SameFilesTest, NameGroups) {
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool ignoreExt;
        std::set<std::set<std::string>> expected;
    } cases[] = {
        {"names differing in case",
         {"1/Report.TXT", "2/report.txt"},
         false,
         {{"1/Report.TXT", "2/report.txt"}}},
        {"other extension, kept", {"1/report.txt", "2/report.doc"}, false, {}},
        {"other extension, ignored",
         {"1/report.txt", "2/report.doc"},
         true,
         {{"1/report.txt", "2/report.doc"}}},
        {"ignored extension with a name between them",
         {"1/x.doc", "2/x.f.g", "3/x.txt"},
         true,
         {{"1/x.doc", "3/x.txt"}}},
        {"only the last dot goes", {"1/a.b.c", "2/a.b", "3/a"}, true, {{"2/a.b", "3/a"}}},
        {"no two names alike", {"1/one", "2/two"}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir t2;
        DupRun run(t2);
        for (const auto& f : c.files) {
            t2.writeFile(f, f);
            run.add(fileRec(t2.at(f)));
        }
        TSameFilesThread t(run.job(byName(c.ignoreExt)));
        EXPECT_EQ(t.Execute(), TSameFilesThread::Outcome::Done);
        std::set<std::set<std::string>> expected;
        for (const auto& g : c.expected) {
            std::set<std::string> members;
            for (const auto& m : g) members.insert(t2.at(m));
            expected.insert(members);
        }
        EXPECT_EQ(asSets(run.groups()), expected);
    }
}

TEST_F(SameFilesTest, ThreeFilesOfOneNameGiveOneGroupOfThree) {
    DupRun run(tmp);
    auto a = file("1/data.bin", std::string(10, 'a'));
    auto b = file("2/data.bin", std::string(30, 'b'));
    auto c = file("3/data.bin", std::string(20, 'c'));
    run.add({a, b, c});
    TSameFilesThread t(run.job(byName(false)));
    t.Execute();
    Groups g = run.groups();
    ASSERT_EQ(g.size(), 1u);
    ASSERT_EQ(g[0].size(), 3u);
    EXPECT_EQ(g[0][0], b);  // the largest first
    EXPECT_EQ(t.counters().dupFileCount, 2);
    EXPECT_EQ(t.counters().dupGroupCount, 1);
    EXPECT_EQ(t.counters().dupBytes, 30);  // the second and third file: 10 + 20
}

TEST_F(SameFilesTest, FoldersAndOneFileMetTwiceNeverFormNameGroups) {
    DupRun run(tmp);
    tmp.mkdir("1/report");
    auto f = file("2/report", "a file");
    ASSERT_EQ(::symlink(tmp.at("2").c_str(), tmp.at("again").c_str()), 0);
    run.add(folderRec(tmp.at("1/report")));
    run.add(fileRec(f));
    run.add(fileRec(tmp.at("again/report")));
    TSameFilesThread t(run.job(byName(false)));
    t.Execute();
    EXPECT_TRUE(run.groups().empty());
}

TEST_F(SameFilesTest, OneCandidateIsNoComparison) {
    DupRun run(tmp);
    run.add({file("a", "x")});
    TSameFilesThread t(run.job());
    EXPECT_EQ(t.Execute(), TSameFilesThread::Outcome::Done);
    EXPECT_TRUE(run.groups().empty());
    EXPECT_EQ(t.counters().dupGroupCount, 0);
}


// Archive entries of equal size: 40 entries of one TAR.GZ, ten of them
// copies of plain files and ten pairs of copies among themselves.
struct ArchiveCorpus {
    std::vector<std::string> files;
    std::set<std::set<std::string>> groups;
};

ArchiveCorpus writeArchiveCorpus(const TempDir& tmp, const std::string& folder) {
    ArchiveCorpus c;
    auto content = [](int n) {
        std::string s(100, 'x');
        s.replace(0, 12, "content " + std::to_string(1000 + n));
        return s;
    };
    std::vector<test::FixtureEntry> entries;
    const std::string archive = tmp.at(folder + "/data.tar.gz");
    for (int i = 0; i < 40; ++i) {
        // e0..e9 equal p0..p9; e10..e29 pair up; e30..e39 are unique.
        const int n = i < 10 ? i : (i < 30 ? 10 + (i - 10) / 2 : 100 + i);
        entries.push_back(test::fileEntry("d/e" + std::to_string(i), content(n)));
    }
    tmp.mkdir(folder);
    test::writeArchive(archive, test::FixtureFormat::TarGz, entries);
    for (int i = 0; i < 10; ++i) {
        const std::string p = folder + "/p" + std::to_string(i);
        tmp.writeFile(p, content(i));
        c.files.push_back(tmp.at(p));
        c.groups.insert({tmp.at(p), archive + "!d/e" + std::to_string(i)});
    }
    for (int i = 10; i < 30; i += 2)
        c.groups.insert({archive + "!d/e" + std::to_string(i), archive + "!d/e" + std::to_string(i + 1)});
    return c;
}

void addArchiveCorpus(DupRun& run, const TempDir& tmp, const std::string& folder, const ArchiveCorpus& c) {
    for (int i = 39; i >= 0; --i) run.add(archiveRec(tmp.at(folder + "/data.tar.gz"), "d/e" + std::to_string(i), 100));
    run.add(c.files);
}

TEST_F(SameFilesTest, ArchiveEntriesAreReadInOnePassOverTheirArchive) {
    const ArchiveCorpus corpus = writeArchiveCorpus(tmp, "tree");
    struct Case {
        const char* name;
        bool pairwiseOnly, inMemory, perArchive;
        int inMemoryRuns;
    };
    // On the pool the run is never one of the in-memory comparison: its
    // entries are read there on the reading threads.
    const Case cases[] = {
        {"pool", false, true, false, 0},
        {"pool, no in-memory comparison", false, false, false, 0},
        {"pairwise", true, false, false, 0},
        {"pairwise, per archive", true, false, true, 0},
        {"in memory", true, true, false, 1},
        {"in memory, per archive", true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DupRun run(tmp);
        addArchiveCorpus(run, tmp, "tree", corpus);
        DupJob job = run.job();
        job.pairwiseOnly = c.pairwiseOnly;
        job.settings.useOptCompare = c.inMemory;
        job.settings.minItemsGrp = 5;
        job.settings.useArchiveOpt = c.perArchive;
        TSameFilesThread t(job);
        t.Execute();
        EXPECT_EQ(t.inMemoryRuns(), c.inMemoryRuns);
        EXPECT_EQ(asSets(run.groups()), corpus.groups);
        EXPECT_EQ(t.archivePasses(), 1);
        EXPECT_EQ(t.unreadableEntries(), 0);
        // Everything the comparison extracted is gone, the lists' spill files aside.
        for (const auto& e : std::filesystem::directory_iterator(run.temp))
            EXPECT_EQ(e.path().filename().string().rfind("PGR", 0), 0u) << e.path();
        for (const auto& e : std::filesystem::directory_iterator(run.temp))
            EXPECT_FALSE(e.is_directory()) << e.path();
    }
}

TEST_F(SameFilesTest, AComparisonRemovesOnlyTheFoldersItMade) {
    const ArchiveCorpus corpus = writeArchiveCorpus(tmp, "tree");
    DupRun run(tmp);
    // What another run sharing the temporary folder is extracting right now.
    tmp.writeFile("work/arch/DATA.TAR.GZ0/d/e1", "another run's entry");
    tmp.writeFile("work/PGRarch-other/e1", "another run's entry");
    addArchiveCorpus(run, tmp, "tree", corpus);
    DupJob job = run.job();
    job.settings.minItemsGrp = 5;
    job.settings.useArchiveOpt = true;
    TSameFilesThread t(job);
    t.Execute();
    EXPECT_EQ(asSets(run.groups()), corpus.groups);
    EXPECT_TRUE(std::filesystem::exists(tmp.at("work/arch/DATA.TAR.GZ0/d/e1")));
    EXPECT_TRUE(std::filesystem::exists(tmp.at("work/PGRarch-other/e1")));
}

TEST_F(SameFilesTest, TwoComparisonsSharingATemporaryFolderKeepTheirGroups) {
    const ArchiveCorpus a = writeArchiveCorpus(tmp, "one"), b = writeArchiveCorpus(tmp, "two");
    // A compares on its own thread through the entry store (pairwiseOnly),
    // or on the reading pool, whose copies go to a folder of A's own too.
    for (const auto& [perArchive, pooled] : {std::pair{false, false}, {true, false}, {false, true}}) {
        SCOPED_TRACE(pooled ? "pool" : perArchive ? "per archive" : "store");
        DupRun runA(tmp), runB(tmp);
        addArchiveCorpus(runA, tmp, "one", a);
        addArchiveCorpus(runB, tmp, "two", b);
        DupJob jobA = runA.job(), jobB = runB.job();
        jobA.pairwiseOnly = !pooled;
        jobA.settings.useArchiveOpt = jobB.settings.useArchiveOpt = perArchive;
        jobA.settings.minItemsGrp = 5;
        jobA.settings.maxFileSizeOpt = 0;  // every entry A loads goes to a file of its folder
        jobB.settings.useOptCompare = false;
        TSameFilesThread ta(jobA), tb(jobB);
        // B runs whole while A is in the middle of its comparison, with
        // entries of A's extracted into a folder of A's own below the
        // shared temporary folder.
        bool once = false;
        runA.host.onProcessEvents = [&] {
            if (once) return;
            // The pool's threads free copies meanwhile: a file may vanish
            // while the folder is read.
            std::string extracting;
            std::error_code ec;
            for (auto it = std::filesystem::recursive_directory_iterator(runA.temp, ec);
                 !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                if (it.depth() > 0 && it->is_regular_file(ec)) extracting = it->path().string();
            if (extracting.empty()) return;
            once = true;
            tb.Execute();
            // The pool frees each copy once its run is compared, but its
            // folder stays until A ends.
            const std::string kept =
                pooled ? std::filesystem::path(extracting).parent_path().string() : extracting;
            EXPECT_TRUE(std::filesystem::exists(kept)) << "B removed A's " << kept;
        };
        ta.Execute();
        // The pool may have classified the run before the window's first
        // pump: then B ran after A, which still must keep both lists whole.
        if (!pooled) {
            EXPECT_TRUE(once);
        }
        if (!once) tb.Execute();
        for (const auto& e : std::filesystem::directory_iterator(runA.temp))
            EXPECT_FALSE(e.is_directory()) << "left behind: " << e.path();
        EXPECT_EQ(asSets(runA.groups()), a.groups) << perArchive;
        EXPECT_EQ(asSets(runB.groups()), b.groups) << perArchive;
        // And both at once on two threads.
        DupRun runC(tmp), runD(tmp);
        addArchiveCorpus(runC, tmp, "one", a);
        addArchiveCorpus(runD, tmp, "two", b);
        DupJob jobC = runC.job(), jobD = runD.job();
        jobC.host = jobD.host = nullptr;
        jobC.progress = jobD.progress = nullptr;
        jobC.settings.useArchiveOpt = jobD.settings.useArchiveOpt = perArchive;
        TSameFilesThread tc(jobC), td(jobD);
        std::thread other([&] { td.Execute(); });
        tc.Execute();
        other.join();
        EXPECT_EQ(asSets(runC.groups()), a.groups) << perArchive;
        EXPECT_EQ(asSets(runD.groups()), b.groups) << perArchive;
    }
}

}  // namespace
}  // namespace pgr::test
