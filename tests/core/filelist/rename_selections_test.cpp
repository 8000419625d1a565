/*
 * Exercises renaming one list entry on disk and selecting rows of a list by group, folder, pattern
 * or inversion. Rename tests make real files, take a record of them and check three things
 * together: the outcome, the messages the fake host collected, and what the disk and the record
 * hold afterwards. Selection tests work on records alone, whose paths need not exist, and compare
 * the row numbers left selected. The selection functions share a context that gives them a view
 * for progress and a stop question, and a row selection that must match the list in size.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "core/base/whole_names.h"
#include "core/filelist/found_check.h"
#include "core/filelist/rename_entry.h"
#include "core/filelist/selections.h"
#include "core/platform/attributes.h"
#include "core/platform/text.h"
#include "fake_host.h"
#include "file_list_fixture.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FakeHost;
using test::FileList;
using test::RecordingView;
using test::TempDir;

using test::exists;

// ---- rename

TEST(Rename, NeverReplacesAnExistingFileOrFolder) {
    TempDir d;
    FakeHost host;
    d.writeFile("a.txt", "A");
    d.writeFile("b.txt", "B");
    TFoundFileRec r = test::recordOf(d.at("a.txt"));
    // A plain rename(2) would silently replace b.txt, so the refusal has to be made on top of it.
    // The record must keep its old name too, or the list would point to a file that was never
    // renamed.
    EXPECT_EQ(renameEntryTo(r, "b.txt", host), RenameOutcome::Refused);
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Cannot rename file."});
    EXPECT_EQ(d.readFile("b.txt"), "B");
    EXPECT_EQ(d.readFile("a.txt"), "A");
    EXPECT_EQ(foundName(r), "a.txt");

    d.mkdir("old");
    // "taken" is empty on purpose: rename(2) replaces an empty directory without complaint, so
    // this is the case where a missing check would go unnoticed.
    d.mkdir("taken");
    TFoundFileRec f = test::recordOf(d.at("old"));
    // Drops the message of the first refusal, so the next check sees exactly one.
    host.clear();
    EXPECT_EQ(renameEntryTo(f, d.at("taken"), host), RenameOutcome::Refused);
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Cannot rename directory."});
    EXPECT_TRUE(exists(d.at("old")));
}

// The steps share one record and run in order, each starting from the name the last successful one
// left: a.txt, A.TXT, the 230-byte name, then that name with "2" added.
TEST(Rename, Cases) {
    TempDir d;
    FakeHost host;
    d.writeFile("a.txt", "A");
    TFoundFileRec r = test::recordOf(d.at("a.txt"));
    // Unchanged or blank: nothing at all.
    EXPECT_EQ(renameEntryTo(r, "a.txt", host), RenameOutcome::Nothing);
    // A name of blanks is legal on Linux but counts as no input, so not even a message is shown.
    EXPECT_EQ(renameEntryTo(r, "   ", host), RenameOutcome::Nothing);
    EXPECT_TRUE(host.calls().empty());
    // Only the letter case: a rename of its own.
    EXPECT_EQ(renameEntryTo(r, "A.TXT", host), RenameOutcome::Done);
    EXPECT_EQ(host.texts("info"), std::vector<std::string>{"file renamed."});
    EXPECT_EQ(d.readFile("A.TXT"), "A");
    EXPECT_EQ(foundName(r), "A.TXT");
    // A name that would leave the folder is refused.
    host.clear();
    EXPECT_EQ(renameEntryTo(r, "../elsewhere.txt", host), RenameOutcome::Refused);
    EXPECT_TRUE(exists(d.at("A.TXT")));
    // A name longer than the record's field: the entry keeps it whole, and a
    // second rename starts from it.
    const std::string longName(230, 'n');
    EXPECT_EQ(renameEntryTo(r, longName, host), RenameOutcome::Done);
    EXPECT_TRUE(exists(d.at(longName)));
    EXPECT_EQ(foundName(r), longName);
    // At 231 bytes the name is still below the usual limit of 255, so the file system accepts it.
    // Had the record kept a shortened name, this rename would not find its file.
    EXPECT_EQ(renameEntryTo(r, longName + "2", host), RenameOutcome::Done);
    EXPECT_TRUE(exists(d.at(longName + "2")));
    EXPECT_EQ(foundName(r), longName + "2");
}

TEST(Rename, FolderEntryGetsItsNewPathAndFilesBelowKeepTheirs) {
    TempDir d;
    FakeHost host;
    d.writeFile("old/inner.txt", "x");
    TFoundFileRec folder = test::recordOf(d.at("old"));
    TFoundFileRec inner = test::recordOf(d.at("old/inner.txt"));
    EXPECT_TRUE(isFolderEntry(folder));
    // A folder entry is renamed by its whole path, which ends in "/". The new path may come
    // without that slash; the record gets it back, as the check on "other/" shows.
    EXPECT_EQ(renameCurrentName(folder), d.at("old/"));
    EXPECT_EQ(renameEntryTo(folder, d.at("other"), host), RenameOutcome::Done);
    EXPECT_EQ(foundFolder(folder), d.at("other/"));
    EXPECT_EQ(host.texts("info"), std::vector<std::string>{"directory renamed."});
    // Just the record passed in is updated. This one still names the old folder although its file
    // now lies in other/, so rows below a renamed folder go stale.
    EXPECT_EQ(foundFolder(inner), d.at("old/"));
    EXPECT_TRUE(exists(d.at("other/inner.txt")));
}

TEST(Rename, EntriesThatCannotBeRenamed) {
    FakeHost host;
    TFoundFileRec r = blankFoundRec();
    for (std::uint8_t kind : {kEntryTextLine, kEntryDeleted, kEntryArchive}) {
        r.entryKind = kind;
        EXPECT_FALSE(canRenameEntry(r, host));
    }
    // canRenameEntry reports each refusal itself, giving one message for each of the three kinds.
    EXPECT_EQ(host.texts("message"), std::vector<std::string>(3, "Cannot rename this file."));
    r.entryKind = kEntryFile;
    EXPECT_TRUE(canRenameEntry(r, host));
}

TEST(Rename, FileSwappedSinceTheSearchIsNotRenamed) {
    TempDir d;
    FakeHost host;
    d.writeFile("a", "one");
    TFoundFileRec r = test::recordOf(d.at("a"));
    // The new content is 23 bytes instead of 3, so the file differs from its record even if both
    // writes get the same timestamp.
    d.writeFile("a", "another, longer content");
    EXPECT_EQ(renameEntryTo(r, "b", host), RenameOutcome::Refused);
    EXPECT_TRUE(exists(d.at("a")));
    EXPECT_FALSE(exists(d.at("b")));
}

// ---- selections

TFoundFileRec entry(std::uint8_t kind, const std::string& folder, const std::string& name, double modified,
                    std::int32_t group = -1) {
    // The record exists in memory alone. Selection looks at kind, names, time and group, so no
    // file has to be made for it.
    TFoundFileRec r = blankFoundRec();
    r.entryKind = kind;
    setFoundNames(r, folder, name);
    r.modified = modified;
    r.groupNo = group;
    r.attributes = kind == kEntryFolder ? faDirectory : faArchive;
    return r;
}

class SelectTest : public ::testing::Test {
  protected:
    // Declaration order matters here: list is built from spill.path(), and ctx refers to view and
    // reads stop each time it is asked.
    TempDir spill;
    FileList list{spill.path()};
    RecordingView view;
    bool stop = false;
    SelectionContext ctx{view, [this] { return stop; }};
    RowSelection sel;

    void fill(const std::vector<TFoundFileRec>& recs) {
        for (const auto& r : recs) list.add(r);
        // The selection is sized after the rows are added, so that every row has its own mark.
        sel.resize(list.store().getCount());
    }
    std::vector<std::int64_t> rows() const { return sel.selectedRows(); }
};

TEST_F(SelectTest, GroupsExceptNewestOrOldest) {
    struct Case {
        const char* name;
        std::vector<double> times;
        bool newest;
        std::vector<std::int64_t> selected;
    };
    // Each group keeps exactly one row unselected, the one to keep. With times 1, 2, 3 the newest
    // is row 2, leaving 0 and 1 selected. Among equal times the first row is kept in both modes,
    // and a group of one selects nothing.
    const std::vector<Case> cases = {
        {"1,2,3 newest", {1, 2, 3}, true, {0, 1}},
        {"3,2,1 newest", {3, 2, 1}, true, {1, 2}},
        {"1,2,3 oldest", {1, 2, 3}, false, {1, 2}},
        {"equal newest", {5, 5}, true, {1}},
        {"equal oldest", {5, 5}, false, {1}},
        {"single", {4}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own list, because rows added to a shared one would join the earlier
        // cases' group 1.
        TempDir sp;
        FileList l(sp.path());
        for (double t : c.times) l.add(entry(kEntryFile, "/d/", "f", t, 1));
        RowSelection s(l.store().getCount());
        selectGroupsExcept(l.store(), s, c.newest, ctx);
        EXPECT_EQ(s.selectedRows(), c.selected);
    }
}

TEST_F(SelectTest, DeletedEntryInsideAGroupDoesNotEndIt) {
    // Row 1 is deleted but has the latest time, 9. Counted as newest, it would leave rows 0 and 2
    // both selected; treated as the end of the group, it would leave two groups of one with
    // nothing selected. Skipped, it leaves row 2 as the newest and row 0 selected. In the second
    // group row 3 is newer, so row 4 is selected.
    fill({entry(kEntryFile, "/d/", "a", 1, 1), entry(kEntryDeleted, "/d/", "b", 9, 1),
          entry(kEntryFile, "/d/", "c", 2, 1), entry(kEntryFile, "/e/", "d", 3, 2),
          entry(kEntryFile, "/e/", "e", 1, 2)});
    sel.setSelected(4, true);  // cleared first
    EXPECT_EQ(selectGroupsExcept(list.store(), sel, true, ctx), 2);
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{0, 4}));
    // The status is set at the start and emptied at the end, so the view does not go on showing a
    // finished job.
    EXPECT_TRUE(view.statuses.front() == kSelectingStatus);
    EXPECT_TRUE(view.statuses.back().empty());
}

TEST_F(SelectTest, ByFolderInAndNotInWithAndWithoutCtrl) {
    fill({entry(kEntryFile, "/data/x/", "a", 1), entry(kEntryFile, "/data/x/", "b", 1),
          entry(kEntryFile, "/data/y/", "c", 1), entry(kEntryFolder, "/data/x/", "", 1),
          entry(kEntryArchive, "/data/y/", "p.zip", 1)});
    // The row number names the folder to compare with. The first flag chooses in or not in that
    // folder, the second stands for Ctrl.
    selectByFolder(list.store(), sel, 0, true, false, ctx);
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{0, 1}));
    // Ctrl keeps what was selected.
    selectByFolder(list.store(), sel, 2, true, true, ctx);
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{0, 1, 2, 4}));
    // Without Ctrl the selection is replaced.
    selectByFolder(list.store(), sel, 0, false, false, ctx);
    // Row 3 is a folder entry and is left out every time, while the archive entry in row 4 is
    // selected like a file.
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{2, 4}));
}

TEST_F(SelectTest, ByFolderComparesFoldersExactly) {
    // Two folders that differ only in letter case are two folders.
    fill({entry(kEntryFile, "/case/Tmp/", "a.txt", 1), entry(kEntryFile, "/case/tmp/", "b.txt", 1),
          entry(kEntryFile, "/case/Tmp/", "c.txt", 1)});
    selectByFolder(list.store(), sel, 0, true, false, ctx);
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{0, 2}));
    selectByFolder(list.store(), sel, 0, false, false, ctx);
    EXPECT_EQ(rows(), std::vector<std::int64_t>{1});
}

TEST_F(SelectTest, NotInFolderWithOneEntryChangesNothing) {
    fill({entry(kEntryFile, "/data/", "a", 1)});
    sel.setSelected(0, true);
    // The one row lies in the reference folder, so nothing qualifies, and with Ctrl its earlier
    // mark stays.
    selectByFolder(list.store(), sel, 0, false, true, ctx);
    EXPECT_EQ(rows(), std::vector<std::int64_t>{0});
}

TEST_F(SelectTest, InvertLeavesFoldersAndDeletedEntriesAsTheyWere) {
    fill({entry(kEntryFile, "/d/", "a", 1), entry(kEntryFolder, "/d/sub/", "", 1),
          entry(kEntryDeleted, "/d/", "b", 1), entry(kEntryFile, "/d/", "c", 1)});
    sel.setSelected(0, true);
    // Marks the folder beforehand, so the result shows it was left alone: rows 0 and 3 flip,
    // folder row 1 stays selected and deleted row 2 stays unselected.
    sel.setSelected(1, true);
    EXPECT_EQ(invertSelection(list.store(), sel, ctx), 2);
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{1, 3}));
}

TEST_F(SelectTest, PatternsOnLinuxFolders) {
    fill({entry(kEntryFile, "/data/", "a.txt", 1), entry(kEntryFile, "/data/deep/er/", "b.TXT", 1),
          entry(kEntryFile, "/other/", "c.txt", 1), entry(kEntryFile, "/data/", "d.bin", 1),
          entry(kEntryFolder, "/data/f/", "", 1)});
    struct Case {
        const char* name;
        std::string file, folder;
        std::vector<std::int64_t> selected;
    };
    const std::vector<Case> cases = {
        {"folder and below", "", "/data/*", {0, 1, 3}},
        {"folder letter case counts", "", "/DATA/*", {}},
        {"folder itself", "", "/data/", {0, 3}},
        {"neither * nor / at the end", "", "/data", {}},
        {"file pattern ignores case", "*.txt", "", {0, 1, 2}},
        {"both", "*.txt", "/data/*", {0, 1}},
        {"question mark", "?.bin", "", {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The false means the current selection is not kept, so the cases can share one selection.
        PatternSelection p{c.file, c.folder, false};
        selectByPatterns(list.store(), sel, p, ctx);
        EXPECT_EQ(rows(), c.selected);
    }
    // Keep current selections adds to them.
    PatternSelection keep{"c.txt", "", true};
    // Builds on the last case of the table, which left row 3 selected; "c.txt" adds row 2.
    // Reordering the table changes this result.
    selectByPatterns(list.store(), sel, keep, ctx);
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{2, 3}));
}

TEST_F(SelectTest, StopKeepsWhatWasSelectedSoFar) {
    std::vector<TFoundFileRec> recs;
    for (int i = 0; i < 1200; ++i) recs.push_back(entry(kEntryFile, "/d/", "f", 1));
    fill(recs);
    // Stop is asked before each row: it comes right after the report at row 500.
    SelectionContext stopAfterSecondReport{view, [this] { return view.counters.size() >= 2; }};
    // Progress is reported at rows 0 and 500. The second report comes after the stop question for
    // row 500, so that row is still inverted and the stop takes effect before row 501. Rows 0 to
    // 500 make 501.
    const std::int64_t n = invertSelection(list.store(), sel, stopAfterSecondReport);
    EXPECT_EQ(n, 501);
    std::vector<std::int64_t> prefix(501);
    for (std::int64_t i = 0; i < 501; ++i) prefix[static_cast<std::size_t>(i)] = i;
    EXPECT_EQ(rows(), prefix);
    EXPECT_EQ(view.counters, (std::vector<std::int64_t>{0, 500}));
    // The status is emptied after a stop as well, not just after a full run.
    EXPECT_TRUE(view.statuses.back().empty());
}

TEST_F(SelectTest, GroupSelectionStopsOnlyBetweenGroups) {
    // Groups of three; a stop asked at the second group's start keeps the
    // first group done (its newest left out) and leaves the rest unselected.
    std::vector<TFoundFileRec> recs;
    // Times run 1, 2, 3 within each group, so its third row is the newest and stays unselected.
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 3; ++k) recs.push_back(entry(kEntryFile, "/d/", "f", 1 + k, g + 1));
    fill(recs);
    int asked = 0;
    // The first question, at group 1, answers no and the second yes. Were it asked for each row,
    // the second would already come inside group 1 and rows 0 and 1 could not both be selected.
    SelectionContext stopAtSecondGroup{view, [&asked] { return ++asked >= 2; }};
    EXPECT_EQ(selectGroupsExcept(list.store(), sel, true, stopAtSecondGroup), 2);
    EXPECT_EQ(rows(), (std::vector<std::int64_t>{0, 1}));
}

TEST(PlainMaskMatch, Table) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // The pattern has to cover the whole text: "*a*b" fails on "xxaxxbc" because of the trailing
    // c. "*" may match nothing, "?" needs exactly one character, and a dot at the end is an
    // ordinary character that "name" lacks. Letter case is ignored.
    for (const Case& c : std::vector<Case>{{"*", "", true},
                                           {"*.txt", "A.TXT", true},
                                           {"a?c", "abc", true},
                                           {"a?c", "ac", false},
                                           {"*a*b", "xxaxxb", true},
                                           {"*a*b", "xxaxxbc", false},
                                           {"name.", "name", false},
                                           {"\xC3\xA9*", "\xC3\xA9t\xC3\xA9", true}}) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
        EXPECT_EQ(plainMaskMatch(c.pattern, c.text), c.match);
    }
}

}  // namespace
}  // namespace pgr
