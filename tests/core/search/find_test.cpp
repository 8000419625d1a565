// Search Files through the recording host and view: single and threaded runs,
// outcomes, counters, stop, and a result list that runs out of disk.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "core/platform/file.h"
#include "core/search/found_rec.h"
#include "fn_sink.h"
#include "func_fixture.h"

namespace pgr::test {
namespace {

// Gives the search tests a common tree on disk. Most tests fill the folder lists and masks, run a
// TFind to its end, then compare its result list and counters with what the recording view and
// host were told.
class FindTest : public FuncTest {
  protected:
    // a/ with three files and a subfolder, b/ with two, loose files at the top.
    void makeTree() {
        // The nine files lie in five folders, counting the top one, which is the folder count the
        // tests expect. The sizes differ, so a wrong hit shows up in the total as well.
        writeFile("top1.txt", 10);
        writeFile("top2.log", 20);
        writeFile("a/one.txt", 100);
        writeFile("a/two.txt", 200);
        writeFile("a/three.log", 300);
        writeFile("a/deep/four.txt", 400);
        writeFile("b/five.txt", 500);
        writeFile("b/six.log", 600);
        writeFile("c/seven.txt", 700);
    }
};

TEST_F(FindTest, SingleRunStoresHitsInWalkOrderAndShowsTheList) {
    makeTree();
    addFolder(tree.path());
    setFixedText(easy.mask, "*.txt");
    TFind f(env(), true, &ext, &easy);
    run(f);

    // The walk's own order: a folder's files first, then its subfolders.
    TmySearch walker(f.walkSettings(), true);
    // The expected order comes from a second walk with the same settings, so the test need not
    // assume in which order the names of one folder are read.
    std::vector<std::string> expected;
    test::FnSink sink;
    // The first callable is the filter that judges each entry, the second receives the entries
    // that pass. Matching the mask here by hand keeps the expectation apart from the criteria code
    // inside TFind.
    test::attach(walker, sink, [&](const TDirEntryRec& e) { return matchMask("*.txt", e.getName()); },
        [&](std::string_view folder, const TDirEntryRec& e, const ArchiveSource*, const FoundInfo&) {
            // The tree's own path is cut off, to give the relative form that paths(f) returns.
            expected.push_back((std::string(folder) + std::string(e.getName())).substr(tree.path().size()));
        });
    walker.walk(tree.path(), true);

    EXPECT_EQ(paths(f), expected);
    EXPECT_EQ(expected.size(), 6u);
    EXPECT_FALSE(f.threaded());
    const TFuncCounters c = f.counters();
    EXPECT_EQ(c.found, 6);
    EXPECT_EQ(c.totalSize, 10 + 100 + 200 + 400 + 500 + 700);
    // The top folder, a, a/deep, b and c.
    EXPECT_EQ(c.folders, 5);

    ASSERT_EQ(view.opened.size(), 1u);
    EXPECT_EQ(view.opened[0], AppState::SearchFiles);
    EXPECT_EQ(view.closed, 1);
    EXPECT_EQ(view.shownList, &f.listHandler());
    // Compares pointers: the list handler must show the very list the search filled, not a copy of
    // it.
    EXPECT_EQ(f.listHandler().list(), f.resultList());
    ASSERT_EQ(view.pages.size(), 1u);
    EXPECT_EQ(view.pages[0].lFoundFiles, "6");
    EXPECT_EQ(view.pages[0].lTotalSize, "1910 bytes");
    EXPECT_EQ(view.pages[0].lDelFiles, "0");
    EXPECT_EQ(view.pages[0].lDelSize, "0");
    EXPECT_EQ(view.pages[0].lSelFiles, "0");
    EXPECT_TRUE(view.outcomes.empty());
    const auto st = view.progress->state();
    EXPECT_EQ(st.statusHistory.front(), "Searching Files...");
    EXPECT_EQ(st.rows.size(), 6u);
    EXPECT_TRUE(host.texts("error").empty());
}

TEST_F(FindTest, ThreadedRunFindsTheSameHitsWorkerByWorker) {
    makeTree();
    addFolder(tree.path());
    setFixedText(easy.mask, "*.txt");
    // The run on one thread comes first and serves as the reference for hits and counters.
    TFind single(env(), true, &ext, &easy);
    run(single);
    const std::vector<std::string> singleHits = paths(single);

    options.optMultiThread = 1;
    TFind threaded(env(), true, &ext, &easy);
    run(threaded);
    EXPECT_TRUE(threaded.threaded());
    // One folder is one group, walked in the order one thread walks it.
    EXPECT_EQ(paths(threaded), singleHits);
    const TFuncCounters c = threaded.counters(), s = single.counters();
    EXPECT_EQ(c.found, s.found);
    EXPECT_EQ(c.totalSize, s.totalSize);
    EXPECT_EQ(c.folders, s.folders);

    ASSERT_EQ(singleHits.size(), 6u);
    // The view keeps a page for each run, so the threaded run's page is the one at index 1.
    ASSERT_EQ(view.pages.size(), 2u);
    EXPECT_EQ(view.pages[1].lFoundFiles, "6");
    const auto st = view.progress->state();
    // The status is looked up in the whole history, since other texts may come before and after
    // it.
    EXPECT_NE(std::find(st.statusHistory.begin(), st.statusHistory.end(), "Combining found files..."),
              st.statusHistory.end());
    EXPECT_EQ(st.foundCount, 6);
}

TEST_F(FindTest, ThreadedAndSingleRunsListTheSameFilesThroughLinksToAncestors) {
    // A link to a folder above the one being walked is never followed: the
    // threaded run sees every folder above a subfolder, as one thread does.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links;  // link path, target
        std::size_t files;                                       // as one thread lists them
    };
    // The tree holds four files named f.txt, and a link to an ancestor adds none. In the last case
    // B/side leads to A and adds A's file and A/B's file, but the link back to B inside it is an
    // ancestor by then. A/B/back leads to B and adds B's file, and the side link inside it is
    // likewise refused. That makes 4 + 2 + 1 = 7.
    const std::vector<Case> cases = {
        {"up to the root", {{"A/up", ".."}}, 4},
        {"two levels up", {{"A/B/up", "../.."}}, 4},
        {"to the root by its path", {{"B/root", ""}}, 4},
        // Each link is followed once from the other side, never round again.
        {"across to a sibling", {{"B/side", "../A"}, {"A/B/back", "../../B"}}, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a directory of its own, so links of an earlier case cannot add files to a
        // later one.
        TempDir own;
        own.writeFile("f.txt", "1");
        own.writeFile("A/f.txt", "2");
        own.writeFile("A/B/f.txt", "3");
        own.writeFile("B/f.txt", "4");
        // A relative target is resolved from the folder that holds the link, so ".." in A/up means
        // the top folder. An empty target stands for the top folder's full path, which is known
        // only at run time.
        for (const auto& [link, target] : c.links)
            ASSERT_EQ(::symlink((target.empty() ? own.path() : target).c_str(), own.at(link).c_str()), 0);
        // Drops the folder of the previous case, which would otherwise be searched again.
        lists = TSearchLists{};
        addFolder(own.path());
        setFixedText(easy.mask, "f.txt");
        std::vector<std::vector<std::string>> found;
        for (int threaded : {0, 1}) {
            options.optMultiThread = threaded;
            TFind f(env(), true, &ext, &easy);
            run(f);
            std::vector<std::string> p;
            TVLM* l = f.resultList();
            for (std::int64_t i = 0; l && i < l->getCount(); ++i) {
                const TFoundFileRec r = recAt(*l, i);
                p.push_back(std::string(getShortString(r.folder, 255)).substr(own.path().size()) +
                            std::string(getShortString(r.name, 200)));
            }
            // Sorted, because this test compares which files are listed and not their order.
            found.push_back(sorted(p));
        }
        EXPECT_EQ(found[1], found[0]);
        EXPECT_EQ(found[0].size(), c.files);
    }
}

TEST_F(FindTest, ThreadedRunListsRecordForRecordWhatOneThreadLists) {
    // Deep and wide folders, links (one a loop), an excluded folder; each
    // work group walked by 1, 2, 3 or 16 threads gives the one-thread list.
    for (int d = 0; d < 6; ++d)
        for (int i = 0; i < 5; ++i) writeFile("w" + std::to_string(d) + "/s" + std::to_string(i) + "/f.txt", 10 + i);
    std::string deep = "deep";
    for (int i = 0; i < 30; ++i) {
        deep += "/d" + std::to_string(i);
        writeFile(deep + "/g.txt", 3);
    }
    writeFile("x/skip/y.txt", 1);
    // w1/up points back to the top folder and would loop if followed. w3/to-w2 points to a
    // sibling, so it is no loop.
    ASSERT_EQ(::symlink("..", tree.at("w1/up").c_str()), 0);
    ASSERT_EQ(::symlink("../w2", tree.at("w3/to-w2").c_str()), 0);
    options.optSearchFolders = 1;
    setEntryText(lists.exclDirList.folders, 0, tree.at("x/skip/"));
    lists.exclDirList.subdirFlags[0] = 1;
    addFolder(tree.path());
    addFolder(tree.at("w4/s1/"));  // a second folder on the same drive: a second group
    std::vector<std::string> reference;
    TFuncCounters refCounters;
    // The pass with 1 must stay first, because it fills the reference that the other passes are
    // compared with.
    for (int threads : {1, 2, 3, 16}) {
        SCOPED_TRACE(threads);
        settings.walkThreads = threads;
        options.optMultiThread = 1;
        TFind f(env(), true, &ext, &easy);
        run(f);
        TVLM* l = f.resultList();
        ASSERT_NE(l, nullptr);
        std::vector<std::string> recs;
        for (std::int64_t i = 0; i < l->getCount(); ++i) {
            const TFoundFileRec r = recAt(*l, i);
            // Takes the record's raw bytes, so a difference in any field fails the test, not just
            // one in name or size.
            recs.push_back(std::string(reinterpret_cast<const char*>(&r), sizeof r));
        }
        if (threads == 1) {
            reference = recs;
            refCounters = f.counters();
            // The plain run without worker threads is compared once, as sorted paths only. The
            // option is set back to 1 at the start of the next pass.
            options.optMultiThread = 0;
            TFind single(env(), true, &ext, &easy);
            run(single);
            EXPECT_EQ(sorted(paths(single)), sorted(paths(f)));
            continue;
        }
        EXPECT_EQ(recs.size(), reference.size());
        // Compared inside EXPECT_TRUE, so a failure does not print the binary records.
        EXPECT_TRUE(recs == reference);
        const TFuncCounters c = f.counters();
        EXPECT_EQ(c.found, refCounters.found);
        EXPECT_EQ(c.totalSize, refCounters.totalSize);
        EXPECT_EQ(c.examined, refCounters.examined);
        EXPECT_EQ(c.folders, refCounters.folders);
    }
}

TEST_F(FindTest, ThreadedRunOverSeveralFoldersWithOneSlot) {
    makeTree();
    options.optMultiThread = 1;
    // Three folders make three groups, but a single slot lets only one of them walk at a time.
    settings.maxFolderThreads = 1;
    addFolder(tree.at("a/"));
    addFolder(tree.at("b/"));
    addFolder(tree.at("c/"));
    SlotWatchFind f(env(), true, &ext, &easy);
    run(f);
    EXPECT_FALSE(f.perDisk());
    EXPECT_EQ(f.threadLimit(), 1);
    // One group walked at a time, in the order of the groups.
    EXPECT_TRUE(f.eachWorkerWalkedAlone());
    const std::vector<int> order = f.order();
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // Worker order decides the list order, whatever order the workers ran in.
    const auto hits = paths(f);
    // No mask is set, so the .log files count too: a/ gives four hits (0 to 3), b/ two (4 and 5)
    // and c/ one (6).
    ASSERT_EQ(hits.size(), 7u);
    EXPECT_EQ(hits[0].substr(0, 2), "a/");
    EXPECT_EQ(hits[4].substr(0, 2), "b/");
    EXPECT_EQ(hits[6], "c/seven.txt");
}

TEST_F(FindTest, ARecordSinkGetsTheListInItsOrderWhileTheGroupsWalk) {
    makeTree();
    for (int i = 0; i < 30; ++i) writeFile("b/more" + std::to_string(i) + ".txt", 1 + i);
    options.optMultiThread = 1;
    // b/ alone has 31 matching files, more than the 20 items held in memory.
    settings.ItemsInMem = 20;  // the waiting groups' lists spill to their files
    addFolder(tree.at("a/"));
    addFolder(tree.at("b/"));
    addFolder(tree.at("c/"));
    setFixedText(easy.mask, "*.txt");
    std::vector<std::string> plain;
    {
        TFind f(env(), true, &ext, &easy);
        run(f);
        plain = paths(f);
    }
    // Three from a/, 31 from b/ and one from c/.
    ASSERT_EQ(plain.size(), 35u);
    for (int slots : {1, 2, 3}) {
        SCOPED_TRACE(slots);
        settings.maxFolderThreads = slots;
        std::vector<std::string> streamed;
        TFind f(env(), true, &ext, &easy);
        // The sink is set before the run, and it returns true for every record. The paths are
        // built as paths() gives them, so both vectors can be compared directly.
        f.setRecordSink([&](const TFoundFileRec& r) {
            std::string p = std::string(getShortString(r.folder, 255)) + std::string(getShortString(r.name, 200));
            streamed.push_back(p.substr(tree.path().size()));
            return true;
        });
        run(f);
        EXPECT_EQ(streamed, plain);
        // Every record was handed on: the list keeps none a second time.
        ASSERT_NE(f.resultList(), nullptr);
        EXPECT_EQ(f.resultList()->getCount(), 0);
        // The counter covers the records handed to the sink, so it reads 35 although the list is
        // empty.
        EXPECT_EQ(f.counters().found, 35);
    }
}

TEST_F(FindTest, NothingFoundShowsTheOutcomeInTheProgressWindow) {
    makeTree();
    addFolder(tree.path());
    setFixedText(easy.mask, "*.none");
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single");
        options.optMultiThread = threaded ? 1 : 0;
        // The view collects outcomes over both passes, so they are cleared for the size check
        // below.
        view.outcomes.clear();
        TFind f(env(), true, &ext, &easy);
        run(f);
        ASSERT_EQ(view.outcomes.size(), 1u);
        EXPECT_EQ(view.outcomes[0], "No files found.");
        EXPECT_TRUE(view.pages.empty());
        EXPECT_TRUE(view.progressOpen);
        // Five folders were walked although nothing in them matched, so this count does not depend
        // on hits.
        EXPECT_EQ(view.progress->state().folderCount, 5);
    }
}

// The progress window is handed the first found rows only, however many
// are found, on one thread or on several.
TEST_F(FindTest, TheProgressWindowGetsTheFirstThousandRows) {
    for (int d = 0; d < 3; ++d)
        for (int i = 0; i < 400; ++i) writeFile("d" + std::to_string(d) + "/f" + std::to_string(i), 1);
    addFolder(tree.path());
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single");
        options.optMultiThread = threaded ? 1 : 0;
        TFind f(env(), true, &ext, &easy);
        run(f);
        // The limit applies to the rows shown and not to the search: all 3 * 400 files are
        // counted.
        EXPECT_EQ(f.counters().found, 1200);
        EXPECT_EQ(view.progress->state().rows.size(), static_cast<std::size_t>(kShownFoundRows));
    }
}

// The window is told the folder being read, on one thread or on several,
// and ends with the exact found count even where the counts shown while
// walking are thinned (1,234 is not a count the walk shows: steps of 50).
TEST_F(FindTest, TheProgressWindowShowsTheFolderReadAndEndsWithTheListsCount) {
    // 2 * 617 = 1234 files, a number that is no multiple of 50.
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < 617; ++i) writeFile("d" + std::to_string(d) + "/f" + std::to_string(i), 1);
    addFolder(tree.path());
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single");
        options.optMultiThread = threaded ? 1 : 0;
        TFind f(env(), true, &ext, &easy);
        run(f);
        ASSERT_EQ(f.resultList()->getCount(), 1234);
        const auto s = view.progress->state();
        EXPECT_EQ(s.foundCount, 1234);
        ASSERT_FALSE(s.folders.empty());
        // rfind with position 0 tests for a prefix: each folder shown must lie in the searched
        // tree.
        for (const std::string& folder : s.folders) EXPECT_EQ(folder.rfind(tree.path(), 0), 0u) << folder;
        // The first folder entered is shown at once.
        if (!threaded) {
            EXPECT_EQ(s.folders.front(), tree.path());
        }
    }
}

// "No files found" says why when it can: the folders that could not be read
// (listed for the window's "Show"), and a search folder that an exclusion
// of the options leaves out.
TEST_F(FindTest, NothingFoundSaysWhatWasNotSearched) {
    writeFile("kept/a.txt", 1);
    // This folder is never created, so reading it fails. The kept/ folder does exist and holds a
    // file, but the options exclude it.
    const std::string gone = tree.at("gone/");
    addFolder(gone);
    addFolder(tree.at("kept/"));
    setFixedText(options.exclFolders[0], tree.at("kept/"));
    // The first flag puts the entry in force, the second extends it to the folders below.
    options.exclFlags[0] = options.exclSubdirFlags[0] = 1;
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single");
        options.optMultiThread = threaded ? 1 : 0;
        view.outcomes.clear();
        TFind f(env(), true, &ext, &easy);
        run(f);
        ASSERT_EQ(view.outcomes.size(), 1u);
        // Both reasons stand in one text, the unreadable count before the excluded folder.
        EXPECT_EQ(view.outcomes[0], "No files found. 1 folder could not be read. " + tree.at("kept/") +
                                        " is the excluded folder " + tree.at("kept/") +
                                        " of the Options, so it is not searched.");
        ASSERT_EQ(view.unreadable.size(), 1u);
        // Each line is the folder, a colon and the reason. Only the beginning is checked, so the
        // wording of the reason is left open.
        EXPECT_EQ(view.unreadable[0].rfind(gone + ": ", 0), 0u) << view.unreadable[0];
    }
}

TEST(OutcomeNotes, SearchFoldersThatTheOptionsExclude) {
    TOptionsRec o{};
    // The number says whether the folders below are excluded too. "/run" is stored without its
    // final slash on purpose: the expected text still shows "/run/".
    const std::pair<const char*, std::uint8_t> excl[] = {{"/proc/", 1}, {"/run", 1}, {"/data/", 0}};
    for (int i = 0; i < 3; ++i) {
        setFixedText(o.exclFolders[i], excl[i].first);
        o.exclFlags[i] = 1;
        o.exclSubdirFlags[i] = excl[i].second;
    }
    o.exclFlags[2] = 1;
    struct Case {
        const char* folder;
        std::string text;
    };
    // Paths are compared as whole folder names with a final slash, so "/processes/" does not lie
    // in "/proc/", and "/proc/self" is reported as "/proc/self/". A folder equal to the exclusion
    // gets "is", one below it gets "lies in".
    const Case cases[] = {
        {"/home/u/", ""},
        {"/proc/self", "/proc/self/ lies in the excluded folder /proc/ of the Options, so it is not searched."},
        {"/run/media/u/stick/",
         "/run/media/u/stick/ lies in the excluded folder /run/ of the Options, so it is not searched."},
        {"/data/", "/data/ is the excluded folder /data/ (its own files only) of the Options, so it is not searched."},
        {"/data/sub/", ""},  // only the folder's own files are excluded
        {"/processes/", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        TDirList l{};
        setEntryText(l.folders, 0, c.folder);
        EXPECT_EQ(excludedSearchFoldersText(l, o), c.text);
    }
    o.exclFlags[0] = 0;  // unticked: kept in the list, not excluded
    TDirList l{};
    setEntryText(l.folders, 0, "/proc/1/");
    EXPECT_EQ(excludedSearchFoldersText(l, o), "");
}

TEST_F(FindTest, FoundFolderCountsButAddsNoSize) {
    writeFile("sub/file.bin", 1000);
    options.optSearchFolders = 1;
    addFolder(tree.path());
    TFind f(env(), true, &ext, &easy);
    run(f);
    const TFuncCounters c = f.counters();
    EXPECT_EQ(c.found, 2);
    EXPECT_EQ(c.totalSize, 1000);
    ASSERT_EQ(f.resultList()->getCount(), 2);
    // The folder entry comes before the file inside it. Its name field is empty, and the folder
    // field holds the folder's own path, so code that reads the name alone gets nothing for such
    // an entry.
    const TFoundFileRec dir = recAt(*f.resultList(), 0);
    // The unary plus hands EXPECT_EQ a plain value and not a reference into the record.
    EXPECT_EQ(+dir.entryKind, kEntryFolder);
    EXPECT_EQ(getShortString(dir.name, 200), "");
    EXPECT_EQ(getShortString(dir.folder, 255), tree.at("sub/"));
    EXPECT_EQ(+dir.size, 0);
    EXPECT_EQ(f.getItemKind(0), kEntryFolder);
    EXPECT_EQ(f.getItemKind(1), kEntryFile);
    // An index past the end gives 0 and no error.
    EXPECT_EQ(f.getItemKind(2), 0);
}

TEST_F(FindTest, NamesOfAnyLengthAreKeptWhole) {
    struct Case {
        std::size_t length;
        bool beyondField;
    };
    // The lengths stand on both sides of the limit: 200 bytes still fit the name field, while 201
    // is the first length that needs the whole name kept elsewhere, marked by wholeNames being 0
    // or more.
    for (Case c : {Case{199, false}, Case{200, false}, Case{201, true}, Case{255, true}}) {
        SCOPED_TRACE(c.length);
        TempDir t;
        t.writeFile(std::string(c.length, 'n'), "abc");
        lists = TSearchLists{};
        addFolder(t.path());
        TFind f(env(), true, &ext, &easy);
        run(f);
        ASSERT_EQ(f.resultList()->getCount(), 1);
        const TFoundFileRec r = recAt(*f.resultList(), 0);
        EXPECT_EQ(foundName(r), std::string(c.length, 'n'));
        EXPECT_EQ(foundFolder(r), t.path());
        EXPECT_EQ(r.wholeNames >= 0, c.beyondField);
        // The field keeps the name's first bytes, the first sort key.
        EXPECT_EQ(getShortString(r.name, 200), std::string(std::min<std::size_t>(c.length, 200), 'n'));
    }
}

TEST_F(FindTest, StopDuringASingleRunKeepsWhatWasFound) {
    for (int d = 0; d < 20; ++d)
        for (int i = 0; i < 20; ++i) writeFile("d" + std::to_string(d) + "/f" + std::to_string(i), 1);
    addFolder(tree.path());
    TFind* running = nullptr;
    // Stops from inside the event processing of the running search, once the window shows at least
    // 30 hits. The search's own found counter must still be 0 at that moment. The pointer is null
    // until f exists, hence the first test.
    host.onProcessEvents = [&] {
        if (running && running->counters().found == 0 && view.progress->state().foundCount >= 30)
            running->stop();
    };
    TFind f(env(), true, &ext, &easy);
    running = &f;
    run(f);
    const std::int64_t kept = f.resultList()->getCount();
    EXPECT_GE(kept, 30);
    // The tree has 20 * 20 = 400 files, so fewer than 400 proves that the stop cut the walk short.
    EXPECT_LT(kept, 400);
    EXPECT_TRUE(f.stopRequested());
    EXPECT_EQ(f.counters().found, kept);
    ASSERT_EQ(view.pages.size(), 1u);
    EXPECT_EQ(view.pages[0].lFoundFiles, std::to_string(kept));
}

// Holds every walking thread from the fifth entry it judges until the search
// is stopped. (The filter runs where the folders are read; found entries may
// be reported later, in their order.)
class HoldingFind : public TFind {
  public:
    using TFind::TFind;
    // Atomic, because several walking threads count here while the test's thread reads it.
    std::atomic<int> hits{0};
    // Gives each worker a sink of the test's own in place of the usual callbacks.
    void attachCallbacks() override {
        forEachWorker([this](TSearchThread& w) {
            auto sink = std::make_shared<test::FnSink>();
            sink->filter = [this, &w](const TDirEntryRec&) {
                // fetch_add returns the count before the addition, so entries 1 to 4 pass at once
                // and the fifth and later ones wait. Only a stop ends the wait, so a test that
                // never stops or frees the search would hang. A held entry is still let through
                // afterwards.
                if (hits.fetch_add(1) + 1 >= 5)
                    while (!w.stopped()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return true;
            };
            // Since the usual callbacks are replaced, the sink has to hand each hit to the worker
            // itself, or the result list would stay empty.
            sink->onFound = [&w](std::string_view folder, const TDirEntryRec& e, const ArchiveSource*,
                                 const FoundInfo& info) { w.addFound(folder, e, info.wholeName(), info.st, info.entryPath); };
            w.setKindSink(std::move(sink));
        });
    }
};

TEST_F(FindTest, StopDuringAThreadedRunKeepsWhatWasFound) {
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 50; ++i) writeFile("d" + std::to_string(d) + "/f" + std::to_string(i), 2);
    options.optMultiThread = 1;
    addFolder(tree.path());
    HoldingFind f(env(), true, &ext, &easy);
    // Started with Go and not through run, because the test has to act while the threads are still
    // walking.
    f.Go();
    // Five entries judged means at least one thread is now held, so the search cannot finish
    // before the stop.
    ASSERT_TRUE(view.runUntil([&] { return f.hits.load() >= 5; }));
    f.stop();
    ASSERT_TRUE(view.runUntil([&] { return f.isFinished(); }));
    const std::int64_t kept = f.resultList()->getCount();
    EXPECT_GE(kept, 5);
    // There are 4 * 50 = 200 files of 2 bytes each, so the total size must be twice the number
    // kept.
    EXPECT_LT(kept, 200);
    EXPECT_EQ(f.counters().found, kept);
    EXPECT_EQ(f.counters().totalSize, 2 * kept);
    EXPECT_GE(f.counters().folders, 1);
    ASSERT_EQ(view.pages.size(), 1u);
}

TEST_F(FindTest, FreeingARunningThreadedSearchDoesNotWaitForTheMainThread) {
    for (int i = 0; i < 50; ++i) writeFile("d/f" + std::to_string(i), 2);
    options.optMultiThread = 1;
    addFolder(tree.path());
    {
        // The inner block ends while threads are held in the filter. The destructor has to stop
        // them itself, as no one else does, and it must not wait for work queued to this thread.
        HoldingFind f(env(), true, &ext, &easy);
        f.Go();
        ASSERT_TRUE(view.runUntil([&] { return f.hits.load() >= 5; }));
    }
    // The finish it may have queued finds the function gone.
    view.posted.runPending();
    EXPECT_TRUE(view.pages.empty());
}

TEST_F(FindTest, ClosingTheProgressOfARunningThreadedSearchEndsItsThreadsBeforeTheSinkGoes) {
    // Freed in the window program's order: the progress window (and its sink)
    // first, then the function; the coordinator must not reach the freed sink.
    for (int d = 0; d < 4; ++d)
        for (int i = 0; i < 50; ++i) writeFile("d" + std::to_string(d) + "/f" + std::to_string(i), 2);
    options.optMultiThread = 1;
    addFolder(tree.path());
    {
        HoldingFind f(env(), true, &ext, &easy);
        f.Go();
        ASSERT_TRUE(view.runUntil([&] { return f.hits.load() >= 5; }));
        // Closing the window takes the progress away from the function and requests the stop, and
        // both are in effect when the call returns.
        view.closeProgress();
        EXPECT_FALSE(view.progressOpen);
        EXPECT_EQ(f.progress(), nullptr);
        EXPECT_TRUE(f.stopRequested());
    }
    view.posted.runPending();
    EXPECT_TRUE(view.pages.empty());
}

class FullDiskTest : public FindTest {
  protected:
    // The fault hook outlives the test object, so it is removed here as well. A failed ASSERT
    // leaves the test early and would otherwise pass the fault on to later tests.
    ~FullDiskTest() override { sys::setFaultHook({}); }
};

TEST_F(FullDiskTest, ListThatCannotBeWrittenStopsTheSearchAndShowsWhatWasKept) {
    for (int i = 0; i < 30; ++i) writeFile("d/f" + std::to_string(i), 5);
    // Four records fit in memory, so with 30 files the list must soon write to its file.
    settings.ItemsInMem = 4;
    addFolder(tree.path());
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single");
        options.optMultiThread = threaded ? 1 : 0;
        host.clear();
        view.pages.clear();
        // Only pwrite fails, with ENOSPC; for other calls the hook returns 0, which injects no
        // fault.
        sys::setFaultHook(
            [](const char* call, std::size_t) { return std::string_view(call) == "pwrite" ? ENOSPC : 0; });
        TFind f(env(), true, &ext, &easy);
        run(f);
        sys::setFaultHook({});
        EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Disk is full!"});
        EXPECT_EQ(f.listWriteError(), ENOSPC);
        ASSERT_NE(f.resultList(), nullptr);
        // The four records held in memory survive the failed write, and the counters agree with
        // them: 4 files of 5 bytes make 20. The error is reported once, not for each lost record.
        EXPECT_EQ(f.resultList()->getCount(), 4);
        EXPECT_EQ(f.counters().found, 4);
        EXPECT_EQ(f.counters().totalSize, 20);
        ASSERT_EQ(view.pages.size(), 1u);
        EXPECT_EQ(view.pages[0].lFoundFiles, "4");
    }
}

TEST_F(FindTest, SetItemNameRewritesFileEntriesOnly) {
    writeFile("x/old.txt", 3);
    options.optSearchFolders = 1;
    addFolder(tree.path());
    TFind f(env(), true, &ext, &easy);
    run(f);
    ASSERT_EQ(f.resultList()->getCount(), 2);
    f.setItemName(0, "/elsewhere", "new.txt");  // the folder entry stays
    f.setItemName(1, "/elsewhere", "new.txt");
    const TFoundFileRec dir = recAt(*f.resultList(), 0), file = recAt(*f.resultList(), 1);
    EXPECT_EQ(getShortString(dir.folder, 255), tree.at("x/"));
    // The folder was given without a final slash and is stored with one, as the record's folder
    // field needs it to join with the name.
    EXPECT_EQ(getShortString(file.folder, 255), "/elsewhere/");
    EXPECT_EQ(getShortString(file.name, 200), "new.txt");
    EXPECT_EQ(+file.size, 3);
    // 250 bytes exceed the name field, so a rename too must keep the whole name apart from it.
    f.setItemName(1, "/f", std::string(250, 'z'));
    EXPECT_EQ(foundName(recAt(*f.resultList(), 1)), std::string(250, 'z'));
}

TEST_F(FindTest, ExtendedRequestAppliesItsCriteria) {
    makeTree();
    addFolder(tree.path());
    setFixedText(ext.inclMasks[0], "*.txt");
    setFixedText(ext.exclMasks[0], "t*");
    // With false as the second argument the masks of ext decide. Of the six .txt files, top1.txt
    // and a/two.txt begin with t and drop out, which leaves four.
    TFind f(env(), false, &ext, &easy);
    run(f);
    EXPECT_EQ(sorted(paths(f)),
              (std::vector<std::string>{"a/deep/four.txt", "a/one.txt", "b/five.txt", "c/seven.txt"}));
}

TEST_F(FindTest, InitFailureSaysSoAndOffersTheMainWindow) {
    options.optMultiThread = 1;  // no folder at all: no work group
    TFind f(env(), true, &ext, &easy);
    // Go returns 0 and the function is finished at once, so the test needs no event loop. The same
    // text goes to the host as an error and to the view as the outcome.
    EXPECT_EQ(f.Go(), 0);
    EXPECT_TRUE(f.isFinished());
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Init. failed."});
    EXPECT_EQ(view.outcomes, std::vector<std::string>{"Init. failed."});
}

}  // namespace
}  // namespace pgr::test
