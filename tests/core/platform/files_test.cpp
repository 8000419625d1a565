// Temporary files, the program's folders, attributes and deleting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "core/platform/attributes.h"
#include "core/platform/delete.h"
#include "core/platform/paths.h"
#include "core/platform/tempfiles.h"
#include "env_guard.h"
#include "file_rights.h"
#include "small_fs.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace pgr {
namespace {

using test::EnvGuard;

// Looks at a link itself, not its target. The result holds the file type bits too, so callers mask
// it with 0777, or with 07777 to include the setuid, setgid and sticky bits.
mode_t modeOf(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode;
}

TEST(TempFiles, ExclusivePrivateUniqueNames) {
    test::TempDir dir;
    std::set<std::string> names;
    for (int i = 0; i < 50; ++i) {
        FileHandle fh;
        std::string p = createTempFile(dir.path(), fh);
        ASSERT_FALSE(p.empty());
        ASSERT_TRUE(fh.valid());
        // The folder's path ends in a slash, so what is left is the bare name.
        std::string name = p.substr(dir.path().size());
        EXPECT_EQ(name.substr(0, 3), "PGR");
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        EXPECT_EQ(modeOf(p) & 0777, 0600u);
        // The insertion reports false for a name that was given before.
        EXPECT_TRUE(names.insert(name).second);
        ASSERT_EQ(write(fh.get(), "x", 1), 1);  // open read-write
    }
    // A folder without a trailing slash is fine too.
    FileHandle fh;
    std::string noSlash = dir.path().substr(0, dir.path().size() - 1);
    // Comparing up to the three letters shows that exactly one slash was put between folder and
    // name.
    EXPECT_EQ(createTempFile(noSlash, fh).substr(0, dir.path().size() + 3), dir.path() + "PGR");
}

TEST(TempFiles, RetriesANameThatExists) {
    test::TempDir dir;
    dir.writeFile("PGRAAAA.tmp", "someone else's");
    int calls = 0;
    FileHandle fh;
    // The function passed in supplies only the part between "PGR" and ".tmp". Calls one and two
    // give the name that exists, the third a free one, hence three calls.
    std::string p = createTempFile(dir.path(), fh, [&] { return ++calls < 3 ? "AAAA" : "BBBB"; });
    EXPECT_EQ(p, dir.at("PGRBBBB.tmp"));
    EXPECT_EQ(calls, 3);
    // Creation is exclusive: the file already there is neither opened nor emptied by the failed
    // tries.
    EXPECT_EQ(dir.readFile("PGRAAAA.tmp"), "someone else's");
    // A name that always clashes ends with an error, not an endless loop.
    FileHandle fh2;
    EXPECT_EQ(createTempFile(dir.path(), fh2, [] { return "AAAA"; }), "");
    EXPECT_EQ(errno, EEXIST);
    // An error other than a clash of names is passed on as it is.
    EXPECT_EQ(createTempFile(dir.at("missing"), fh2), "");
    EXPECT_EQ(errno, ENOENT);
}

TEST(Paths, WithSlash) {
    EXPECT_EQ(withSlash("/a"), "/a/");
    EXPECT_EQ(withSlash("/a/"), "/a/");
    // An empty path means unknown and must stay empty; with a slash added it would name the root.
    EXPECT_EQ(withSlash(""), "");
}

TEST(Paths, ProgramFolderIsTheTestsOwn) {
    std::string f = programFolder();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back(), '/');
    // The folder is recognised by the test program lying in it, so this name has to follow the
    // name of the test binary.
    EXPECT_TRUE(fs::exists(f + "test_platform"));
}

TEST(Paths, XdgFoldersWithHomeFallback) {
    EnvGuard env;
    // A null pointer stands for a variable that is not set, "" for one that is set but empty. Both
    // must lead to the same fallback.
    struct Case {
        const char* name;
        const char* xdg;
        const char* home;
        std::string data, config, cache;
    };
    const Case cases[] = {
        {"xdg set", "/x/y", "/home/u", "/x/y/", "/x/y/", "/x/y/"},
        {"home only", nullptr, "/home/u", "/home/u/.local/share/", "/home/u/.config/", "/home/u/.cache/"},
        {"home with slash", nullptr, "/home/u/", "/home/u/.local/share/", "/home/u/.config/",
         "/home/u/.cache/"},
        {"relative xdg ignored", "rel/dir", "/home/u", "/home/u/.local/share/", "/home/u/.config/",
         "/home/u/.cache/"},
        {"nothing known", nullptr, nullptr, "", "", ""},
        {"empty values", "", "", "", "", ""},
    };
    for (const auto& c : cases) {
        // One value goes into the three variables, so the "xdg set" case expects the same folder
        // three times. The fallbacks differ, which shows a mix-up between the functions.
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("XDG_CONFIG_HOME", c.xdg);
        env.set("XDG_CACHE_HOME", c.xdg);
        // With an empty HOME the answer is "", not a folder such as "/.config/" below the root.
        env.set("HOME", c.home);
        EXPECT_EQ(userDataHome(), c.data) << c.name;
        EXPECT_EQ(userConfigHome(), c.config) << c.name;
        EXPECT_EQ(userCacheHome(), c.cache) << c.name;
    }
}

TEST(Paths, SystemTempPath) {
    EnvGuard env;
    env.set("TMPDIR", "/var/tmp");
    EXPECT_EQ(systemTempPath(), "/var/tmp/");
    env.set("TMPDIR", nullptr);
    EXPECT_EQ(systemTempPath(), "/tmp/");
    // Set but empty counts as not set; taken literally it would give no folder.
    env.set("TMPDIR", "");
    EXPECT_EQ(systemTempPath(), "/tmp/");
}

TEST(Paths, PrivateTempRootIsOurs) {
    test::TempDir dir;
    // The folder is named after the effective user id: for id 1000 it is "PGRTmp-1000/", so users
    // sharing a temporary path do not collide.
    std::string expected = dir.path() + "PGRTmp-" + std::to_string(geteuid()) + "/";
    EXPECT_EQ(privateTempRoot(dir.path()), expected);
    // The wide mask also rules out a setgid bit taken over from the parent folder.
    EXPECT_EQ(modeOf(expected) & 07777, 0700u);
    // Found again: the same folder, permissions set back to 0700.
    ASSERT_EQ(chmod(expected.c_str(), 0755), 0);
    EXPECT_EQ(privateTempRoot(dir.path()), expected);
    EXPECT_EQ(modeOf(expected) & 07777, 0700u);
}

TEST(Paths, PrivateTempRootRefusesALinkAndAFile) {
    test::TempDir dir;
    dir.mkdir("elsewhere");
    // A mode other than 0700, so that a change made through the link would be noticed.
    chmod(dir.at("elsewhere").c_str(), 0755);
    std::string name = "PGRTmp-" + std::to_string(geteuid());
    // The link leads to a folder of the same user, so a check of owner and type that followed
    // links would accept it.
    ASSERT_EQ(symlink(dir.at("elsewhere").c_str(), dir.at(name).c_str()), 0);
    errno = 0;
    EXPECT_EQ(privateTempRoot(dir.path()), "");
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(modeOf(dir.at("elsewhere")) & 07777, 0755u);  // the link's target was not taken over
    EXPECT_TRUE(fs::is_empty(dir.at("elsewhere")));

    // A second folder, because the link already occupies the name in the first one.
    test::TempDir dir2;
    dir2.writeFile(name, "x");
    EXPECT_EQ(privateTempRoot(dir2.path()), "");
    EXPECT_EQ(errno, ENOTDIR);
    // The folder to put it in is not created when it is missing.
    EXPECT_EQ(privateTempRoot(dir2.at("missing/")), "");
}

TEST(Paths, PrivateTempRootRefusesSomeoneElsesFolder) {
    if (!test::runningAsRoot()) GTEST_SKIP() << "needs root to make a folder owned by another user";
    test::TempDir dir;
    std::string p = dir.at("PGRTmp-" + std::to_string(geteuid()));
    ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
    // Type, name and mode are right, so the owner is the one thing left to refuse.
    ASSERT_EQ(chown(p.c_str(), 12345, 12345), 0);
    EXPECT_EQ(privateTempRoot(dir.path()), "");
    EXPECT_EQ(errno, EPERM);
}

TEST(Paths, RuntimeFolder) {
    EnvGuard env;
    test::TempDir dir;
    // A usable folder is taken as it is; no folder of our own is made below it.
    env.set("XDG_RUNTIME_DIR", dir.path().c_str());
    EXPECT_EQ(userRuntimeFolder(), dir.path());
    // Unset or unusable: our own folder below the temporary path.
    env.set("TMPDIR", dir.path().c_str());
    // The cast gives the list one element type; a bare nullptr next to string literals would not
    // compile.
    for (const char* v : {static_cast<const char*>(nullptr), "/nonexistent/run", "relative"}) {
        env.set("XDG_RUNTIME_DIR", v);
        // The prefix differs from that of the temporary root, so the two folders can stand side by
        // side in one place.
        EXPECT_EQ(userRuntimeFolder(), dir.path() + "PGRRun-" + std::to_string(geteuid()) + "/");
    }
}

TEST(Paths, CanWriteTempFolder) {
    test::TempDir dir;
    EXPECT_TRUE(canWriteTempFolder(dir.path()));
    EXPECT_TRUE(fs::is_empty(dir.path()));  // the probe file is gone again
    EXPECT_FALSE(canWriteTempFolder(dir.at("missing/")));
    // Root may write whatever the mode bits say, so the refusal can be seen only as another user.
    if (!test::runningAsRoot()) {
        dir.mkdir("ro");
        chmod(dir.at("ro").c_str(), 0500);
        EXPECT_FALSE(canWriteTempFolder(dir.at("ro/")));
    }
}

// By default a link is followed and its target described; with follow false it is the link itself.
// On failure the test is marked failed and a zeroed structure comes back.
struct stat statOf(const std::string& p, bool follow = true) {
    struct stat st {};
    EXPECT_EQ(follow ? stat(p.c_str(), &st) : lstat(p.c_str(), &st), 0) << p;
    return st;
}

TEST(Attributes, MappedFromMetadataAndName) {
    test::TempDir dir;
    dir.writeFile("plain.txt", "x");
    dir.writeFile(".hidden", "x");
    dir.writeFile("ro.txt", "x");
    // No write bit for anyone. The mapping looks at the bits, so the result is the same when the
    // tests run as root.
    chmod(dir.at("ro.txt").c_str(), 0444);
    dir.mkdir("sub");
    dir.mkdir(".git");
    symlink(dir.at("sub").c_str(), dir.at("linkdir").c_str());
    mkfifo(dir.at("fifo").c_str(), 0644);
    struct Case {
        const char* name;
        // The path supplies the metadata and entryName the name, so the two can differ:
        // "/x/.cfg/plain.txt" is not hidden because just its last part counts, and "/.git/" is
        // still hidden despite the slash.
        std::string path, entryName;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"regular file", dir.at("plain.txt"), "plain.txt", faArchive},
        {"hidden file", dir.at(".hidden"), ".hidden", faArchive | faHidden},
        {"read-only file", dir.at("ro.txt"), "ro.txt", faArchive | faReadOnly},
        {"folder", dir.at("sub"), "sub", faDirectory},
        {"hidden folder", dir.at(".git"), ".git", faDirectory | faHidden},
        {"link to a folder", dir.at("linkdir"), "linkdir", faDirectory},
        {"fifo is system", dir.at("fifo"), "fifo", faSystem},
        {"name from a path", dir.at(".hidden"), dir.at(".hidden"), faArchive | faHidden},
        {"path of a folder with slash", dir.at(".git"), dir.at(".git/"), faDirectory | faHidden},
        {"hidden parent does not count", dir.at("plain.txt"), "/x/.cfg/plain.txt", faArchive},
    };
    // The metadata comes from following links, which is why the link to a folder maps to
    // faDirectory.
    for (const auto& c : cases) EXPECT_EQ(attributesOf(statOf(c.path), c.entryName), c.expected) << c.name;
    EXPECT_TRUE(isHiddenName(".a"));
    // The dot has to come first; one at the end means nothing.
    EXPECT_FALSE(isHiddenName("a."));
    EXPECT_FALSE(isHiddenName(""));
}

TEST(Attributes, ClearAndRestoreReadOnly) {
    test::TempDir dir;
    dir.writeFile("ro", "x");
    chmod(dir.at("ro").c_str(), 0444);
    int old = clearReadOnly(dir.at("ro").c_str());
    EXPECT_EQ(old, 0444);
    // Only the owner's write bit is added, 0444 | 0200 = 0644. The mode from before is the return
    // value, kept for putting it back.
    EXPECT_EQ(modeOf(dir.at("ro")) & 07777, 0644u);
    EXPECT_TRUE(restoreMode(dir.at("ro").c_str(), old));
    EXPECT_EQ(modeOf(dir.at("ro")) & 07777, 0444u);
    EXPECT_EQ(clearReadOnly(dir.at("missing").c_str()), -1);
    // The -1 of a failed clearReadOnly can be handed straight on: it is refused and not taken as a
    // mode.
    EXPECT_FALSE(restoreMode(dir.at("ro").c_str(), -1));
}

TEST(DeleteFileForced, DeletesReadOnlyFilesAndLinks) {
    test::TempDir dir;
    dir.writeFile("ro", "x");
    chmod(dir.at("ro").c_str(), 0400);
    EXPECT_TRUE(deleteFileForced(dir.at("ro")));
    EXPECT_FALSE(fs::exists(dir.at("ro")));

    dir.writeFile("target", "keep");
    chmod(dir.at("target").c_str(), 0444);
    // Changing a mode by path follows links, so clearing the read-only state here would hit the
    // target. That is what the last check guards against.
    symlink(dir.at("target").c_str(), dir.at("link").c_str());
    EXPECT_TRUE(deleteFileForced(dir.at("link")));
    // Asks about the link itself; exists() would follow it and answer for the target.
    EXPECT_FALSE(fs::is_symlink(dir.at("link")));
    EXPECT_EQ(dir.readFile("target"), "keep");
    EXPECT_EQ(modeOf(dir.at("target")) & 07777, 0444u);  // the link's target was not touched
}

TEST(DeleteFileForced, Refusals) {
    test::TempDir dir;
    dir.mkdir("sub");
    struct Case {
        const char* name;
        std::string path;
        int err;
    };
    // The mount root "/proc" is a folder as well and gives EISDIR, so for a folder that answer
    // comes before the one about mounts. The root itself is EBUSY, however many slashes spell it.
    const Case cases[] = {
        {"folder", dir.at("sub"), EISDIR},   {"root", "/", EBUSY},  {"root slashes", "//", EBUSY},
        {"missing", dir.at("none"), ENOENT}, {"empty", "", ENOENT}, {"mount root", "/proc", EISDIR},
    };
    for (const auto& c : cases) {
        errno = 0;
        EXPECT_FALSE(deleteFileForced(c.path)) << c.name;
        EXPECT_EQ(errno, c.err) << c.name;
    }
    EXPECT_TRUE(fs::is_directory(dir.at("sub")));
}

TEST(DeleteFileForced, FailureKeepsTheFileAndItsMode) {
    const test::WithoutOverrideRights asAnyUser;  // root removes from any folder otherwise
    test::TempDir dir;
    dir.writeFile("locked/ro", "x");
    chmod(dir.at("locked/ro").c_str(), 0444);
    // Comes after the file is written and its mode set, since nothing can be created in the folder
    // from here on.
    chmod(dir.at("locked").c_str(), 0555);  // the folder forbids removing entries
    EXPECT_FALSE(deleteFileForced(dir.at("locked/ro")));
    EXPECT_EQ(errno, EACCES);
    // Makes the folder writable again, so that it can be emptied when the test ends.
    chmod(dir.at("locked").c_str(), 0755);
    // If the write bit was set for a try, it must have been taken away again after the failure.
    EXPECT_EQ(modeOf(dir.at("locked/ro")) & 07777, 0444u);
}

// A file that is the root of a mount (bound there) is refused before it is
// touched at all: its mode is never changed to try the removal.
TEST(DeleteFileForced, AMountRootIsRefusedUntouched) {
    test::TempDir dir;
    dir.writeFile("source", "bound");
    dir.writeFile("target", "");
    // Set on the source, but seen at the target as well, because the bind mount shows the same
    // file under both names.
    chmod(dir.at("source").c_str(), 0444);
    // Declared after the folder and so destroyed before it, while the mount point still exists.
    test::BindMount bind(dir.at("source"), dir.at("target"));
    if (!bind.mounted()) GTEST_SKIP() << "this machine does not allow a bind mount";
    struct stat before {}, after {};
    ASSERT_EQ(::stat(dir.at("target").c_str(), &before), 0);
    errno = 0;
    EXPECT_FALSE(deleteFileForced(dir.at("target")));
    EXPECT_EQ(errno, EBUSY);
    ASSERT_EQ(::stat(dir.at("target").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0444u);
    // A mode changed and put back still moves the change time.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    // The target was written empty, so reading "bound" shows that the mount is still in place.
    EXPECT_EQ(dir.readFile("target"), "bound");
}

TEST(DeleteTree, RemovesEverythingBelow) {
    test::TempDir dir;
    dir.writeFile("t/a.txt", "a");
    dir.writeFile("t/.hidden", "h");
    dir.writeFile("t/sub/deeper/x", "x");
    // Names are plain bytes on Linux; these are not valid UTF-8 and must be passed on unchanged
    // for the file to be found.
    dir.writeFile("t/sub/\xff\xfe-not-utf8", "n");
    dir.writeFile("t/ro/file", "r");
    chmod(dir.at("t/ro/file").c_str(), 0444);
    // Without write permission an ordinary user cannot remove the file inside, so the folder has
    // to be made writable first.
    chmod(dir.at("t/ro").c_str(), 0555);
    dir.mkdir("t/locked/inner");
    // Mode 0 forbids even listing the folder. It is set after the inner folder was made, which
    // would not be possible later.
    chmod(dir.at("t/locked").c_str(), 0);
    // Opening a fifo for reading waits for a writer, so it has to go without being opened, or the
    // test would hang.
    mkfifo(dir.at("t/fifo").c_str(), 0600);
    EXPECT_TRUE(deleteTree(dir.at("t")));
    EXPECT_FALSE(fs::exists(dir.at("t")));
    EXPECT_TRUE(deleteTree(dir.at("t")));  // nothing there: nothing left to do
}

TEST(DeleteTree, NeverFollowsSymbolicLinks) {
    test::TempDir dir;
    dir.writeFile("outside/precious", "keep");
    dir.writeFile("outside/sub/more", "keep");
    dir.writeFile("t/a", "a");
    dir.mkdir("t/sub");
    // Lies one level down, so links met during the descent are covered as well as those at the
    // top.
    symlink(dir.at("outside").c_str(), dir.at("t/sub/link").c_str());
    symlink(dir.at("outside/precious").c_str(), dir.at("t/filelink").c_str());
    symlink("/nonexistent", dir.at("t/dangling").c_str());
    // A trailing slash on the tree's path makes no difference.
    EXPECT_TRUE(deleteTree(dir.at("t/")));
    EXPECT_FALSE(fs::exists(dir.at("t")));
    EXPECT_EQ(dir.readFile("outside/precious"), "keep");
    EXPECT_EQ(dir.readFile("outside/sub/more"), "keep");

    // The tree's own path being a link: only the link goes.
    symlink(dir.at("outside").c_str(), dir.at("toplink").c_str());
    EXPECT_TRUE(deleteTree(dir.at("toplink")));
    EXPECT_FALSE(fs::is_symlink(dir.at("toplink")));
    EXPECT_EQ(dir.readFile("outside/precious"), "keep");
}

TEST(DeleteTree, Refusals) {
    errno = 0;
    EXPECT_FALSE(deleteTree("/"));
    EXPECT_EQ(errno, EBUSY);
    // The root under other spellings is refused before anything is opened.
    for (const char* root : {"/.", "/usr/..", "/./"}) {
        errno = 0;
        EXPECT_FALSE(deleteTree(root)) << root;
        EXPECT_EQ(errno, EBUSY) << root;
    }
    // As a tree the mount root is EBUSY, where deleteFileForced answers EISDIR because it is a
    // folder.
    EXPECT_FALSE(deleteTree("/proc"));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_FALSE(deleteTree(""));
}

// The root of a mounted file system is left whole: nothing in it goes.
TEST(DeleteTree, AMountRootIsLeftWhole) {
    test::TempDir dir;
    dir.mkdir("mnt");
    // Declared after the folder, so it is destroyed first.
    test::SmallFs small(dir.at("mnt"), 1024 * 1024);
    if (!small.mounted()) GTEST_SKIP() << "this machine does not allow a test file system";
    // Written after mounting, so the files lie in the mounted file system and not in the folder
    // beneath it.
    dir.writeFile("mnt/keep", "k");
    dir.writeFile("mnt/sub/deeper", "d");
    errno = 0;
    EXPECT_FALSE(deleteTree(dir.at("mnt")));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(dir.readFile("mnt/keep"), "k");
    // Checked on a deeper level too: deletion works from the inside out, so a refusal that came
    // late would already have cost this file.
    EXPECT_EQ(dir.readFile("mnt/sub/deeper"), "d");
}

}  // namespace
}  // namespace pgr
