/*
 * Checks that work on a file follows the file that was opened, not whatever later sits under its
 * name, for locks, deletion, trash, secure delete, copy and move. The tests build a scratch
 * folder, take a hold or call an operation by path, then compare the returned status with the
 * names and contents left on disk. Failures and races come from the hook given to
 * sys::setFaultHook: it receives the name of a system call, returns an errno to make it fail or 0
 * to let it run, and can also swap files at that moment. A hook stays installed until it is
 * replaced, so tests that set one in their own process must clear it. Copies that are killed or
 * limited run in a forked child, and the parent inspects what they left.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/file_hold.h"
#include "core/platform/file_ops.h"
#include "core/platform/secure_delete.h"
#include "core/platform/trash.h"
#include "small_fs.h"
#include "temp_dir.h"

namespace pgr {
namespace {

namespace fs = std::filesystem;
using test::exists;
using test::SmallFs;
using test::TempDir;
using Lock = FileHold::Lock;
using Status = FileHold::Status;

// Clears the hook on every way out of a test, including the early return of a failed ASSERT.
// Declared after the TempDir, it is destroyed before it, so a hook that captured the folder by
// reference cannot run once the folder is gone.
struct HookReset {
    ~HookReset() { sys::setFaultHook({}); }
};

// Puts a new file under the name of a held one, as an editor saving over it
// does (write a new file, rename it over the old name).
void saveOver(const TempDir& d, const std::string& rel, const std::string& content) {
    // The new file is written beside the old one, so the rename stays within one file system and
    // swaps the name in a single step. The old file lives on, without a name, for whoever has it
    // open.
    d.writeFile(rel + ".new", content);
    ASSERT_EQ(::rename(d.at(rel + ".new").c_str(), d.at(rel).c_str()), 0);
}

// Opening a FIFO for reading normally blocks until a writer appears, and no writer ever comes
// here, so a take that opened it that way would hang the test. The link leads to a regular file
// and must still be refused, which shows that the link itself is judged and not its target.
TEST(FileHold, TellsWhatIsUnderTheNameAndNeverWaitsOnAFifo) {
    TempDir d;
    d.writeFile("file", "data");
    ASSERT_EQ(::symlink(d.at("file").c_str(), d.at("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(d.at("fifo").c_str(), 0600), 0);
    d.mkdir("folder");
    const struct {
        const char* name;
        Status status;
    } cases[] = {{"file", Status::Held},         {"link", Status::NotRegular}, {"fifo", Status::NotRegular},
                 {"folder", Status::NotRegular}, {"missing", Status::Gone},    {"missing/below", Status::Gone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileHold h;
        EXPECT_EQ(h.take(d.at(c.name), Lock::Exclusive), c.status);
        // Held is the single status that leaves something held; after all others the object must
        // be empty.
        EXPECT_EQ(h.held(), c.status == Status::Held);
    }
}

TEST(FileHold, LocksOfTwoRunsExcludeEachOtherWithoutWaiting) {
    TempDir d;
    d.writeFile("kept", "same");
    // Each hold opens the file anew, as another run would: the locks meet.
    FileHold shared1, shared2, exclusive;
    ASSERT_EQ(shared1.take(d.at("kept"), Lock::Shared), Status::Held);
    EXPECT_EQ(shared2.take(d.at("kept"), Lock::Shared), Status::Held);
    // Shared locks live side by side, while an exclusive one meets them and must report Busy at
    // once. Waiting would never end, because the locks in the way belong to this same thread.
    EXPECT_EQ(exclusive.take(d.at("kept"), Lock::Exclusive), Status::Busy);
    EXPECT_FALSE(exclusive.held());
    shared1.release();
    shared2.release();
    // The object that was refused before is used again: a failed take must leave it fit for
    // another try once both shared locks are gone.
    EXPECT_EQ(exclusive.take(d.at("kept"), Lock::Exclusive), Status::Held);
    FileHold other;
    EXPECT_EQ(other.take(d.at("kept"), Lock::Shared), Status::Busy);
    // No lock wanted: only opened and checked.
    EXPECT_EQ(other.take(d.at("kept"), Lock::None), Status::Held);
}

TEST(FileHold, AFileSystemThatRefusesTheLockHoldsNothing) {
    TempDir d;
    d.writeFile("f", "data");
    HookReset reset;
    // Only the lock call fails, so the file has already been opened when the refusal comes. The
    // answer must be NoLock and not Busy, since no other holder is in the way, and the opened file
    // must not count as held.
    sys::setFaultHook([](const char* call, std::size_t) { return std::strcmp(call, "flock") == 0 ? ENOLCK : 0; });
    FileHold h;
    EXPECT_EQ(h.take(d.at("f"), Lock::Shared), Status::NoLock);
    EXPECT_FALSE(h.held());
}

TEST(FileHold, ANameTakenOverBeforeTheLockIsNoHold) {
    TempDir d;
    d.writeFile("f", "old");
    HookReset reset;
    // The hook runs just before the lock is taken, when the old file is already open. The lock
    // then lands on a file that has lost its name, so take has to compare the name with the open
    // file after locking; a check made only before would report Held.
    sys::setFaultHook([&](const char* call, std::size_t) {
        if (std::strcmp(call, "flock") == 0 && exists(d.at("f.new")) == false) saveOver(d, "f", "new");
        return 0;
    });
    FileHold h;
    EXPECT_EQ(h.take(d.at("f"), Lock::Exclusive), Status::Moved);
    EXPECT_EQ(d.readFile("f"), "new");
}

TEST(FileHold, StillNamedUntilAnotherFileTakesTheName) {
    TempDir d;
    d.writeFile("f", "old");
    FileHold h;
    ASSERT_EQ(h.take(d.at("f"), Lock::Exclusive), Status::Held);
    EXPECT_TRUE(h.stillNamed());
    saveOver(d, "f", "new");
    EXPECT_FALSE(h.stillNamed());
    // The identity belongs to the held file, so it stays filled in although the name now leads
    // elsewhere.
    EXPECT_TRUE(h.identity().exists);
}

TEST(FileSeam, AnInterruptedCallIsTriedAgain) {
    TempDir d;
    d.writeFile("f", "data");
    HookReset reset;
    int interrupts = 0;
    sys::setFaultHook([&](const char* call, std::size_t) {
        // The comma expression counts the interruption and then returns EINTR. The count goes 1,
        // 2, 3 on the first three calls; the fourth finds 3 < 3 false and really removes the file.
        if (std::strcmp(call, "unlinkat") == 0 && interrupts < 3) return ++interrupts, EINTR;
        return 0;
    });
    FileHold h;
    ASSERT_EQ(h.take(d.at("f"), Lock::Exclusive), Status::Held);
    EXPECT_TRUE(deleteHeldFile(h));
    EXPECT_EQ(interrupts, 3);
    EXPECT_FALSE(exists(d.at("f")));
}

// ---- acting on a held file whose name another file took meanwhile

TEST(HeldActs, PlainTrashAndMoveLeaveAFileSavedOverTheName) {
    // The three ways to get rid of a held file share one rule: when the name has passed to another
    // file, the act fails with ESTALE and the new file stays. Each round starts with a new folder
    // and a new hold.
    for (const char* act : {"plain", "trash", "move"}) {
        SCOPED_TRACE(act);
        TempDir d;
        d.writeFile("f", "old");
        FileHold h;
        ASSERT_EQ(h.take(d.at("f"), Lock::Exclusive), Status::Held);
        saveOver(d, "f", "new");
        // Cleared first, so that an ESTALE seen below was set during this round and is not left
        // from the one before.
        errno = 0;
        bool done = true;
        if (std::strcmp(act, "plain") == 0) {
            done = deleteHeldFile(h);
        } else if (std::strcmp(act, "trash") == 0) {
            std::string err;
            done = moveToTrash(TrashItem(h), TrashPlaces{d.at("xdg/"), ::getuid()}, err);
            // The exists checks make system calls that may change errno, so the value left by
            // moveToTrash is kept aside and put back for the common check.
            const int saved = errno;
            EXPECT_FALSE(exists(d.at("xdg/Trash/files/f")));
            EXPECT_FALSE(exists(d.at("xdg/Trash/info/f.trashinfo")));
            errno = saved;
        } else {
            // This call reports through its status, not through a bool and errno. The branch
            // translates: done becomes true if a target appeared, and errno is set by hand to
            // satisfy the common check below.
            EXPECT_EQ(moveHeldFile(h, d.at("moved"), false), kCopySourceChanged);
            done = exists(d.at("moved"));
            errno = ESTALE;
        }
        EXPECT_FALSE(done);
        EXPECT_EQ(errno, ESTALE);
        EXPECT_EQ(d.readFile("f"), "new");
    }
}

TEST(HeldActs, TrashTakesTheHeldFileByItsName) {
    TempDir d;
    d.writeFile("docs/a.txt", "one");
    FileHold h;
    ASSERT_EQ(h.take(d.at("docs/a.txt"), Lock::Exclusive), Status::Held);
    std::string err;
    // The counterpart to the refusals above: with the name still on the held file the trash takes
    // it, filed under its last path part alone, a.txt, without the docs folder.
    ASSERT_TRUE(moveToTrash(TrashItem(h), TrashPlaces{d.at("xdg/"), ::getuid()}, err)) << err;
    EXPECT_FALSE(exists(d.at("docs/a.txt")));
    EXPECT_EQ(d.readFile("xdg/Trash/files/a.txt"), "one");
    EXPECT_TRUE(exists(d.at("xdg/Trash/info/a.txt.trashinfo")));
}

// ---- secure delete

TEST(SecureDeleteHold, AFileSavedUnderTheNameDuringThePassesIsLeftWhole) {
    TempDir d;
    d.writeFile("c1", std::string(5000, 'x'));
    bool saved = false;
    auto tick = [&](int pass) {
        // Pass numbers start at 0, so at 1 one whole overwrite is done. By then the file under
        // work has a temporary name, and writing c1 creates a separate file instead of changing
        // the one being overwritten.
        if (pass == 1) {
            // An editor or a sync tool saves a new file under the old name.
            d.writeFile("c1", "the new file");
            saved = true;
        }
        return true;
    };
    EXPECT_EQ(secureDeleteFile(d.at("c1"), tick, 3), SecureDeleteResult::Deleted);
    // Without this the test could pass although the callback never reached pass 1 and nothing was
    // saved.
    ASSERT_TRUE(saved);
    EXPECT_EQ(d.readFile("c1"), "the new file");
    std::size_t names = 0;
    // Adds 1 for each entry with another name than c1, so 0 means that the temporary name is gone
    // too.
    for (const auto& e : fs::directory_iterator(d.path())) names += e.path().filename() != "c1";
    EXPECT_EQ(names, 0u) << "the overwritten file is gone under its temporary name";
}

TEST(SecureDeleteHold, AFileThatCannotBeRenamedIsNotTouched) {
    TempDir d;
    d.writeFile("a", "precious");
    HookReset reset;
    // A folder without write permission, or an immutable file: the rename fails.
    for (int err : {EACCES, EPERM}) {
        // The content must be unchanged after the failed rename, which fixes the order: the file
        // gets its temporary name before the first byte is overwritten. The other way round, a
        // file that cannot be removed would already be destroyed.
        sys::setFaultHook([err](const char* call, std::size_t) { return std::strcmp(call, "rename") == 0 ? err : 0; });
        EXPECT_EQ(secureDeleteFile(d.at("a"), {}, 3), SecureDeleteResult::NotRemovable);
        EXPECT_EQ(d.readFile("a"), "precious");
    }
}

TEST(SecureDeleteHold, ANotWritableFolderLeavesTheFileWholeForAnotherUser) {
    TempDir d;
    d.writeFile("ro/a", "precious");
    // Both folders are opened for passing through, so that the other user can reach the file and
    // the refusal comes from the missing write permission on the folder alone.
    ASSERT_EQ(::chmod(d.at("ro").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    if (test::runningAsRoot()) {
        // Root may write any folder: the file and folder go to another user,
        // the file stays writable to it, the folder does not.
        ASSERT_EQ(::chown(d.at("ro/a").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(d.at("ro/a").c_str(), 0666), 0);
    } else {
        ASSERT_EQ(::chmod(d.at("ro").c_str(), 0555), 0);
    }
    // Giving up root cannot be undone, so a child does it and the test process keeps its rights.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first, because after setuid the process may no longer change it. Exit
        // status 77 tells the parent that the switch failed, which skips the test. _exit runs no
        // destructors, so the child does not clean up the folder that the parent still needs.
        if (test::runningAsRoot() && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
        ::_exit(secureDeleteFile(d.at("ro/a"), {}, 3) == SecureDeleteResult::NotRemovable ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(d.at("ro").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(d.readFile("ro/a"), "precious");
}

TEST(SecureDeleteHold, CancelLeavesThePartlyOverwrittenFileUnderItsOwnName) {
    TempDir d;
    d.writeFile("f", std::string(3 * kSecureBlock, 'x'));
    int blocks = 0;
    // The last argument is asked again and again during the work and stops it by returning false.
    // The first call counts to 1 and goes on, the second counts to 2 and cancels, with most of
    // three blocks and three passes still to do.
    EXPECT_EQ(secureDeleteFile(d.at("f"), {}, 3, [&] { return ++blocks < 2; }), SecureDeleteResult::Cancelled);
    EXPECT_EQ(blocks, 2);
    ASSERT_TRUE(exists(d.at("f")));
    // A single entry means that the temporary name was changed back and not left beside the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(d.path()), fs::directory_iterator()), 1);
}

TEST(SecureDeleteHold, ASparseFileIsOverwrittenOnlyWhereItHoldsData) {
    TempDir d;
    d.mkdir("mnt");
    SmallFs small(d.at("mnt"), 64 * 1024 * 1024);
    if (!small.mounted()) GTEST_SKIP() << "this machine does not allow a test file system";
    // Two files of 1 GiB each with 1 MiB of data in the middle: 2 GiB written
    // in full would fill the 64 MiB file system many times over.
    for (const char* name : {"mnt/s1", "mnt/s2"}) {
        FileHandle f = FileHandle::open(d.at(name), O_WRONLY | O_CREAT, 0600);
        ASSERT_TRUE(f.valid());
        const std::string data(1 << 20, 'd');
        // The data starts at 512 MiB and ends 1 MiB later. The ftruncate that follows only
        // stretches the size to 1 GiB, so both sides of the data are holes that take no space.
        ASSERT_TRUE(f.pwriteAll(data.data(), data.size(), 512 << 20));
        ASSERT_EQ(::ftruncate(f.get(), off_t{1} << 30), 0);
        const std::vector<SecureBlock> extents = secureDataExtents(f.get(), std::int64_t{1} << 30);
        ASSERT_FALSE(extents.empty());
        std::int64_t covered = 0;
        for (const auto& e : extents) covered += e.length;
        EXPECT_GE(extents.front().offset, std::int64_t{512} << 20);
        // Together with the offset check, this shows that the extents are the written 1 MiB and no
        // part of the holes. Code that lists the whole file would give 1 GiB here.
        EXPECT_EQ(covered, std::int64_t{1} << 20);
    }
    // A second loop, so that both files exist together on the small file system while the first
    // one is overwritten.
    for (const char* name : {"mnt/s1", "mnt/s2"}) EXPECT_EQ(secureDeleteFile(d.at(name), {}, 2), SecureDeleteResult::Deleted);
    EXPECT_FALSE(exists(d.at("mnt/s1")) || exists(d.at("mnt/s2")));
}

TEST(SecureDeleteHold, AFullDiskIsSaidAndTheFileKeepsItsName) {
    TempDir d;
    d.writeFile("f", "data");
    HookReset reset;
    // Every overwrite fails before a byte changes, so the content can be compared afterwards. A
    // full disk must have its own result, apart from the general Failed.
    sys::setFaultHook([](const char* call, std::size_t) { return std::strcmp(call, "pwrite") == 0 ? ENOSPC : 0; });
    EXPECT_EQ(secureDeleteFile(d.at("f"), {}, 2), SecureDeleteResult::DiskFull);
    sys::setFaultHook({});
    EXPECT_EQ(d.readFile("f"), "data");
}

// ---- a move to another file system

TEST(MoveHold, ASourceSavedOverDuringTheCopyIsNotRemoved) {
    TempDir d;
    d.mkdir("mnt");
    SmallFs small(d.at("mnt"), 16 * 1024 * 1024);
    if (!small.mounted()) GTEST_SKIP() << "this machine does not allow a test file system";
    d.writeFile("src", std::string(3 << 20, 'o'));  // more than one block
    bool saved = false;
    // Called while the copy is under way. The swap is made on the first call only; later calls
    // just let the copy go on.
    auto tick = [&] {
        if (!saved) saveOver(d, "src", "saved during the copy");
        saved = true;
        return true;
    };
    // The scratch folder and the mount are different file systems, so the move has to copy. It
    // reads on from the source it opened, which is why dst gets all 3 MiB of the old content, and
    // it must not remove src, now a different file. Neither version is lost.
    EXPECT_EQ(moveFileData(d.at("src"), d.at("mnt/dst"), false, tick), kMoveSourceChanged);
    EXPECT_EQ(d.readFile("src"), "saved during the copy");
    EXPECT_EQ(d.readFile("mnt/dst"), std::string(3 << 20, 'o'));
    EXPECT_NE(copyStatusText(kMoveSourceChanged).find("both exist"), std::string::npos);
}

TEST(CopyHold, AFifoInTheFilesPlaceNeverHangsTheCopy) {
    TempDir d;
    ASSERT_EQ(::mkfifo(d.at("fifo").c_str(), 0600), 0);
    // The copy has to refuse the FIFO before it waits for data or creates a target.
    EXPECT_EQ(copyFileData(d.at("fifo"), d.at("copy"), false), kCopyCannotOpenSource);
    FileHold h;
    EXPECT_EQ(h.take(d.at("fifo"), Lock::None), Status::NotRegular);
    EXPECT_FALSE(exists(d.at("copy")));
}

// ---- a copy killed or stopped half-way

// Runs fn in a child process; its exit status, or -signal when a signal ended it.
int inChild(const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    // _exit keeps the child from running the destructors of objects it shares by copy with the
    // parent, such as the TempDir.
    if (pid == 0) ::_exit(fn());
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit statuses run from 0 to 255, so a negative value can only mean a signal: SIGKILL, number
    // 9, gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// Sorted, because a directory is read in no fixed order. Names that start with a dot are listed
// too, so leftover temporary files show up.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A file system without unnamed files: a copy's second open (the first is
// its source's) fails as O_TMPFILE does there.
void noUnnamedFiles() {
    // The counter lives inside the hook, so each installation starts again at 0. The second open
    // fails once; the third passes, which lets the copy fall back to a named file.
    sys::setFaultHook([opens = 0](const char* call, std::size_t) mutable {
        return std::strcmp(call, "open") == 0 && ++opens == 2 ? EOPNOTSUPP : 0;
    });
}

TEST(CopyKilled, ACopyKilledHalfWayLeavesNothingOrWhatTheNextCopyRemoves) {
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed file" : "named temporary file");
        TempDir d;
        d.writeFile("src", std::string(3 << 20, 's'));  // three blocks
        d.mkdir("to");
        const int end = inChild([&] {
            // Where the file system has no unnamed files, a named one is used.
            if (!unnamed) noUnnamedFiles();
            int blocks = 0;
            copyFileData(d.at("src"), d.at("to/dst"), false, [&] {
                // SIGKILL cannot be caught, so no cleanup code runs and only the kernel closes the
                // files. An unnamed file vanishes with its last descriptor; a named one stays.
                if (++blocks == 2) ::raise(SIGKILL);
                return true;
            });
            return 0;
        });
        ASSERT_EQ(end, -SIGKILL);
        const std::vector<std::string> left = namesIn(d.at("to"));
        if (unnamed) {
            // The streamed message is evaluated only when the check fails, and then left has a
            // first element.
            EXPECT_TRUE(left.empty()) << left.front();
        } else {
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].rfind(".dst.", 0), 0u) << left[0];
        }
        // The next copy to that target removes what the killed one left.
        HookReset reset;
        // The hook set in the child never reached this process, so it is installed again to send
        // the second copy down the same path.
        if (!unnamed) noUnnamedFiles();
        ASSERT_EQ(copyFileData(d.at("src"), d.at("to/dst"), false), kCopyOk);
        sys::setFaultHook({});
        EXPECT_EQ(namesIn(d.at("to")), std::vector<std::string>{"dst"});
    }
}

TEST(CopyKilled, AFileSizeLimitIsAClearErrorAndLeavesNoPartialFile) {
    TempDir d;
    d.writeFile("src", std::string(3 << 20, 's'));
    d.mkdir("to");
    d.writeFile("to/old", "old");
    const int end = inChild([&] {
        // Going over the limit raises SIGXFSZ, which kills by default. With the signal ignored the
        // write fails with EFBIG instead, and the copy can report it and tidy up.
        ignoreFileSizeSignal();
        // 1 MiB against a source of 3 MiB. The limit is set in a child because it holds for the
        // whole process and would hit later tests.
        const struct rlimit limit {1 << 20, 1 << 20};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 77;
        const int a = copyFileData(d.at("src"), d.at("to/dst"), false);
        // The same failure with a target to replace: the old file must still be whole, so it may
        // not be emptied before the new content is complete.
        const int b = copyFileData(d.at("src"), d.at("to/old"), true);
        return a == kCopyTooLarge && b == kCopyTooLarge ? 0 : 1;
    });
    EXPECT_EQ(end, 0) << "killed by SIGXFSZ (-25) or another status";
    EXPECT_EQ(namesIn(d.at("to")), std::vector<std::string>{"old"});
    EXPECT_EQ(d.readFile("to/old"), "old");
    EXPECT_NE(copyStatusText(kCopyTooLarge).find("larger than"), std::string::npos);
}

TEST(CopyKilled, AnAnsweredOverwriteReplacesTheTargetWhole) {
    TempDir d;
    d.writeFile("src", "new content");
    d.writeFile("to/dst", "old");
    // Without the permission to replace, an existing target is an error and keeps its content; the
    // same call with true then swaps it and leaves no temporary file.
    EXPECT_EQ(copyFileData(d.at("src"), d.at("to/dst"), false), kCopyCannotCreateTarget);
    EXPECT_EQ(d.readFile("to/dst"), "old");
    EXPECT_EQ(copyFileData(d.at("src"), d.at("to/dst"), true), kCopyOk);
    EXPECT_EQ(d.readFile("to/dst"), "new content");
    EXPECT_EQ(namesIn(d.at("to")), std::vector<std::string>{"dst"});
}

}  // namespace
}  // namespace pgr
