// The largest-files finder: its candidate rules, its outcome and status texts.
#include "core/search/find_large.h"
#include "func_fixture.h"

namespace pgr::test {
namespace {

// Builds an entry record by hand, so a test can feed sizes to the finder with no file on disk. The
// memset has to come first, since it would wipe a name set earlier.
TDirEntryRec fileEntry(const std::string& name, std::int64_t size) {
    TDirEntryRec e;
    std::memset(&e, 0, sizeof e);
    e.setName(name);
    e.size = size;
    e.attributes = 0x20;
    return e;
}

class FindLargeTest : public FuncTest {
  protected:
    // Reads the sizes in the list's own order. With no result list the loop ends at once and the
    // vector stays empty, so a test fails on the comparison and not on a null pointer.
    std::vector<std::int64_t> listSizes(TFunc& f) {
        std::vector<std::int64_t> out;
        for (std::int64_t i = 0; f.resultList() && i < f.resultList()->getCount(); ++i)
            out.push_back(recAt(*f.resultList(), i).size);
        return out;
    }
};

// Calls largeFound directly, with neither walk nor filter, so only the rule for holding and
// displacing candidates is at work.
TEST_F(FindLargeTest, CandidateRules) {
    struct Case {
        const char* name;
        int n;
        std::vector<std::int64_t> sizes;  // in the order the walk finds them
        std::vector<std::string> kept;    // candidate names in the order held
    };
    // Candidates stay in the order they came, and a displacing file goes to the end. With sizes 7,
    // 9, 7, 8 and three wanted, f0 to f2 fill the places; then 8 beats the smallest size 7, the
    // first 7 (f0) leaves, and f1, f2, f3 remain. With one wanted, 8 replaces 3, and neither 5 nor
    // the second 8 is larger, so f1 stays.
    const std::vector<Case> cases = {
        {"fewer files than wanted", 10, {5, 9, 1}, {"f0", "f1", "f2"}},
        {"largest first, smaller ones still fill the list", 3, {100, 50, 30, 20}, {"f0", "f1", "f2"}},
        {"a larger file displaces the smallest", 3, {100, 50, 30, 40}, {"f0", "f1", "f3"}},
        {"a file as large as the smallest does not displace it", 3, {100, 50, 30, 30}, {"f0", "f1", "f2"}},
        {"equal sizes are all held while there is room", 3, {7, 7, 7, 7}, {"f0", "f1", "f2"}},
        {"of equal smallest sizes the first goes", 3, {7, 9, 7, 8}, {"f1", "f2", "f3"}},
        {"one wanted", 1, {3, 8, 5, 8}, {"f1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFindLarge f(env(), true, c.n, &ext, easy);
        for (std::size_t i = 0; i < c.sizes.size(); ++i)
            f.largeFound("/x/", fileEntry("f" + std::to_string(i), c.sizes[i]));
        std::vector<std::string> kept;
        for (const TFoundFileRec& r : f.candidates()) kept.emplace_back(getShortString(r.name, 200));
        EXPECT_EQ(kept, c.kept);
    }
}

TEST_F(FindLargeTest, FilterLetsThroughOnlyWhatCouldBeACandidate) {
    setFixedText(easy.mask, "*.bin");
    TFindLarge f(env(), true, 2, &ext, easy);
    // The mask judges whole names before the filter (see MaskJudgesWholeNames).
    EXPECT_TRUE(f.largeFilter(fileEntry("a.bin", 1)));
    f.largeFound("/x/", fileEntry("a.bin", 10));
    f.largeFound("/x/", fileEntry("b.bin", 20));
    // Both places are taken and the smallest candidate has 10 bytes, so another 10 could displace
    // nothing and is refused, while 11 could.
    EXPECT_FALSE(f.largeFilter(fileEntry("c.bin", 10)));
    EXPECT_TRUE(f.largeFilter(fileEntry("c.bin", 11)));
}

TEST_F(FindLargeTest, MaskJudgesWholeNames) {
    setFixedText(easy.mask, "*.bin");
    // The name is 254 bytes long, so its ".bin" lies beyond the 200 bytes read from a record's
    // name field. A mask applied to a cut name would miss this file.
    const std::string longName = std::string(250, 'x') + ".bin";
    writeFile(longName, 30);
    writeFile("a.txt", 100);
    writeFile("b.bin", 10);
    addFolder(tree.path());
    TFindLarge f(env(), true, 5, &ext, easy);
    run(f);
    ASSERT_EQ(listSizes(f), (std::vector<std::int64_t>{30, 10}));
    TFoundFileRec r;
    std::memcpy(&r, f.resultList()->getItem(0), sizeof r);
    EXPECT_EQ(foundPath(r), tree.at(longName));
}

TEST_F(FindLargeTest, TenWantedOnThreeFilesListsThreeLargestFirst) {
    writeFile("small", 10);
    writeFile("sub/large", 3000);
    writeFile("sub/medium", 200);
    addFolder(tree.path().substr(0, tree.path().size() - 1));  // typed without the final "/"
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single");
        options.optMultiThread = threaded ? 1 : 0;
        view.pages.clear();
        TFindLarge f(env(), true, 10, &ext, easy);
        run(f);
        EXPECT_EQ(listSizes(f), (std::vector<std::int64_t>{3000, 200, 10}));
        EXPECT_EQ(f.counters().found, 3);
        // 3000 + 200 + 10 bytes.
        EXPECT_EQ(f.counters().totalSize, 3210);
        ASSERT_EQ(view.pages.size(), 1u);
        EXPECT_EQ(view.pages[0].lFoundFiles, "3");
        EXPECT_EQ(view.pages[0].lSelFiles, "0");
        EXPECT_EQ(view.opened.back(), AppState::LargestFiles);
        const auto st = view.progress->state();
        EXPECT_EQ(st.statusHistory.front(), "Searching for 10 largest files.");
        EXPECT_EQ(st.progress, 0);
        EXPECT_TRUE(st.rows.empty());
    }
}

// The big file has three paths here (data/big, view/big and big-again) and the small one has two,
// yet each may take only one place in the list.
TEST_F(FindLargeTest, AFileReachedThroughALinkedFolderOrAHardLinkIsListedOnce) {
    writeFile("data/big", 5000);
    writeFile("data/small", 10);
    ASSERT_EQ(0, ::symlink(tree.at("data").c_str(), tree.at("view").c_str()));
    ASSERT_EQ(0, ::link(tree.at("data/big").c_str(), tree.at("big-again").c_str()));
    addFolder(tree.path());
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "threaded" : "single");
        options.optMultiThread = threaded ? 1 : 0;
        TFindLarge f(env(), true, 10, &ext, easy);
        run(f);
        EXPECT_EQ(listSizes(f), (std::vector<std::int64_t>{5000, 10}));
    }
}

TEST_F(FindLargeTest, OneWantedKeepsTheLargestAndSaysSo) {
    writeFile("a", 5);
    writeFile("b", 50);
    writeFile("c", 50);
    addFolder(tree.path());
    TFindLarge f(env(), true, 1, &ext, easy);
    run(f);
    // b and c tie at 50 bytes, and which is kept depends on the walk's order, so only the size is
    // checked.
    EXPECT_EQ(listSizes(f), std::vector<std::int64_t>{50});
    EXPECT_EQ(view.progress->state().statusHistory.front(), "Searching for largest file.");
    EXPECT_EQ(TFindLarge::statusText(0), "Searching for largest file.");
    EXPECT_EQ(TFindLarge::statusText(2), "Searching for 2 largest files.");
}

TEST_F(FindLargeTest, EmptyFolderFindsNothing) {
    tree.mkdir("empty");
    addFolder(tree.at("empty/"));
    TFindLarge f(env(), true, 10, &ext, easy);
    run(f);
    EXPECT_EQ(view.outcomes, std::vector<std::string>{"No files found."});
    EXPECT_TRUE(view.pages.empty());
}

TEST_F(FindLargeTest, FoldersAreCandidatesWhileThereIsRoom) {
    writeFile("d/f", 7);
    options.optSearchFolders = 1;
    addFolder(tree.path());
    TFindLarge f(env(), true, 5, &ext, easy);
    run(f);
    // The folder entry has size 0 and therefore sorts behind the file, which puts it at index 1.
    EXPECT_EQ(listSizes(f), (std::vector<std::int64_t>{7, 0}));
    EXPECT_EQ(f.getItemKind(1), kEntryFolder);
}

// The count is clamped to 1 through 100: 0 becomes 1 and 500 becomes 100.
TEST_F(FindLargeTest, WantedCountIsKeptInItsRange) {
    EXPECT_EQ(TFindLarge(env(), true, 0, &ext, easy).wanted(), 1);
    EXPECT_EQ(TFindLarge(env(), true, 500, &ext, easy).wanted(), 100);
}

}  // namespace
}  // namespace pgr::test
