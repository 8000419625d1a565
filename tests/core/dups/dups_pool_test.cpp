// The content comparison on the reading pool against the pairwise reference:
// generated trees of many sizes, files differing in their first, middle or
// last byte, collisions forced by a hash that maps everything to one value,
// files changing while they are compared, the per-file bar and Stop.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../archive/archive_fixtures.h"
#include "core/base/size_text.h"
#include "core/host/messages.h"
#include "core/dups/content_reader.h"
#include "core/dups/same_files_thread.h"
#include "core/platform/file.h"
#include "core/store/file_id.h"
#include "dups_fixture.h"

namespace pgr::test {
namespace {

using Groups = std::vector<std::vector<std::string>>;

std::uint64_t oneValue(const void*, std::size_t) {
    return 42;
}

// A tree of files of many sizes around the reading's borders: copies,
// files differing from a copy in one byte (first, middle, last), unrelated
// files of the same size, and hard links.
struct Corpus {
    std::vector<std::string> paths;
    explicit Corpus(const TempDir& tmp, unsigned seed) {
        std::mt19937 rng(seed);
        const std::int64_t sizes[] = {1,     2,     100,   4095,   4096,   4097,   65535,
                                      65536, 65537, 70000, 200000, 524288, 1048579};
        int n = 0;
        for (std::int64_t size : sizes) {
            std::string base(static_cast<std::size_t>(size), '\0');
            for (auto& c : base) c = static_cast<char>(rng() & 0xff);
            auto put = [&](const std::string& content) {
                const std::string rel = "s" + std::to_string(size) + "/f" + std::to_string(n++);
                tmp.writeFile(rel, content);
                paths.push_back(tmp.at(rel));
            };
            const int copies = 1 + static_cast<int>(rng() % 4);
            for (int c = 0; c < copies; ++c) put(base);
            for (std::int64_t at : {std::int64_t{0}, size / 2, size - 1}) {
                std::string d = base;
                d[static_cast<std::size_t>(at)] ^= 0x5a;
                put(d);
                if (rng() % 2) put(d);  // a pair of its own
            }
            std::string other(static_cast<std::size_t>(size), '\0');
            for (auto& c : other) c = static_cast<char>(rng() & 0xff);
            put(other);
            if (size > 10) {
                const std::string link = paths.back() + "-link";
                EXPECT_EQ(::link(paths.back().c_str(), link.c_str()), 0);
                paths.push_back(link);
            }
        }
    }
};

// Groups as a plain reference sees them: files of equal bytes, one file
// (device and inode) once, groups of two or more.
std::set<std::set<std::string>> bruteForce(const std::vector<std::string>& paths) {
    std::map<std::pair<dev_t, ino_t>, std::string> firstName;
    std::map<std::string, std::set<std::string>> byContent;
    for (const std::string& p : paths) {
        struct stat st {};
        if (::stat(p.c_str(), &st) != 0) continue;
        if (!firstName.emplace(std::make_pair(st.st_dev, st.st_ino), p).second) continue;
        TempDir dummy;
        std::string bytes;
        FILE* f = std::fopen(p.c_str(), "rb");
        if (!f) continue;
        char buf[65536];
        for (std::size_t r; (r = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, r);
        std::fclose(f);
        byContent[bytes].insert(p);
    }
    std::set<std::set<std::string>> out;
    for (auto& [bytes, names] : byContent)
        if (names.size() >= 2) out.insert(names);
    return out;
}

std::set<std::set<std::string>> asSets(const Groups& g) {
    std::set<std::set<std::string>> out;
    for (const auto& v : g) out.insert(std::set<std::string>(v.begin(), v.end()));
    return out;
}

Groups runWith(const TempDir& tmp, const std::vector<std::string>& paths,
               const std::function<void(DupJob&)>& tune, DupCounters* counters = nullptr) {
    DupRun run(tmp, 1 << 20);
    run.add(paths);
    DupJob job = run.job();
    tune(job);
    TSameFilesThread t(job);
    EXPECT_EQ(t.Execute(), TSameFilesThread::Outcome::Done);
    if (counters) *counters = t.counters();
    return run.groups();
}

TEST(DupPoolTest, GroupsAreThoseOfThePairwiseReference) {
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        TempDir tmp;
        Corpus corpus(tmp, seed);
        const auto expected = bruteForce(corpus.paths);
        ASSERT_GT(expected.size(), 10u);
        DupCounters refCounters, c;
        const Groups reference = runWith(
            tmp, corpus.paths, [](DupJob& j) { j.pairwiseOnly = true; }, &refCounters);
        EXPECT_EQ(asSets(reference), expected);
        struct Variant {
            const char* name;
            ContentHash hash;
            int threads;
            std::int64_t batchFiles;
        } variants[] = {
            {"xxHash, one thread", nullptr, 1, 32768},
            {"xxHash, four threads", nullptr, 4, 32768},
            {"every hash equal", oneValue, 3, 32768},
            {"planned and read a few files at a time", nullptr, 2, 3},
        };
        for (const Variant& v : variants) {
            SCOPED_TRACE(v.name);
            const Groups got = runWith(
                tmp, corpus.paths,
                [&](DupJob& j) {
                    j.contentHash = v.hash;
                    j.readThreads = v.threads;
                    j.batchFiles = v.batchFiles;
                },
                &c);
            // Exactly the reference's list: group numbers, group order, member order.
            EXPECT_EQ(got, reference);
            EXPECT_EQ(c.dupFileCount, refCounters.dupFileCount);
            EXPECT_EQ(c.dupBytes, refCounters.dupBytes);
        }
    }
}

TEST(DupPoolTest, WithNamesTooTheListIsThePairwiseOne) {
    TempDir tmp;
    std::vector<std::string> paths;
    // Equal contents under few names, in several folders.
    for (int d = 0; d < 4; ++d) {
        for (int f = 0; f < 6; ++f) {
            const std::string rel = "d" + std::to_string(d) + "/" +
                                    (f % 3 == 0   ? "A.txt"
                                     : f % 3 == 1 ? "a.TXT"
                                                  : "b.txt");
            tmp.writeFile(rel + std::to_string(f / 3), f % 2 ? "same bytes" : "also same");
            paths.push_back(tmp.at(rel + std::to_string(f / 3)));
        }
    }
    for (bool ignoreExt : {false, true}) {
        DupOptions o;
        o.byName = true;
        o.ignoreExt = ignoreExt;
        auto with = [&](bool pairwise, ContentHash h) {
            return runWith(tmp, paths, [&](DupJob& j) {
                j.options = o;
                j.pairwiseOnly = pairwise;
                j.contentHash = h;
                j.readThreads = 2;
            });
        };
        const Groups reference = with(true, nullptr);
        EXPECT_FALSE(reference.empty());
        EXPECT_EQ(with(false, nullptr), reference);
        EXPECT_EQ(with(false, oneValue), reference);
    }
}

// Changes file `victim` the first time a whole chunk of `size` bytes is hashed.
std::string gVictim;
std::int64_t gVictimSize = 0;
std::atomic<int> gTouched{0};
std::uint64_t touchingHash(const void* data, std::size_t n) {
    if (static_cast<std::int64_t>(n) == gVictimSize && gTouched.fetch_add(1) == 0) {
        // Same bytes, another time: the file is not the one that was read.
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
        ::utimensat(AT_FDCWD, gVictim.c_str(), times, 0);
    }
    return xxh3Hash(data, n);
}

TEST(DupPoolTest, AFileChangedWhileItIsReadIsNoDuplicate) {
    // The list with and without the identities the walk saw (with them a
    // file is examined once, after it was read).
    {
        const std::int64_t size = 100000;
        for (const bool sides : {false, true}) {
            SCOPED_TRACE(sides ? "identities kept" : "no identities");
            TempDir tmp;
            const std::string content(static_cast<std::size_t>(size), 'z');
            for (const char* n : {"a", "b", "c"}) tmp.writeFile(n, content);
            gVictim = tmp.at("c");
            gVictimSize = size;
            gTouched = 0;
            DupRun run(tmp, 1 << 20);
            if (sides) {
                ASSERT_TRUE(run.candidates.enableSide(kFileIdSize));
            }
            for (const char* n : {"a", "b", "c"}) {
                const TFoundFileRec r = fileRec(tmp.at(n));
                const TFileId id = fileIdOfPath(tmp.at(n));
                ASSERT_TRUE(run.candidates.addItem(&r, sides ? &id : nullptr));
            }
            DupJob job = run.job();
            job.contentHash = touchingHash;
            job.readThreads = 1;
            TSameFilesThread t(job);
            t.Execute();
            ASSERT_GE(gTouched.load(), 1);
            EXPECT_EQ(run.groups(), (Groups{{tmp.at("a"), tmp.at("b")}}));
        }
    }
    // Touched after the walk, before the comparison: not the file the walk
    // saw (read at once, and read in full).
    for (const std::size_t size : {std::size_t{3000}, std::size_t{70000}}) {
        SCOPED_TRACE(size);
        TempDir tmp;
        for (const char* n : {"a", "b", "c"}) tmp.writeFile(n, std::string(size, 'y'));
        DupRun run(tmp);
        ASSERT_TRUE(run.candidates.enableSide(kFileIdSize));
        for (const char* n : {"a", "b", "c"}) {
            const TFoundFileRec r = fileRec(tmp.at(n));
            const TFileId id = fileIdOfPath(tmp.at(n));
            ASSERT_TRUE(run.candidates.addItem(&r, &id));
        }
        const struct timespec times[2] = {{0, UTIME_OMIT}, {1234567, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, tmp.at("b").c_str(), times, 0), 0);
        TSameFilesThread t(run.job());
        t.Execute();
        EXPECT_EQ(run.groups(), (Groups{{tmp.at("a"), tmp.at("c")}}));
    }
    TempDir tmp;

    // Changed before it is read: another size than the walk saw, or another file.
    tmp.writeFile("d", "1234");
    tmp.writeFile("e", "1234");
    tmp.writeFile("f", "1234");
    DupRun run(tmp);
    // With the identities the walk saw kept beside the records.
    ASSERT_TRUE(run.candidates.enableSide(kFileIdSize));
    for (const auto& [name, size] : {std::pair<const char*, std::int64_t>{"d", -1}, {"e", 3}, {"f", -1}}) {
        const TFoundFileRec r = fileRec(tmp.at(name), size);  // the walk saw e with three bytes
        const TFileId id = fileIdOfPath(tmp.at(name));
        ASSERT_TRUE(run.candidates.addItem(&r, &id));
    }
    ASSERT_EQ(::rename(tmp.at("d").c_str(), tmp.at("d-old").c_str()), 0);
    tmp.writeFile("d", "1234");  // a new file under the old name, same bytes
    TSameFilesThread t(run.job());
    t.Execute();
    EXPECT_TRUE(run.groups().empty()) << "d is another file now, e has another size";
}

TEST(DupPoolTest, LargeFilesShowThePerFileBar) {
    struct BarProgress : FakeProgress {
        std::vector<int> bar;
        void setFileProgress(int v) override {
            FakeProgress::setFileProgress(v);
            bar.push_back(v);
        }
    };
    TempDir tmp;
    const std::int64_t size = std::int64_t{51} << 20;
    for (const char* n : {"big1", "big2"}) {
        tmp.writeFile(n, "");
        ASSERT_EQ(::truncate(tmp.at(n).c_str(), size), 0);  // sparse: reads as zeros
    }
    tmp.writeFile("small1", "xy");
    tmp.writeFile("small2", "xy");
    DupRun run(tmp, 1 << 20);
    run.add({tmp.at("big1"), tmp.at("big2"), tmp.at("small1"), tmp.at("small2")});
    BarProgress progress;
    DupJob job = run.job();
    job.progress = &progress;
    job.readThreads = 1;
    TSameFilesThread t(job);
    t.Execute();
    EXPECT_EQ(run.groups(), (Groups{{tmp.at("big1"), tmp.at("big2")}, {tmp.at("small1"), tmp.at("small2")}}));
    ASSERT_FALSE(progress.bar.empty());
    EXPECT_EQ(progress.bar.back(), -1) << "hidden for the small files and at the end";
    EXPECT_NE(std::find(progress.bar.begin(), progress.bar.end(), 100), progress.bar.end());
    EXPECT_EQ(progress.state().compareSize, "");
}

TEST(DupPoolTest, StopKeepsTheGroupsListedSoFar) {
    // Stops as the second run's size is shown, after the first run's group.
    struct StoppingProgress : FakeProgress {
        TSameFilesThread* thread = nullptr;
        std::string at;
        void setCompareSize(std::string_view text) override {
            FakeProgress::setCompareSize(text);
            if (thread && text == at) thread->stop();
        }
    };
    TempDir tmp;
    for (const char* n : {"b1", "b2", "b3"}) tmp.writeFile(n, std::string(9000, 'b'));
    for (const char* n : {"s1", "s2"}) tmp.writeFile(n, "xy");
    DupRun run(tmp);
    run.add({tmp.at("b1"), tmp.at("b2"), tmp.at("b3"), tmp.at("s1"), tmp.at("s2")});
    StoppingProgress progress;
    progress.at = std::string(messageText(Msg::ComparingSize)) + " " + sizeToText(false, 2, NumberSeparators{});
    DupJob job = run.job();
    job.progress = &progress;
    TSameFilesThread t(job);
    progress.thread = &t;
    t.Execute();
    EXPECT_TRUE(t.stopped());
    EXPECT_EQ(run.groups(), (Groups{{tmp.at("b1"), tmp.at("b2"), tmp.at("b3")}}));
    EXPECT_EQ(t.counters().dupGroupCount, 1);
}

// Archives of several kinds whose entries equal each other and plain files,
// differ in their first, middle or last byte, or cannot be read (damaged,
// two entries of one path, another size than the walk saw, missing), and an
// archive reached again through a link.
struct ArchiveCorpus {
    std::vector<TFoundFileRec> recs;
    explicit ArchiveCorpus(const TempDir& tmp, unsigned seed) {
        std::mt19937 rng(seed);
        auto bytes = [&](std::size_t n) {
            std::string b(n, '\0');
            for (auto& c : b) c = static_cast<char>(rng() & 0xff);
            return b;
        };
        auto plain = [&](const std::string& rel, const std::string& content) {
            tmp.writeFile(rel, content);
            recs.push_back(fileRec(tmp.at(rel)));
        };
        const std::size_t sizes[] = {1, 100, 4095, 4096, 4097, 65537, 200000};
        std::vector<FixtureEntry> zip, tgz, sevenZip;
        int n = 0;
        for (std::size_t size : sizes) {
            const std::string base = bytes(size);
            std::string first = base, middle = base, last = base;
            first[0] ^= 1;
            middle[size / 2] ^= 1;
            last[size - 1] ^= 1;
            const std::string tag = std::to_string(size);
            zip.push_back(fileEntry("z/" + tag + "-base", base));
            zip.push_back(fileEntry("z/" + tag + "-first", first));
            tgz.push_back(fileEntry("t/" + tag + "-base", base));
            tgz.push_back(fileEntry("t/" + tag + "-middle", middle));
            tgz.push_back(fileEntry("t/" + tag + "-last", last));
            sevenZip.push_back(fileEntry("s/" + tag + "-last", last));
            sevenZip.push_back(fileEntry("s/" + tag + "-other", bytes(size)));
            if (rng() % 2) plain("p/" + tag + "-base", base);
            plain("p/" + tag + "-first", first);
            const std::string gz = "g/" + tag + "-" + std::to_string(n++) + ".gz";
            tmp.mkdir("g");
            writeArchive(tmp.at(gz), FixtureFormat::Gzip, {fileEntry("x", rng() % 2 ? base : middle)});
            recs.push_back(archiveRec(tmp.at(gz), "x", static_cast<std::int64_t>(size)));
        }
        // Two entries under one path (which one a record means is unknown),
        // and one whose record has another size than the entry.
        tgz.push_back(fileEntry("t/twice", std::string(3000, 't')));
        tgz.push_back(fileEntry("t/twice", std::string(3000, 't')));
        tgz.push_back(fileEntry("t/resized", std::string(3001, 't')));
        writeArchive(tmp.at("one.zip"), FixtureFormat::Zip, zip);
        writeArchive(tmp.at("two.tar.gz"), FixtureFormat::TarGz, tgz);
        writeArchive(tmp.at("three.7z"), FixtureFormat::SevenZip, sevenZip);
        EXPECT_EQ(::symlink(tmp.at("one.zip").c_str(), tmp.at("again.zip").c_str()), 0);
        for (const auto& [archive, entries] :
             {std::pair{std::string("one.zip"), &zip}, {"two.tar.gz", &tgz}, {"three.7z", &sevenZip}})
            for (const FixtureEntry& e : *entries)
                if (e.path != "t/twice" && e.path != "t/resized")
                    recs.push_back(archiveRec(tmp.at(archive), e.path, static_cast<std::int64_t>(e.data.size())));
        for (const FixtureEntry& e : zip)
            if (rng() % 2) recs.push_back(archiveRec(tmp.at("again.zip"), e.path, static_cast<std::int64_t>(e.data.size())));
        recs.push_back(archiveRec(tmp.at("two.tar.gz"), "t/twice", 3000));
        recs.push_back(archiveRec(tmp.at("two.tar.gz"), "t/resized", 3000));
        recs.push_back(archiveRec(tmp.at("one.zip"), "z/missing", 3000));
        plain("p/3000", std::string(3000, 't'));
        // A gzip cut short, of the size the walk saw.
        const std::string cut = bytes(70000);
        writeArchive(tmp.at("cut.gz"), FixtureFormat::Gzip, {fileEntry("x", cut)});
        std::string data;
        EXPECT_TRUE(readWholeFile(tmp.at("cut.gz"), data));
        tmp.writeFile("cut.gz", data.substr(0, data.size() / 2));
        recs.push_back(archiveRec(tmp.at("cut.gz"), "x", 70000));
        plain("p/cut", cut);
        std::shuffle(recs.begin(), recs.end(), rng);
    }
};

// Archive entries are read on the pool, each archive once, into memory or
// into files: the list and the count of unreadable entries are the pairwise
// reference's, which reads them through the entry store on the calling thread.
TEST(DupPoolTest, ArchiveEntriesGroupAsThePairwiseComparisonGroupsThem) {
    for (unsigned seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        TempDir tmp;
        ArchiveCorpus corpus(tmp, seed);
        struct Result {
            Groups groups;
            std::int64_t unreadable = 0;
            int passes = 0;
        };
        auto run = [&](const std::function<void(DupJob&)>& tune) {
            DupRun r(tmp, 1 << 20);
            for (const TFoundFileRec& rec : corpus.recs) r.add(rec);
            DupJob job = r.job();
            tune(job);
            TSameFilesThread t(job);
            EXPECT_EQ(t.Execute(), TSameFilesThread::Outcome::Done);
            // Every copy is gone with the folders the comparison made.
            for (const auto& e : std::filesystem::directory_iterator(r.temp))
                EXPECT_FALSE(e.is_directory()) << e.path();
            return Result{r.groups(), t.unreadableEntries(), t.archivePasses()};
        };
        const Result reference = run([](DupJob& j) { j.pairwiseOnly = true; });
        ASSERT_GE(reference.groups.size(), 10u);
        // The gzip cut short, the entry of two sizes and the one stored twice.
        EXPECT_GE(reference.unreadable, 3);
        struct Variant {
            const char* name;
            std::function<void(DupJob&)> tune;
        } variants[] = {
            {"in memory, four threads", [](DupJob& j) { j.readThreads = 4; }},
            {"in memory, one thread, every hash equal",
             [](DupJob& j) {
                 j.readThreads = 1;
                 j.contentHash = oneValue;
             }},
            {"in files", [](DupJob& j) { j.settings.maxFileSizeOpt = 0; }},
            {"memory for some, files for the rest",
             [](DupJob& j) { j.availableMemory = [] { return std::int64_t{2400000}; }; }},
            // All copies at once would take more than half of the free
            // room: the entry store reads them here, a window at a time.
            {"no room for all files at once",
             [](DupJob& j) {
                 j.settings.maxFileSizeOpt = 0;
                 j.tempFreeBytes = [] { return std::int64_t{4} << 20; };
             }},
        };
        for (const Variant& v : variants) {
            SCOPED_TRACE(v.name);
            const Result got = run(v.tune);
            const Result same = run([&](DupJob& j) {
                v.tune(j);
                j.pairwiseOnly = true;
            });
            EXPECT_EQ(same.groups, reference.groups);
            EXPECT_EQ(same.unreadable, reference.unreadable);
            EXPECT_EQ(got.groups, reference.groups);
            EXPECT_EQ(got.unreadable, reference.unreadable);
            // Each archive at most once (a link to one is an archive of its own path).
            EXPECT_LE(got.passes, same.passes);
        }
    }
}

TEST(ContentReaderTest, ReadsTakingTurnsAtASpinningDiskGetEveryByte) {
    TempDir tmp;
    std::string content(3 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 4096);
    tmp.writeFile("f", content);
    FileHandle f = FileHandle::open(tmp.at("f"), O_RDONLY);
    ASSERT_TRUE(f.valid());
    std::mutex disk;
    for (std::mutex* lock : {static_cast<std::mutex*>(nullptr), &disk}) {
        std::string got(content.size(), '\0');
        ASSERT_TRUE(readTakingTurns(f, reinterpret_cast<unsigned char*>(got.data()), got.size(), 0, lock));
        EXPECT_EQ(got, content);
        ASSERT_TRUE(readTakingTurns(f, reinterpret_cast<unsigned char*>(got.data()), 100, 1 << 20, lock));
        EXPECT_EQ(got.substr(0, 100), content.substr(1 << 20, 100));
        // Past the end: a short end, errno 0.
        errno = EINVAL;
        EXPECT_FALSE(readTakingTurns(f, reinterpret_cast<unsigned char*>(got.data()), 200, content.size() - 100, lock));
        EXPECT_EQ(errno, 0);
    }
}

TEST(ContentReaderTest, RunsAreClassifiedOnEveryThread) {
    TempDir tmp;
    std::vector<std::unique_ptr<ContentRun>> runs;
    for (int r = 0; r < 20; ++r) {
        auto run = std::make_unique<ContentRun>();
        run->size = 5000 + r;
        for (int f = 0; f < 4; ++f) {
            const std::string rel = "r" + std::to_string(r) + "-" + std::to_string(f);
            tmp.writeFile(rel, std::string(static_cast<std::size_t>(run->size),
                                           f < 2 ? 'p' : static_cast<char>('q' + f)));
            run->files.push_back({tmp.at(rel), 0, 0});
        }
        runs.push_back(std::move(run));
    }
    std::atomic<bool> stop{false};
    ContentReaderSettings s;
    s.threadsPerDevice = 4;
    ContentReader reader(runs, s, stop);
    for (std::size_t r = 0; r < runs.size(); ++r) {
        while (!reader.waitFor(r, 50)) {
        }
        const auto& c = runs[r]->classOf;
        ASSERT_EQ(c.size(), 4u);
        EXPECT_GE(c[0], 0);
        EXPECT_EQ(c[0], c[1]);
        EXPECT_EQ(c[2], -1);
        EXPECT_EQ(c[3], -1);
    }
}

}  // namespace
}  // namespace pgr::test
