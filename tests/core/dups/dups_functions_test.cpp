// The duplicate functions end to end through the fake host and view: the
// walk, the comparison and the outcome, single and threaded; duplicates by set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "../search/func_fixture.h"
#include "core/dups/dup_set.h"
#include "core/dups/same.h"
#include "core/host/messages.h"

namespace pgr::test {
namespace {

// Runs the duplicate functions TSame and TDupSet over a small file tree and checks what they hand
// back: the duplicate list, the counters, the labels, and the pages and outcomes that reach the
// view. A test writes files with content(), sets the folders and options, and only then builds the
// function and passes it to run(). groups() turns the resulting list into sets of relative paths
// and checks the group numbering on the way. Tests that run several functions reset the shared
// fixture state in between, since the view and options belong to the fixture and not to the
// function.
class DupFuncTest : public FuncTest {
  protected:
    // The duplicate list as groups of paths relative to the tree.
    std::vector<std::set<std::string>> groups(const TDupFunc& f) {
        std::vector<std::set<std::string>> out;
        TVLM* l = f.dupList();
        // A function without a list gives no groups, just as an empty list does; a test that must
        // tell the two apart looks at dupList() itself.
        if (!l) return out;
        // Zero is no group number, so the first record opens a group: numbers 1, 1, 2 give two
        // sets, the first with two paths.
        std::int32_t last = 0;
        for (std::int64_t i = 0; i < l->getCount(); ++i) {
            const TFoundFileRec r = recAt(*l, i);
            const std::int32_t no = r.groupNo;
            if (no != last) {
                EXPECT_EQ(no, last + 1) << "groups are numbered 1, 2, ... in list order";
                out.emplace_back();
                last = no;
            }
            // tree.path() ends with a slash, so cutting its length leaves "a/one.txt". The set
            // drops the order of members within a group; where order matters, the records are read
            // directly.
            out.back().insert(recordPath(r).substr(tree.path().size()));
        }
        return out;
    }
    static std::vector<std::string> nothingFound() {
        return {std::string(messageText(Msg::NoDuplicatesFound))};
    }
    void content(const std::string& rel, const std::string& data) { tree.writeFile(rel, data); }
};

TEST_F(DupFuncTest, SameContentSingleAndThreaded) {
    content("a/one.txt", "duplicate one");
    content("b/one-copy.txt", "duplicate one");
    content("b/deep/one-again.txt", "duplicate one");
    content("a/two.bin", "22");
    content("c/two.bin", "22");
    content("c/unique.bin", "unique content");
    content("c/empty1", "");
    content("c/empty2", "");
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single");
        options.optMultiThread = threaded ? 1 : 0;
        // The second pass must start without the folders added by the first.
        lists = {};
        addFolder(tree.path() + "a/");
        addFolder(tree.path() + "b/");
        addFolder(tree.path() + "c/");
        FakeSearchView v;
        // The page count below is per pass, so the page of the previous pass has to go.
        view.pages.clear();
        view.outcomes.clear();
        TSame f(env(), true, &ext, &easy);
        run(f);
        EXPECT_EQ(groups(f),
                  (std::vector<std::set<std::string>>{{"a/one.txt", "b/one-copy.txt", "b/deep/one-again.txt"},
                                                      {"a/two.bin", "c/two.bin"}}));
        // Counts the members beyond the first of each group: 2 of the three equal texts and 1 of
        // the two "22" files. The two empty files equal each other but form no group.
        EXPECT_EQ(f.dupCounters().dupFileCount, 3);
        EXPECT_EQ(f.dupCounters().dupGroupCount, 2);
        // "duplicate one" has 13 bytes and two extra copies, "22" has 2 bytes and one: 26 + 2 =
        // 28, the figure the label shows too.
        EXPECT_EQ(f.dupCounters().dupBytes, 13 * 2 + 2);
        EXPECT_EQ(f.labels().dupFiles, "3");
        EXPECT_EQ(f.labels().dupGroups, "2");
        EXPECT_EQ(f.labels().dupSize, "28 bytes");
        EXPECT_EQ(f.listHandler().list(), f.dupList());
        ASSERT_EQ(view.pages.size(), 1u);
        EXPECT_EQ(view.pages[0].lFoundFiles, "8");  // every candidate the walk found
        EXPECT_TRUE(view.outcomes.empty());
        EXPECT_EQ(f.resultCount(), 3);
    }
}

// What a run learnt reaches the cache's main file by a fold once the run
// has let go of its journal: in place, or handed to the front end's way of
// running it aside (the window's, so that its thread never rewrites the file).
TEST_F(DupFuncTest, TheCacheIsFoldedInPlaceOrAside) {
    content("a/one.txt", "duplicate one");
    content("b/one.txt", "duplicate one");
    addFolder(tree.path());
    TempDir home;
    const std::string cache = home.at("cache/");
    // Iterating a missing folder throws, so this may be called only after a run has created the
    // cache folder.
    auto journals = [&] {
        int n = 0;
        for (const auto& e : std::filesystem::directory_iterator(cache))
            n += e.path().extension() == ".journal" ? 1 : 0;
        return n;
    };
    for (bool aside : {true, false}) {
        SCOPED_TRACE(aside ? "aside" : "in place");
        // Each pass needs an empty cache: the main file left by the first pass would hide whether
        // the second one wrote its own.
        std::filesystem::remove_all(cache);
        std::vector<std::function<void()>> handed;
        FuncEnv e = env();
        e.hashCache.folder = cache;
        // The fold is only stored here, not run, which lets the test look at the cache folder
        // before and after it. Without this callback the run folds in place.
        if (aside) e.hashCache.foldAside = [&](std::function<void()> fold) { handed.push_back(std::move(fold)); };
        TSame f(e, true, &ext, &easy);
        run(f);
        EXPECT_EQ(groups(f).size(), 1u);
        EXPECT_EQ(exists(cache + "dup-hashes.bin"), !aside);
        if (aside) {
            ASSERT_EQ(handed.size(), 1u);
            // Until the stored fold is called, what the run learnt exists only in its journal; the
            // fold writes the main file and removes the journal.
            EXPECT_EQ(journals(), 1);
            handed[0]();
            EXPECT_TRUE(exists(cache + "dup-hashes.bin"));
        }
        EXPECT_EQ(journals(), 0);
    }
}

TEST_F(DupFuncTest, NoDuplicatesShowsMessage17) {
    // Three bytes against four: files of different sizes cannot have equal content.
    content("x", "one");
    content("y", "two!");
    addFolder(tree.path());
    TSame f(env(), true, &ext, &easy);
    run(f);
    EXPECT_EQ(view.outcomes, nothingFound());
    EXPECT_TRUE(view.pages.empty());
}

TEST_F(DupFuncTest, StopDuringTheWalkComparesNothing) {
    content("x", "same");
    content("y", "same");
    addFolder(tree.path());
    TSame f(env(), true, &ext, &easy);
    // Stopped before run(), so the two equal files are never compared: no list exists, yet the
    // view still gets the message that nothing was found.
    f.stop();
    run(f);
    EXPECT_EQ(view.outcomes, nothingFound());
    EXPECT_EQ(f.dupList(), nullptr);
}

TEST_F(DupFuncTest, OverlappingFoldersNeverMakeAFileItsOwnDuplicate) {
    content("sub/only-copy.txt", "precious");
    content("pair1", "pair");
    content("pair2", "pair");
    // A second name for the same inode, so pair1 is reachable twice even within one folder.
    ASSERT_EQ(::link(tree.at("pair1").c_str(), tree.at("pair1-hardlink").c_str()), 0);
    // Both folders are searched: sub/ is walked twice.
    addFolder(tree.path());
    addFolder(tree.path() + "sub/");
    TSame f(env(), true, &ext, &easy);
    run(f);
    auto g = groups(f);
    // Only the pair makes a group; sub/only-copy.txt, met in both walks, makes none.
    ASSERT_EQ(g.size(), 1u);
    // One of the two names of pair1, never both.
    EXPECT_EQ(g[0].size(), 2u);
    EXPECT_EQ(g[0].count("pair2"), 1u);
}

TEST_F(DupFuncTest, SameFilenameFromTheQuickPage) {
    // The names differ only in case and the contents in length, so a match can come from the name
    // alone. The other extension and the folder must stay out.
    content("a/Report.TXT", "first");
    content("b/report.txt", "second one");
    content("b/report.doc", "third");
    tree.mkdir("c/report.txt");  // a folder of that name
    addFolder(tree.path());
    easy.sameContent = 0;
    easy.sameFilename = 1;
    TSame f(env(), true, &ext, &easy);
    EXPECT_FALSE(f.options().byContent);
    run(f);
    EXPECT_EQ(groups(f), (std::vector<std::set<std::string>>{{"a/Report.TXT", "b/report.txt"}}));
}

TEST(DupOptionsTest, ThePageInForceDecides) {
    TEasyPar easy{};
    TExtPar ext{};
    easy.sameFilename = 1;
    easy.ignoreExt = 1;
    ext.sameContent = 1;
    ext.ignoreExt = 1;  // without "Same Filename" it does not count
    DupOptions q = dupOptionsOf(true, &ext, &easy);
    EXPECT_FALSE(q.byContent);
    EXPECT_TRUE(q.byName);
    EXPECT_TRUE(q.ignoreExt);
    DupOptions e = dupOptionsOf(false, &ext, &easy);
    EXPECT_TRUE(e.byContent);
    EXPECT_FALSE(e.byName);
    EXPECT_FALSE(e.ignoreExt);
    // With neither criterion chosen, content is compared. The quick page may be null here because
    // the other page is in force.
    TExtPar none{};
    EXPECT_TRUE(dupOptionsOf(false, &none, nullptr).byContent);
}

// ---- duplicates by set

class DupSetTest : public DupFuncTest {
  protected:
    // Parameters for src as SOURCE and backup as SEARCH, with exactly one criterion on: names if
    // sameName, otherwise content.
    TDupSetPar par(bool sameName = false) {
        DupSetPage page;
        page.sourceRows = {{tree.path() + "src", true, true}};
        page.searchRows = {{tree.path() + "backup", true, true}};
        page.sameFilename = sameName;
        page.sameContent = !sameName;
        TDupSetPar p = defaultDupSetPar();
        // EXPECT and not ASSERT, because a fatal assertion needs a function returning void.
        EXPECT_TRUE(fillDupSetPar(page, p));
        return p;
    }
};

TEST_F(DupSetTest, CopiesOfSourceFilesInTheSearchFolders) {
    content("src/photo.jpg", "photo bytes");
    content("backup/2020/photo.jpg", "photo bytes");
    content("backup/old/photo-copy.jpg", "photo bytes");
    // Equal files within SEARCH alone make no group, and neither do the SOURCE twins below: a
    // group needs a member from each set.
    content("backup/pair-a", "only in the backup");
    content("backup/pair-b", "only in the backup");
    content("src/alone.txt", "no copy anywhere");
    content("src/twin1", "twins");
    content("src/twin2", "twins");  // equal SOURCE files without a copy
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single");
        options.optMultiThread = threaded ? 1 : 0;
        view.pages.clear();
        TDupSet f(env(), par());
        run(f);
        auto g = groups(f);
        EXPECT_EQ(g, (std::vector<std::set<std::string>>{
                         {"src/photo.jpg", "backup/2020/photo.jpg", "backup/old/photo-copy.jpg"}}));
        // The SOURCE file leads its group.
        EXPECT_EQ(recordPath(recAt(*f.dupList(), 0)), tree.at("src/photo.jpg"));
        EXPECT_EQ(f.dupCounters().dupGroupCount, 1);
        // The SOURCE file is not counted, only its two copies, each "photo bytes" of 11 bytes,
        // hence 22 below.
        EXPECT_EQ(f.dupCounters().dupFileCount, 2);
        EXPECT_EQ(f.dupCounters().dupBytes, 22);
        ASSERT_EQ(view.pages.size(), 1u);
        EXPECT_EQ(view.pages[0].lFoundFiles, "8");
        ASSERT_NE(f.sourceSearch(), nullptr);
        ASSERT_NE(f.searchSearch(), nullptr);
        EXPECT_TRUE(f.sourceSearch()->isFinished());
        EXPECT_TRUE(f.searchSearch()->isFinished());
    }
}

TEST_F(DupSetTest, AFileUnderBothSetsCountsOnceAndIsNoCopyOfItself) {
    content("src/doc.txt", "doc");
    content("other/x", "zzz");
    TDupSetPar p = par();
    // SEARCH holds the SOURCE folder itself.
    setEntryText(p.searchFolders, 0, tree.path());
    TDupSet f(env(), p);
    run(f);
    EXPECT_TRUE(groups(f).empty());
    EXPECT_EQ(view.outcomes, nothingFound());
    ASSERT_NE(f.candidateList(), nullptr);
    // doc.txt once and other/x once, although doc.txt was walked twice.
    EXPECT_EQ(f.candidateList()->getCount(), 2);
}

TEST_F(DupSetTest, SourceFiltersRestrictTheSourceSetOnly) {
    content("src/a.doc", "same a");
    content("src/b.txt", "same b");
    content("backup/a.txt", "same a");
    content("backup/b.doc", "same b");
    TDupSetPar p = par();
    // Drops src/b.txt, which leaves backup/b.doc without a partner. backup/a.txt still matches
    // although it is no .doc, so the filter does not reach the SEARCH set.
    setEntryText(p.sourceFilters, 0, "*.doc");
    TDupSet f(env(), p);
    run(f);
    EXPECT_EQ(groups(f), (std::vector<std::set<std::string>>{{"src/a.doc", "backup/a.txt"}}));
}

TEST_F(DupSetTest, ByNameAndStop) {
    // Different contents and different case: only a comparison by name that ignores case can pair
    // these.
    content("src/notes.txt", "1");
    content("backup/NOTES.txt", "22");
    {
        TDupSet f(env(), par(true));
        run(f);
        EXPECT_EQ(groups(f), (std::vector<std::set<std::string>>{{"src/notes.txt", "backup/NOTES.txt"}}));
    }
    view.outcomes.clear();
    TDupSet stopped(env(), par(true));
    // Stop comes before run(), so the SEARCH walk is not even created and its pointer stays null.
    stopped.stop();
    run(stopped);
    EXPECT_EQ(stopped.searchSearch(), nullptr) << "the second search never starts after Stop";
    EXPECT_EQ(view.outcomes, nothingFound());
}

}  // namespace
}  // namespace pgr::test
