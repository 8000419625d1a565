/*
 * Exercises the file operations by path: copy, move, rename without replacing, identity and
 * emptiness checks, secure delete and the trash. Each test sets up files in its own TempDir, runs
 * one operation and then checks the status, the contents and often the full list of names, so that
 * a forgotten temporary file is noticed. Errors that are hard to cause for real, such as a full
 * disk or a rename between file systems, are injected by a hook set with sys::setFaultHook, which
 * must be cleared before the next test. Where a real second file system or another user is needed,
 * the test mounts a small one or forks a child, and skips or falls back to the hook if the machine
 * does not allow it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/platform/file.h"
#include "core/platform/file_ops.h"
#include "core/platform/secure_delete.h"
#include "core/platform/trash.h"
#include "small_fs.h"
#include "temp_dir.h"

namespace pgr {
namespace {

namespace fs = std::filesystem;
using test::SmallFs;
using test::TempDir;

using test::exists;

// Returns a sorted list, since directory order is not fixed. Hidden names are included, so an
// exact comparison also catches temporary files that start with a dot.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Its destructor also runs when a failed ASSERT leaves the test early, so an injected error cannot
// spill over into the next test.
struct HookReset {
    ~HookReset() { sys::setFaultHook({}); }
};

// The pattern repeats every 23 bytes, which fits no power of two or round block size, so a block
// that is lost, doubled or misplaced changes the text. Byte 1000, for example, is 'l', since 1000
// % 23 is 11.
std::string bigText(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 23);
    return s;
}

// ---- copy and move

TEST(CopyFileData, ReadsToTheEndThroughShortReadsAndKeepsTimeAndMode) {
    TempDir d;
    // The 5 extra bytes leave a short last piece after the full mebibytes.
    const std::string data = bigText(3 * 1024 * 1024 + 5);
    d.writeFile("src.bin", data);
    ASSERT_EQ(::chmod(d.at("src.bin").c_str(), 0640), 0);
    // The first entry is the access time, the second the modification time. Both lie far in the
    // past, so a copy that simply got the current time cannot match.
    const timespec times[2] = {{1000000000, 0}, {1200000000, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, d.at("src.bin").c_str(), times, 0), 0);
    // A negative hook result is not an error: it limits how many bytes the call may handle.
    HookReset reset;
    // Every read returns at most 1000 bytes: a loop that stops at the first
    // short read would copy 1000 bytes.
    sys::setFaultHook([](const char* call, std::size_t) { return std::strcmp(call, "read") == 0 ? -1000 : 0; });
    EXPECT_EQ(copyFileData(d.at("src.bin"), d.at("dst.bin"), false), kCopyOk);
    sys::setFaultHook({});
    EXPECT_EQ(d.readFile("dst.bin"), data);
    struct stat st {};
    ASSERT_EQ(::stat(d.at("dst.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1200000000);
    EXPECT_EQ(namesIn(d.path()), (std::vector<std::string>{"dst.bin", "src.bin"}));
}

TEST(CopyFileData, FullDiskLeavesNoPartialFileAndTheOldTargetWhole) {
    TempDir d;
    d.writeFile("src", bigText(2 * 1024 * 1024));
    d.writeFile("dst", "old target");
    HookReset reset;
    // The first write succeeds and the second meets the full disk, so part of the data is already
    // stored when the copy fails. That part must disappear, and the old target must not have been
    // touched although replacing was allowed.
    int writes = 0;
    sys::setFaultHook([&](const char* call, std::size_t) {
        return std::strcmp(call, "write") == 0 && ++writes == 2 ? ENOSPC : 0;
    });
    EXPECT_EQ(copyFileData(d.at("src"), d.at("dst"), true), kCopyDiskFull);
    sys::setFaultHook({});
    EXPECT_EQ(d.readFile("dst"), "old target");
    EXPECT_EQ(namesIn(d.path()), (std::vector<std::string>{"dst", "src"}));
}

TEST(CopyFileData, StatusTable) {
    TempDir d;
    d.writeFile("src", "abc");
    d.writeFile("taken", "keep");
    d.mkdir("sub");
    struct Case {
        const char* name;
        std::string source, target;
        bool replace;
        int status;
    };
    // The cases run in order on the same files. The one that replaces "taken" stands last, because
    // the refusal before it needs the target in its first state. "sub/../src" is another spelling
    // of the source: comparing the path strings would miss that, and replacing would put the only
    // copy at risk.
    const std::vector<Case> cases = {
        {"missing source", d.at("nope"), d.at("x"), false, kCopyCannotOpenSource},
        {"source is a folder", d.at("sub"), d.at("x"), false, kCopyCannotOpenSource},
        {"target folder missing", d.at("src"), d.at("no/such/x"), false, kCopyCannotCreateTarget},
        {"existing target without replace", d.at("src"), d.at("taken"), false, kCopyCannotCreateTarget},
        {"onto itself", d.at("src"), d.at("sub/../src"), true, kCopySameFile},
        {"existing target replaced", d.at("src"), d.at("taken"), true, kCopyOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copyFileData(c.source, c.target, c.replace), c.status);
    }
    EXPECT_EQ(d.readFile("taken"), "abc");
    EXPECT_EQ(d.readFile("src"), "abc");
}

TEST(MoveFileData, AcrossFileSystemsCopiesThenRemovesTheSource) {
    TempDir d;
    d.writeFile("src", "moving data");
    HookReset reset;
    int renames = 0, links = 0;
    // The first rename is the move itself: it fails as it does between file
    // systems; the copy then gets its name by a link (or a rename).
    sys::setFaultHook([&](const char* call, std::size_t) {
        links += std::strcmp(call, "linkat") == 0;
        return std::strcmp(call, "rename") == 0 && ++renames == 1 ? EXDEV : 0;
    });
    EXPECT_EQ(moveFileData(d.at("src"), d.at("dst"), false), kCopyOk);
    sys::setFaultHook({});
    // The failed first rename counts 1, so at least one more rename or linkat must have happened:
    // the finished copy gets its name only in a separate last step.
    EXPECT_GE(renames + links, 2);
    EXPECT_FALSE(exists(d.at("src")));
    EXPECT_EQ(d.readFile("dst"), "moving data");
}

// The first rename, the move itself, fails as it does between file systems.
void moveAsBetweenFileSystems() {
    // The counter is part of the hook and starts at 0 with each installation. Only the first
    // rename fails; later ones work, so the copy can still use a rename to take its final name.
    sys::setFaultHook([renames = 0](const char* call, std::size_t) mutable {
        return std::strcmp(call, "rename") == 0 && ++renames == 1 ? EXDEV : 0;
    });
}

// Gives an empty string on any error, so a missing attribute and an empty one look alike. A value
// of more than 64 bytes also ends up empty, because getxattr then fails.
std::string xattrOf(const std::string& path, const char* name) {
    char value[64];
    const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
}

TEST(MoveFileData, AcrossFileSystemsTheCopyKeepsOwnerGroupModeTimesAndAttributes) {
    TempDir d;
    d.writeFile("src", "a program");
    const std::string src = d.at("src");
    // Only root may give a file away. For other users the owner stays their own, and the
    // comparison of owners below still holds.
    if (test::runningAsRoot()) {
        ASSERT_EQ(::chown(src.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(src.c_str(), 06750), 0);  // after chown, which clears setuid/setgid
    // Not every file system takes user attributes. The result is remembered, and the attribute is
    // checked on the copy only if it could be set on the source. The length 4 leaves out the
    // terminating zero.
    const bool attributes = ::setxattr(src.c_str(), "user.note", "kept", 4, 0) == 0;
    // The 123 nanoseconds would be lost if the time were copied in whole seconds or microseconds.
    const timespec times[2] = {{1'500'000'000, 0}, {1'600'000'000, 123}};
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
    struct stat before {};
    ASSERT_EQ(::stat(src.c_str(), &before), 0);
    HookReset reset;
    moveAsBetweenFileSystems();
    MoveNotKept notKept;
    notKept.times = true;  // cleared by the move
    EXPECT_EQ(moveFileData(src, d.at("dst"), false, {}, &notKept), kCopyOk);
    sys::setFaultHook({});
    EXPECT_FALSE(exists(src));
    EXPECT_FALSE(notKept.any()) << moveNotKeptText(notKept);
    struct stat after {};
    ASSERT_EQ(::stat(d.at("dst").c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    // The mask 07777 takes in the setuid and setgid bits, which 0777 would hide. They may stay
    // here because owner and group are kept as well.
    EXPECT_EQ(after.st_mode & 07777, 06750u);
    EXPECT_EQ(after.st_mtim.tv_sec, 1'600'000'000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 123);
    if (attributes) {
        EXPECT_EQ(xattrOf(d.at("dst"), "user.note"), "kept");
    }
}

// Child process, as another user: moves a root's setuid program it may read
// out of a folder it may write. Exit 0 when the copy is the mover's, without
// the setuid bit, and the move says so.
int moveOthersProgram(const TempDir& d) {
    // The order matters: dropping the extra groups and changing the group both need root, so
    // setuid comes last. Status 77 means that the switch was not possible; 1 to 5 each name the
    // check that failed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) return 77;
    moveAsBetweenFileSystems();
    MoveNotKept notKept;
    if (moveFileData(d.at("shared/prog"), d.at("shared/moved"), false, {}, &notKept) != kCopyOk) return 1;
    struct stat st {};
    if (::stat(d.at("shared/moved").c_str(), &st) != 0 || st.st_uid != 65534) return 2;
    // The source has 04755. Keeping the setuid bit on a file now owned by the mover would make the
    // program run with the mover's rights for anyone who starts it.
    if ((st.st_mode & 07777) != 0755) return 3;
    // The move succeeds all the same, so these flags are how the caller learns what was lost.
    if (!notKept.owner || !notKept.group || !notKept.setId) return 4;
    return moveNotKeptText(notKept) == "owner, group and setuid/setgid bits" ? 0 : 5;
}

TEST(MoveFileData, AMoverWhoCannotKeepTheOwnerDropsSetuidAndSaysSo) {
    if (!test::runningAsRoot()) GTEST_SKIP() << "needs a file of another user's to move";
    TempDir d;
    d.writeFile("shared/prog", "a program");
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    // Removing a file takes write permission on its folder, not on the file, so 0777 lets the
    // other user complete the move of a program owned by root.
    ASSERT_EQ(::chmod(d.at("shared").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(d.at("shared/prog").c_str(), 04755), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child changes its user for good, so the test process stays root. _exit also keeps the
    // child from running the TempDir destructor.
    if (pid == 0) ::_exit(moveOthersProgram(d));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(exists(d.at("shared/prog")));
}

TEST(MoveFileData, TargetThatFillsUpKeepsTheSourceAndLeavesNoPartialFile) {
    TempDir d;
    const std::string data = bigText(3 * 1024 * 1024);
    d.writeFile("src", data);
    d.mkdir("small");
    // A third of what the source needs, so the copy runs out of space after it has begun.
    SmallFs small(d.at("small"), 1024 * 1024);
    HookReset reset;
    if (!small.mounted()) {
        // No mount allowed here: the same through the seam (a cross-device
        // rename, then a full disk on the second write).
        int renames = 0, writes = 0;
        sys::setFaultHook([&](const char* call, std::size_t) {
            if (std::strcmp(call, "rename") == 0 && ++renames == 1) return EXDEV;
            if (std::strcmp(call, "write") == 0 && ++writes == 2) return ENOSPC;
            return 0;
        });
    }
    EXPECT_EQ(moveFileData(d.at("src"), d.at("small/dst"), false), kCopyDiskFull);
    sys::setFaultHook({});
    // The source may go only after the copy is complete. Here it never is, so the source is whole
    // and the target folder holds not even a temporary file.
    EXPECT_EQ(d.readFile("src"), data);
    EXPECT_TRUE(namesIn(d.at("small")).empty());
}

TEST(MoveFileData, NeverReplacesUnlessAskedAndNeverMovesOntoItself) {
    TempDir d;
    d.writeFile("a", "A");
    d.writeFile("b", "B");
    // A second name for the same file, to test a move between two names of one inode.
    ASSERT_EQ(::link(d.at("a").c_str(), d.at("a2").c_str()), 0);
    EXPECT_EQ(moveFileData(d.at("a"), d.at("b"), false), kCopyCannotCreateTarget);
    EXPECT_EQ(d.readFile("b"), "B");
    // Two names of one file: a rename would do nothing and leave both.
    EXPECT_EQ(moveFileData(d.at("a"), d.at("a2"), true), kCopySameFile);
    // That this works also proves that the refused move just before left "a" in place.
    EXPECT_EQ(moveFileData(d.at("a"), d.at("b"), true), kCopyOk);
    EXPECT_EQ(d.readFile("b"), "A");
}

// ---- identity, folders, rename

TEST(FileOps, IsSameFileByDeviceAndInode) {
    TempDir d;
    d.writeFile("dir/f", "x");
    // The same content as dir/f, so an answer based on comparing data would wrongly call them the
    // same file.
    d.writeFile("g", "x");
    ASSERT_EQ(::link(d.at("dir/f").c_str(), d.at("hard").c_str()), 0);
    // The link text is relative and is resolved from the folder the link lies in, so linked/f is
    // dir/f reached through another path.
    ASSERT_EQ(::symlink("dir", d.at("linked").c_str()), 0);
    EXPECT_TRUE(isSameFile(d.at("dir/f"), d.at("hard")));
    EXPECT_TRUE(isSameFile(d.at("dir/f"), d.at("linked/f")));
    EXPECT_FALSE(isSameFile(d.at("dir/f"), d.at("g")));
    // A file that does not exist is the same as no other, and the question is answered with false
    // instead of an error.
    EXPECT_FALSE(isSameFile(d.at("dir/f"), d.at("missing")));
    EXPECT_EQ(pathWithoutDrive("/data/x/"), "/data/x/");
}

TEST(FileOps, IsFolderEmpty) {
    TempDir d;
    d.mkdir("empty");
    // A hidden file counts as content, so a folder that looks empty in a plain listing is not
    // reported as empty.
    d.writeFile("hidden/.h", "");
    d.writeFile("file", "");
    d.mkdir("locked");
    EXPECT_TRUE(isFolderEmpty(d.at("empty")));
    EXPECT_TRUE(isFolderEmpty(d.at("empty/")));
    EXPECT_FALSE(isFolderEmpty(d.at("hidden")));
    // False stands for everything that is not an empty folder, including a file of size 0 and a
    // missing path.
    EXPECT_FALSE(isFolderEmpty(d.at("file")));
    EXPECT_FALSE(isFolderEmpty(d.at("missing")));
}

TEST(FileOps, RenameNeverReplaces) {
    TempDir d;
    d.writeFile("a", "A");
    d.writeFile("b", "B");
    d.mkdir("da");
    d.mkdir("db");
    EXPECT_FALSE(renameNoReplace(d.at("a"), d.at("b")));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(d.readFile("b"), "B");
    // A plain rename would succeed here, because POSIX lets a folder take the place of an empty
    // one. The refusal therefore needs its own check.
    EXPECT_FALSE(renameNoReplace(d.at("da"), d.at("db")));
    EXPECT_TRUE(renameNoReplace(d.at("a"), d.at("A")));
    EXPECT_EQ(d.readFile("A"), "A");
    EXPECT_TRUE(renameNoReplace(d.at("da"), d.at("dc")));
}

TEST(NewFileMode, FollowsTheUmaskWithoutChangingIt) {
    // The umask can be read only by setting it, and it holds for the whole process, so the old one
    // is kept and put back at the end.
    const mode_t old = ::umask(022);
    // Each mode is 0666 without the bits of the mask: for 027 the group loses write and the others
    // lose everything, which leaves 0640.
    for (auto [mask, mode] : std::vector<std::pair<mode_t, unsigned>>{{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}}) {
        ::umask(mask);
        EXPECT_EQ(newFileMode(), mode) << std::oct << mask;
        // umask returns the value in force before the call, so setting the same mask again shows
        // whether newFileMode left it alone.
        EXPECT_EQ(::umask(mask), mask);  // still the same afterwards
    }
    ::umask(old);
}

// ---- secure delete

TEST(SecureDelete, OverwritesEveryByteIncludingTheTailThenRemovesUnderAnotherName) {
    TempDir d;
    // 819217 bytes: the 17 after the even part are the tail that a loop over full blocks alone
    // would leave readable.
    const std::int64_t size = 409600 * 2 + 17;
    const std::string data = bigText(static_cast<std::size_t>(size));
    d.writeFile("secret.bin", data);
    // A descriptor held open sees the file's data after each pass.
    FileHandle watch = FileHandle::open(d.at("secret.bin"), O_RDONLY);
    // The descriptor stays with the file itself, so it can still read after the file has been
    // renamed and even after it has been removed.
    ASSERT_TRUE(watch.valid());
    std::vector<int> checked;
    auto tick = [&](int pass) {
        // The callback comes at the start of a pass, so at pass 1 the file holds the byte of pass
        // 0. At pass 0 nothing has been overwritten yet and there is nothing to compare.
        if (pass > 0) {
            std::string now(static_cast<std::size_t>(size), '\0');
            EXPECT_TRUE(watch.preadAll(now.data(), now.size(), 0));
            const char want = static_cast<char>(securePassByte(pass - 1));
            // No position differs from the wanted byte, so the whole file was overwritten, tail
            // included.
            EXPECT_EQ(now.find_first_not_of(want), std::string::npos) << "pass " << pass - 1;
            checked.push_back(pass);
        }
        return true;
    };
    EXPECT_EQ(secureDeleteFile(d.at("secret.bin"), tick, 3), SecureDeleteResult::Deleted);
    // Passes 0, 1 and 2 run, and the checks happen at the start of 1 and 2. No callback with 3
    // follows, so the bytes of the last pass are not looked at.
    EXPECT_EQ(checked, (std::vector<int>{1, 2}));
    EXPECT_TRUE(namesIn(d.path()).empty());
    struct stat st {};
    ASSERT_EQ(::fstat(watch.get(), &st), 0);
    // The file was cut to length 0 before its name was removed, so even a descriptor opened
    // earlier finds no data.
    EXPECT_EQ(st.st_size, 0);  // nothing of it is left to read
    EXPECT_EQ(st.st_nlink, 0u);
}

TEST(SecureDelete, TheFirstPassesUseTheirOwnBytes) {
    const unsigned char first[5] = {0x00, 0xFF, 0x00, 0xF0, 0x0F};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(securePassByte(i), first[i]);
}

TEST(SecureDelete, BlocksCoverEveryByteOfLargeFiles) {
    // Pure arithmetic on sizes, no files needed. Size 0 must give no block at all, and the sizes
    // above 2 GiB do not fit into 32 signed bits, so offsets kept in an int would go wrong.
    for (std::int64_t size : {std::int64_t{0}, std::int64_t{17}, std::int64_t{409600}, std::int64_t{409600 * 2 + 17},
                              (std::int64_t{1} << 31) + 17, (std::int64_t{5} << 30) + 409599}) {
        std::int64_t next = 0;
        forEachSecureBlock(size, [&](const SecureBlock& b) {
            // Each block must begin exactly where the last one ended, which rules out gaps and
            // overlaps; the final check then makes the end meet the size.
            EXPECT_EQ(b.offset, next);
            EXPECT_GT(b.length, 0);
            EXPECT_LE(b.length, kSecureBlock);
            next = b.offset + b.length;
        });
        EXPECT_EQ(next, size);
    }
}

TEST(SecureDelete, RefusesHardLinksLinksAndSpecialFiles) {
    TempDir d;
    d.writeFile("linked", "keep me");
    // Both names lead to the same data, so overwriting one would destroy the other as well. The
    // answer is to refuse and leave the content alone.
    ASSERT_EQ(::link(d.at("linked").c_str(), d.at("other-name").c_str()), 0);
    d.writeFile("target", "target data");
    ASSERT_EQ(::symlink(d.at("target").c_str(), d.at("symlink").c_str()), 0);
    ASSERT_EQ(::mkfifo(d.at("fifo").c_str(), 0600), 0);
    d.mkdir("folder");
    EXPECT_EQ(secureDeleteFile(d.at("linked")), SecureDeleteResult::HardLinked);
    EXPECT_EQ(d.readFile("linked"), "keep me");
    // Following the link would overwrite a file that was not named, so the content of the target
    // is checked too.
    EXPECT_EQ(secureDeleteFile(d.at("symlink")), SecureDeleteResult::NotRegular);
    EXPECT_EQ(d.readFile("target"), "target data");
    EXPECT_EQ(secureDeleteFile(d.at("fifo")), SecureDeleteResult::NotRegular);
    EXPECT_EQ(secureDeleteFile(d.at("folder")), SecureDeleteResult::NotRegular);
    EXPECT_EQ(secureDeleteFile(d.at("missing")), SecureDeleteResult::Vanished);
    EXPECT_TRUE(exists(d.at("fifo")) && exists(d.at("folder")) && exists(d.at("symlink")));
}

TEST(SecureDelete, AWriteErrorKeepsTheFileAndSaysSo) {
    TempDir d;
    d.writeFile("f", "data");
    HookReset reset;
    // When fsync fails, it is unknown whether the overwrite reached the disk. Removing the name
    // then would hide data that may still be there, so the file must stay. Its content is not
    // compared, because it may already be overwritten.
    sys::setFaultHook([](const char* call, std::size_t) { return std::strcmp(call, "fsync") == 0 ? EIO : 0; });
    EXPECT_EQ(secureDeleteFile(d.at("f"), {}, 2), SecureDeleteResult::Failed);
    sys::setFaultHook({});
    EXPECT_TRUE(exists(d.at("f")));
}

// ---- trash

TEST(Trash, HomeTrashTakesTheFileWithItsInformationFile) {
    TempDir d;
    d.writeFile("docs/a b.txt", "one");
    // The same last name as the first file. The trash must keep both, and the second gets a number
    // before its extension: "a b.2.txt".
    d.writeFile("other/a b.txt", "two");
    d.mkdir("docs/folder");
    const TrashPlaces places{d.at("xdg/"), ::getuid()};
    std::string err;
    ASSERT_TRUE(moveToTrash(d.at("docs/a b.txt"), places, err)) << err;
    ASSERT_TRUE(moveToTrash(d.at("other/a b.txt"), places, err)) << err;
    // The trailing slash must not count as part of the name, or the folder would arrive in the
    // trash with an empty one.
    ASSERT_TRUE(moveToTrash(d.at("docs/folder/"), places, err)) << err;
    EXPECT_FALSE(exists(d.at("docs/a b.txt")));
    EXPECT_EQ(d.readFile("xdg/Trash/files/a b.txt"), "one");
    EXPECT_EQ(d.readFile("xdg/Trash/files/a b.2.txt"), "two");
    EXPECT_TRUE(exists(d.at("xdg/Trash/files/folder")));
    const std::string info = d.readFile("xdg/Trash/info/a b.txt.trashinfo");
    char real[4096];
    // The temporary folder may itself be reached through a link, so the expected Path= is built
    // from the resolved folder.
    ASSERT_NE(::realpath(d.at("docs").c_str(), real), nullptr);
    // rfind with position 0 tests only the start of the text. The match ends before the date,
    // which differs from run to run.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + trashPathEscape(std::string(real) + "/a b.txt") + "\nDeletionDate=", 0),
              0u)
        << info;
    EXPECT_NE(info.find("%20"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(d.at("xdg/Trash").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(Trash, NoUsableTrashKeepsTheFile) {
    TempDir d;
    d.writeFile("a", "keep");
    // A file with this name keeps the trash folder from being created, so there is no place to put
    // "a" and it must stay where it is, with a reason in err.
    d.writeFile("xdg/Trash", "a file where the trash folder would be");
    std::string err;
    EXPECT_FALSE(moveToTrash(d.at("a"), TrashPlaces{d.at("xdg/"), ::getuid()}, err));
    EXPECT_FALSE(err.empty());
    EXPECT_EQ(d.readFile("a"), "keep");
}

TEST(Trash, OtherFileSystemUsesItsOwnTopFolderTrash) {
    TempDir d;
    d.mkdir("mnt");
    SmallFs small(d.at("mnt"), 1024 * 1024);
    if (!small.mounted()) GTEST_SKIP() << "this machine does not allow a test file system";
    d.writeFile("mnt/sub/f.txt", "on another file system");
    const TrashPlaces places{d.at("xdg/"), ::getuid()};
    std::string err;
    ASSERT_TRUE(moveToTrash(d.at("mnt/sub/f.txt"), places, err)) << err;
    // A rename cannot cross file systems, so the file goes into a trash folder at the top of its
    // own mount, named after the user's number.
    const std::string own = "mnt/.Trash-" + std::to_string(::getuid());
    EXPECT_EQ(d.readFile(own + "/files/f.txt"), "on another file system");
    EXPECT_TRUE(exists(d.at(own + "/info/f.txt.trashinfo")));
    EXPECT_FALSE(exists(d.at("xdg/Trash/files/f.txt")));

    // A top-folder trash that is no folder of ours: the file stays.
    fs::remove_all(d.at(own));
    // A plain file blocks that place. The move must fail instead of turning to the home trash or
    // deleting g.txt.
    d.writeFile(own, "not a folder");
    d.writeFile("mnt/g.txt", "stays");
    EXPECT_FALSE(moveToTrash(d.at("mnt/g.txt"), places, err));
    EXPECT_EQ(d.readFile("mnt/g.txt"), "stays");
}

TEST(Trash, LongNamesAndDeepPathsGoWholeIntoTheTrash) {
    TempDir d;
    d.mkdir("docs");
    // 251 and 4 bytes make 255, the longest name that common Linux file systems allow. Adding
    // ".trashinfo" would make 265, so the name used in the trash has to be shorter than the
    // original.
    const std::string longName = std::string(251, 'n') + ".txt";  // 255 bytes
    d.writeFile("docs/" + longName, "first");
    // Differs from the first name only in the case of its extension, so shortening must not let
    // one file replace the other.
    d.writeFile("docs/" + std::string(251, 'n') + ".TXT", "second");
    const std::string deep = d.writeDeepFile("docs", 18, 240, "deep.txt", "far");
    // Longer than the 4096 bytes Linux accepts for a path in one call, so the move cannot simply
    // pass the whole path to the system.
    ASSERT_GT(deep.size(), 4096u);
    const TrashPlaces places{d.at("xdg/"), ::getuid()};
    std::string err;
    ASSERT_TRUE(moveToTrash(d.at("docs/" + longName), places, err)) << err;
    ASSERT_TRUE(moveToTrash(d.at("docs/" + std::string(251, 'n') + ".TXT"), places, err)) << err;
    ASSERT_TRUE(moveToTrash(deep, places, err)) << err;
    EXPECT_FALSE(exists(d.at("docs/" + longName)));
    struct stat st {};
    EXPECT_NE(sys::lstat(deep.c_str(), &st), 0);
    // Each information file's name fits one name of the file system; Path=
    // names the whole original.
    char real[4096];
    ASSERT_NE(::realpath(d.at("docs").c_str(), real), nullptr);
    std::vector<std::string> paths, contents;
    for (const auto& e : fs::directory_iterator(d.at("xdg/Trash/info"))) {
        const std::string name = e.path().filename().string();
        EXPECT_LE(name.size(), 255u) << name;
        const std::string info = d.readFile("xdg/Trash/info/" + name);
        // Moves past the 5 characters of "Path=", so that the part up to the line end is the bare
        // escaped path.
        const std::size_t at = info.find("Path=") + 5;
        paths.push_back(info.substr(at, info.find('\n', at) - at));
        // Without the suffix, the name of the information file must be the name under files/,
        // which ties each original path to its content.
        const std::string trashed = name.substr(0, name.size() - std::string(".trashinfo").size());
        contents.push_back(d.readFile("xdg/Trash/files/" + trashed));
    }
    // The shortened names are not fixed by the test, so files cannot be matched by name; both
    // lists are sorted and compared as a whole.
    std::sort(paths.begin(), paths.end());
    std::sort(contents.begin(), contents.end());
    std::vector<std::string> want = {trashPathEscape(std::string(real) + "/" + longName),
                                     trashPathEscape(std::string(real) + "/" + std::string(251, 'n') + ".TXT"),
                                     trashPathEscape(std::string(real) + deep.substr(d.at("docs").size()))};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(paths, want);
    EXPECT_EQ(contents, (std::vector<std::string>{"far", "first", "second"}));
}

// Escaping works byte by byte, so the two UTF-8 bytes of one letter become %C3%A9. The percent
// sign is escaped itself, as %25, or decoding would mistake it for the start of an escape; slashes
// stay, since they separate the parts of the path.
TEST(Trash, PathEscaping) {
    EXPECT_EQ(trashPathEscape("/a b/%c/\xC3\xA9.txt"), "/a%20b/%25c/%C3%A9.txt");
    EXPECT_EQ(trashPathEscape("/plain-name_1.~"), "/plain-name_1.~");
}

}  // namespace
}  // namespace pgr
