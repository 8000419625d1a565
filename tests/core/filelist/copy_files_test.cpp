/*
 * Runs TCopyFiles over rows of a found-file list and checks what lands on disk, what the tally
 * counts and which texts reach the user; the target history and the file info text are tested at
 * the end. The CopyTest cases work on real files in a temporary directory: a row is recorded from
 * a file, an operation is built over the list's store, and run() returns the tally. Answers to
 * questions are queued in the fake host before the run, and its recorded texts are read
 * afterwards. Moves between file systems and full disks are mostly simulated through a shared
 * fault hook, which has to be cleared before the test that set it ends.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/config/tini.h"
#include "core/filelist/copy_files.h"
#include "core/filelist/delete_files.h"
#include "core/filelist/found_check.h"
#include "core/filelist/rename_entry.h"
#include "core/platform/file.h"
#include "core/platform/text.h"
#include "core/base/archive_handoff.h"
#include "fake_host.h"
#include "file_list_fixture.h"
#include "small_fs.h"
#include "temp_dir.h"

namespace pgr {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::FileList;
using test::RecordingView;
using test::TempDir;

using test::exists;

// Members are built in the order they are declared, so spill must stay above list, which takes its
// path. The history belongs to the fixture and is handed to each operation made by make(), so it
// outlives a single run.
class CopyTest : public ::testing::Test {
  protected:
    TempDir dir;
    TempDir spill;
    FileList list{spill.path()};
    FakeHost host;
    RecordingView view;
    TCopyHistory history;
    // Empty unless a test assigns it, and that has to happen before make() passes it on. Runs over
    // plain files work without it.
    ExtractEntryFn extract;

    // Writes the file before adding its row, so the row describes this content. Writing to the
    // same path afterwards makes the row out of date, which the test of a changed file uses on
    // purpose.
    std::int64_t file(const std::string& rel, const std::string& content = "data") {
        dir.writeFile(rel, content);
        return list.addFile(dir.at(rel));
    }
    CopyRunOptions to(const std::string& rel, bool keep) {
        CopyRunOptions o;
        // The blanks around the path are deliberate: run() has to trim them, or the checks on the
        // plain path further down would fail.
        o.targetText = "  " + dir.at(rel) + "  ";
        o.keepFolders = keep;
        return o;
    }
    // Builds the operation without starting it. copy = true copies and false moves; the rows are
    // handled in the order given.
    TCopyFiles make(bool copy, std::vector<std::int64_t> rows) {
        return TCopyFiles(copy, list.store(), std::move(rows), host, view, history, extract, spill.path());
    }
};

TEST_F(CopyTest, KeepDirectoryStructureCopiesBelowTheTarget) {
    auto a = file("src/x/a.txt", "A");
    dir.mkdir("tgt");
    auto c = make(true, {a});
    const CopyTally t = c.run(to("tgt", true));
    EXPECT_EQ(t.done, 1);
    // With the structure kept, the full absolute folder of the source is appended to the target. A
    // source /tmp/d/src/x/a.txt and a target /tmp/d/tgt give /tmp/d/tgt/tmp/d/src/x/a.txt.
    EXPECT_EQ(dir.readFile("tgt" + dir.at("src/x/a.txt")), "A");
    EXPECT_EQ(dir.readFile("src/x/a.txt"), "A");
    EXPECT_EQ(host.texts("info"), std::vector<std::string>{"Files copied: 1"});
    EXPECT_TRUE(c.allDone());
    // The history holds the target without the blanks and with a closing slash, although the text
    // given had no slash.
    EXPECT_EQ(history.lastTarget(), dir.at("tgt/"));
}

TEST_F(CopyTest, SameFileThroughAnotherNameIsSkipped) {
    auto a = file("d/a.txt", "A");
    // The link text "d" is relative and resolves beside the link, so alias/a.txt and d/a.txt are
    // one file under two paths. Comparing path strings would not notice it.
    ASSERT_EQ(::symlink("d", dir.at("alias").c_str()), 0);
    auto c = make(true, {a});
    const CopyTally t = c.run(to("alias", false));
    EXPECT_EQ(t.done, 0);
    EXPECT_EQ(t.skipped, 1);
    // The skip has to come before the overwrite question: a Yes there would let the file be
    // written onto itself.
    EXPECT_TRUE(host.texts("overwrite").empty());
    EXPECT_EQ(dir.readFile("d/a.txt"), "A");
}

TEST_F(CopyTest, TheFileItselfBelowTheTargetWithTheStructureKeptIsSkipped) {
    // With the structure kept, target + the file's own folder may lead back
    // to the file (the target "/", or here a link inside the target): skipped
    // silently, in either mode.
    auto a = file("src/b2.dat", "B2");
    const std::string mirror = "tgt" + dir.at("src");
    // Makes the parents of the mirror path and leaves its last part free for the link. For a
    // temporary directory /tmp/d the mirror is tgt/tmp/d/src, so tgt/tmp/d is made and src below
    // it becomes a link to the real source folder.
    dir.mkdir(mirror.substr(0, mirror.rfind('/')));
    ASSERT_EQ(::symlink(dir.at("src").c_str(), dir.at(mirror).c_str()), 0);
    for (bool copy : {true, false}) {
        SCOPED_TRACE(copy ? "copy" : "move");
        host.clear();
        auto c = make(copy, {a});
        const CopyTally t = c.run(to("tgt", true));
        EXPECT_EQ(t.done, 0);
        EXPECT_EQ(t.skipped, 1);
        EXPECT_EQ(t.failed, 0);
        EXPECT_TRUE(host.texts("overwrite").empty());
        EXPECT_EQ(host.texts("info"), std::vector<std::string>{copy ? "Files copied: 0" : "Files moved: 0"});
        EXPECT_EQ(dir.readFile("src/b2.dat"), "B2");
    }
}

TEST_F(CopyTest, TwoFilesOfOneNameFlatAskTheOverwriteQuestion) {
    auto a = file("one/same.txt", "first"), b = file("two/same.txt", "second");
    dir.mkdir("tgt");
    struct Case {
        const char* name;
        OverwriteAnswer answer;
        const char* content;
        std::int64_t done;
    };
    // Rows run in order, so "first" is in place when the second file arrives. Yes replaces it and
    // counts 2 files done although one remains; No leaves "first" and counts 1.
    for (const Case& k : {Case{"yes", OverwriteAnswer::Yes, "second", 2}, Case{"no", OverwriteAnswer::No, "first", 1}}) {
        SCOPED_TRACE(k.name);
        // Without this the file left by the previous case would make the first row ask as well,
        // and there would be two questions instead of one.
        fs::remove_all(dir.at("tgt/same.txt"));
        host.clear();
        host.overwriteAnswers = {k.answer};
        auto c = make(true, {a, b});
        const CopyTally t = c.run(to("tgt", false));
        const auto calls = host.calls();
        ASSERT_EQ(host.texts("overwrite"), std::vector<std::string>{"same.txt"});
        EXPECT_EQ(t.done, k.done);
        EXPECT_EQ(dir.readFile("tgt/same.txt"), k.content);
    }
}

TEST_F(CopyTest, YesAndNoToAllDecideEveryLaterTarget) {
    std::vector<std::int64_t> rows;
    dir.mkdir("tgt");
    for (int i = 0; i < 3; ++i) {
        const std::string n = "f" + std::to_string(i);
        rows.push_back(file("src/" + n, "new"));
        dir.writeFile("tgt/" + n, "old");
    }
    // The order matters: No to all leaves "old" in the three targets, so Yes to all still has
    // something to replace. The other way round the targets would hold "new" before No to all was
    // tried.
    for (auto answer : {OverwriteAnswer::NoToAll, OverwriteAnswer::YesToAll}) {
        host.clear();
        host.overwriteAnswers = {answer};
        auto c = make(true, rows);
        const CopyTally t = c.run(to("tgt", false));
        // A single answer is queued for three collisions; a second question would show that the
        // answer was not remembered.
        EXPECT_EQ(host.texts("overwrite").size(), 1u);
        const bool yes = answer == OverwriteAnswer::YesToAll;
        EXPECT_EQ(t.done, yes ? 3 : 0);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(dir.readFile("tgt/f" + std::to_string(i)), yes ? "new" : "old");
    }
}

TEST_F(CopyTest, FourOfFiveSummaryKeepsTheDialogOpen) {
    std::vector<std::int64_t> rows;
    for (int i = 0; i < 5; ++i) rows.push_back(file("src/g" + std::to_string(i)));
    ASSERT_EQ(::unlink(dir.at("src/g3").c_str()), 0);  // fails to open: reported, run goes on
    auto c = make(true, rows);
    // No confirm answer is queued, so this relies on the fake host agreeing by default to create
    // the missing folder.
    const CopyTally t = c.run(to("tgt", false));
    EXPECT_EQ(t.done, 4);
    // Five rows less four copied leaves one. That one keeps allDone() false, although the run
    // itself went through to its summary.
    EXPECT_EQ(c.notDoneCount(), 1);
    EXPECT_FALSE(c.allDone());
    const auto infos = host.texts("info");
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0], dir.at("src/g3") + ": the file could not be opened (not copied)");
    EXPECT_EQ(infos[1], "Files copied: 4");
    // The missing target folder was asked for and made.
    EXPECT_EQ(host.texts("confirm"), std::vector<std::string>{"Target folder does not exist, create it?"});
}

TEST_F(CopyTest, TargetChecks) {
    auto a = file("a");
    struct Case {
        const char* name;
        std::string target;
        bool confirm;
        std::string error;
    };
    // A regular file as parent makes creating the subfolder fail for root too, which a folder
    // without write permission would not.
    dir.writeFile("plainfile", "");
    // An empty error text stands for no error at all: answering No to the creation question ends
    // the run silently.
    const std::vector<Case> cases = {
        {"empty", "   ", true, "Please enter or select target folder."},
        {"missing answered no", dir.at("nothere"), false, ""},
        {"cannot be made", dir.at("plainfile/sub"), true, "Cannot create target folder."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        host.clear();
        host.confirmAnswers = {k.confirm};
        auto c = make(true, {a});
        CopyRunOptions o;
        o.targetText = k.target;
        const CopyTally t = c.run(o);
        // started tells a run that was turned down from one that ran and copied nothing. The
        // former also shows no summary.
        EXPECT_FALSE(t.started);
        EXPECT_EQ(host.texts("error"), k.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.error});
        EXPECT_TRUE(host.texts("info").empty());
    }
    EXPECT_FALSE(exists(dir.at("nothere")));
}

TEST_F(CopyTest, MoveUpdatesTheRowAndSameFileTwiceCountsOnce) {
    auto a = file("top/a/x.bin", "payload");
    ASSERT_EQ(::symlink("a", dir.at("top/link").c_str()), 0);
    auto viaLink = list.addFile(dir.at("top/link/x.bin"));
    auto c = make(false, {a, viaLink});
    // Both rows lead to one file. Once the first row has moved it, the path through the link leads
    // nowhere, and the second row must not raise the count.
    const CopyTally t = c.run(to("moved", false));
    EXPECT_EQ(t.done, 1);
    EXPECT_FALSE(exists(dir.at("top/a/x.bin")));
    EXPECT_EQ(dir.readFile("moved/x.bin"), "payload");
    // After a move the row itself names the new folder, so later actions on the list find the file
    // there.
    EXPECT_EQ(getShortString(list.at(a).folder, kFolderCapacity), dir.at("moved/"));
    EXPECT_EQ(host.texts("info"), std::vector<std::string>{"Files moved: 1"});
}

TEST_F(CopyTest, MovedAcrossFileSystemsTheRowCanStillBeRenamedAndDeleted) {
    // A move to another file system copies: the row then names a new file
    // (another inode), and the identity kept beside it must follow.
    TempDir idSpill;
    // The second argument makes the list keep a file identity beside each record, which
    // foundIdentity() reads back below.
    FileList ids(idSpill.path(), true);
    dir.writeFile("src/a.dat", "payload");
    const std::int64_t a = ids.addFileWithId(dir.at("src/a.dat"));
    dir.mkdir("other");
    // A failed ASSERT leaves the test early, and the destructor still clears the hook. The hook
    // holds a reference to the local counter, so it must not outlive this scope.
    struct Reset {
        ~Reset() { sys::setFaultHook({}); }
    } reset;
    int renames = 0;
    // A nonzero return is the errno the named call fails with, and 0 lets it go ahead. Failing
    // just the first rename with EXDEV pushes the move onto its copying route while later renames
    // work.
    sys::setFaultHook([&](const char* call, std::size_t) {
        return std::strcmp(call, "rename") == 0 && ++renames == 1 ? EXDEV : 0;
    });
    TCopyFiles move(false, ids.store(), {a}, host, view, history, extract, spill.path());
    ASSERT_EQ(move.run(to("other", false)).done, 1);
    sys::setFaultHook({});
    ASSERT_FALSE(exists(dir.at("src/a.dat")));
    TFoundFileRec moved = ids.at(a);
    ASSERT_EQ(foundFolder(moved), dir.at("other/"));

    // Read from the store after the move. If it still named the old inode, the rename below would
    // be refused as one of a foreign file.
    const std::optional<FileIdentity> found = foundIdentity(ids.store(), a);
    ASSERT_TRUE(found);
    EXPECT_EQ(renameEntryTo(moved, "b.dat", host, &*found), RenameOutcome::Done);
    EXPECT_EQ(dir.readFile("other/b.dat"), "payload");
    // A stored item is longer than TFoundFileRec here, because the identity follows the record.
    // The whole item is copied, the front part is replaced by the renamed record and the result is
    // written back, so the identity survives. Writing the bare record would lose it.
    const unsigned char* p = ids.store().getItem(a);
    ASSERT_NE(p, nullptr);
    std::vector<unsigned char> bytes(p, p + ids.store().recSize());
    std::memcpy(bytes.data(), &moved, sizeof moved);
    ids.store().setItem(a, bytes.data());

    TDeleteFiles del(ids.store(), {a}, host, view, {});
    DeleteRunOptions plain;
    plain.mode = DeleteMode::Plain;
    const DeleteTally t = del.run(plain);
    EXPECT_EQ(t.deleted, 1);
    // Zero here shows that the delete run accepted the moved and renamed file as the one the row
    // describes.
    EXPECT_EQ(t.changed, 0);
    EXPECT_FALSE(exists(dir.at("other/b.dat")));
}

TEST_F(CopyTest, AMoveThatCannotKeepTheOwnerSaysSo) {
    // Giving a file to another user takes root. Without that, the copy would have the same owner
    // as the source and nothing would be lost.
    if (!test::runningAsRoot()) GTEST_SKIP() << "needs a file of another user's";
    auto a = file("src/a.dat", "payload");
    ASSERT_EQ(::chown(dir.at("src/a.dat").c_str(), 65534, 65534), 0);
    dir.mkdir("other");
    struct Reset {
        ~Reset() { sys::setFaultHook({}); }
    } reset;
    // Another file system, where the mover may not give the copy away.
    int renames = 0;
    // The first rename fails so that the move copies, and fchown fails throughout, so the new file
    // stays with the user running the test.
    sys::setFaultHook([&](const char* call, std::size_t) {
        if (std::strcmp(call, "fchown") == 0) return EPERM;
        return std::strcmp(call, "rename") == 0 && ++renames == 1 ? EXDEV : 0;
    });
    auto c = make(false, {a});
    const CopyTally t = c.run(to("other", false));
    sys::setFaultHook({});
    EXPECT_EQ(t.done, 1);
    // Losing the owner does not undo the move: the file counts as done and also as not fully kept,
    // with its own message ahead of the summary.
    EXPECT_EQ(t.notAllKept, 1);
    EXPECT_EQ(dir.readFile("other/a.dat"), "payload");
    EXPECT_EQ(host.texts("info"),
              (std::vector<std::string>{dir.at("other/a.dat") +
                                            ": moved, but its owner and group could not be kept (the new file is a "
                                            "copy made by this user)",
                                        "Files moved: 1"}));
}

TEST_F(CopyTest, MoveSkipsAFileChangedSinceTheSearch) {
    auto a = file("a", "short");
    // The length goes from 5 to 23 bytes, so the change shows even if both writes fall on the same
    // time stamp.
    dir.writeFile("a", "much longer than it was");
    auto c = make(false, {a});
    const CopyTally t = c.run(to("moved", false));
    EXPECT_EQ(t.done, 0);
    EXPECT_EQ(t.changed, 1);
    EXPECT_EQ(dir.readFile("a"), "much longer than it was");
}

TEST_F(CopyTest, MoveToAFullFileSystemKeepsTheSource) {
    std::string big(3 * 1024 * 1024, 'z');
    auto a = file("big.bin", big);
    auto b = file("later.bin", "x");
    dir.mkdir("small");
    test::SmallFs small(dir.at("small"), 1024 * 1024);
    struct Reset {
        ~Reset() { sys::setFaultHook({}); }
    } reset;
    // Where no small file system could be mounted, the hook plays one: the first rename reports
    // another file system, and the second write reports a full disk. One write has succeeded by
    // then, so there is a partial copy to clean up.
    if (!small.mounted()) {
        int renames = 0, writes = 0;
        sys::setFaultHook([&](const char* call, std::size_t) {
            if (std::strcmp(call, "rename") == 0 && ++renames == 1) return EXDEV;
            if (std::strcmp(call, "write") == 0 && ++writes == 2) return ENOSPC;
            return 0;
        });
    }
    auto c = make(false, {a, b});
    const CopyTally t = c.run(to("small", false));
    sys::setFaultHook({});
    EXPECT_TRUE(t.diskFull);
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Disk is full!"});
    EXPECT_EQ(dir.readFile("big.bin"), big);
    EXPECT_TRUE(exists(dir.at("later.bin")));  // the run ended
    // An entry found here would be a remnant of the broken copy; the loop reports each by name.
    for (const auto& e : fs::directory_iterator(dir.at("small"))) ADD_FAILURE() << "left behind: " << e.path();
    EXPECT_EQ(getShortString(list.at(a).folder, kFolderCapacity), dir.path());
}

TEST_F(CopyTest, ArchiveEntryLandsOnlyInsideTheTarget) {
    dir.writeFile("pack.zip", "not really an archive");
    TFoundFileRec r = test::recordOf(dir.at("pack.zip"));
    r.entryKind = kEntryArchive;
    TArchiveEntryRec b{};
    // The path stored in the archive climbs out with "..". The file must still end up directly in
    // the target as readme.txt.
    setShortString(b.entryPath, 255, "../../escape/readme.txt");
    std::memcpy(r.archiveEntry, &b, sizeof r.archiveEntry);
    auto i = list.add(r);
    std::string extractedInto;
    // Stands in for the real unpacker: it writes into the folder the run passes, which must end in
    // a slash, and reports the path through out.
    extract = [&](const TFoundFileRec&, const std::string& folder, std::string& out) {
        extractedInto = folder;
        out = folder + "readme.txt";
        std::ofstream(out) << "entry data";
        ::chmod(out.c_str(), 0600);  // as the run's own extraction leaves it
        return true;
    };
    // Fixes the mask so the expected mode does not depend on the environment: 0666 without 022 is
    // 0644. The extraction leaves 0600, so the run has to widen it.
    const mode_t oldMask = ::umask(022);
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        fs::remove_all(dir.at("tgt"));
        host.clear();
        auto c = make(!move, {i});
        const CopyTally t = c.run(to("tgt", false));
        EXPECT_EQ(t.done, 1);
        EXPECT_EQ(dir.readFile("tgt/readme.txt"), "entry data");
        struct stat st {};
        ASSERT_EQ(::stat(dir.at("tgt/readme.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u);  // others may read it, as any file the user makes
        EXPECT_FALSE(exists(dir.at("escape")));
        // rfind with position 0 tests for a prefix: the extraction went to the spill directory and
        // not straight into the target.
        EXPECT_EQ(extractedInto.rfind(spill.path(), 0), 0u);
        EXPECT_FALSE(exists(extractedInto));  // the run's extraction folder is gone
        // A move takes nothing out of the archive, so archive and row stay as they were in both
        // modes.
        EXPECT_TRUE(exists(dir.at("pack.zip")));
        EXPECT_EQ(list.kindAt(i), kEntryArchive);
        EXPECT_EQ(getShortString(list.at(i).folder, kFolderCapacity), dir.path());
    }
    ::umask(oldMask);
}

TEST_F(CopyTest, FileInfoText) {
    // 20000 / 1024 is 19.53, shown as 19.5 KB.
    dir.writeFile("f", std::string(20000, 'x'));
    DateTimeFormats f;
    f.shortDate = "%d/%m/%Y";
    f.time = "%H:%M";
    const std::string s = MyGetFileInfoStr(dir.at("f"), NumberSeparators{",", "."}, f);
    EXPECT_EQ(s.rfind("19.5 KB - ", 0), 0u) << s;
    // The file has the current time, so only the length of the date part can be checked here;
    // exact texts follow once the time is set.
    EXPECT_EQ(s.size(), std::string("19.5 KB - dd/mm/yyyy hh:mm").size()) << s;
    EXPECT_EQ(MyGetFileInfoStr(dir.at("missing"), {}, f), kFileInfoError);

    // Day, month, four-digit year whatever the order of the short date.
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 3 January 2027, 13:01:56 local time;
    // -1 lets mktime work out daylight saving. Day and month differ, so swapping them would show.
    local.tm_year = 127, local.tm_mon = 0, local.tm_mday = 3, local.tm_hour = 13, local.tm_min = 1;
    local.tm_sec = 56, local.tm_isdst = -1;
    const timespec when[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.at("f").c_str(), when, 0), 0);
    // The short date supplies just the separator: "." and "-" are taken over, while "%Y%m%d" has
    // none and gets "/".
    const struct {
        const char* shortDate;
        const char* want;
    } cases[] = {{"%m/%d/%y", "19.5 KB - 03/01/2027 13:01:56"},
                 {"%D", "19.5 KB - 03/01/2027 13:01:56"},
                 {"%d.%m.%Y", "19.5 KB - 03.01.2027 13:01:56"},
                 {"%Y-%m-%d", "19.5 KB - 03-01-2027 13:01:56"},
                 {"%Y%m%d", "19.5 KB - 03/01/2027 13:01:56"}};
    for (const auto& c : cases) {
        f.shortDate = c.shortDate;
        f.time = "%H:%M:%S";
        EXPECT_EQ(MyGetFileInfoStr(dir.at("f"), NumberSeparators{",", "."}, f), c.want) << c.shortDate;
    }
}

TEST(CopyHistory, HundredFoldersThenTheRingPositionDecides) {
    TCopyHistory h;
    // A hundred entries fill slots 0 to 99, and the position wraps back to 0.
    for (int i = 0; i < 100; ++i) h.addTargetToHistory("/t/" + std::to_string(i) + "/");
    EXPECT_EQ(h.items().size(), 100u);
    EXPECT_EQ(h.ringPos(), 0);
    h.addTargetToHistory("/t/5/");  // already there: nothing changes but the last target
    EXPECT_EQ(h.items().size(), 100u);
    EXPECT_EQ(h.lastTarget(), "/t/5/");
    // The list is full, so new folders replace the entries at the ring position: /t/0/ and /t/1/
    // go, and the position moves to 2.
    h.addTargetToHistory("/new/a/");
    h.addTargetToHistory("/new/b/");
    EXPECT_EQ(h.items()[0], "/new/a/");
    EXPECT_EQ(h.items()[1], "/new/b/");
    EXPECT_EQ(h.ringPos(), 2);
    // Linux folders differ by letter case: /T/7/ is another folder.
    h.addTargetToHistory("/T/7/");
    EXPECT_EQ(h.items()[2], "/T/7/");

    TCopyHistory wrapped;
    TCopyFilesBlob b = h.toBlob();
    // 100 lies one past the last slot. The next entry must go to slot 0 and leave the position at
    // 1 rather than be written outside the list.
    b.ringPos = 100;
    wrapped.fromBlob(b);
    wrapped.addTargetToHistory("/wrap/");
    EXPECT_EQ(wrapped.items()[0], "/wrap/");
    EXPECT_EQ(wrapped.ringPos(), 1);
}

TEST(CopyHistory, StoredWholeInTheSettingsStore) {
    TempDir d;
    FakeHost host;
    TCopyHistory h;
    h.addTargetToHistory("/backup/");
    h.addTargetToHistory("/other/");
    {
        // The inner scope ends this store before the file is opened again, so the second half
        // reads what was written to disk.
        TIni ini(d.at("store.cfg"), host);
        TCopyHistory empty;
        EXPECT_FALSE(empty.load(ini));
        EXPECT_TRUE(empty.items().empty());
        ASSERT_TRUE(h.save(ini));
    }
    TIni ini(d.at("store.cfg"), host);
    TCopyHistory back;
    ASSERT_TRUE(back.load(ini));
    EXPECT_EQ(back.items(), h.items());
    EXPECT_EQ(back.lastTarget(), "/other/");
    // Pins the stored layout: the first folder begins at byte 256 as zero-terminated text. Moving
    // or resizing what precedes it would make saved settings unreadable.
    std::vector<unsigned char> raw(sizeof(TCopyFilesBlob));
    ASSERT_TRUE(ini.load("copyFiles", raw.data(), raw.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw.data()) + 256), "/backup/");
}

}  // namespace
}  // namespace pgr
