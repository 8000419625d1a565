// Emptying a folder: what is deleted and kept, links never
// followed, other file systems and running copies' folders left alone, and a
// folder swapped for a link while the walk runs.
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/platform/empty_folder.h"
#include "core/platform/file.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace pgr {
namespace {

void setAge(const std::string& path, std::time_t secondsAgo) {
    const std::time_t t = std::time(nullptr) - secondsAgo;
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

constexpr std::time_t kMinute = 60, kDay = 24 * 3600, kWeek = 7 * kDay;

EmptyFolderRules dayLimit() {
    EmptyFolderRules r;
    r.keepChangedAfter = std::time(nullptr) - kDay;
    return r;
}

TEST(EmptyFolder, DateLimitKeepsRecentFilesAndDeletesOldOnes) {
    test::TempDir t;
    t.writeFile("recent.txt", "new");
    t.writeFile("old.txt", "old file");
    t.writeFile("sub/old.bin", "12345");
    t.writeFile("sub/recent.bin", "1");
    setAge(t.at("recent.txt"), kMinute);
    setAge(t.at("old.txt"), kWeek);
    setAge(t.at("sub/old.bin"), kWeek);
    setAge(t.at("sub/recent.bin"), kMinute);
    const EmptyFolderOutcome o = emptyFolderTree(t.path(), dayLimit());
    EXPECT_TRUE(o.opened);
    EXPECT_EQ(o.deletedFiles, 2);
    EXPECT_EQ(o.deletedBytes, 8 + 5);
    EXPECT_TRUE(fs::exists(t.at("recent.txt")));
    EXPECT_FALSE(fs::exists(t.at("old.txt")));
    EXPECT_TRUE(fs::exists(t.at("sub/recent.bin")));
    EXPECT_FALSE(fs::exists(t.at("sub/old.bin")));
    EXPECT_TRUE(fs::exists(t.path()));
}

TEST(EmptyFolder, WithoutLimitEverythingGoesButTheFolderItself) {
    test::TempDir t;
    t.mkdir("cache");
    t.writeFile("cache/a", "aa");
    t.writeFile("cache/deep/er/b", "bbb");
    t.mkdir("cache/empty");
    // A read-only file in a read-only folder of ours.
    t.writeFile("cache/ro/c", "c");
    ASSERT_EQ(::chmod(t.at("cache/ro/c").c_str(), 0444), 0);
    ASSERT_EQ(::chmod(t.at("cache/ro").c_str(), 0555), 0);
    const EmptyFolderOutcome o = emptyFolderTree(t.at("cache"), {});
    EXPECT_EQ(o.deletedFiles, 3);
    EXPECT_EQ(o.deletedBytes, 6);
    EXPECT_EQ(o.removedFolders, 4);  // deep/er, deep, empty, ro
    EXPECT_TRUE(fs::is_directory(t.at("cache")));
    EXPECT_TRUE(fs::is_empty(t.at("cache")));
}

TEST(EmptyFolder, LinksAreRemovedNeverFollowed) {
    test::TempDir t;
    t.writeFile("outside/keep.txt", "precious");
    t.writeFile("outside/dir/keep2.txt", "precious too");
    t.mkdir("box");
    fs::create_symlink(t.at("outside/keep.txt"), t.at("box/file-link"));
    fs::create_directory_symlink(t.at("outside/dir"), t.at("box/dir-link"));
    const EmptyFolderOutcome o = emptyFolderTree(t.at("box"), {});
    EXPECT_EQ(o.deletedFiles, 2);
    EXPECT_TRUE(fs::is_empty(t.at("box")));
    EXPECT_EQ(t.readFile("outside/keep.txt"), "precious");
    EXPECT_EQ(t.readFile("outside/dir/keep2.txt"), "precious too");
    // The folder to empty given as a link is not emptied at all.
    fs::create_directory_symlink(t.at("outside"), t.at("link-to-outside"));
    const EmptyFolderOutcome l = emptyFolderTree(t.at("link-to-outside"), {});
    EXPECT_FALSE(l.opened);
    EXPECT_EQ(l.deletedFiles, 0);
    EXPECT_TRUE(fs::exists(t.at("outside/keep.txt")));
}

TEST(EmptyFolder, OnlyTheOwnersFilesInASharedFolder) {
    if (!test::runningAsRoot()) GTEST_SKIP() << "giving a file to another user needs root";
    test::TempDir t;
    t.writeFile("mine.txt", "m");
    t.writeFile("foreign.txt", "someone else's");
    t.writeFile("foreign-dir/inside.txt", "theirs");
    ASSERT_EQ(::chown(t.at("foreign.txt").c_str(), 4242, 4242), 0);
    ASSERT_EQ(::chown(t.at("foreign-dir").c_str(), 4242, 4242), 0);
    EmptyFolderRules r;
    r.onlyOwnFiles = true;
    const EmptyFolderOutcome o = emptyFolderTree(t.path(), r);
    EXPECT_EQ(o.deletedFiles, 1);
    EXPECT_EQ(o.deletedBytes, 1);
    EXPECT_EQ(o.failed, 0);  // a foreign file is not counted anywhere
    EXPECT_FALSE(fs::exists(t.at("mine.txt")));
    EXPECT_TRUE(fs::exists(t.at("foreign.txt")));
    EXPECT_TRUE(fs::exists(t.at("foreign-dir/inside.txt")));
}

TEST(EmptyFolder, SocketsPipesAndKeptFoldersStay) {
    test::TempDir t;
    ASSERT_EQ(::mkfifo(t.at("pipe").c_str(), 0600), 0);
    t.writeFile("PGRRun-0/mySemaphore_pgr.1.lock", "");
    t.writeFile("work/spill.tmp", "x");
    EmptyFolderRules r;
    r.keepFolderPrefix = "PGRRun-";
    r.keepFolder = t.at("work/");
    const EmptyFolderOutcome o = emptyFolderTree(t.path(), r);
    EXPECT_EQ(o.deletedFiles, 1);
    EXPECT_TRUE(fs::exists(t.at("pipe")));
    EXPECT_TRUE(fs::exists(t.at("PGRRun-0/mySemaphore_pgr.1.lock")));
    EXPECT_TRUE(fs::is_directory(t.at("work")));  // emptied, not removed
    EXPECT_FALSE(fs::exists(t.at("work/spill.tmp")));
}

TEST(EmptyFolder, AWorkingFolderOfARunningCopyIsLeftAloneHoweverOld) {
    test::TempDir t;
    t.writeFile("PGRTmp-1/PGR-lock.tmp", "");
    t.writeFile("PGRTmp-1/PGR0123.tmp", "spill");
    t.writeFile("PGRTmp-1/arch/entry.txt", "extracted");
    t.writeFile("other.txt", "old");
    for (const char* p : {"PGRTmp-1/PGR0123.tmp", "PGRTmp-1/arch/entry.txt", "PGRTmp-1/arch", "other.txt"})
        setAge(t.at(p), kWeek);
    EmptyFolderRules r = dayLimit();
    r.lockFileName = "PGR-lock.tmp";
    {
        // A running copy holds the shared lock, as every copy does while it runs.
        FileHandle held(::open(t.at("PGRTmp-1/PGR-lock.tmp").c_str(), O_RDWR | O_CLOEXEC));
        ASSERT_TRUE(held.valid());
        ASSERT_EQ(::flock(held.get(), LOCK_SH), 0);
        const EmptyFolderOutcome o = emptyFolderTree(t.path(), r);
        EXPECT_EQ(o.deletedFiles, 1);
        EXPECT_FALSE(fs::exists(t.at("other.txt")));
        EXPECT_TRUE(fs::exists(t.at("PGRTmp-1/PGR0123.tmp")));
        EXPECT_TRUE(fs::exists(t.at("PGRTmp-1/arch/entry.txt")));
    }
    // Once no copy runs, its old files go and the lock file stays.
    const EmptyFolderOutcome o = emptyFolderTree(t.path(), r);
    EXPECT_EQ(o.deletedFiles, 2);
    EXPECT_FALSE(fs::exists(t.at("PGRTmp-1/PGR0123.tmp")));
    EXPECT_FALSE(fs::exists(t.at("PGRTmp-1/arch")));
    EXPECT_TRUE(fs::exists(t.at("PGRTmp-1/PGR-lock.tmp")));
}

TEST(EmptyFolder, AFolderSwappedForALinkNeverLosesAFileOutside) {
    test::TempDir t;
    constexpr int kSentinelFiles = 20;
    for (int i = 0; i < kSentinelFiles; ++i) t.writeFile("sentinel/s" + std::to_string(i), "keep");
    t.writeFile("sentinel/deeper/s", "keep");
    t.mkdir("box");
    std::atomic<bool> done{false};
    std::atomic<long> swaps{0};
    // box/sub is a folder with a file in it and box/side a link to the
    // sentinel; another thread keeps exchanging the two names atomically
    // while the folder is emptied again and again.
    const std::string sub = t.at("box/sub"), side = t.at("box/side");
    fs::create_directory(sub);
    fs::create_directory_symlink(t.at("sentinel"), side);
    if (::renameat2(AT_FDCWD, side.c_str(), AT_FDCWD, sub.c_str(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "this file system cannot exchange two names";
    std::thread swapper([&] {
        for (long n = 0; !done.load(); ++n) {
            if (::renameat2(AT_FDCWD, side.c_str(), AT_FDCWD, sub.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
            // What the emptying removed (the link, or the folder once empty)
            // comes back at once, so there is always one of each; now and
            // then the folder gets a file again.
            struct stat st {};
            const auto kind = [&st](const std::string& p) {
                return ::lstat(p.c_str(), &st) != 0 ? 0 : S_ISDIR(st.st_mode) ? 1 : 2;
            };
            for (const auto& [p, other] : {std::pair{sub, side}, std::pair{side, sub}}) {
                if (kind(p) != 0) continue;
                std::error_code ec;
                if (kind(other) == 1)
                    fs::create_directory_symlink(t.at("sentinel"), p, ec);
                else
                    fs::create_directory(p, ec);
            }
            if (n % 16 == 0)
                for (const std::string& p : {sub, side})
                    if (kind(p) == 1) std::ofstream(p + "/victim") << "v";
        }
    });
    // As many walks as it takes for the names to change places many times.
    while (swaps.load() < 20000) (void)emptyFolderTree(t.at("box"), {});
    done = true;
    swapper.join();
    for (int i = 0; i < kSentinelFiles; ++i)
        EXPECT_EQ(t.readFile("sentinel/s" + std::to_string(i)), "keep") << i;
    EXPECT_EQ(t.readFile("sentinel/deeper/s"), "keep");
}

TEST(EmptyFolder, StopEndsTheWalk) {
    test::TempDir t;
    t.writeFile("a", "1");
    std::atomic<bool> stop{true};
    const EmptyFolderOutcome o = emptyFolderTree(t.path(), {}, &stop);
    EXPECT_EQ(o.deletedFiles, 0);
    EXPECT_TRUE(fs::exists(t.at("a")));
}

}  // namespace
}  // namespace pgr
