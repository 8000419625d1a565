// Work groups of a threaded run: by drive number, by drive or share, by folder,
// and the split of one folder in two halves. Devices are injected, so no real
// drive or share is needed.
#include <unistd.h>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "fn_sink.h"
#include "func_fixture.h"

namespace pgr::test {
namespace {

// Checks how the search folders are divided into work groups, which thread limit follows from
// that, and that a threaded run gives the same results as a single one. The fixture lists four
// made-up drives and maps real temporary folders to their device numbers, so grouping depends on
// the map and not on the machine. Tests add folders, build a TFind and call InitFunc to look at
// the groups alone, or run it to the end to compare hits. The last test stands apart and checks
// which progress counts are shown.
class GroupingTest : public FuncTest {
  protected:
    // The two limits differ, 3 and 2, so threadLimit reveals which of them a test ended up with.
    // The order of the addDrive calls matters, as it gives the drives their numbers.
    GroupingTest() {
        // Drive numbers 0, 1 are local disks; 2, 3 are network shares.
        addDrive("/fake/c", 101, kDriveFixed);
        addDrive("/fake/d", 102, kDriveFixed);
        addDrive("/fake/s1", 201, kDriveNetwork);
        addDrive("/fake/s2", 202, kDriveNetwork);
        drives = &driveList;
        // Looks into the map at the time of the call, so folders registered after construction are
        // found too. Keys end in a slash, which keeps \"c/\" from matching a folder below \"c2/\".
        deviceOf = [this](const std::string& folder) -> std::optional<std::uint64_t> {
            for (const auto& [prefix, dev] : devices)
                if (folder.rfind(prefix, 0) == 0) return dev;
            return std::nullopt;
        };
        options.optMultiThread = 1;
        settings.maxThreads = 3;
        settings.maxFolderThreads = 2;
    }

    void addDrive(const std::string& name, std::uint64_t dev, std::uint8_t type) {
        auto d = std::make_unique<TmyDrive>();
        d->driveName = name;
        d->rootPath = name + "/";
        d->deviceNo = dev;
        d->driveType = type;
        driveList.add(std::move(d));
    }

    // A folder of the tree that lies on the given device.
    std::string folderOn(const std::string& rel, std::uint64_t dev) {
        tree.mkdir(rel);
        // The key and the returned path must both carry the trailing slash, or the prefix lookup
        // would miss the folder.
        devices[tree.at(rel + "/")] = dev;
        return tree.at(rel + "/");
    }

    static std::vector<std::vector<std::string>> groupPaths(const TFunc& f) {
        std::vector<std::vector<std::string>> out;
        for (const auto& g : f.groups()) {
            out.emplace_back();
            // The suffix makes the subfolder flag part of the compared text: \" +\" with
            // subfolders, \" -\" without.
            for (const auto& e : g) out.back().push_back(e.path + (e.subfolders ? " +" : " -"));
        }
        return out;
    }

    TDriveList driveList;
    std::map<std::string, std::uint64_t> devices;
};

using Groups = std::vector<std::vector<std::string>>;

TEST_F(GroupingTest, TwoDrivesMakeOneGroupEach) {
    // c and c2 share device 101 and are added with d between them, yet must end up in one group,
    // in the order they were added.
    const std::string c = folderOn("c", 101), c2 = folderOn("c2", 101), d = folderOn("d", 102);
    addFolder(c);
    addFolder(d);
    addFolder(c2);
    TFind f(env(), true, &ext, &easy);
    ASSERT_TRUE(f.InitFunc());
    EXPECT_EQ(groupPaths(f), (Groups{{c + " +", c2 + " +"}, {d + " +"}}));
    EXPECT_TRUE(f.perDisk());
    EXPECT_EQ(f.threadLimit(), 3);
}

TEST_F(GroupingTest, TwoFoldersOnOneDriveAreRegroupedPerFolder) {
    const std::string a = folderOn("a", 101), b = folderOn("b", 101);
    addFolder(a);
    addFolder(b, false);
    TFind f(env(), true, &ext, &easy);
    ASSERT_TRUE(f.InitFunc());
    EXPECT_EQ(groupPaths(f), (Groups{{a + " +"}, {b + " -"}}));
    // Both folders lie on device 101, so grouping by drive would leave one group; after the split
    // per folder the limit comes from maxFolderThreads, 2, instead of maxThreads, 3.
    EXPECT_FALSE(f.perDisk());
    EXPECT_EQ(f.threadLimit(), 2);
}

TEST_F(GroupingTest, NetworkSharesShareOneNumberWhenGroupedByDriveNumber) {
    const std::string s1 = folderOn("s1", 201), s2 = folderOn("s2", 202);
    addFolder(s1);
    addFolder(s2);
    struct Case {
        bool byPhysical;
        bool perDisk;
    };
    for (Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.byPhysical);
        settings.MTByPhysical = c.byPhysical;
        TFind f(env(), true, &ext, &easy);
        ASSERT_TRUE(f.InitFunc());
        // Together by number, so regrouped per folder; apart by share.
        EXPECT_EQ(groupPaths(f), (Groups{{s1 + " +"}, {s2 + " +"}}));
        // The group lists are equal in both cases, so only perDisk and the limit tell the two ways
        // of grouping apart.
        EXPECT_EQ(f.perDisk(), c.perDisk);
        EXPECT_EQ(f.threadLimit(), c.perDisk ? 3 : 2);
    }
}

TEST_F(GroupingTest, NetworkFolderBesideLocalOnesFormsItsOwnGroup) {
    const std::string s1 = folderOn("s1", 201), c = folderOn("c", 101), s2 = folderOn("s2", 202);
    const std::string unknown = folderOn("u", 999);  // on no drive of the list
    addFolder(s1);
    addFolder(c);
    addFolder(s2);
    addFolder(unknown);
    TFind f(env(), true, &ext, &easy);
    // Calls the grouping step directly, without InitFunc, to see its result before any regrouping
    // per folder. The folder on unlisted device 999 joins the network group, and that group comes
    // first because s1 was added first.
    ASSERT_EQ(f.prepDirListsPhysical(), 2);
    EXPECT_EQ(groupPaths(f), (Groups{{s1 + " +", s2 + " +", unknown + " +"}, {c + " +"}}));
    EXPECT_EQ(f.prepDirLists(), 4);
}

TEST_F(GroupingTest, OneFolderWithItsSubfoldersIsOneGroup) {
    // Whatever lies below it (many subfolders, a single one, a link back up),
    // one folder is one group: its subtree is shared out by the walking
    // threads of that group, never cut into roots of their own.
    struct Case {
        const char* name;
        std::vector<std::string> dirs;
        bool linkUp;
    };
    const std::vector<Case> cases = {
        {"five subfolders", {"S4", "s2", "S1", "S5", "s3"}, false},
        {"one subfolder", {"only/x", "only/y"}, false},
        {"a link back up", {"a", "b"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir own;
        const std::string top = own.at("top/");
        for (const auto& d : c.dirs) own.mkdir("top/" + d);
        own.writeFile("top/file", "x");
        if (c.linkUp) {
            // The link points at its own parent folder, so following it would lead round in a
            // circle.
            ASSERT_EQ(::symlink(top.c_str(), own.at("top/up").c_str()), 0);
        }
        devices[top] = 101;
        // addFolder appends, so without this reset the earlier cases' folders would still be in
        // the list and form further groups.
        lists = TSearchLists{};
        addFolder(top);
        TFind f(env(), true, &ext, &easy);
        ASSERT_TRUE(f.InitFunc());
        EXPECT_EQ(groupPaths(f), (Groups{{top + " +"}}));
        EXPECT_FALSE(f.perDisk());
        EXPECT_EQ(f.threadLimit(), 2);
    }
}

TEST_F(GroupingTest, OneFolderWithoutItsSubfoldersIsOneGroup) {
    const std::string top = folderOn("top", 101);
    tree.mkdir("top/S1");
    addFolder(top, false);
    TFind f(env(), true, &ext, &easy);
    ASSERT_TRUE(f.InitFunc());
    // S1 exists on disk but must not appear; the flag alone records that it is left out.
    EXPECT_EQ(groupPaths(f), (Groups{{top + " -"}}));
}

TEST_F(GroupingTest, OneFolderFindsWhatASingleRunFindsInItsOrder) {
    const std::string top = folderOn("top", 101);
    for (int d = 0; d < 5; ++d)
        for (int i = 0; i < 3; ++i) writeFile("top/S" + std::to_string(d) + "/sub/f" + std::to_string(i), 1);
    writeFile("top/own", 2);
    // Lies two levels deeper than the other files, so the subtree is uneven: S0 has more to walk
    // than S1 to S4.
    writeFile("top/S0/sub/deeper/x/y", 3);
    options.optSearchFolders = 1;
    addFolder(top);
    options.optMultiThread = 0;
    TFind single(env(), true, &ext, &easy);
    run(single);
    // Switched before the second env() call, so that the second search is built with threading on
    // while the tree and folder list stay the same.
    options.optMultiThread = 1;
    TFind threaded(env(), true, &ext, &easy);
    run(threaded);
    // The lists are compared unsorted, so the threaded run must also deliver its hits in the
    // single run's order.
    EXPECT_EQ(paths(threaded), paths(single));
    EXPECT_EQ(threaded.counters().found, single.counters().found);
    EXPECT_EQ(threaded.counters().folders, single.counters().folders);
}

}  // namespace
}  // namespace pgr::test

namespace pgr::test {
namespace {

TEST_F(GroupingTest, WithOneSlotTheDrivesAreWalkedOneAfterTheOther) {
    const std::string c = folderOn("c", 101), d = folderOn("d", 102);
    for (int i = 0; i < 6; ++i) {
        writeFile("c/f" + std::to_string(i), 1);
        writeFile("d/f" + std::to_string(i), 1);
    }
    addFolder(c);
    addFolder(d);
    // Two drives still make two groups with a worker each, but only one may walk at a time.
    settings.maxThreads = 1;
    SlotWatchFind f(env(), true, &ext, &easy);
    run(f);
    EXPECT_TRUE(f.perDisk());
    // Six files on each drive give 12 hits. This has to hold first, since eachWorkerWalkedAlone is
    // also true for an empty order; worker sequences such as 0, 0, 1, 1 pass it, while 0, 1, 0
    // fails.
    ASSERT_EQ(f.order().size(), 12u);
    // One worker's hits all come before the other's.
    EXPECT_TRUE(f.eachWorkerWalkedAlone());
    EXPECT_EQ(f.resultList()->getCount(), 12);
}

TEST(ProgressThinning, ShownValues) {
    struct Case {
        std::int64_t n;
        // One column for each of the four functions called below, in the same order.
        bool found, folders, text, refresh;
    };
    const std::vector<Case> cases = {
        {1, true, true, true, true},        {50, true, true, true, true},
        {51, false, true, false, true},     {55, true, true, true, true},
        {57, false, true, false, false},    {300, true, true, true, true},
        {305, false, false, false, true},   {310, true, true, true, true},
        {1000, true, true, true, true},     {1010, false, true, false, true},
        {1020, false, true, true, false},   {1050, true, true, false, true},
        {1060, false, true, true, true},    {1061, false, true, false, false},
    };
    // The four thin out separately: all show 50, at 51 only folders and refresh do, at 305 only
    // refresh, and at 1020 only folders and text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(tickShowsFound(c.n), c.found);
        EXPECT_EQ(tickShowsFolders(c.n), c.folders);
        EXPECT_EQ(tickShowsText(c.n), c.text);
        EXPECT_EQ(refreshShows(c.n), c.refresh);
    }
}

}  // namespace
}  // namespace pgr::test
