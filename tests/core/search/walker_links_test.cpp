// Names of one file (hard links) cost one stat per file: each later name is
// given the stat of the first, with what a stat of it would give; a file
// with one name, a link to a file and a name whose file was replaced are
// stat'ed each time.
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/platform/file.h"
#include "core/search/linked_stats.h"
#include "core/search/walker.h"
#include "fn_sink.h"
#include "temp_dir.h"
#include "walk_fixture.h"

namespace pgr {
namespace {

using test::makeDir;
using test::makeFile;
using test::TempDir;

struct Seen {
    std::int64_t size;
    double modified;
    std::uint32_t attributes;
};

TEST(WalkerLinks, NamesOfOneFileAreStatedOnceAndReportedAsTheirFile) {
    TempDir t;
    for (const char* d : {"r", "r/a", "r/b", "r/c"}) makeDir(t.at(d));
    makeFile(t.at("r/a/linked.h"), "12345");
    ::chmod(t.at("r/a/linked.h").c_str(), 0444);
    ASSERT_EQ(::link(t.at("r/a/linked.h").c_str(), t.at("r/b/linked.h").c_str()), 0);
    ASSERT_EQ(::link(t.at("r/a/linked.h").c_str(), t.at("r/c/other-name.h").c_str()), 0);
    makeFile(t.at("r/b/single.h"), "123");
    ASSERT_EQ(::symlink("../a/linked.h", t.at("r/c/symlink.h").c_str()), 0);

    WalkSettings s;
    s.filterNeedsStat = true;
    TmySearch w(std::move(s), false);
    std::map<std::string, Seen> seen;
    test::FnSink sink;
    test::attach(w, sink, [](const TDirEntryRec&) { return true; },
        [&](std::string_view folder, const TDirEntryRec& e, const ArchiveSource*, const FoundInfo&) {
            seen[std::string(folder.substr(t.path().size())) + std::string(e.getName())] =
                Seen{e.size, e.modified, e.attributes};
        });
    int stats = 0;
    sys::setFaultHook([&](const char* call, std::size_t) {
        if (std::string_view(call) == "fstatat") ++stats;
        return 0;
    });
    const bool walked = w.walk(t.at("r"), true);
    sys::setFaultHook(nullptr);
    ASSERT_TRUE(walked);
    ASSERT_EQ(seen.size(), 5u);
    // linked.h once for its three names, single.h, and the symbolic link.
    EXPECT_EQ(stats, 3);
    const Seen first = seen["r/a/linked.h"];
    for (const char* name : {"r/b/linked.h", "r/c/other-name.h", "r/c/symlink.h"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(seen[name].size, 5);
        EXPECT_EQ(seen[name].modified, first.modified);
        EXPECT_EQ(seen[name].attributes, first.attributes);
    }
    EXPECT_EQ(seen["r/b/single.h"].size, 3);
    // The read-only mode is the file's, whichever name shows it.
    EXPECT_NE(first.attributes & 0x01u, 0u);
}

TEST(LinkedStats, KeepsOnlyWhatNamesTheSameFile) {
    struct stat file {};
    file.st_mode = S_IFREG | 0644;
    file.st_nlink = 2;
    file.st_dev = 7;
    file.st_ino = 42;
    file.st_size = 99;
    struct Case {
        const char* name;
        std::uint64_t keepDev, keepIno;
        void (*change)(struct stat&);
        std::uint64_t findDev, findIno;
        bool found;
    };
    const Case cases[] = {
        {"the same file on the same device", 7, 42, [](struct stat&) {}, 7, 42, true},
        {"the same inode number on another device", 7, 42, [](struct stat&) {}, 8, 42, false},
        {"another inode", 7, 42, [](struct stat&) {}, 7, 43, false},
        {"a file with one name", 7, 42, [](struct stat& s) { s.st_nlink = 1; }, 7, 42, false},
        {"no regular file", 7, 42, [](struct stat& s) { s.st_mode = S_IFDIR | 0755; }, 7, 42, false},
        {"a listing that disagrees with the stat", 7, 41, [](struct stat&) {}, 7, 41, false},
        {"a folder on another device than the file", 9, 42, [](struct stat&) {}, 9, 42, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedStats kept;
        struct stat st = file;
        c.change(st);
        kept.keep(c.keepDev, c.keepIno, st);
        struct stat got {};
        EXPECT_EQ(kept.find(c.findDev, c.findIno, got), c.found);
        if (c.found) {
            EXPECT_EQ(got.st_size, 99);
            EXPECT_EQ(got.st_mode, st.st_mode);
        }
    }
}

}  // namespace
}  // namespace pgr
