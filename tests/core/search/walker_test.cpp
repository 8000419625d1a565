/*
 * Walks real trees built in a temporary directory and checks what the walker reports: order,
 * filters, exclusions, attributes, counters, link loops, odd names, stopping and progress. Most
 * tests take the same path: build a tree, fill a WalkSettings, construct a TmySearch from it,
 * attach a log or sink, walk, then compare the recorded reports with a list. The log or sink has
 * to be attached before the walk, because the reports arrive while it runs. Listing order is up to
 * the file system, so tests either compute it with readdir, sort what was found, or use trees
 * where it makes no difference.
 */
#include "core/search/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/search/parallel_walk.h"
#include "file_rights.h"
#include "temp_dir.h"
#include "walk_fixture.h"

namespace pgr {
namespace {

using test::makeDir;
using test::makeFile;
using test::makeLink;
using test::TempDir;
using test::WalkLog;

// The length check comes first because size() is unsigned: for "h" and ".h" the start 1 - 2 would
// wrap to a huge number and substr would throw.
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The order the walk must give, computed independently with readdir: a
// folder's files first in listing order, then each subfolder in listing order.
void expectedOrder(const std::string& folder, std::vector<std::string>& files,
                   std::vector<std::string>& folders) {
    // Added before the folder is opened, so a parent precedes its subfolders. The path must end in
    // a slash, since names are appended to it directly.
    folders.push_back(folder);
    DIR* d = ::opendir(folder.c_str());
    // A failed ASSERT returns from this call only, which also requires the function to be void;
    // the callers go on with incomplete lists, and the test is marked as failed.
    ASSERT_NE(d, nullptr);
    std::vector<std::string> subdirs;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        // d_type describes the entry itself, so a link to a folder would land among the files. The
        // tree compared with this order has no links.
        if (e->d_type == DT_DIR)
            subdirs.push_back(n);
        else
            files.push_back(folder + n);
    }
    ::closedir(d);
    // Recursing after closedir keeps one directory stream open at a time, and after the loop it
    // puts all files of this folder ahead of those further down.
    for (const auto& s : subdirs) expectedOrder(folder + s + "/", files, folders);
}

// Seven folders, the root included, and ten files with makeFile's default content. Parents are
// listed before their children, so each folder exists when something is made in it. Several tests
// have counts that depend on this tree, so an added file changes them.
void makeTree(const TempDir& t) {
    for (const char* d :
         {"root", "root/b", "root/a", "root/a/deep", "root/a/deep/deeper", "root/c", "root/c/x"})
        makeDir(t.at(d));
    for (const char* f :
         {"root/1.txt", "root/2.txt", "root/3.h", "root/a/a1.txt", "root/a/deep/d1.h",
          "root/a/deep/deeper/e1.txt", "root/a/a2.h", "root/b/b1.txt", "root/c/x/x1.txt", "root/c/c1.txt"})
        makeFile(t.at(f));
}

// Both sides are compared unsorted, so this test fixes the order itself. The log's folders, found
// entries and examined entries are separate lists, each in the order of its reports.
TEST(Walker, GivesEachFoldersEntriesBeforeItsSubfoldersInListingOrder) {
    TempDir t;
    makeTree(t);
    std::vector<std::string> files, folders;
    expectedOrder(t.at("root/"), files, folders);

    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    test::record(w, log);
    ASSERT_TRUE(w.walk(t.at("root"), true));

    std::vector<std::string> found;
    for (const auto& f : log.found) found.push_back(f.path());
    EXPECT_EQ(found, files);
    EXPECT_EQ(log.folders, folders);
    // Subfolders are missing from the examined entries too, because folder names are not searched
    // under the default settings.
    EXPECT_EQ(log.examined, files);
    WalkCounters c = w.counters();
    EXPECT_EQ(c.found, 10);
    // Ten files of 4 bytes each.
    EXPECT_EQ(c.totalSize, 40);
    EXPECT_EQ(c.examined, 10);
    EXPECT_EQ(c.folders, 7);  // every folder once, the root included
    EXPECT_EQ(c.fifth, 0);
    EXPECT_TRUE(log.errors.empty());
}

TEST(Walker, WithoutRecursionOnlyTheFoldersOwnEntries) {
    TempDir t;
    makeTree(t);
    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    test::record(w, log);
    // This overload takes the folder and the recursion flag as one entry; false leaves out b, a
    // and c with all that is below them.
    ASSERT_TRUE(w.walk(TDirlistEntry{t.at("root/"), false}));
    auto rel = log.relFound(t.at("root/"));
    std::sort(rel.begin(), rel.end());
    EXPECT_EQ(rel, (std::vector<std::string>{"1.txt", "2.txt", "3.h"}));
    EXPECT_EQ(w.counters().folders, 1);
}

TEST(Walker, CountersAccumulateOverFoldersUntilReset) {
    TempDir t;
    makeTree(t);
    TmySearch w(WalkSettings{}, false);
    // No log is attached: the counters are kept without one. The first walk gives 4 files in a,
    // a/deep and a/deep/deeper, the second 1 file in b, which makes 5 found in 4 folders.
    w.walk(t.at("root/a"), true);
    w.walk(t.at("root/b"), true);
    EXPECT_EQ(w.counters().found, 5);
    EXPECT_EQ(w.counters().folders, 4);
    w.resetCounters();
    WalkCounters c = w.counters();
    EXPECT_EQ(c.found + c.totalSize + c.examined + c.folders + c.fifth, 0);
}

TEST(Walker, FoldersAreEntriesOnlyWhenFolderNamesAreSearched) {
    TempDir t;
    makeTree(t);
    for (bool searchFolders : {false, true}) {
        SCOPED_TRACE(searchFolders);
        WalkSettings s;
        s.searchFolders = searchFolders;
        TmySearch w(s, false);
        WalkLog log;
        // The filter accepts the folder "deep" in both rounds, so the setting alone decides
        // whether that folder is reported.
        test::record(w, log, [](const TDirEntryRec& e) {
            return e.getName() == "deep" || endsWith(e.getName(), "e1.txt");
        });
        w.walk(t.at("root"), true);
        std::vector<std::string> expected;
        if (searchFolders) expected.push_back("a/deep");
        expected.push_back("a/deep/deeper/e1.txt");  // the folder's contents are walked either way
        // No sorting is needed: a folder's own entry is reported while its parent is listed, which
        // comes before anything inside it.
        EXPECT_EQ(log.relFound(t.at("root/")), expected);
        if (searchFolders) {
            EXPECT_EQ(log.found[0].attributes & 0x10u, 0x10u);
            EXPECT_EQ(w.counters().totalSize, 4);  // a folder adds nothing to the size
            EXPECT_EQ(w.counters().found, 2);
        }
    }
}

struct ExclusionCase {
    const char* name;
    std::vector<ExcludedFolder> excluded;  // relative to the tree, "" = the root itself
    std::vector<std::string> found;        // sorted, relative to root/
};

TEST(Walker, ExcludedFoldersWithAndWithoutSubfolders) {
    const std::vector<ExclusionCase> cases = {
        {"none",
         {},
         {"1.txt", "2.txt", "3.h", "a/a1.txt", "a/a2.h", "a/deep/d1.h", "a/deep/deeper/e1.txt", "b/b1.txt",
          "c/c1.txt", "c/x/x1.txt"}},
        {"subtree below the root",
         {{"a/", true}},
         {"1.txt", "2.txt", "3.h", "b/b1.txt", "c/c1.txt", "c/x/x1.txt"}},
        {"own entries only",
         {{"a/", false}},
         {"1.txt", "2.txt", "3.h", "a/deep/d1.h", "a/deep/deeper/e1.txt", "b/b1.txt", "c/c1.txt",
          "c/x/x1.txt"}},
        {"subtree two levels down",
         {{"a/deep/", true}},
         {"1.txt", "2.txt", "3.h", "a/a1.txt", "a/a2.h", "b/b1.txt", "c/c1.txt", "c/x/x1.txt"}},
        {"own entries two levels down",
         {{"a/deep/", false}},
         {"1.txt", "2.txt", "3.h", "a/a1.txt", "a/a2.h", "a/deep/deeper/e1.txt", "b/b1.txt", "c/c1.txt",
          "c/x/x1.txt"}},
        {"root without subfolders",
         {{"", false}},
         {"a/a1.txt", "a/a2.h", "a/deep/d1.h", "a/deep/deeper/e1.txt", "b/b1.txt", "c/c1.txt", "c/x/x1.txt"}},
        {"root with subfolders", {{"", true}}, {}},
        {"paths compare exactly",
         {{"A/", true}, {"C/", true}},
         {"1.txt", "2.txt", "3.h", "a/a1.txt", "a/a2.h", "a/deep/d1.h", "a/deep/deeper/e1.txt", "b/b1.txt",
          "c/c1.txt", "c/x/x1.txt"}},
        {"no trailing slash given",
         {{"c", true}},
         {"1.txt", "2.txt", "3.h", "a/a1.txt", "a/a2.h", "a/deep/d1.h", "a/deep/deeper/e1.txt", "b/b1.txt"}},
    };
    TempDir t;
    makeTree(t);
    makeDir(t.at("root/cc"));  // a sibling whose path begins with an excluded one's
    makeFile(t.at("root/cc/cc1.txt"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkSettings s;
        // Taken by value, because the path is rewritten below and the table row should stay as it
        // is.
        for (auto x : c.excluded) {
            // "" becomes the root itself, "a/" becomes root/a/, and "c" becomes root/c without a
            // slash, which must still match the folder root/c/.
            x.path = t.at("root/") + x.path;
            s.excludedFolders.push_back(x);
        }
        TmySearch w(s, false);
        WalkLog log;
        test::record(w, log);
        w.walk(t.at("root/"), true);
        auto rel = log.relFound(t.at("root/"));
        std::sort(rel.begin(), rel.end());
        auto expected = c.found;
        // The file in cc is expected in every case but the one that excludes the whole root. In
        // the case "c" without a slash this shows that root/c does not match root/cc by its first
        // characters.
        if (std::string(c.name) != "root with subfolders") expected.push_back("cc/cc1.txt");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(rel, expected);
    }
}

TEST(Walker, FolderExcludedWithSubfoldersIsNeverEntered) {
    TempDir t;
    makeTree(t);
    WalkSettings s;
    s.excludedFolders.push_back({t.at("root/a/deep/"), true});
    TmySearch w(s, false);
    WalkLog log;
    test::record(w, log);
    w.walk(t.at("root"), true);
    // The folder reports are checked rather than the files: a folder that was opened and then had
    // its entries dropped would still show up here.
    for (const auto& f : log.folders) EXPECT_EQ(f.find("/a/deep/"), std::string::npos) << f;
    // The question can be asked with or without a trailing slash. A folder below the excluded one
    // counts as excluded, its parent does not, and neither does a name that differs in case.
    EXPECT_TRUE(w.isExcludedDir(t.at("root/a/deep")));
    EXPECT_TRUE(w.isExcludedDir(t.at("root/a/deep/deeper/")));
    EXPECT_FALSE(w.isExcludedDir(t.at("root/a/")));
    EXPECT_FALSE(w.isExcludedDir(t.at("root/a/Deep/")));
}

TEST(Walker, HiddenAndSystemPreFilters) {
    TempDir t;
    makeDir(t.at("r"));
    makeFile(t.at("r/plain"));
    makeFile(t.at("r/.hidden"));
    makeDir(t.at("r/.hdir"));
    makeFile(t.at("r/.hdir/inside"));
    // A FIFO is neither a file nor a folder, so the system pre-filter drops it along with the
    // dangling link.
    ASSERT_EQ(::mkfifo(t.at("r/fifo").c_str(), 0644), 0);
    makeLink("plain", t.at("r/tofile"));
    makeLink("nowhere", t.at("r/dangling"));
    struct Case {
        const char* name;
        bool exclHidden, exclSystem;
        std::vector<std::string> found;
    } cases[] = {
        {"no pre-filter", false, false, {".hdir/inside", ".hidden", "dangling", "fifo", "plain", "tofile"}},
        // A hidden folder's entry is skipped, but its contents are still walked.
        {"hidden", true, false, {".hdir/inside", "dangling", "fifo", "plain", "tofile"}},
        // A link to a file is a file; a dangling link is neither file nor folder.
        {"system", false, true, {".hdir/inside", ".hidden", "plain", "tofile"}},
        {"both", true, true, {".hdir/inside", "plain", "tofile"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The pre-filters must give the same result whether or not the filter asks for a stat, so
        // each case runs both ways against one list.
        for (bool needsStat : {false, true}) {
            WalkSettings s;
            s.exclHidden = c.exclHidden;
            s.exclSystem = c.exclSystem;
            s.filterNeedsStat = needsStat;
            TmySearch w(s, false);
            WalkLog log;
            test::record(w, log);
            w.walk(t.at("r"), true);
            auto rel = log.relFound(t.at("r/"));
            std::sort(rel.begin(), rel.end());
            EXPECT_EQ(rel, c.found) << "needsStat " << needsStat;
        }
    }
}

TEST(Walker, AttributesOfReportedEntries) {
    TempDir t;
    makeDir(t.at("r"));
    makeFile(t.at("r/.hidden"));
    makeFile(t.at("r/ro"));
    ASSERT_EQ(::chmod(t.at("r/ro").c_str(), 0444), 0);
    ASSERT_EQ(::mkfifo(t.at("r/fifo").c_str(), 0644), 0);
    for (bool needsStat : {false, true}) {
        SCOPED_TRACE(needsStat);
        WalkSettings s;
        s.filterNeedsStat = needsStat;
        TmySearch w(s, false);
        WalkLog log;
        test::record(w, log);
        w.walk(t.at("r"), false);
        std::map<std::string, std::uint32_t> attrs;
        // Keyed by name, since the order in which the three entries are listed is not known.
        for (const auto& f : log.found) attrs[f.name] = f.attributes;
        // Both exact values contain 0x20. The name beginning with a dot adds 0x02 to it, and the
        // mode without write bits adds 0x01.
        EXPECT_EQ(attrs[".hidden"], 0x22u);
        EXPECT_EQ(attrs["ro"], 0x21u);  // the stat is always made before an entry is reported
        EXPECT_EQ(attrs["fifo"] & 0x04u, 0x04u);
    }
}

TEST(Walker, ZeroLengthRule) {
    TempDir t;
    makeDir(t.at("r"));
    makeFile(t.at("r/empty"), "");
    makeFile(t.at("r/one"), "1");
    makeDir(t.at("r/folder"));
    {
        // A sparse file of exactly 4 GiB: its size does not fit 32 bits, but it is not empty.
        int fd = ::open(t.at("r/big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the length without writing data. 4LL << 30 is 2^32, whose low 32 bits are
        // all zero, so a size cut to 32 bits would read as 0 and the file would be dropped. The LL
        // is needed because the shift would overflow an int.
        ASSERT_EQ(::ftruncate(fd, 4LL << 30), 0);
        ::close(fd);
    }
    // The folder is expected in all three cases: the rule is about files. The last two differ only
    // in whether sizes are read before the filter, and must agree.
    struct Case {
        const char* name;
        bool ignoreZero, needsStat;
        std::vector<std::string> found;
    } cases[] = {
        {"kept", false, false, {"big", "empty", "folder", "one"}},
        {"ignored, names only", true, false, {"big", "folder", "one"}},
        {"ignored, filter reads sizes", true, true, {"big", "folder", "one"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WalkSettings s;
        s.ignoreZero = c.ignoreZero;
        s.searchFolders = true;
        s.filterNeedsStat = c.needsStat;
        TmySearch w(s, false);
        WalkLog log;
        test::record(w, log);
        w.walk(t.at("r"), false);
        std::vector<std::string> names;
        for (const auto& f : log.found) names.push_back(f.name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.found);
        for (const auto& f : log.found) {
            if (f.name == "big") {
                EXPECT_EQ(f.size, 4LL << 30);
            }
        }
        // The rule is also asked directly. With size 0 and no attributes the answer follows the
        // setting; once 0x10 marks the record as a folder, it is false under either setting.
        TDirEntryRec rec{};
        rec.size = 0;
        EXPECT_EQ(w.isZeroExcluded(rec), c.ignoreZero);
        rec.attributes = 0x10;
        EXPECT_FALSE(w.isZeroExcluded(rec));
    }
}

TEST(Walker, FilterSeesSizesOnlyWhenItAsksForThem) {
    TempDir t;
    makeDir(t.at("r"));
    makeFile(t.at("r/f"), "12345");
    for (bool needsStat : {false, true}) {
        WalkSettings s;
        s.filterNeedsStat = needsStat;
        TmySearch w(s, false);
        // Starts at -1, which no file size can be, so a filter that was never called is not
        // mistaken for one that saw 0.
        std::int64_t seen = -1;
        WalkLog log;
        test::record(w, log, [&](const TDirEntryRec& e) {
            seen = e.size;
            return true;
        });
        w.walk(t.at("r"), false);
        // Without the request the filter runs before the stat and sees 0; the 5 bytes are filled
        // in only after it has accepted the entry.
        EXPECT_EQ(seen, needsStat ? 5 : 0);
        ASSERT_EQ(log.found.size(), 1u);
        EXPECT_EQ(log.found[0].size, 5);  // a reported record is always complete
    }
}

TEST(Walker, NameTestRunsBeforeTheFilterAndItsStat) {
    TempDir t;
    makeDir(t.at("r"));
    makeFile(t.at("r/a.h"), "12345");
    makeFile(t.at("r/b.txt"), "1");
    makeFile(t.at("r/empty.h"), "");
    WalkSettings s;
    s.filterNeedsStat = true;
    s.ignoreZero = true;
    TmySearch w(s, false);
    std::vector<std::string> named, filtered;
    WalkLog log;
    test::record(
        w, log,
        [&](const TDirEntryRec& e) {
            // Name and size go into one string, so a single comparison shows which entries reached
            // the filter and that their size was known by then.
            filtered.push_back(std::string(e.getName()) + ":" + std::to_string(e.size));
            return true;
        },
        [&](std::string_view n) {
            // Recorded before the answer is given, so the list also holds the names that are
            // turned down. b.txt fails here and must not reach the filter.
            named.emplace_back(n);
            return endsWith(n, ".h");
        });
    w.walk(t.at("r"), false);
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, (std::vector<std::string>{"a.h", "b.txt", "empty.h"}));
    // The empty file is dropped by the zero-length rule once its size is read.
    EXPECT_EQ(filtered, (std::vector<std::string>{"a.h:5"}));
    EXPECT_EQ(log.relFound(t.at("r/")), (std::vector<std::string>{"a.h"}));
    // All three entries count as examined, although b.txt falls to the name test and empty.h to
    // the zero-length rule.
    EXPECT_EQ(w.counters().examined, 3);
}

TEST(Walker, SymbolicLinkLoopsAreNotFollowed) {
    TempDir t;
    makeDir(t.at("r"));
    makeDir(t.at("r/a"));
    makeFile(t.at("r/a/f"));
    makeLink("..", t.at("r/a/up"));          // back to the root
    makeLink(".", t.at("r/a/self"));         // to itself
    // A symbolic link may be made before its target exists; the folder it names follows on the
    // next line.
    makeLink(t.at("other"), t.at("r/out"));  // a folder outside the tree is entered
    makeDir(t.at("other"));
    makeFile(t.at("other/g"));

    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    test::record(w, log, [](const TDirEntryRec& e) { return !e.isFolder(); });
    ASSERT_TRUE(w.walk(t.at("r"), true));
    auto rel = log.relFound(t.at("r/"));
    std::sort(rel.begin(), rel.end());
    // The file outside the tree is reported under the path that led to it, through the link "out",
    // and not under its real folder.
    EXPECT_EQ(rel, (std::vector<std::string>{"a/f", "out/g"}));
    std::vector<std::string> errors = log.errors;
    std::sort(errors.begin(), errors.end());
    // Each refused link gives one error that names the link's own path with a slash added, not the
    // folder it leads to.
    EXPECT_EQ(errors, (std::vector<std::string>{"loop " + t.at("r/a/self/"), "loop " + t.at("r/a/up/")}));
}

TEST(Walker, UnreadableFolderIsCountedAndTheWalkGoesOn) {
    // Declared before the TempDir and therefore destroyed after it, so the tree is also cleaned up
    // under the reduced rights. The folder's mode is put back right after the walk for that
    // reason.
    const test::WithoutOverrideRights asAnyUser;  // root reads every folder otherwise
    TempDir t;
    makeDir(t.at("r"));
    makeDir(t.at("r/locked"));
    makeFile(t.at("r/locked/secret"));
    makeDir(t.at("r/open"));
    makeFile(t.at("r/open/f"));
    ASSERT_EQ(::chmod(t.at("r/locked").c_str(), 0), 0);
    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    test::record(w, log, [](const TDirEntryRec& e) { return !e.isFolder(); });
    // A folder that cannot be opened does not make walk return false; that answer means the walk
    // was stopped.
    EXPECT_TRUE(w.walk(t.at("r"), true));
    ::chmod(t.at("r/locked").c_str(), 0755);
    EXPECT_EQ(log.relFound(t.at("r/")), (std::vector<std::string>{"open/f"}));
    // r, locked and open: the folder that failed to open is counted as well.
    EXPECT_EQ(w.counters().folders, 3);
    EXPECT_EQ(log.errors, (std::vector<std::string>{"open " + t.at("r/locked/")}));
}

TEST(Walker, MissingRootIsCountedAndReported) {
    TempDir t;
    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    test::record(w, log);
    EXPECT_TRUE(w.walk(t.at("nothing"), true));
    // The folder is reported as entered before it is opened, so a missing one appears both here
    // and among the errors.
    EXPECT_EQ(log.folders, (std::vector<std::string>{t.at("nothing/")}));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"open " + t.at("nothing/")}));
    EXPECT_EQ(w.counters().folders, 1);
}

TEST(Walker, LongNamesAreCutOnCharacterBoundaries) {
    TempDir t;
    makeDir(t.at("r"));
    const std::string exact(200, 'n');
    const std::string longer = std::string(240, 'm');
    // 199 bytes and the two bytes of "é" make 201, so a cut at 200 would keep the first byte of
    // the character alone. The name must end at 199 instead.
    const std::string utf8 = std::string(199, 'u') + "\xC3\xA9" + "tail";  // the cut falls inside "é"
    // Shorter than the limit, so its bytes must come through unchanged even though they are no
    // valid text.
    const std::string odd = "caf\xE9\xFF.txt";                             // not UTF-8 at all
    for (const auto& n : {exact, longer, utf8, odd}) makeFile(t.at("r/" + n));
    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    test::record(w, log);
    w.walk(t.at("r"), false);
    ASSERT_EQ(log.found.size(), 4u);
    struct Expect {
        std::string name;
        bool cut;
    };
    // Keyed by the full name, which the walk hands over beside the record; the record itself holds
    // at most 200 bytes.
    std::map<std::string, Expect> byFull = {{exact, {exact, false}},
                                            {longer, {std::string(200, 'm'), true}},
                                            {utf8, {std::string(199, 'u'), true}},
                                            {odd, {odd, false}}};
    for (const auto& f : log.found) {
        SCOPED_TRACE(f.fullName.size());
        // Checked first because operator[] would insert an empty entry for an unknown name, and
        // the comparisons below would then fail in a misleading way.
        ASSERT_TRUE(byFull.count(f.fullName));
        EXPECT_EQ(f.name, byFull[f.fullName].name);
        EXPECT_EQ(f.nameCut, byFull[f.fullName].cut);
    }
}

TEST(Walker, NonUtf8FolderNamesAreEntered) {
    TempDir t;
    // The bytes E9 FF are not valid UTF-8. The folder can only be opened if the walker passes them
    // on exactly as they were listed.
    const std::string odd = "d\xE9\xFF";
    makeDir(t.at("r"));
    makeDir(t.at("r/" + odd));
    makeFile(t.at("r/" + odd + "/inside"));
    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    test::record(w, log, [](const TDirEntryRec& e) { return !e.isFolder(); });
    w.walk(t.at("r"), true);
    ASSERT_EQ(log.found.size(), 1u);
    EXPECT_EQ(log.found[0].folder, t.at("r/" + odd + "/"));
}

TEST(Walker, PathsLongerThanPathMaxAreWalked) {
    TempDir t;
    makeDir(t.at("r"));
    const std::string segment(200, 'p');
    int fd = ::open(t.at("r").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // With a PATH_MAX of 4096 this is 20 + 5 = 25 levels. Each adds 201 bytes with its slash, 5025
    // in all, which is well past the limit.
    const int levels = PATH_MAX / 200 + 5;
    // Each level is made and opened relative to its parent's descriptor, because a call given the
    // whole path would fail once it exceeds PATH_MAX.
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(::mkdirat(fd, segment.c_str(), 0755), 0);
        int next = ::openat(fd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        // The parent's descriptor is closed before this check, so a failure that returns here
        // leaves none open.
        ASSERT_GE(next, 0);
        fd = next;
    }
    int f = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0);
    ::close(f);
    ::close(fd);

    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    test::record(w, log, [](const TDirEntryRec& e) { return !e.isFolder(); });
    w.walk(t.at("r"), true);
    int root = ::open(t.at("r").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The deep tree is removed by descriptor, as its full paths are too long to pass to a call,
    // and before the assertions, since a failed one would return and skip it.
    test::removeTreeAt(root, segment.c_str());
    ::close(root);

    ASSERT_EQ(log.found.size(), 1u);
    EXPECT_EQ(log.found[0].name, "bottom.txt");
    EXPECT_GT(log.found[0].folder.size(), static_cast<std::size_t>(PATH_MAX));
    // One folder for each level, and r itself.
    EXPECT_EQ(w.counters().folders, levels + 1);
    EXPECT_TRUE(log.errors.empty());
}

TEST(Walker, StopEndsEveryLevelOfADeepWalk) {
    TempDir t;
    std::string p = t.at("r");
    makeDir(p);
    // Every level has one file, an empty folder t and the folder s that leads on, so the 20th file
    // found is f19, in the folder 19 steps below r.
    for (int i = 0; i < 40; ++i) {
        makeFile(p + "/f" + std::to_string(i));
        makeDir(p + "/s");
        makeDir(p + "/t");  // a sibling at every level that must not be entered after the stop
        p += "/s";
    }
    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    int seen = 0;
    std::size_t foldersAtStop = 0;
    std::string folderAtStop;
    test::FnSink sink;
    sink.folder = [&](std::string_view f) { log.folders.emplace_back(f); };
    sink.filter = [](const TDirEntryRec& e) { return !e.isFolder(); };
    sink.onFound = [&](std::string_view folder, const TDirEntryRec&, const ArchiveSource*, const FoundInfo&) {
        // The stop comes from inside a report, on the walking thread. How many folders have been
        // entered by then depends on whether s or t is listed first at each level, so the number
        // is recorded here rather than fixed in the test.
        if (++seen == 20) {
            w.stop();
            foldersAtStop = log.folders.size();
            folderAtStop = folder;
        }
    };
    sink.attach(w);
    EXPECT_FALSE(w.walk(t.at("r"), true));
    EXPECT_EQ(seen, 20);
    // The entry whose report called stop() is still counted as found.
    EXPECT_EQ(w.counters().found, 20);
    // The folder of the 20th file was the last one entered.
    EXPECT_EQ(log.folders.size(), foldersAtStop);
    EXPECT_EQ(log.folders.back(), folderAtStop);
    EXPECT_TRUE(w.stopped());
    EXPECT_FALSE(w.walk(t.at("r"), true));  // a stopped walker walks no more
    EXPECT_EQ(log.folders.size(), foldersAtStop);
}

TEST(Walker, StopFromAnotherThread) {
    TempDir t;
    makeDir(t.at("r"));
    for (int i = 0; i < 200; ++i) makeFile(t.at("r/f" + std::to_string(i)));
    TmySearch w(WalkSettings{}, false);
    std::atomic<int> seen{0};
    test::FnSink sink;
    sink.onFound = [&](std::string_view, const TDirEntryRec&, const ArchiveSource*, const FoundInfo&) {
        // Joining inside the report makes sure stop() has returned before the walk goes on.
        // Without the join the walk could report more files first, and the count of exactly 1
        // would depend on timing.
        if (seen.fetch_add(1) == 0) std::thread([&w] { w.stop(); }).join();
    };
    sink.attach(w);
    EXPECT_FALSE(w.walk(t.at("r"), true));
    EXPECT_EQ(seen.load(), 1);
}

// Each report can end the walk by its answer, as stop() does, and walk says
// it was stopped.
TEST(Walker, AReportAnsweringFalseStopsTheWalk) {
    TempDir t;
    makeTree(t);
    // A link back up: entering it is refused, reported as failed ("loop").
    test::makeLink("..", t.at("root/a/up"));
    // Answers true until the first report of the kind named in stopAt, and false from that one on.
    // The fields have no lock, so with several threads it relies on the pool making its reports
    // one at a time.
    struct StopSink final : WalkSink {
        std::string stopAt;  // "folder", "found" or "failed"
        int reports = 0, afterStop = 0;
        bool stopped = false;
        bool answer(const char* what) {
            // Tested before the flag is set below, so the report that stops the walk does not
            // count as one after the stop.
            if (stopped) ++afterStop;
            ++reports;
            // stopAt is a std::string, so this compares the text and not the pointers.
            if (stopAt == what && !stopped) stopped = true;
            return !stopped;
        }
        bool folderEntered(std::string_view) override { return answer("folder"); }
        bool found(std::string_view, const TDirEntryRec&, const ArchiveSource*, const FoundInfo&) override {
            return answer("found");
        }
        bool failed(std::string_view, const char*, int) override { return answer("failed"); }
    };
    for (const char* what : {"folder", "found", "failed"}) {
        SCOPED_TRACE(what);
        for (int threads : {1, 3}) {
            // Walker and sink are new for each run, since both stay stopped once they have been.
            TmySearch w(WalkSettings{}, false);
            StopSink sink;
            sink.stopAt = what;
            w.setSink(&sink);
            bool goOn = true;
            if (threads == 1) {
                goOn = w.walk(t.at("root"), true);
            } else {
                TParallelWalk pool(w, threads);
                goOn = pool.walk({TDirlistEntry{t.at("root"), true}});
            }
            EXPECT_FALSE(goOn) << threads;
            EXPECT_TRUE(sink.stopped) << threads;
            // One thread reports nothing more; several still report, in
            // order, what they had read by then.
            if (threads == 1) {
                EXPECT_EQ(sink.afterStop, 0);
            }
        }
    }
}

// The walk's own clock, moved by the tests below.
std::int64_t fakeNowNs = 0;
// A plain function has no state of its own, so the time it gives is kept in the variable above,
// where the tests can move it.
std::int64_t fakeClock() {
    return fakeNowNs;
}

// Foreground progress comes on the first check, then once 0.1 s has passed
// since it last came; never in the background.
TEST(Walker, ProgressIsThinnedByTheClockAndOnlyInTheForeground) {
    TempDir t;
    makeDir(t.at("flat"));
    for (int i = 0; i < 50; ++i) makeFile(t.at("flat/f" + std::to_string(i)));
    struct Case {
        const char* name;
        bool foreground;
        std::int64_t stepNs;  // the clock moves this much per entry examined
        int least, most;      // progress calls
    };
    // At 30 ms an entry, 0.1 s has passed only after four steps (120 ms, as three give 90).
    // Progress thus comes at entries 1, 5, 9 and so on up to 49, which is 13 calls for 50 files.
    // At 0.2 s every single step is long enough.
    const Case cases[] = {
        {"background", false, 30'000'000, 0, 0},
        {"still clock: the first check only", true, 0, 1, 1},
        {"30 ms an entry: every fourth entry from the first", true, 30'000'000, 13, 13},
        {"0.2 s an entry: after every entry", true, 200'000'000, 50, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, so none starts from the time the previous one left behind.
        fakeNowNs = 1'000'000'000;
        TmySearch w(WalkSettings{}, c.foreground);
        w.setClock(&fakeClock);
        int calls = 0;
        std::int64_t foldersSeen = -1;
        test::FnSink sink;
        // The clock moves only here, by a fixed step for each entry, so the number of calls does
        // not depend on how fast the machine is.
        sink.examined = [&](std::string_view, std::string_view) { fakeNowNs += c.stepNs; };
        sink.onProgress = [&](const TmySearch& walker) {
            ++calls;
            foldersSeen = walker.counters().folders;
        };
        sink.attach(w);
        w.walk(t.at("flat"), true);
        EXPECT_GE(calls, c.least);
        EXPECT_LE(calls, c.most);
        if (calls > 0) {
            // The counters can be read while the walk runs, and the folder is already counted when
            // its entries are being examined.
            EXPECT_EQ(foldersSeen, 1);
        }
    }
}

TEST(Walker, TheRecordLayout) {
    TDirEntryRec r{};
    EXPECT_TRUE(r.setName("abc"));
    // The first byte holds the length and the text follows it.
    EXPECT_EQ(r.name[0], 3);
    EXPECT_EQ(r.getName(), "abc");
    // False means the name was cut: of the 201 bytes the first 200 are kept.
    EXPECT_FALSE(r.setName(std::string(201, 'x')));
    EXPECT_EQ(r.name[0], 200);
}

}  // namespace
}  // namespace pgr
