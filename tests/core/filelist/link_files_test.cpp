/*
 * Runs TLinkFiles over real files in temporary folders and checks by inode, link text and content
 * what became of them. In most tests a file is written and recorded in the list, then the disk is
 * altered, a system call is made to fail or a file is held, and the returned tally is compared
 * with what is on disk. Listing has to come before any such change, since the recorded state is
 * what the run is measured against. The fault hook is set outside the fixture, so tests that set
 * it clear it right after the run. Clone tests need a mounted btrfs and are skipped without one.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/filelist/link_files.h"
#include "core/platform/file.h"
#include "core/platform/file_hold.h"
#include "core/platform/link_replace.h"
#include "core/store/file_id.h"
#include "fake_host.h"
#include "file_list_fixture.h"
#include "small_fs.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::exists;
using test::FakeHost;
using test::FileList;
using test::RecordingView;
using test::TempDir;

// By default a symbolic link is described itself, not its target; follow gives the file reached
// through it. A failed call fails the test but still returns, with the zeroed struct.
struct stat statOf(const std::string& path, bool follow = false) {
    struct stat st {};
    EXPECT_EQ(follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// readlink writes no terminating zero, so the string is built from the returned length. A name
// that is not a symbolic link, or is missing, gives an empty string.
std::string linkText(const std::string& path) {
    char buf[4096];
    const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// Names in folder that a link run made aside and left behind.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> out;
    // A folder that cannot be opened gives an empty list too, the same answer as one with nothing
    // left behind, so the path passed must be right for the check to mean anything.
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (std::strncmp(e->d_name, ".pgr-", 5) == 0) out.emplace_back(e->d_name);
        ::closedir(d);
    }
    return out;
}

// The files under test live in dir, while spill is a folder apart that the list is given. spill
// must stay declared before list, because members are initialised in that order and list takes its
// path.
class LinkTest : public ::testing::Test {
  protected:
    TempDir dir;
    TempDir spill;
    FileList list{spill.path(), true};
    FakeHost host;
    RecordingView view;

    // Lists the file at rel as a search would see it now.
    std::int64_t listed(const std::string& rel, std::int32_t group, bool source = false) {
        // Record and id are both read from the disk at this moment. Whatever a test does to the
        // file afterwards is therefore a difference between list and disk.
        const TFoundFileRec r = test::recordOf(dir.at(rel), group);
        TFileId id = fileIdOfPath(dir.at(rel));
        id.sourceSet = source ? 1 : 0;
        EXPECT_TRUE(list.store().addItem(&r, &id));
        // The item just added is the last one, so its row is the count less one; tests pass these
        // rows to run() as the selection.
        return list.store().getCount() - 1;
    }
    // The file must be on disk before it is listed, because listed() reads its state from there.
    std::int64_t file(const std::string& rel, const std::string& content, std::int32_t group, bool source = false) {
        dir.writeFile(rel, content);
        return listed(rel, group, source);
    }
    // A new TLinkFiles is made per call while the list stays, so a test can run the same rows
    // again after changing the circumstances.
    LinkTally run(const std::vector<std::int64_t>& rows, LinkKind kind, bool absolute = false) {
        TLinkFiles links(list.store(), rows, host, view);
        LinkRunOptions o;
        o.kind = kind;
        o.absolute = absolute;
        return links.run(o);
    }
};

TEST_F(LinkTest, EachKindOfLinkReplacesTheCopiesAndKeepsTheKeptFileAsItWas) {
    struct Case {
        const char* what;
        LinkKind kind;
        bool absolute;
    };
    const Case cases[] = {{"hard", LinkKind::Hard, false},
                          {"symbolic, relative", LinkKind::Symbolic, false},
                          {"symbolic, absolute", LinkKind::Symbolic, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives the cases folders of their own: "hardrel/", "symbrel/" and "symbabs/".
        const std::string base = std::string(c.what).substr(0, 4) + (c.absolute ? "abs/" : "rel/");
        // Group 1 is used again on each pass, so without a new list the files of earlier cases
        // would join this group.
        list = FileList(spill.path(), true);
        const auto kept = file(base + "keep/f", "same bytes", 1);
        const auto near = file(base + "near/f", "same bytes", 1);
        const auto deep = file(base + "a/b/f", "same bytes", 1);
        ::chmod(dir.at(base + "near/f").c_str(), 0600);
        const struct stat keptBefore = statOf(dir.at(base + "keep/f"));
        host.clear();

        const LinkTally t = run({near, deep}, c.kind, c.absolute);
        EXPECT_EQ(t.linked, 2);
        // "same bytes" is 10 bytes long, and two copies are replaced.
        EXPECT_EQ(t.freed, 2 * 10);
        for (const char* rel : {"near/f", "a/b/f"}) {
            const std::string p = dir.at(base + rel);
            EXPECT_EQ(dir.readFile(base + rel), "same bytes");
            const struct stat reached = statOf(p, true);
            // Following the name leads to the kept inode for both kinds: a hard link is that
            // inode, a symbolic link resolves to it. The next check, which does not follow, tells
            // the two apart.
            EXPECT_EQ(reached.st_ino, keptBefore.st_ino);
            EXPECT_EQ(S_ISLNK(statOf(p).st_mode), c.kind == LinkKind::Symbolic);
        }
        if (c.kind == LinkKind::Symbolic) {
            // A relative text counts from the folder of the link, not from the working folder:
            // near/f climbs one level and a/b/f climbs two.
            EXPECT_EQ(linkText(dir.at(base + "near/f")), c.absolute ? dir.at(base + "keep/f") : "../keep/f");
            EXPECT_EQ(linkText(dir.at(base + "a/b/f")), c.absolute ? dir.at(base + "keep/f") : "../../keep/f");
        }
        const struct stat keptAfter = statOf(dir.at(base + "keep/f"));
        EXPECT_EQ(keptAfter.st_mtim.tv_sec, keptBefore.st_mtim.tv_sec);
        EXPECT_EQ(keptAfter.st_mtim.tv_nsec, keptBefore.st_mtim.tv_nsec);
        // near/f was set to mode 0600 after listing, so this would catch the mode of a replaced
        // copy being carried over to the kept file.
        EXPECT_EQ(keptAfter.st_mode, keptBefore.st_mode);
        for (const char* folder : {"keep", "near", "a/b"}) EXPECT_TRUE(leftovers(dir.at(base + folder)).empty());
        ASSERT_EQ(host.texts("info").size(), 1u);
        // rfind with position 0 can match only at the start, which makes this a test for the
        // prefix.
        EXPECT_EQ(host.texts("info")[0].rfind("2 files were replaced with ", 0), 0u) << host.texts("info")[0];
        (void)kept;
    }
}

TEST_F(LinkTest, AFailureAtAnyStepLeavesTheCopyWholeAndNothingAside) {
    struct Case {
        const char* what;
        LinkKind kind;
        const char* call;
        int err;
        // Names the tally field that must become 1, so one loop can check different counters:
        // EMLINK goes to linkLimit, EXDEV to otherFs and the other errors to failed.
        std::int64_t LinkTally::*counted;
    };
    const Case cases[] = {
        {"hard link refused: too many links", LinkKind::Hard, "linkat", EMLINK, &LinkTally::linkLimit},
        {"hard link refused: other file system", LinkKind::Hard, "linkat", EXDEV, &LinkTally::otherFs},
        {"hard link: the disk is full", LinkKind::Hard, "linkat", ENOSPC, &LinkTally::failed},
        {"hard link: the exchange fails", LinkKind::Hard, "renameat", EIO, &LinkTally::failed},
        {"symbolic link cannot be made", LinkKind::Symbolic, "symlinkat", EACCES, &LinkTally::failed},
        {"symbolic link: the exchange fails", LinkKind::Symbolic, "renameat", EIO, &LinkTally::failed},
        {"symbolic link: the old name cannot go", LinkKind::Symbolic, "unlinkat", EPERM, &LinkTally::failed},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string base = "f" + std::to_string(n++) + "/";
        list = FileList(spill.path(), true);
        file(base + "keep", "same bytes", 1);
        const auto copy = file(base + "copy", "same bytes", 1);
        const ino_t before = statOf(dir.at(base + "copy")).st_ino;
        const std::string call = c.call;
        // Only the first matching call fails. Later calls of the same name go through, so in the
        // unlinkat case the run can still clean up after the failure.
        bool failedOnce = false;
        sys::setFaultHook([&](const char* name, std::size_t) {
            if (call != name || failedOnce) return 0;
            failedOnce = true;
            return c.err;
        });
        const LinkTally t = run({copy}, c.kind);
        // The hook refers to locals of this pass, so it must be gone before they are.
        sys::setFaultHook({});
        // Without this a case would prove nothing if the run never made the named call.
        EXPECT_TRUE(failedOnce);
        EXPECT_EQ(t.linked, 0);
        EXPECT_EQ(t.*c.counted, 1);
        // The same inode shows that the original file is still under its name, which equal bytes
        // alone would not.
        EXPECT_EQ(statOf(dir.at(base + "copy")).st_ino, before);
        EXPECT_EQ(dir.readFile(base + "copy"), "same bytes");
        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty list.
        EXPECT_TRUE(leftovers(dir.at(base)).empty()) << leftovers(dir.at(base)).front();
    }
}

TEST_F(LinkTest, ACopyOrAKeptFileChangedSinceTheSearchIsNeverReplaced) {
    struct Case {
        const char* what;
        std::function<void(TempDir&)> change;
        std::int64_t LinkTally::*counted;
        const char* copyAfter;
    };
    // The new contents are 20, 13 and 17 bytes against the 10 listed, so these changes show in the
    // size and do not depend on how fine the file times are.
    const Case cases[] = {
        {"copy overwritten", [](TempDir& d) { d.writeFile("copy", "edited since, longer"); }, &LinkTally::changed,
         "edited since, longer"},
        {"copy replaced by another file", [](TempDir& d) {
             // Written under another name and renamed over the copy, this puts a different inode
             // there, whereas the case before rewrites the copy under its own name.
             d.writeFile("copy.new", "saved over it");
             ::rename(d.at("copy.new").c_str(), d.at("copy").c_str());
         }, &LinkTally::changed, "saved over it"},
        {"kept file overwritten", [](TempDir& d) { d.writeFile("keep", "other content now"); },
         &LinkTally::keptChanged, "same bytes"},
        {"kept file removed", [](TempDir& d) { ::unlink(d.at("keep").c_str()); }, &LinkTally::keptChanged,
         "same bytes"},
    };
    for (LinkKind kind : {LinkKind::Hard, LinkKind::Symbolic}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ::unlink(dir.at("copy").c_str());
            // The copy's name was removed just above so that no file or link from the pass before
            // is written through. On the first pass there is nothing to remove and that failure is
            // ignored.
            list = FileList(spill.path(), true);
            file("keep", "same bytes", 1);
            const auto copy = file("copy", "same bytes", 1);
            c.change(dir);
            const LinkTally t = run({copy}, kind);
            EXPECT_EQ(t.linked, 0);
            EXPECT_EQ(t.*c.counted, 1);
            EXPECT_FALSE(S_ISLNK(statOf(dir.at("copy")).st_mode));
            EXPECT_EQ(dir.readFile("copy"), c.copyAfter);
        }
    }
}

TEST_F(LinkTest, AFileSavedUnderTheNameWhileTheLinkIsMadeIsLeftAlone) {
    file("keep", "same bytes", 1);
    const auto copy = file("copy", "same bytes", 1);
    // An editor saves the copy anew (a new file renamed over the name) after
    // it was checked and held, right before the link takes the name.
    bool saved = false;
    sys::setFaultHook([&](const char* call, std::size_t) {
        if (std::strcmp(call, "symlinkat") == 0 && !saved) {
            saved = true;
            dir.writeFile("copy.new", "saved meanwhile!!");
            ::rename(dir.at("copy.new").c_str(), dir.at("copy").c_str());
        }
        // Zero lets the call proceed, so the link really is attempted and the run has to notice
        // the new file by itself.
        return 0;
    });
    const LinkTally t = run({copy}, LinkKind::Symbolic);
    sys::setFaultHook({});
    EXPECT_EQ(t.linked, 0);
    // The outcome counts as changed, not as failed, since no system call was made to fail.
    EXPECT_EQ(t.changed, 1);
    EXPECT_EQ(dir.readFile("copy"), "saved meanwhile!!");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST_F(LinkTest, AnotherRunHoldingEitherFileKeepsBoth) {
    file("keep", "same bytes", 1);
    const auto copy = file("copy", "same bytes", 1);
    FileHold theirs;
    ASSERT_EQ(theirs.take(dir.at("keep"), FileHold::Lock::Exclusive), FileHold::Status::Held);
    EXPECT_EQ(run({copy}, LinkKind::Hard).keptChanged, 1);
    ASSERT_EQ(theirs.take(dir.at("copy"), FileHold::Lock::Shared), FileHold::Status::Held);
    // A shared hold on the copy is enough to stop the run. It is counted as unheld, while the held
    // kept file above was counted as keptChanged.
    EXPECT_EQ(run({copy}, LinkKind::Hard).unheld, 1);
    theirs.release();
    EXPECT_NE(statOf(dir.at("copy")).st_ino, statOf(dir.at("keep")).st_ino);
    // The same rows succeed once the hold is released, so nothing but the hold stood in the way.
    EXPECT_EQ(run({copy}, LinkKind::Hard).linked, 1);
    EXPECT_EQ(statOf(dir.at("copy")).st_ino, statOf(dir.at("keep")).st_ino);
}

TEST_F(LinkTest, AWhollySelectedGroupIsAskedAboutAndKeepsItsFirstFile) {
    const auto a = file("a", "same bytes", 1);
    const auto b = file("b", "same bytes", 1);
    host.confirmAnswers = {false};
    LinkTally t = run({a, b}, LinkKind::Hard);
    EXPECT_TRUE(t.wholeGroupsDeclined);
    EXPECT_EQ(host.texts("confirm"), std::vector<std::string>{kAskLinkWholeGroups});
    EXPECT_NE(statOf(dir.at("a")).st_ino, statOf(dir.at("b")).st_ino);
    // The second run asks again and needs an answer of its own. Of the two files selected, a stays
    // and counts as keptSelected, and b is linked to it.
    host.confirmAnswers = {true};
    t = run({a, b}, LinkKind::Hard);
    EXPECT_EQ(t.linked, 1);
    EXPECT_EQ(t.keptSelected, 1);
    EXPECT_EQ(statOf(dir.at("a")).st_ino, statOf(dir.at("b")).st_ino);
}

TEST_F(LinkTest, ASourceFileIsNeverReplacedAndItsCopiesLinkToIt) {
    // Duplicates by set: the SOURCE file comes first in the group, a copy in
    // the SEARCH folders is older and not selected; every copy selected
    // becomes a link to the SOURCE file, and a selected SOURCE file stays.
    const auto source = file("src/f", "same bytes", 1, true);
    // Leaving this row out of the selection keeps the group from being wholly selected, and gives
    // the run another file that the link could wrongly point to.
    const auto unselected = file("search/old", "same bytes", 1);
    const auto copy = file("search/f", "same bytes", 1);
    const LinkTally t = run({source, copy}, LinkKind::Symbolic);
    EXPECT_EQ(t.sources, 1);
    EXPECT_EQ(t.linked, 1);
    EXPECT_EQ(linkText(dir.at("search/f")), "../src/f");
    EXPECT_FALSE(S_ISLNK(statOf(dir.at("src/f")).st_mode));
    EXPECT_FALSE(S_ISLNK(statOf(dir.at("search/old")).st_mode));
    (void)unselected;
}

TEST_F(LinkTest, WhereClonesCannotBeMadeItIsSaidOnceAndNothingChanges) {
    // The test folders are on a file system without clones (ext4, tmpfs).
    TempDir probe;
    probe.writeFile("a", "x");
    probe.writeFile("b", "x");
    FileHold a, b;
    ASSERT_EQ(a.take(probe.at("a"), FileHold::Lock::Shared), FileHold::Status::Held);
    ASSERT_EQ(b.take(probe.at("b"), FileHold::Lock::Exclusive), FileHold::Status::Held);
    // Asks the file system directly with two small files before any list is filled. Any result
    // other than NoClone skips the test, as the counts below hold only where clones are refused.
    if (replaceWithLink(a, b, LinkHow{LinkKind::Clone, false, {}}) != LinkResult::NoClone)
        GTEST_SKIP() << "the temporary folder's file system makes clones";
    a.release();
    b.release();
    file("g1/keep", "one content", 1);
    const auto c1 = file("g1/copy", "one content", 1);
    file("g2/keep", "another content", 2);
    const auto c2 = file("g2/copy", "another content", 2);
    const LinkTally t = run({c1, c2}, LinkKind::Clone);
    EXPECT_EQ(t.linked, 0);
    EXPECT_EQ(t.noClone, 2);
    // Both copies are counted, but only the folder of the first is named, although g2 was refused
    // as well.
    EXPECT_EQ(t.noCloneFolders, std::vector<std::string>{dir.at("g1/")});
    const std::string summary = linkSummary(t, LinkKind::Clone, NumberSeparators{});
    EXPECT_NE(summary.find("2 files were left: their file systems cannot make clones."), std::string::npos) << summary;
    EXPECT_EQ(dir.readFile("g2/copy"), "another content");
}

// Clones on a btrfs of the test's own.
class CloneTest : public LinkTest {
  protected:
    // Members are destroyed in reverse order and before those of the base class, so fs goes before
    // the folders that hold its image and its mount point.
    TempDir images;
    std::unique_ptr<test::BtrfsImage> fs;
    std::string root;
    void SetUp() override {
        dir.mkdir("btrfs");
        root = dir.at("btrfs/");
        fs = std::make_unique<test::BtrfsImage>(images.at("fs.img"), root);
        // A skip in SetUp also keeps the test body from running, so the tests below can rely on
        // the mount.
        if (!fs->mounted()) GTEST_SKIP() << "no btrfs to test clones on: " << fs->why();
    }
};

TEST_F(CloneTest, ACloneSharesTheBlocksAndKeepsTheCopysInodeOwnerModeAndTimes) {
    // 3145745 bytes: the odd 17 leave a partly filled last block, so the clone has to cope with a
    // length that is not a multiple of the block size.
    const std::string content(3 * 1024 * 1024 + 17, 'q');
    dir.writeFile("btrfs/keep", content);
    dir.writeFile("btrfs/copy", content);
    ASSERT_EQ(::chmod((root + "copy").c_str(), 0640), 0);
    ASSERT_EQ(::chown((root + "copy").c_str(), 12345, 23456), 0);
    // The first entry is the access time, the second the modification time. The 5 nanoseconds
    // would be lost if times were kept only to the second.
    const struct timespec old[2] = {{1000000000, 0}, {1100000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "copy").c_str(), old, 0), 0);
    // Listed only now, after mode, owner and times are set, so that the record matches the disk
    // when the run starts.
    listed("btrfs/keep", 1);
    const auto copy = listed("btrfs/copy", 1);
    const struct stat before = statOf(root + "copy");
    const LinkTally t = run({copy}, LinkKind::Clone);
    EXPECT_EQ(t.linked, 1) << host.texts("info")[0];
    EXPECT_EQ(t.freed, static_cast<std::int64_t>(content.size()));
    const struct stat after = statOf(root + "copy");
    // Unlike a hard link, a clone leaves the copy its own inode; only its data comes to share
    // blocks with the kept file.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, 12345u);
    EXPECT_EQ(after.st_gid, 23456u);
    EXPECT_EQ(after.st_mtim.tv_sec, 1100000000);
    EXPECT_EQ(after.st_mtim.tv_nsec, 5);
    EXPECT_EQ(dir.readFile("btrfs/copy"), content);
}

TEST_F(CloneTest, ACopyWhoseBytesChangedUnseenIsRefusedByTheKernel) {
    const std::string content(256 * 1024, 'z');
    file("btrfs/keep", content, 1);
    const auto copy = file("btrfs/copy", content, 1);
    // One byte changed in place, its size and time put back: the checks by
    // identity cannot see it, the kernel's comparison does.
    const struct stat st = statOf(root + "copy");
    std::string changed = content;
    // Offset 200000 of 262144 lies far from the start, so comparing just the beginning would miss
    // it.
    changed[200000] = 'y';
    dir.writeFile("btrfs/copy", changed);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, (root + "copy").c_str(), times, 0);
    const LinkTally t = run({copy}, LinkKind::Clone);
    EXPECT_EQ(t.linked, 0);
    // Counted as differs rather than changed, because the copy got past the identity checks and
    // was refused on its bytes.
    EXPECT_EQ(t.differs, 1);
    EXPECT_EQ(dir.readFile("btrfs/copy"), changed);
}

TEST(RelativeLinkText, FromTheLinksFolderToTheTarget) {
    struct Case {
        const char* from;
        const char* target;
        const char* text;
    };
    // Shared leading folders drop out, each remaining folder of from becomes "..", and the rest of
    // the target follows: /a/b to /a/c/f shares /a, climbs once and gives ../c/f. Folders are
    // compared by whole names, so /a/fx and /a/f/g share only /a although the letters of /a/f
    // match. A slash at the end of from changes nothing.
    const Case cases[] = {
        {"/a/b", "/a/c/f", "../c/f"},
        {"/a/b/", "/a/b/f", "f"},
        {"/a", "/a/b/c/f", "b/c/f"},
        {"/x/y/z", "/a/f", "../../../a/f"},
        {"/", "/f", "f"},
        {"/a/f", "/a/f/g", "g"},
        {"/a/fx", "/a/f/g", "../f/g"},
    };
    for (const Case& c : cases) EXPECT_EQ(relativeLinkText(c.from, c.target), c.text) << c.from << " " << c.target;
}

}  // namespace
}  // namespace pgr
