// Folder totals: the same as du -x gives (apparent and allocated), each file
// once, links never followed, mounts left out unless asked, the start view's
// folder size, folders that cannot be read, a stop.
#include <fcntl.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>

#include "core/disks/folder_sizes.h"
#include "file_rights.h"
#include "small_fs.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace pgr {
namespace {

// du's total for a folder: "-sbx" apparent bytes, "-sx -B1" allocated bytes.
std::int64_t duTotal(const std::string& flags, const std::string& folder) {
    const std::string cmd = "du " + flags + " '" + folder + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    long long v = -1;
    if (std::fscanf(p, "%lld", &v) != 1) v = -1;
    ::pclose(p);
    return v;
}

void writeSparse(const std::string& path, off_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "end", 3, size - 3), 3);
    ::close(fd);
}

const FolderNode* child(const FolderNode& n, const std::string& name) {
    for (const auto& c : n.children())
        if (c->name() == name) return c.get();
    return nullptr;
}

// A tree with hard links (in one folder and across folders), a sparse file,
// a link to a folder outside and a link to a file.
struct Fixture {
    test::TempDir t;
    std::string root = t.at("root");
    Fixture() {
        t.writeFile("root/a/one", std::string(1000, '1'));
        t.writeFile("root/a/deep/er/two", std::string(5000, '2'));
        t.writeFile("root/b/three", std::string(70000, '3'));
        t.writeFile("root/b/.hidden/four", std::string(300, '4'));
        t.writeFile("root/empty", "");
        t.writeFile("outside/big", std::string(100000, 'x'));
        writeSparse(t.at("root/b/sparse"), 8 << 20);
        fs::create_hard_link(t.at("root/a/one"), t.at("root/a/one-again"));
        fs::create_hard_link(t.at("root/b/three"), t.at("root/a/three-too"));
        fs::create_directory_symlink(t.at("outside"), t.at("root/b/linked"));
        fs::create_symlink("a/one", t.at("root/file-link"));
    }
};

TEST(FolderSizes, TotalsAreThoseOfDu) {
    Fixture f;
    TFolderSizes walk(f.root, FolderSizeOptions{});
    ASSERT_TRUE(walk.run());
    const FolderNode* root = walk.root();
    ASSERT_NE(root, nullptr);
    const FolderTotals t = root->totals();
    EXPECT_EQ(t.apparent, duTotal("-sbx", f.root));
    EXPECT_EQ(t.allocated, duTotal("-sx -B1", f.root));
    // one, two, three, four, empty, sparse, the two links; the second names count nothing.
    EXPECT_EQ(t.files, 8);
    EXPECT_EQ(t.folders, 5);  // a, a/deep, a/deep/er, b, b/.hidden
    // The folders without a name of a file elsewhere agree with du one by one.
    for (const char* sub : {"a/deep", "a/deep/er", "b/.hidden"}) {
        const FolderNode* n = root;
        for (const auto& part : fs::path(sub)) n = child(*n, part.string());
        ASSERT_NE(n, nullptr) << sub;
        EXPECT_EQ(n->totals().apparent, duTotal("-sbx", f.root + "/" + sub)) << sub;
        EXPECT_EQ(n->totals().allocated, duTotal("-sx -B1", f.root + "/" + sub)) << sub;
    }
    // The sparse file's bytes on the disk are far fewer than its size.
    const FolderNode* b = child(*root, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_LT(b->totals().allocated, b->totals().apparent - (4 << 20));
    EXPECT_EQ(walk.unreadableCount(), 0);
}

TEST(FolderSizes, AFileOfSeveralFoldersCountsInTheFirstByPath) {
    Fixture f;
    // three lies in b and (as three-too) in a: it counts in a, every time.
    for (int threads : {1, 4}) {
        FolderSizeOptions o;
        o.threads = threads;
        TFolderSizes walk(f.root, o);
        ASSERT_TRUE(walk.run());
        const FolderNode* a = child(*walk.root(), "a");
        const FolderNode* b = child(*walk.root(), "b");
        ASSERT_TRUE(a && b);
        EXPECT_EQ(a->totals().files, 3) << threads;  // one (twice named), three-too, two
        EXPECT_GE(a->totals().apparent, 1000 + 5000 + 70000) << threads;
        EXPECT_LT(b->totals().apparent, 70000 + (8 << 20)) << threads;
        EXPECT_EQ(walk.root()->totals().apparent, duTotal("-sbx", f.root)) << threads;
    }
}

TEST(FolderSizes, KeepsTheLargestFilesOfEachFolder) {
    Fixture f;
    FolderSizeOptions o;
    o.keptFiles = 2;
    TFolderSizes walk(f.root, o);
    ASSERT_TRUE(walk.run());
    const FolderNode* b = child(*walk.root(), "b");
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->largestFiles().size(), 2u);
    EXPECT_EQ(b->largestFiles()[0].name, "sparse");
    EXPECT_EQ(b->largestFiles()[1].name, "three");
    EXPECT_TRUE(b->listed());
}

TEST(FolderSizes, MountsAreLeftOutUnlessCrossed) {
    if (!test::runningAsRoot()) GTEST_SKIP() << "mounting the small file system needs root";
    Fixture f;
    f.t.mkdir("root/mnt");
    test::SmallFs small(f.root + "/mnt", 1 << 20);
    if (!small.mounted()) GTEST_SKIP() << "the machine does not allow mounting a tmpfs";
    f.t.writeFile("root/mnt/inside", std::string(12345, 'm'));
    struct Case {
        bool cross;
        bool mntListed;
    } cases[] = {{false, false}, {true, true}};
    for (const Case& c : cases) {
        FolderSizeOptions o;
        o.crossMounts = c.cross;
        TFolderSizes walk(f.root, o);
        ASSERT_TRUE(walk.run());
        EXPECT_EQ(child(*walk.root(), "mnt") != nullptr, c.mntListed) << c.cross;
        EXPECT_EQ(walk.mountsSkipped(), c.cross ? 0 : 1);
        if (!c.cross) {
            EXPECT_EQ(walk.root()->totals().apparent, duTotal("-sbx", f.root));
            EXPECT_EQ(walk.root()->totals().allocated, duTotal("-sx -B1", f.root));
        } else {
            EXPECT_EQ(walk.root()->totals().apparent, duTotal("-sb", f.root));
        }
    }
}

TEST(FolderSizes, ABindMountIsAnotherFileSystemAndNothingCountsTwice) {
    if (!test::runningAsRoot()) GTEST_SKIP() << "a bind mount needs root";
    Fixture f;
    f.t.mkdir("root/bound");
    if (::mount(f.t.at("root/a").c_str(), f.t.at("root/bound").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "the machine does not allow a bind mount";
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{f.t.at("root/bound")};
    FolderSizeOptions o;
    TFolderSizes plain(f.root, o);
    ASSERT_TRUE(plain.run());
    EXPECT_EQ(child(*plain.root(), "bound"), nullptr);
    EXPECT_EQ(plain.mountsSkipped(), 1);
    // Crossed, it shows a folder already walked: walked once only.
    o.crossMounts = true;
    TFolderSizes crossed(f.root, o);
    ASSERT_TRUE(crossed.run());
    EXPECT_EQ(crossed.root()->totals().files, plain.root()->totals().files);
    EXPECT_EQ(crossed.root()->totals().apparent, plain.root()->totals().apparent);
}

TEST(FolderSizes, AFolderThatCannotBeReadIsCountedAndTheWalkGoesOn) {
    const test::WithoutOverrideRights asAnyUser;  // root reads every folder otherwise
    Fixture f;
    ASSERT_EQ(::chmod(f.t.at("root/a/deep").c_str(), 0), 0);
    TFolderSizes walk(f.root, FolderSizeOptions{});
    EXPECT_TRUE(walk.run());
    ::chmod(f.t.at("root/a/deep").c_str(), 0755);
    ASSERT_EQ(walk.unreadableCount(), 1);
    const auto bad = walk.unreadableFolders();
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0]->path(), f.root + "/a/deep/");
    EXPECT_EQ(bad[0]->unreadable(), EACCES);
    EXPECT_NE(child(*walk.root(), "b"), nullptr);
}

TEST(FolderSizes, RootThatIsNoFolderAndStop) {
    test::TempDir t;
    t.writeFile("file", "x");
    for (const std::string& p : {t.at("no-such"), t.at("file")}) {
        TFolderSizes walk(p, FolderSizeOptions{});
        EXPECT_FALSE(walk.run()) << p;
        EXPECT_EQ(walk.root(), nullptr) << p;
        EXPECT_NE(walk.rootError(), 0) << p;
    }
    Fixture f;
    std::atomic<bool> stop{true};
    FolderSizeOptions o;
    o.stop = &stop;
    TFolderSizes walk(f.root, o);
    EXPECT_FALSE(walk.run());
}

// The start view's size of a folder: its files' bytes, hidden subfolders
// left out, links not followed, each file once.
TEST(FolderSizes, StartViewFolderSize) {
    test::TempDir t;
    t.writeFile("box/a", std::string(100, 'a'));
    t.writeFile("box/sub/b", std::string(20, 'b'));
    t.writeFile("box/.hidden/c", std::string(7, 'c'));
    t.writeFile("outside/big", std::string(5000, 'x'));
    fs::create_hard_link(t.at("box/a"), t.at("box/a-again"));
    fs::create_hard_link(t.at("box/a"), t.at("box/sub/a-third"));
    fs::create_directory_symlink(t.at("outside"), t.at("box/linked"));
    const auto linkSize = static_cast<std::int64_t>(t.at("outside").size());
    struct Case {
        bool recursive;
        std::int64_t expected;
    } cases[] = {
        {false, 100 + linkSize},      // a (its second name counts nothing), the link itself
        {true, 100 + 20 + linkSize},  // plus sub/b; .hidden is left out, a-third is a once more
    };
    for (const Case& c : cases) EXPECT_EQ(folderSize(t.at("box"), c.recursive), c.expected) << c.recursive;
    EXPECT_EQ(folderSize(t.at("no-such"), true), -1);
}

}  // namespace
}  // namespace pgr
