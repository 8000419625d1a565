/*
 * Runs TDeleteFiles over rows of a found-file list in plain, trash and secure mode and checks the
 * files on disk, the marks in the rows, the tally and the texts shown. Rows are recorded from real
 * files, sometimes altered before the run, and the fake host supplies queued answers to the
 * questions. The list's store is shared state: a run marks what it deleted there, and later runs
 * or counts over the same rows see it. The last two fixtures record device and inode with the rows
 * to test files swapped after the search and duplicate groups in which one copy has to survive.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>

#include "core/filelist/delete_files.h"
#include "core/filelist/found_check.h"
#include "core/filelist/rename_entry.h"
#include "core/platform/attributes.h"
#include "core/platform/secure_delete.h"
#include "core/platform/file.h"
#include "core/platform/file_hold.h"
#include "core/platform/trash.h"
#include "fake_host.h"
#include "file_list_fixture.h"
#include "temp_dir.h"

namespace pgr {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::FileList;
using test::RecordingView;
using test::TempDir;

using test::exists;

// spill is declared before list because list is built from its path. Assigning trash replaces the
// default function for the runs that follow in that test.
class DeleteTest : public ::testing::Test {
  protected:
    TempDir dir;
    TempDir spill;
    FileList list{spill.path()};
    FakeHost host;
    RecordingView view;
    std::vector<std::string> trashed;
    bool trashWorks = true;
    // Stands in for the Trash: it notes the path and really removes the entry, so the disk looks
    // as after a successful move. With trashWorks off it reports an error and touches nothing.
    TDeleteFiles::TrashFn trash = [this](const std::string& p, std::string& err) {
        if (!trashWorks) {
            err = "no trash here";
            return false;
        }
        trashed.push_back(p);
        // unlink fails on a folder, so rmdir gets its turn, and that in turn fails on a folder
        // that is not empty.
        return ::unlink(p.c_str()) == 0 || ::rmdir(p.c_str()) == 0;
    };

    // extraAttr is set in the record alone; the file on disk stays an ordinary writable one. That
    // lets a test have a "system" file without support from the file system. A name with a leading
    // dot brings the hidden attribute by itself.
    std::int64_t file(const std::string& rel, const std::string& content = "data", std::uint32_t extraAttr = 0,
                      std::int32_t group = -1) {
        dir.writeFile(rel, content);
        TFoundFileRec r = test::recordOf(dir.at(rel), group);
        r.attributes |= extraAttr;
        return list.add(r);
    }
    // Builds a new operation per call, so dialog totals and a pending cancel do not carry over;
    // what does carry over is the marks in the store. Tests that press Delete twice in one dialog
    // keep their own TDeleteFiles.
    DeleteTally run(const std::vector<std::int64_t>& rows, DeleteRunOptions o = plain()) {
        TDeleteFiles del(list.store(), rows, host, view, trash);
        return del.run(o);
    }
    // Static because it serves as the default argument of run(), and a default argument cannot use
    // the object.
    static DeleteRunOptions plain() {
        DeleteRunOptions o;
        o.mode = DeleteMode::Plain;
        return o;
    }
};

TEST_F(DeleteTest, ThreeFilesDeletedAllMarkedAndSummarised) {
    auto a = file("a.txt", "1"), b = file("b.txt", "22"), c = file("sub/c.txt", "333");
    TDeleteFiles del(list.store(), {a, b, c}, host, view, trash);
    const DeleteTally t = del.run(plain());
    EXPECT_EQ(t.deleted, 3);
    // The files hold 1, 2 and 3 bytes, so the size adds up to 6.
    EXPECT_EQ(t.size, 6);
    EXPECT_EQ(host.texts("info"), std::vector<std::string>{"Deleted files: 3"});
    for (auto i : {a, b, c}) EXPECT_EQ(list.kindAt(i), kEntryDeleted);
    EXPECT_FALSE(exists(dir.at("a.txt")));
    EXPECT_TRUE(del.allDone());
    EXPECT_TRUE(del.deletedSomething());
    EXPECT_EQ(del.dialogCount(), 3);
    EXPECT_EQ(del.dialogSize(), 6);
    EXPECT_EQ(view.counters.back(), 3);
}

TEST_F(DeleteTest, ReadOnlyNoToAllSkipsLaterReadOnlyButStillAsksAboutSystem) {
    auto r1 = file("r1", "x", faReadOnly), r2 = file("r2", "x", faReadOnly), s = file("s1", "x", faSystem);
    // Answers are used up in order: r1 takes No to all, r2 is passed over without a question, and
    // Yes goes to s1. The remembered answer belongs to the read-only question alone.
    host.yesNoAllAnswers = {YesNoAll::NoToAll, YesNoAll::Yes};
    const DeleteTally t = run({r1, r2, s});
    const auto calls = host.calls();
    ASSERT_EQ(host.texts("yesNoAll"), (std::vector<std::string>{kAskReadOnly, kAskSystem}));
    EXPECT_EQ(calls[0].detail, dir.at("r1"));
    EXPECT_EQ(t.deleted, 1);
    // Both read-only files count as declined, the one asked about and the one skipped silently.
    EXPECT_EQ(t.declined, 2);
    EXPECT_TRUE(exists(dir.at("r1")));
    EXPECT_TRUE(exists(dir.at("r2")));
    EXPECT_FALSE(exists(dir.at("s1")));
    EXPECT_EQ(list.kindAt(r2), kEntryFile);
}

TEST_F(DeleteTest, QuestionsComeInOrderSystemReadOnlyHidden) {
    struct Case {
        const char* name;
        std::uint32_t attrs;
        std::vector<YesNoAll> answers;
        std::vector<std::string> asked;
        bool deleted;
    };
    // The second case queues two answers for three attributes: a No settles the file, so the
    // hidden question must not follow. Cancel likewise leaves the file in place.
    const std::vector<Case> cases = {
        {"all three, yes to each", faSystem | faReadOnly | faHidden, {YesNoAll::Yes, YesNoAll::Yes, YesNoAll::Yes},
         {kAskSystem, kAskReadOnly, kAskHidden}, true},
        {"no to the second ends the questions", faSystem | faReadOnly | faHidden, {YesNoAll::Yes, YesNoAll::No},
         {kAskSystem, kAskReadOnly}, false},
        {"hidden alone", faHidden, {YesNoAll::Yes}, {kAskHidden}, true},
        {"cancel", faReadOnly, {YesNoAll::Cancel}, {kAskReadOnly}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.clear();
        // The "q-" in front keeps the name from starting with a dot, so the hidden attribute comes
        // from the case alone.
        auto i = file(std::string("q-") + c.name, "x", c.attrs);
        host.yesNoAllAnswers.assign(c.answers.begin(), c.answers.end());
        const DeleteTally t = run({i});
        EXPECT_EQ(host.texts("yesNoAll"), c.asked);
        EXPECT_EQ(t.deleted, c.deleted ? 1 : 0);
    }
}

TEST_F(DeleteTest, HiddenNoToAllSkipsOnlyPlainHiddenFiles) {
    auto h1 = file(".h1", "x"), h2 = file(".h2", "x"), hr = file(".hr", "x", faReadOnly);
    ASSERT_NE(list.at(h1).attributes & faHidden, 0u);
    // The first answer goes to .h1, the other two to .hr, which is asked about read-only and then
    // hidden. No to all for hidden files does not cover a file that has another attribute as well.
    host.yesNoAllAnswers = {YesNoAll::NoToAll, YesNoAll::Yes, YesNoAll::Yes};
    const DeleteTally t = run({h1, h2, hr});
    // .h2 is skipped without a question; the hidden read-only file is asked both.
    EXPECT_EQ(host.texts("yesNoAll"), (std::vector<std::string>{kAskHidden, kAskReadOnly, kAskHidden}));
    EXPECT_EQ(t.deleted, 1);
    EXPECT_TRUE(exists(dir.at(".h2")));
    EXPECT_FALSE(exists(dir.at(".hr")));
}

TEST_F(DeleteTest, FileGoneBeforeItsTurnIsMarkedButNotCounted) {
    auto a = file("a"), b = file("b"), c = file("c");
    // Removed after its row was recorded, as if another program had been quicker.
    ASSERT_EQ(::unlink(dir.at("b").c_str()), 0);
    const DeleteTally t = run({a, b, c});
    EXPECT_EQ(t.deleted, 2);
    EXPECT_EQ(t.vanished, 1);
    // The row is marked because its file no longer exists, but the summary counts just the two
    // files this run removed.
    EXPECT_EQ(list.kindAt(b), kEntryDeleted);
    EXPECT_EQ(host.texts("info"), std::vector<std::string>{"Deleted files: 2"});
}

TEST_F(DeleteTest, RemoveEmptyFoldersTakesTheLastFilesFolderAndOnlyEmptyFolderEntries) {
    auto only = file("one/only.txt");
    file("two/keep.txt");
    dir.mkdir("empty");
    dir.writeFile("full/x", "x");
    auto emptyEntry = list.add(test::recordOf(dir.at("empty")));
    auto fullEntry = list.add(test::recordOf(dir.at("full")));
    DeleteRunOptions o = plain();
    o.removeEmptyFolders = true;
    // The folder "one" goes as a side effect of deleting its last file and is not counted; the
    // folder entry "empty" is, which makes 2.
    const DeleteTally t = run({only, emptyEntry, fullEntry}, o);
    EXPECT_FALSE(exists(dir.at("one")));
    EXPECT_FALSE(exists(dir.at("empty")));
    EXPECT_TRUE(exists(dir.at("full/x")));
    EXPECT_TRUE(exists(dir.at("two/keep.txt")));
    EXPECT_EQ(t.deleted, 2);  // the file and the empty folder entry
    EXPECT_EQ(list.kindAt(emptyEntry), kEntryDeleted);
    EXPECT_EQ(list.kindAt(fullEntry), kEntryFolder);

    // Without the option a folder entry is never touched.
    dir.mkdir("empty2");
    auto e2 = list.add(test::recordOf(dir.at("empty2")));
    run({e2});
    EXPECT_TRUE(exists(dir.at("empty2")));
}

TEST_F(DeleteTest, DeleteAgainNamesTheRowsDeletedAlready) {
    // Four selected, one answered No; the second press in the same dialog
    // finds three rows deleted already and says so, nothing else.
    auto a = file("a"), b = file("b"), c = file("c"), r = file("r", "x", faReadOnly);
    // One object serves both presses, so its dialog count adds up to 3 + 1 = 4.
    TDeleteFiles del(list.store(), {a, b, c, r}, host, view, trash);
    // The single question is about r, the one row with an attribute; the No leaves it for the
    // second press.
    host.yesNoAllAnswers = {YesNoAll::No};
    EXPECT_EQ(del.run(plain()).deleted, 3);
    host.clear();
    host.yesNoAllAnswers = {YesNoAll::Yes};
    const DeleteTally t = del.run(plain());
    EXPECT_EQ(t.deleted, 1);
    EXPECT_EQ(t.alreadyDeleted, 3);
    EXPECT_EQ(host.texts("info"), std::vector<std::string>{"Deleted files: 1\n3 were deleted already."});
    EXPECT_FALSE(exists(dir.at("r")));
    EXPECT_EQ(del.dialogCount(), 4);
}

TEST_F(DeleteTest, EntriesPassedOverAreNamedByTheirOwnReason) {
    dir.writeFile("pack.zip", "zip");
    // The record describes the real pack.zip and just its kind is changed. If a run treated such a
    // row as a file, the archive itself would go, which the check at the end would show.
    TFoundFileRec inArchive = test::recordOf(dir.at("pack.zip"));
    inArchive.entryKind = kEntryArchive;
    auto z = list.add(inArchive);
    dir.writeFile("full/x", "x");
    auto full = list.add(test::recordOf(dir.at("full")));
    dir.mkdir("off");
    auto off = list.add(test::recordOf(dir.at("off")));
    TFoundFileRec line = test::recordOf(dir.at("pack.zip"));
    line.entryKind = kEntryTextLine;
    auto l = list.add(line);

    // Three rows, three reasons: each gets its own line below the zero count. The order of the
    // lines is part of the expected text.
    run({z, off, l});
    EXPECT_EQ(host.texts("info"),
              std::vector<std::string>{"Deleted files: 0\n"
                                       "1 entry inside an archive was passed over: such entries are never deleted.\n"
                                       "1 folder was passed over: \"Remove empty folders\" is off.\n"
                                       "1 entry was passed over: it is not a file."});
    host.clear();
    DeleteRunOptions withFolders = plain();
    withFolders.removeEmptyFolders = true;
    // With the option on, the folder is actually tried, so the message changes from passed over to
    // not removed.
    run({full}, withFolders);
    EXPECT_EQ(host.texts("info"),
              std::vector<std::string>{"Deleted files: 0\n1 folder was not removed: it is not empty or could not be "
                                       "removed."});
    EXPECT_TRUE(exists(dir.at("pack.zip")));
    EXPECT_TRUE(exists(dir.at("off")));
}

// Before the question: what a run would delete and what it passes over.
TEST_F(DeleteTest, TheSelectionIsCountedBeforeTheRun) {
    auto a = file("a"), b = file("b");
    TFoundFileRec entry = test::recordOf(dir.at("a"));
    entry.entryKind = kEntryArchive;
    auto z1 = list.add(entry), z2 = list.add(entry);
    dir.mkdir("empty");
    auto folder = list.add(test::recordOf(dir.at("empty")));
    struct Case {
        std::vector<std::int64_t> rows;
        bool folders;
        std::string text;
    };
    // The number to be deleted is the selection less what will be passed over: 4 selected with 2
    // inside archives gives 2. A folder row is taken off only while the option is off.
    const Case cases[] = {
        {{a, b}, false, "All selected files will be deleted."},
        {{a, z1, b, z2}, false, "4 selected, 2 inside archives: 2 will be deleted."},
        {{z1}, false, "1 selected, 1 inside an archive: none will be deleted."},
        {{folder, a}, false, "2 selected, 1 folder (\"Remove empty folders\" is off): 1 will be deleted."},
        {{folder, a}, true, "2 selected: 2 will be deleted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TDeleteFiles del(list.store(), c.rows, host, view, trash);
        EXPECT_EQ(deletePreCountText(del.preCount(), c.folders), c.text);
    }
    // After a run, what it deleted counts as deleted already.
    TDeleteFiles del(list.store(), {a, z1, b}, host, view, trash);
    // This deletes through another operation. del still sees it because the mark lies in the
    // shared store and preCount() reads the rows when called: 3 selected, less 1 in an archive and
    // 1 deleted, leaves 1.
    run({a});
    const DeletePreCount after = del.preCount();
    EXPECT_EQ(after.willDelete(false), 1);
    EXPECT_EQ(deletePreCountText(after, false), "3 selected, 1 inside an archive, 1 deleted already: 1 will be deleted.");
}

TEST_F(DeleteTest, FileThatCannotGoToTheTrashIsKept) {
    auto a = file("a"), b = file("b");
    // A failing Trash must not turn into a plain delete: both files stay, and so do their rows.
    trashWorks = false;
    DeleteRunOptions o;
    o.mode = DeleteMode::Trash;
    const DeleteTally t = run({a, b}, o);
    EXPECT_EQ(t.deleted, 0);
    EXPECT_EQ(t.noTrash, 2);
    EXPECT_TRUE(exists(dir.at("a")));
    EXPECT_EQ(list.kindAt(a), kEntryFile);
    // The problems list has one item per file, while the user gets a single line for both.
    EXPECT_EQ(t.problems.size(), 2u);
    EXPECT_EQ(host.texts("info"),
              std::vector<std::string>{"Deleted files: 0\n2 files could not be moved to the Trash and were not deleted."});
}

TEST_F(DeleteTest, TrashModeUsesTheFreedesktopTrash) {
    auto a = file("docs/a.txt", "abc");
    TrashPlaces places{dir.at("data/"), ::getuid()};
    // Captures places by reference, so this function may run only while the test body is active.
    trash = [&](const std::string& p, std::string& err) { return moveToTrash(p, places, err); };
    DeleteRunOptions o;
    o.mode = DeleteMode::Trash;
    const DeleteTally t = run({a}, o);
    EXPECT_EQ(t.deleted, 1);
    EXPECT_FALSE(exists(dir.at("docs/a.txt")));
    // The Trash keeps two parts per item: the file itself under files/ and its description under
    // info/ with .trashinfo added to the name.
    EXPECT_EQ(dir.readFile("data/Trash/files/a.txt"), "abc");
    EXPECT_TRUE(exists(dir.at("data/Trash/info/a.txt.trashinfo")));
}

TEST_F(DeleteTest, WholeGroupSelectedAsksOnceAndNoDeletesNothing) {
    auto a1 = file("a1", "same", 0, 1), a2 = file("a2", "same", 0, 1);
    auto b1 = file("b1", "other", 0, 2), b2 = file("b2", "other", 0, 2);
    DeleteRunOptions o = plain();
    o.duplicateList = true;
    host.confirmAnswers = {false};
    // The selection takes the whole of group 1 but just half of group 2. The No stops the entire
    // run, so b2 stays too, although a copy of it would have remained.
    DeleteTally t = run({a1, a2, b2}, o);
    EXPECT_TRUE(t.lastCopiesDeclined);
    EXPECT_EQ(host.texts("confirm"), std::vector<std::string>{kAskLastCopies});
    EXPECT_TRUE(exists(dir.at("a1")) && exists(dir.at("a2")) && exists(dir.at("b2")));

    host.clear();
    t = run({a2, b2}, o);  // one member of each group stays: no question
    EXPECT_TRUE(host.texts("confirm").empty());
    EXPECT_EQ(t.deleted, 2);

    host.clear();
    host.confirmAnswers = {true};
    // The three runs build on each other. a2 and b2 are marked as deleted by now, so a1 and b1 are
    // all that is left of their groups, and one question covers both.
    t = run({a1, b1}, o);  // the last members of both groups: asked once, then done
    EXPECT_EQ(host.texts("confirm").size(), 1u);
    EXPECT_EQ(t.deleted, 2);
}

TEST_F(DeleteTest, FileChangedSinceTheSearchIsSkipped) {
    auto a = file("a", "short");
    auto b = file("b", "bbb");
    // a differs in length, 5 bytes against 28, and b in kind. The link at b leads to an existing
    // file, so a check that followed it would not see that b itself has gone.
    dir.writeFile("a", "a longer content than before");
    ASSERT_EQ(::unlink(dir.at("b").c_str()), 0);
    ASSERT_EQ(::symlink(dir.at("a").c_str(), dir.at("b").c_str()), 0);  // a link in the file's place
    const DeleteTally t = run({a, b});
    EXPECT_EQ(t.deleted, 0);
    EXPECT_EQ(t.changed, 2);
    EXPECT_EQ(host.texts("info"),
              std::vector<std::string>{"Deleted files: 0\n2 files were not deleted: they changed since the search."});
    EXPECT_EQ(dir.readFile("a"), "a longer content than before");
    EXPECT_TRUE(exists(dir.at("b")));
    EXPECT_EQ(list.kindAt(a), kEntryFile);
}

TEST_F(DeleteTest, SameFileThroughALinkedFolderIsDeletedAndCountedOnce) {
    auto real = file("top/a/x.bin", "payload");
    ASSERT_EQ(::symlink("a", dir.at("top/link").c_str()), 0);
    auto viaLink = list.add(test::recordOf(dir.at("top/link/x.bin")));
    for (DeleteMode mode : {DeleteMode::Plain, DeleteMode::Secure}) {
        // The first pass removes the file and marks both rows, so file and records are set up
        // again for the secure pass.
        dir.writeFile("top/a/x.bin", "payload");
        const TFoundFileRec r1 = test::recordOf(dir.at("top/a/x.bin")), r2 = test::recordOf(dir.at("top/link/x.bin"));
        list.store().setItem(real, &r1);
        list.store().setItem(viaLink, &r2);
        host.clear();
        DeleteRunOptions o = plain();
        o.mode = mode;
        const DeleteTally t = run({real, viaLink}, o);
        EXPECT_EQ(t.deleted, 1);
        // When the second row has its turn, the file is already gone through the first. That must
        // appear neither as a problem nor as a second deletion, yet the row is marked.
        EXPECT_TRUE(t.problems.empty());
        EXPECT_EQ(list.kindAt(viaLink), kEntryDeleted);
        EXPECT_TRUE(host.texts("error").empty());
    }
}

TEST_F(DeleteTest, SecureModeRefusesAHardLinkedFile) {
    auto a = file("a", "secret");
    // Two names now share one content. Overwriting through "a" would destroy what "a-link" shows,
    // so the run has to refuse before writing a byte; the content check below confirms it.
    ASSERT_EQ(::link(dir.at("a").c_str(), dir.at("a-link").c_str()), 0);
    DeleteRunOptions o;
    o.mode = DeleteMode::Secure;
    const DeleteTally t = run({a}, o);
    EXPECT_EQ(t.deleted, 0);
    EXPECT_EQ(t.refused, 1);
    EXPECT_EQ(dir.readFile("a"), "secret");
}

TEST_F(DeleteTest, CancelEndsTheRunAfterTheCurrentFile) {
    auto a = file("a"), b = file("b"), c = file("c");
    TDeleteFiles del(list.store(), {a, b, c}, host, view, trash);
    int calls = 0;
    // Ties the test to how often run() lets events happen: a cancel at the second call leaves
    // exactly one file deleted. A change in the number of calls per file would shift this.
    host.onProcessEvents = [&] {
        if (++calls == 2) del.requestCancel();
    };
    const DeleteTally t = del.run(plain());
    EXPECT_TRUE(t.cancelled);
    EXPECT_EQ(t.deleted, 1);
    EXPECT_TRUE(exists(dir.at("b")));
    EXPECT_EQ(host.texts("info"), std::vector<std::string>{"Deleted files: 1"});
    EXPECT_FALSE(del.allDone());
    // A second run of the same dialog deletes the rest; the dialog's counts add up.
    host.onProcessEvents = nullptr;
    // The earlier cancel does not stick to the object: a new run starts afresh and takes the two
    // files left, so the dialog count is 1 + 2 = 3.
    EXPECT_EQ(del.run(plain()).deleted, 2);
    EXPECT_EQ(del.dialogCount(), 3);
    EXPECT_FALSE(del.allDone());  // that run did two of the three selected entries
}

TEST_F(DeleteTest, CancelStopsAnOverwriteWithinTheFileAndKeepsIt) {
    // Three blocks of data; Cancel comes while the first pass runs (at the
    // events the pass lets run before it starts): the pass stops after its
    // first block, the file stays, is counted apart, and the run ends.
    const std::string data(static_cast<std::size_t>(kSecureBlock * 3), 'x');
    auto a = file("big.bin", data), b = file("next.bin", "next");
    TDeleteFiles del(list.store(), {a, b}, host, view, trash);
    int calls = 0;
    host.onProcessEvents = [&] {
        if (++calls == 2) del.requestCancel();
    };
    DeleteRunOptions o;
    o.mode = DeleteMode::Secure;
    const DeleteTally t = del.run(o);
    EXPECT_TRUE(t.cancelled);
    EXPECT_EQ(t.deleted, 0);
    // A file stopped halfway has its own counter. It is not a failure, and the summary has to tell
    // the user that the content is partly gone.
    EXPECT_EQ(t.interrupted, 1);
    EXPECT_EQ(t.failed, 0);
    const std::string now = dir.readFile("big.bin");
    ASSERT_EQ(now.size(), data.size());
    // The position of the first nonzero byte equals one block, so exactly that much was
    // overwritten with zeros; the next check finds nothing but the old data from there to the end.
    EXPECT_EQ(now.find_first_not_of('\0'), static_cast<std::size_t>(kSecureBlock));  // the first block only
    EXPECT_EQ(now.find_first_not_of('x', static_cast<std::size_t>(kSecureBlock)), std::string::npos);
    EXPECT_EQ(dir.readFile("next.bin"), "next");
    EXPECT_EQ(list.kindAt(a), kEntryFile);
    EXPECT_EQ(host.texts("info"),
              std::vector<std::string>{"Deleted files: 0\n1 file was partly overwritten and not deleted: Cancel "
                                       "stopped it."});
}

TEST(DeleteSummary, CountsTakeTheirOwnNumber) {
    struct Case {
        // A pointer to member selects the one counter a case sets, so its sentence is tested
        // without the others.
        std::int64_t DeleteTally::*field;
        std::int64_t n;
        const char* want;
    };
    const std::vector<Case> cases = {
        {&DeleteTally::noTrash, 1, "1 file could not be moved to the Trash and was not deleted."},
        {&DeleteTally::changed, 1, "1 file was not deleted: it changed since the search."},
        {&DeleteTally::refused, 1, "1 file was not overwritten: a link, a file with other hard links or a special file."},
        {&DeleteTally::refused, 3, "3 files were not overwritten: links, files with other hard links or special files."},
        {&DeleteTally::failed, 1, "1 file could not be deleted."},
        {&DeleteTally::failed, 2, "2 files could not be deleted."},
        {&DeleteTally::alreadyDeleted, 1, "1 was deleted already."},
        {&DeleteTally::inArchives, 2, "2 entries inside archives were passed over: such entries are never deleted."},
        {&DeleteTally::foldersOff, 2, "2 folders were passed over: \"Remove empty folders\" is off."},
        {&DeleteTally::foldersKept, 2, "2 folders were not removed: they are not empty or could not be removed."},
    };
    for (const Case& c : cases) {
        DeleteTally t;
        // Four deleted files beside a count of 1 show that singular and plural follow the
        // sentence's own number and not that of the first line.
        t.deleted = 4;
        t.*c.field = c.n;
        EXPECT_EQ(deleteSummary(t), std::string("Deleted files: 4\n") + c.want);
    }
    // Counters at zero add no line.
    EXPECT_EQ(deleteSummary(DeleteTally{}), "Deleted files: 0");
}

TEST_F(DeleteTest, PresetAnswersStandForTheQuestions) {
    auto r = file("r", "x", faReadOnly), h = file(".h", "x"), p = file("p");
    DeleteRunOptions o = plain();
    // The preset answers both the read-only and the hidden question, so the host is not asked. p
    // has no attribute and is deleted regardless.
    o.attributeAnswer = YesNoAll::NoToAll;
    DeleteTally t = run({r, h, p}, o);
    EXPECT_TRUE(host.texts("yesNoAll").empty());
    EXPECT_EQ(t.deleted, 1);
    EXPECT_EQ(t.declined, 2);
    o.attributeAnswer = YesNoAll::YesToAll;
    t = run({r, h}, o);
    EXPECT_TRUE(host.texts("yesNoAll").empty());
    EXPECT_EQ(t.deleted, 2);
}


TEST_F(DeleteTest, RemovingEmptyFoldersNeverTakesAFolderLink) {
    // A file found through a linked folder: its folder path is the link.
    dir.writeFile("real/f", "data");
    ASSERT_EQ(::symlink(dir.at("real").c_str(), dir.at("ln").c_str()), 0);
    // Takes a TrashItem where other tests take the path as a string; the function type accepts
    // both.
    trash = [this](const TrashItem& item, std::string& err) {
        return moveToTrash(item, TrashPlaces{dir.at("xdg/"), ::getuid()}, err);
    };
    // Removing the file leaves "real" empty, and the row's folder is the link "ln". rmdir fails on
    // a link, but moving it to the Trash by renaming would carry the link off, so both modes are
    // tried.
    for (DeleteMode mode : {DeleteMode::Trash, DeleteMode::Plain}) {
        dir.writeFile("real/f", "data");
        const std::int64_t row = list.add(test::recordOf(dir.at("ln/f")));
        DeleteRunOptions o;
        o.mode = mode;
        o.removeEmptyFolders = true;
        const DeleteTally t = run({row}, o);
        EXPECT_EQ(t.deleted, 1);
        EXPECT_FALSE(exists(dir.at("real/f")));
        EXPECT_TRUE(fs::is_symlink(dir.at("ln"))) << "the link went";
        EXPECT_FALSE(exists(dir.at("xdg/Trash/files/ln")));
        EXPECT_TRUE(fs::is_directory(dir.at("real")));
    }
}

// Another file put in place of a found one, with the same name, size and
// modification time: only its device and inode tell it apart.
class SwappedFileTest : public ::testing::Test {
  protected:
    TempDir dir;
    TempDir spill;
    // The second argument stores device and inode beside the record; without them the swapped file
    // below could not be told from the found one.
    FileList list{spill.path(), true};
    FakeHost host;

    std::int64_t foundThenSwapped(const std::string& name) {
        dir.writeFile(name, "same bytes");
        const std::int64_t row = list.addFileWithId(dir.at(name));
        struct stat st {};
        EXPECT_EQ(::stat(dir.at(name).c_str(), &st), 0);
        // The second file is made while the first still exists, so the two cannot share an inode.
        // Deleting first and writing again could hand out the same number.
        dir.writeFile(name + ".new", "same bytes");
        // Access and modification time are copied to the nanosecond, so a comparison of times
        // finds no difference.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        EXPECT_EQ(::utimensat(AT_FDCWD, dir.at(name + ".new").c_str(), times, 0), 0);
        // rename puts the new file in place in one step; the row still describes the old one.
        EXPECT_EQ(::rename(dir.at(name + ".new").c_str(), dir.at(name).c_str()), 0);
        return row;
    }
};

TEST_F(SwappedFileTest, DeleteSkipsIt) {
    const std::int64_t row = foundThenSwapped("a");
    RecordingView view;
    TDeleteFiles::TrashFn noTrash = [](const std::string&, std::string&) { return false; };
    TDeleteFiles del(list.store(), {row}, host, view, noTrash);
    DeleteRunOptions o;
    o.mode = DeleteMode::Plain;
    const DeleteTally t = del.run(o);
    EXPECT_EQ(t.deleted, 0);
    EXPECT_EQ(t.changed, 1);
    EXPECT_TRUE(exists(dir.at("a")));
}

// The counterpart to the test above: a check that turned down every file would pass there but fail
// here.
TEST_F(SwappedFileTest, TheSameFileUntouchedIsStillDeleted) {
    dir.writeFile("b", "kept as found");
    const std::int64_t row = list.addFileWithId(dir.at("b"));
    RecordingView view;
    TDeleteFiles::TrashFn noTrash = [](const std::string&, std::string&) { return false; };
    TDeleteFiles del(list.store(), {row}, host, view, noTrash);
    DeleteRunOptions o;
    o.mode = DeleteMode::Plain;
    EXPECT_EQ(del.run(o).deleted, 1);
    EXPECT_FALSE(exists(dir.at("b")));
}

TEST_F(SwappedFileTest, RenameRefusesIt) {
    const std::int64_t row = foundThenSwapped("c");
    TFoundFileRec r = list.at(row);
    const std::optional<FileIdentity> found = foundIdentity(list.store(), row);
    ASSERT_TRUE(found.has_value());
    // The pointer leads into found, which has to live until the call returns. A refusal must leave
    // both names as they were.
    EXPECT_EQ(renameEntryTo(r, "d", host, &*found), RenameOutcome::Refused);
    EXPECT_TRUE(exists(dir.at("c")));
    EXPECT_FALSE(exists(dir.at("d")));
}

// A duplicate group: the kept copy is held and must still be the file found
// while the other copies are deleted.
class KeptCopyTest : public SwappedFileTest {
  protected:
    RecordingView view;
    std::int64_t kept = 0, other = 0;
    // Runs before each test, and tests also call it by hand after replacing the list, to write
    // both files again and record fresh rows. Both rows belong to group 1.
    void SetUp() override {
        dir.writeFile("new/c", "content both hold");
        dir.writeFile("old/c", "content both hold");
        kept = list.addFileWithId(dir.at("new/c"), 1);
        other = list.addFileWithId(dir.at("old/c"), 1);
    }
    // Selects just the old copy, so new/c is the member of the group that stays.
    DeleteTally deleteOther(DeleteMode mode = DeleteMode::Plain) {
        TDeleteFiles::TrashFn trash = [this](const TrashItem& item, std::string& err) {
            return moveToTrash(item, TrashPlaces{dir.at("xdg/"), ::getuid()}, err);
        };
        TDeleteFiles del(list.store(), {other}, host, view, trash);
        DeleteRunOptions o;
        o.mode = mode;
        // Tells the run that the rows are duplicates, which makes it check the copy left over
        // before deleting.
        o.duplicateList = true;
        return del.run(o);
    }
};

TEST_F(KeptCopyTest, AKeptCopyChangedOrReplacedSinceTheSearchKeepsTheOthers) {
    struct Case {
        const char* what;
        std::function<void(TempDir&)> change;
    };
    // Three ways to lose the kept copy: new content in the same file, another file under its name,
    // and no file at all.
    const Case cases[] = {
        {"overwritten", [](TempDir& d) { d.writeFile("new/c", "other content, longer"); }},
        {"replaced", [](TempDir& d) {
             d.writeFile("new/c.tmp", "other content, longer");
             ::rename(d.at("new/c.tmp").c_str(), d.at("new/c").c_str());
         }},
        {"removed", [](TempDir& d) { ::unlink(d.at("new/c").c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (DeleteMode mode : {DeleteMode::Plain, DeleteMode::Trash, DeleteMode::Secure}) {
            dir.writeFile("new/c", "content both hold");
            dir.writeFile("old/c", "content both hold");
            // The rows of the previous pass describe files that have since been changed, so the
            // list starts empty and SetUp() fills it again.
            list = FileList(spill.path(), true);
            SetUp();
            // Has to come after SetUp(): done earlier, the rows would be recorded from the changed
            // file, and there would be nothing to notice.
            c.change(dir);
            const DeleteTally t = deleteOther(mode);
            EXPECT_EQ(t.deleted, 0);
            EXPECT_EQ(t.keptChanged, 1);
            // Comparing the content and not just the existence matters for secure mode, where an
            // overwrite could have begun before the kept copy was checked.
            EXPECT_EQ(dir.readFile("old/c"), "content both hold");
        }
    }
}

TEST_F(KeptCopyTest, AnotherRunHoldingEitherFileKeepsBoth) {
    // The other run deletes what this one keeps (it holds it exclusively) ...
    FileHold theirs;
    // Both holds are in one process and still conflict, since an flock lock belongs to the opened
    // file and not to the process. The run needs its own hold on the kept copy and cannot get it.
    ASSERT_EQ(theirs.take(dir.at("new/c"), FileHold::Lock::Exclusive), FileHold::Status::Held);
    DeleteTally t = deleteOther();
    EXPECT_EQ(t.deleted, 0);
    EXPECT_EQ(t.keptChanged, 1);
    // ... or keeps what this one deletes (it holds it shared).
    ASSERT_EQ(theirs.take(dir.at("old/c"), FileHold::Lock::Shared), FileHold::Status::Held);
    // The second take() has replaced the hold on new/c. Otherwise the run would stop at the kept
    // copy again and count keptChanged instead of unheld.
    t = deleteOther();
    EXPECT_EQ(t.deleted, 0);
    EXPECT_EQ(t.unheld, 1);
    EXPECT_NE(deleteSummary(t).find("in use by another run"), std::string::npos);
    // With the hold gone the same rows can be deleted, which shows that the two refusals left no
    // mark in the list.
    theirs.release();
    EXPECT_TRUE(exists(dir.at("new/c")) && exists(dir.at("old/c")));
    // Nobody else: the copy goes, the kept one stays.
    t = deleteOther();
    EXPECT_EQ(t.deleted, 1);
    EXPECT_FALSE(exists(dir.at("old/c")));
    EXPECT_EQ(dir.readFile("new/c"), "content both hold");
}

TEST_F(KeptCopyTest, AFileSwappedInBetweenTheCheckAndTheActIsLeftAlone) {
    // The check by name passes; then, before the file is held, another file
    // takes its name.
    sys::setFaultHook([this](const char* call, std::size_t) {
        // The swap happens at the first flock call of a pass. The file old/c.swap also serves as
        // the sign that it is done, so later calls leave the files alone.
        if (std::strcmp(call, "flock") == 0 && !exists(dir.at("old/c.swap"))) {
            dir.writeFile("old/c.swap", "saved meanwhile");
            ::link(dir.at("old/c.swap").c_str(), dir.at("old/c.tmp").c_str());
            ::rename(dir.at("old/c.tmp").c_str(), dir.at("old/c").c_str());
        }
        // No call is made to fail; the hook is used just for its moment in the run.
        return 0;
    });
    for (DeleteMode mode : {DeleteMode::Plain, DeleteMode::Trash, DeleteMode::Secure}) {
        ::unlink(dir.at("old/c.swap").c_str());
        // The swap file has been removed just before, which arms the hook again for this mode, and
        // the original content returns under the old name.
        dir.writeFile("old/c", "content both hold");
        list = FileList(spill.path(), true);
        SetUp();
        const DeleteTally t = deleteOther(mode);
        EXPECT_EQ(t.deleted, 0);
        // The swapped-in file has two names, old/c and old/c.swap. In secure mode a hard link
        // check would count it as refused, so "changed" shows that the identity is compared first.
        EXPECT_EQ(t.changed, 1);
        EXPECT_EQ(dir.readFile("old/c"), "saved meanwhile");
    }
    // The hook captures the fixture, so it has to go before the fixture does.
    sys::setFaultHook({});
}

}  // namespace
}  // namespace pgr
