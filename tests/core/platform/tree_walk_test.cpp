// The folder-tree walk: any depth without recursion and within its
// descriptors, a process short of descriptors, a folder moved away while the
// walk is below it, and mount points (a bind mount of the same file system)
// never entered; emptying and deleting a tree, which go through it.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/platform/delete.h"
#include "core/platform/empty_folder.h"
#include "core/platform/file.h"
#include "core/platform/tree_walk.h"
#include "small_fs.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace pgr {
namespace {

int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n - 1;  // the iterator's own
}

// A chain of `depth` folders "d" below root, each holding a file "f" (made
// one level at a time through descriptors, as a path that long cannot be
// given whole).
void makeChain(const std::string& root, int depth) {
    FileHandle at = FileHandle::open(root, O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(at.valid());
    for (int i = 0; i < depth; ++i) {
        ASSERT_EQ(::mkdirat(at.get(), "d", 0700), 0) << i;
        FileHandle sub = FileHandle::openAt(at.get(), "d", O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(sub.valid()) << i;
        FileHandle f = FileHandle::openAt(sub.get(), "f", O_WRONLY | O_CREAT, 0600);
        ASSERT_TRUE(f.valid() && f.writeAll("x", 1)) << i;
        at = std::move(sub);
    }
}

// Counts what the walk shows and lets a test act on the way.
struct Recorder : TreeVisitor {
    std::int64_t files = 0, folders = 0;
    std::size_t deepest = 0;
    int mostDescriptors = 0;
    std::function<void(const TreeFolder&)> onEnter;
    bool enterFolder(const TreeFolder& f) override {
        ++folders;
        deepest = std::max(deepest, f.depth);
        if (f.depth % 64 == 0) mostDescriptors = std::max(mostDescriptors, openDescriptors());
        if (onEnter) onEnter(f);
        return true;
    }
    bool visitEntry(const TreeFolder&, const char*, const struct stat& st) override {
        if (S_ISREG(st.st_mode)) ++files;
        return S_ISDIR(st.st_mode);
    }
};

TEST(TreeWalk, ADeepChainIsWalkedWithinItsDescriptors) {
    test::TempDir t;
    constexpr int kDepth = 3000;
    makeChain(t.path(), kDepth);
    const int before = openDescriptors();
    Recorder r;
    const TreeWalkOutcome o = walkFolderTree(t.path(), r, {.openFolders = 8});
    EXPECT_TRUE(o.opened);
    EXPECT_EQ(o.unreached, 0);
    EXPECT_EQ(r.files, kDepth);
    EXPECT_EQ(r.folders, kDepth + 1);
    EXPECT_EQ(r.deepest, static_cast<std::size_t>(kDepth));
    EXPECT_LE(r.mostDescriptors, before + 8 + 1);  // the folders kept, and one listing
    EXPECT_EQ(openDescriptors(), before);
    // The tree goes the same way, so the fixture's own cleanup meets no deep chain.
    EXPECT_EQ(emptyFolderTree(t.path(), {}).deletedFiles, kDepth);
}

TEST(EmptyFolder, AChainDeeperThanAnyStackIsEmptiedWhole) {
    test::TempDir t;
    constexpr int kDepth = 50000;
    t.mkdir("chain");
    // In memory where the machine lets the test mount: a disk's journal
    // makes 100,000 folders and files slow to make and remove.
    const test::SmallFs memory(t.at("chain"), std::size_t{512} << 20);
    makeChain(t.at("chain"), kDepth);
    const EmptyFolderOutcome o = emptyFolderTree(t.at("chain"), {});
    EXPECT_EQ(o.deletedFiles, kDepth);
    EXPECT_EQ(o.removedFolders, kDepth);
    EXPECT_EQ(o.unreached, 0);
    EXPECT_TRUE(fs::is_empty(t.at("chain")));
}

// The highest descriptor open (the limit bounds the numbers, not the count).
int highestDescriptor() {
    int most = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) most = std::max(most, std::stoi(e.path().filename()));
    return most;
}

// In a child process where `room` descriptors fit below its limit (and none
// below the highest open one is free),
// empties a chain of 200 folders; exit 10 + unreached (capped), or 1 when
// something that was reached stayed.
int emptyWithFewDescriptors(const std::string& folder, int room) {
    // A first walk that deletes nothing while descriptors are plenty, so that
    // whatever the runtime sets up on first use (the sanitizers' type
    // checks) is there.
    EmptyFolderRules keepAll;
    keepAll.keepTopMasks = {"*"};
    (void)emptyFolderTree(folder, keepAll);
    const int top = highestDescriptor();
    for (int fd = 0; fd <= top; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) (void)::open("/dev/null", O_RDONLY);  // fills the holes up to it
    const rlimit lim{static_cast<rlim_t>(top + 1 + room), static_cast<rlim_t>(top + 1 + room)};
    if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return 3;
    const EmptyFolderOutcome o = emptyFolderTree(folder, {});
    if (o.unreached > 0) return o.firstError == EMFILE ? 10 + static_cast<int>(std::min<std::int64_t>(o.unreached, 9)) : 2;
    return o.deletedFiles == 200 && fs::is_empty(folder) ? 0 : 1;
}

TEST(EmptyFolder, FewDescriptorsSlowTheWalkOrAreSaidNeverSilent) {
    struct Case {
        int room;      // descriptors the process may still open
        int expected;  // the child's exit
    } cases[] = {
        {4, 0},   // enough for a folder and its listing at a time: the whole chain goes
        {1, 11},  // the start folder opens, its listing cannot: one folder not reached, said as EMFILE
    };
    for (const Case& c : cases) {
        test::TempDir t;
        makeChain(t.path(), 200);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(emptyWithFewDescriptors(t.path(), c.room));
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.expected) << c.room;
        if (c.expected != 0) (void)emptyFolderTree(t.path(), {});
    }
}

TEST(TreeWalk, AFolderMovedAwayAboveTheWalkEndsItThere) {
    test::TempDir t;
    t.mkdir("box");
    makeChain(t.at("box"), 40);
    t.writeFile("elsewhere/keep.txt", "precious");
    // Deep in the chain, with the upper folders' descriptors closed, box/d/d
    // (and all below) is moved into another folder: the way back up through
    // ".." leads there, which is not the folder the walk came from.
    struct Mover : TreeVisitor {
        const test::TempDir* t = nullptr;
        bool moved = false;
        bool enterFolder(const TreeFolder& f) override {
            if (f.depth == 30 && !moved) moved = ::rename(t->at("box/d/d").c_str(), t->at("elsewhere/d").c_str()) == 0;
            return true;
        }
        bool visitEntry(const TreeFolder& f, const char* name, const struct stat& st) override {
            if (S_ISDIR(st.st_mode)) return true;
            return ::unlinkat(f.fd, name, 0) != 0;  // deletes as emptying does
        }
        void leaveFolder(const TreeFolder&, const TreeFolder* parent, const char* name) override {
            if (parent != nullptr) ::unlinkat(parent->fd, name, AT_REMOVEDIR);
        }
    } mover;
    mover.t = &t;
    const TreeWalkOutcome o = walkFolderTree(t.at("box"), mover, {.openFolders = 4});
    ASSERT_TRUE(mover.moved);
    EXPECT_EQ(o.unreached, 2);  // box and box/d, whose walk could not be finished
    EXPECT_EQ(t.readFile("elsewhere/keep.txt"), "precious");
    EXPECT_TRUE(fs::exists(t.at("elsewhere/d")));  // the moved folder itself was left where it went
    EXPECT_TRUE(fs::exists(t.at("box/d")));        // and nothing above the move was removed
}

// Child process: with a mount namespace of its own, box/project is a bind
// mount of the folder project (the same file system); emptying box must
// leave project's files alone. Exit 0 when it did, 77 when no mount can be had.
int emptyOverABindMount(const test::TempDir& t) {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount(t.at("project").c_str(), t.at("box/project").c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
    const EmptyFolderOutcome o = emptyFolderTree(t.at("box"), {});
    if (o.deletedFiles != 1) return 1;
    return fs::exists(t.at("project/src/main.cpp")) && fs::exists(t.at("project/notes")) ? 0 : 3;
}

TEST(EmptyFolder, ABindMountOfTheSameFileSystemIsNotEntered) {
    test::TempDir t;
    t.writeFile("project/src/main.cpp", "int main() {}");
    t.writeFile("project/notes", "n");
    t.writeFile("box/old.tmp", "x");
    t.mkdir("box/project");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(emptyOverABindMount(t));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a bind mount";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(t.at("project/src/main.cpp")));
}

TEST(DeleteTree, AChainDeeperThanAnyStackGoesWhole) {
    test::TempDir t;
    constexpr int kDepth = 50000;
    t.mkdir("mem");
    const test::SmallFs memory(t.at("mem"), std::size_t{512} << 20);
    t.mkdir("mem/chain");
    makeChain(t.at("mem/chain"), kDepth);
    std::atomic<std::int64_t> removed{0};
    const TreeDeleteOutcome o = deleteFolderTree(t.at("mem/chain"), {.removed = &removed});
    EXPECT_TRUE(o.gone);
    EXPECT_EQ(o.deletedFiles, kDepth);
    EXPECT_EQ(o.removedFolders, kDepth + 1);  // the chain's own folder too
    EXPECT_EQ(o.failed + o.unreached, 0);
    EXPECT_EQ(removed.load(), o.deletedFiles + o.removedFolders);
    EXPECT_FALSE(fs::exists(t.at("mem/chain")));
}

struct HookReset {
    ~HookReset() { sys::setFaultHook(nullptr); }
};

TEST(DeleteTree, StoppedItSaysWhatWentAndLeavesTheRest) {
    test::TempDir t;
    for (int i = 0; i < 25; ++i) {
        t.writeFile("t/a/f" + std::to_string(i), "x");
        t.writeFile("t/b/f" + std::to_string(i), "x");
    }
    std::atomic<bool> stop{false};
    int removals = 0;
    HookReset reset;
    // Stop is pressed while the tenth file goes.
    sys::setFaultHook([&](const char* call, std::size_t) {
        if (std::string_view(call) == "unlinkat" && ++removals == 10) stop = true;
        return 0;
    });
    const TreeDeleteOutcome o = deleteFolderTree(t.at("t"), {.stop = &stop});
    sys::setFaultHook(nullptr);
    EXPECT_TRUE(o.stopped);
    EXPECT_FALSE(o.gone);
    EXPECT_EQ(o.deletedFiles, 10);
    EXPECT_EQ(o.removedFolders, 0);
    EXPECT_EQ(o.failed, 0);
    std::int64_t left = 0;
    for (const auto& e : fs::recursive_directory_iterator(t.at("t")))
        if (e.is_regular_file()) ++left;
    EXPECT_EQ(left, 50 - o.deletedFiles);
}

TEST(DeleteTree, AnotherFolderInItsPlaceIsLeftWhole) {
    test::TempDir t;
    t.writeFile("t/measured", "m");
    struct stat st {};
    ASSERT_EQ(::lstat(t.at("t").c_str(), &st), 0);
    ASSERT_EQ(::rename(t.at("t").c_str(), t.at("t-old").c_str()), 0);
    t.writeFile("t/saved-since", "precious");
    const TreeDeleteOutcome o =
        deleteFolderTree(t.at("t"), {.onlyFolder = true, .dev = st.st_dev, .ino = st.st_ino});
    EXPECT_FALSE(o.gone);
    EXPECT_EQ(o.firstError, ESTALE);
    EXPECT_EQ(o.deletedFiles + o.removedFolders, 0);
    EXPECT_EQ(t.readFile("t/saved-since"), "precious");
    // The folder measured itself goes.
    EXPECT_TRUE(deleteFolderTree(t.at("t-old"), {.onlyFolder = true, .dev = st.st_dev, .ino = st.st_ino}).gone);
}

// Child process: box/project is a bind mount of project (the same file
// system) in a mount namespace of its own; deleting box must leave project's
// files and say that something stayed. Exit 0 when so, 77 without mounts.
int deleteOverABindMount(const test::TempDir& t) {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount(t.at("project").c_str(), t.at("box/project").c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
    const TreeDeleteOutcome o = deleteFolderTree(t.at("box"));
    if (o.gone || o.deletedFiles != 1 || o.firstError != EBUSY) return 1;
    if (!fs::exists(t.at("project/src/main.cpp")) || !fs::exists(t.at("project/notes"))) return 2;
    return deleteTree(t.at("box")) || errno != EBUSY ? 3 : 0;
}

TEST(DeleteTree, ABindMountOfTheSameFileSystemInsideIsNotEntered) {
    test::TempDir t;
    t.writeFile("project/src/main.cpp", "int main() {}");
    t.writeFile("project/notes", "n");
    t.writeFile("box/old.tmp", "x");
    t.mkdir("box/project");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(deleteOverABindMount(t));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a bind mount";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(fs::exists(t.at("project/src/main.cpp")));
}

}  // namespace
}  // namespace pgr
