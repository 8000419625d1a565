/*
 * Tests TVLM, a list of fixed-size records that keeps a first part in memory and spills the rest
 * to a file. The tests fill lists with records told apart by their size, read them back and
 * compare the order and the spill file's length. Sorting changes the layout: the whole list lies
 * in the file afterwards and memory mirrors its head, so later additions go to the file. Failures
 * come from a hook that makes file calls return an error, after which the list must read as
 * before. Further tests append lists to one another and use longer text records.
 */
#include "core/store/vlm.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/platform/file.h"
#include "core/base/found_file_rec.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::TempDir;

TFoundFileRec recWithSize(std::int64_t size) {
    TFoundFileRec r = blankFoundRec();
    r.size = size;
    r.attributes = static_cast<std::uint32_t>(size * 7);
    return r;
}

// A refused index gives -999999, which lies outside the sizes stored here, so it stands out in a
// comparison.
std::int64_t sizeAt(TVLM& list, std::int64_t i) {
    const unsigned char* p = list.getItem(i);
    if (!p) return -999999;
    TFoundFileRec r;
    std::memcpy(&r, p, sizeof r);
    return r.size;
}

std::vector<std::int64_t> allSizes(TVLM& list) {
    std::vector<std::int64_t> v;
    for (std::int64_t i = 0; i < list.getCount(); ++i) v.push_back(sizeAt(list, i));
    return v;
}

void fill(TVLM& list, const std::vector<std::int64_t>& sizes) {
    for (std::int64_t s : sizes) {
        TFoundFileRec r = recWithSize(s);
        ASSERT_TRUE(list.addItem(&r));
    }
}

// Pseudo-random sizes from -300 to 699, the same for the same seed. Repeats can occur, and the
// negative ones make the sorts prove a signed comparison.
std::vector<std::int64_t> shuffled(int n, std::uint32_t seed) {
    std::vector<std::int64_t> v;
    std::uint32_t x = seed;
    for (int i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        v.push_back(static_cast<std::int64_t>(x % 1000) - 300);
    }
    return v;
}

off_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Names beginning with a dot are skipped, which drops . and .. from the count. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

struct FaultGuard {
    explicit FaultGuard(sys::FaultHook h) { sys::setFaultHook(std::move(h)); }
    ~FaultGuard() { sys::setFaultHook(nullptr); }
};

// Keeps the values in the order they arrive and still passes them on, so the base class behaves as
// usual.
struct RecordingProgress : test::FakeProgress {
    void setProgress(int value) override {
        values.push_back(value);
        FakeProgress::setProgress(value);
    }
    std::vector<int> values;
};

class VlmTest : public ::testing::Test {
  protected:
    TempDir tmp;
    test::FakeHost host;
    std::unique_ptr<TVLM> make(std::int64_t inMem, std::uint16_t recSize = kFoundRecSize) {
        auto l = std::make_unique<TVLM>(inMem, recSize, tmp.path());
        SortOptions o;
        o.host = &host;
        l->setSortOptions(o);
        return l;
    }
};

TEST_F(VlmTest, SpillFileExistsFromCreationAndGoesWithTheList) {
    std::string name;
    {
        auto l = make(20);
        name = l->spillName();
        // rfind with position 0 is a starts-with test: the file must lie in the given folder.
        EXPECT_EQ(name.rfind(tmp.path(), 0), 0u);
        EXPECT_EQ(fileSize(name), 0);
    }
    EXPECT_EQ(fileSize(name), -1);
}

TEST_F(VlmTest, RecordBeyondTheBlockComesFromTheSpillFile) {
    auto l = make(20);
    std::vector<std::int64_t> sizes;
    for (int i = 0; i < 21; ++i) sizes.push_back(i * 10);
    fill(*l, sizes);
    EXPECT_EQ(l->getCount(), 21);
    // 20 records stay in memory and one spills; 804 is the record size in bytes.
    EXPECT_EQ(fileSize(l->spillName()), 804);
    const unsigned char* first = l->getItem(0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(l->getItem(i), first + i * 804) << "in place in memory: " << i;
    const unsigned char* last = l->getItem(20);
    EXPECT_TRUE(last < first || last >= first + 20 * 804);
    EXPECT_EQ(allSizes(*l), sizes);
}

TEST_F(VlmTest, IndexAtOrBeyondCountIsRefused) {
    auto l = make(5);
    fill(*l, {1, 2, 3, 4, 5, 6, 7});
    TFoundFileRec r = recWithSize(99);
    for (std::int64_t i : {std::int64_t{7}, std::int64_t{8}, std::int64_t{-1}}) {
        EXPECT_EQ(l->getItem(i), nullptr) << i;
        EXPECT_FALSE(l->setItem(i, &r)) << i;
    }
    EXPECT_EQ(l->getCount(), 7);
}

TEST_F(VlmTest, SetItemChangesRecordsInMemoryAndInTheFile) {
    auto l = make(3);
    fill(*l, {1, 2, 3, 4, 5});
    // 2 is the last index in memory and 3 the first in the file.
    for (std::int64_t i : {std::int64_t{0}, std::int64_t{2}, std::int64_t{3}, std::int64_t{4}}) {
        TFoundFileRec r = recWithSize(100 + i);
        EXPECT_TRUE(l->setItem(i, &r));
    }
    EXPECT_EQ(allSizes(*l), (std::vector<std::int64_t>{100, 2, 102, 103, 104}));
}

TEST_F(VlmTest, SpilledRecordsShareTheListsReadBuffer) {
    auto l = make(20);
    std::vector<std::int64_t> sizes;
    for (int i = 0; i < 25; ++i) sizes.push_back(i);
    fill(*l, sizes);
    const unsigned char* a = l->getItem(20);
    const unsigned char* b = l->getItem(21);
    // A pointer from getItem to a spilled record holds until the next spilled read: after
    // getItem(21), a shows record 21. Callers must copy a record before asking for another.
    EXPECT_EQ(a, b);
    TFoundFileRec r;
    std::memcpy(&r, a, sizeof r);
    EXPECT_EQ(r.size, 21);

    auto other = make(20);
    fill(*other, sizes);
    EXPECT_NE(other->getItem(22), l->getItem(22)) << "each list has its own buffer";
}

TEST_F(VlmTest, ClearListThenRefillBeyondTheBlock) {
    auto l = make(10);
    fill(*l, shuffled(30, 1));
    ASSERT_TRUE(l->clearList());
    EXPECT_EQ(l->getCount(), 0);
    EXPECT_EQ(l->getItem(0), nullptr);
    std::vector<std::int64_t> fresh;
    for (int i = 0; i < 17; ++i) fresh.push_back(1000 + i);
    fill(*l, fresh);
    EXPECT_EQ(allSizes(*l), fresh);
    // Ten of the 17 new records fit in memory again and seven spill. The length shows that the 20
    // records spilled before the clear are gone from the file.
    EXPECT_EQ(fileSize(l->spillName()), 7 * 804);
}

TEST_F(VlmTest, EmptyListSortsAndThenSpillsEverything) {
    auto l = make(20);
    ASSERT_TRUE(l->dllSort(skSizeAsc));
    // Sorting cuts the memory part down to what the list holds, here nothing, so the three records
    // added next all go to the file.
    EXPECT_EQ(l->memCapacity(), 0);
    EXPECT_EQ(l->getCount(), 0);
    fill(*l, {3, 1, 2});
    EXPECT_EQ(fileSize(l->spillName()), 3 * 804);
    EXPECT_EQ(allSizes(*l), (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(VlmTest, SortedListReadsInOrderOnBothSidesOfTheBlock) {
    struct Case {
        const char* name;
        std::int64_t inMem;
        int count;
        // The smaller of block size and record count: 500 and 300 give 300. A sort shrinks the
        // block to the records present, and from then on it is full.
        std::int64_t capacityAfter;
    } cases[] = {
        {"more records than the block", 20, 100, 20},
        {"fewer records than the block", 500, 300, 300},
        {"exactly the block", 50, 50, 50},
        {"no block at all", 0, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = make(c.inMem);
        std::vector<std::int64_t> sizes = shuffled(c.count, 7);
        fill(*l, sizes);
        ASSERT_TRUE(l->dllSort(skSizeDesc));
        EXPECT_EQ(l->memCapacity(), c.capacityAfter);
        std::vector<std::int64_t> want = sizes;
        std::stable_sort(want.begin(), want.end(), std::greater<>());
        EXPECT_EQ(allSizes(*l), want);

        // Records added after a sort go to the file, behind the sorted ones.
        fill(*l, {5000, -5000});
        want.push_back(5000);
        want.push_back(-5000);
        EXPECT_EQ(allSizes(*l), want);
        // A second sort takes them in.
        ASSERT_TRUE(l->dllSort(skSizeAsc));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(allSizes(*l), want);
        EXPECT_EQ(filesIn(tmp.path()).size(), 1u) << "only the list's own spill file is left";
    }
}

TEST_F(VlmTest, SetItemAfterSortIsKeptByTheNextSort) {
    auto l = make(4);
    fill(*l, {9, 8, 7, 6, 5, 4, 3, 2});
    ASSERT_TRUE(l->dllSort(skSizeAsc));
    TFoundFileRec r = recWithSize(100);
    ASSERT_TRUE(l->setItem(0, &r));  // in memory, not yet in the file's mirrored head
    r.size = -100;
    ASSERT_TRUE(l->setItem(6, &r));
    ASSERT_TRUE(l->dllSort(skSizeAsc));
    // After the first sort the list is 2 to 9. Index 0, in memory, turns 2 into 100, and index 6,
    // in the file, turns 8 into -100. The second sort must use both, so changes in memory have to
    // reach the file before it.
    EXPECT_EQ(allSizes(*l), (std::vector<std::int64_t>{-100, 3, 4, 5, 6, 7, 9, 100}));
}

TEST_F(VlmTest, SortWritesItsLogInTheDataFolder) {
    TempDir data;
    auto l = make(5);
    SortOptions o;
    // These options replace those from make, so this sort runs without a host and writes its log
    // under dataPath.
    o.dataPath = data.path();
    l->setSortOptions(o);
    fill(*l, shuffled(12, 3));
    ASSERT_TRUE(l->dllSort(skNameAsc));
    std::string log = data.readFile("sortsol.log");
    EXPECT_NE(log.find("records 12"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(VlmTest, FailedSortLeavesTheListAsItWas) {
    struct Case {
        const char* name;
        bool sortedBefore;
        TSortKind kind;
        bool diskFull;
    } cases[] = {
        {"disk full, never sorted", false, skSizeAsc, true},
        {"disk full, sorted before", true, skSizeDesc, true},
        {"kind 12 is not a sort", false, static_cast<TSortKind>(kSortKindCount), false},
        {"negative kind", true, static_cast<TSortKind>(-1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The host is shared by the cases, so messages from the one before must go.
        host.clear();
        auto l = make(10);
        fill(*l, shuffled(35, 11));
        if (c.sortedBefore) {
            ASSERT_TRUE(l->dllSort(skSizeAsc));
        }
        std::vector<std::int64_t> before = allSizes(*l);
        const std::int64_t capacity = l->memCapacity();
        bool sorted;
        {
            // The sorter writes its output with write(); the list itself uses pwrite().
            FaultGuard g([&](const char* call, std::size_t) {
                // With diskFull false the hook lets everything through, and the sort fails for its
                // kind alone.
                return c.diskFull && std::strcmp(call, "write") == 0 ? ENOSPC : 0;
            });
            sorted = l->dllSort(c.kind);
        }
        EXPECT_FALSE(sorted);
        EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Error in TVLM.dllSort"});
        // The sort may not trade the list for its output before that output is complete: capacity,
        // content and order are those from before.
        EXPECT_EQ(l->memCapacity(), capacity);
        EXPECT_EQ(allSizes(*l), before);
        EXPECT_EQ(filesIn(tmp.path()).size(), 1u) << "the failed output is not left behind";
        fill(*l, {77});
        before.push_back(77);
        EXPECT_EQ(allSizes(*l), before);
        ASSERT_TRUE(l->dllSort(skSizeAsc)) << "still sortable";
        std::sort(before.begin(), before.end());
        EXPECT_EQ(allSizes(*l), before);
    }
}

TEST_F(VlmTest, FailedDuplicateSortsAlsoShowTheSortersText) {
    auto l = make(4);
    fill(*l, shuffled(20, 2));
    FaultGuard g([](const char* call, std::size_t) { return std::strcmp(call, "write") == 0 ? ENOSPC : 0; });
    EXPECT_FALSE(l->dllSort(skSizeName));
    // For this kind the host gets two texts: the sorter's message with the system's reason, and
    // the general error.
    ASSERT_EQ(host.texts("message").size(), 1u);
    EXPECT_NE(host.texts("message")[0].find("No space left"), std::string::npos) << host.texts("message")[0];
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{"Error in TVLM.dllSort"});
}

TEST_F(VlmTest, FullDiskMakesAddItemFailWithoutLosingCount) {
    auto l = make(3);
    fill(*l, {1, 2, 3, 4});
    {
        FaultGuard g(
            [](const char* call, std::size_t) { return std::strcmp(call, "pwrite") == 0 ? ENOSPC : 0; });
        TFoundFileRec r = recWithSize(5);
        EXPECT_FALSE(l->addItem(&r));
        EXPECT_EQ(l->lastErrno(), ENOSPC);
        EXPECT_EQ(l->getCount(), 4);
    }
    {
        // A write that stops short is a failure too, and leaves no half record behind.
        int calls = 0;
        FaultGuard g([&](const char* call, std::size_t) {
            if (std::strcmp(call, "pwrite") != 0) return 0;
            return ++calls == 1 ? -100 : ENOSPC;
        });
        TFoundFileRec r = recWithSize(5);
        EXPECT_FALSE(l->addItem(&r));
        EXPECT_EQ(l->getCount(), 4);
    }
    // Memory holds three, so 5 and 6 go to the file; they must land right behind 4, at an offset
    // the failed writes did not move.
    fill(*l, {5, 6});
    EXPECT_EQ(allSizes(*l), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(l->dllSort(skSizeDesc));
    EXPECT_EQ(allSizes(*l), (std::vector<std::int64_t>{6, 5, 4, 3, 2, 1}));
}

TEST_F(VlmTest, FlushThatFailsLeavesTheListUntouched) {
    auto l = make(10);
    fill(*l, shuffled(25, 5));
    std::vector<std::int64_t> before = allSizes(*l);
    {
        FaultGuard g(
            [](const char* call, std::size_t) { return std::strcmp(call, "pwrite") == 0 ? ENOSPC : 0; });
        // The sort first has to write the ten records in memory with pwrite, so it fails before
        // the sorter has any output. The file keeps the 25 - 10 = 15 records that were spilled.
        EXPECT_FALSE(l->dllSort(skSizeAsc));
    }
    EXPECT_TRUE(host.calls().empty()) << "a failed flush shows nothing";
    EXPECT_EQ(allSizes(*l), before);
    EXPECT_EQ(fileSize(l->spillName()), 15 * 804);
}

TEST_F(VlmTest, AppendListsMergesInOrderWithProgressSteps) {
    auto target = make(4);
    auto a = make(2), b = make(2), c = make(2);
    fill(*target, {1});
    fill(*a, {2, 3, 4});
    fill(*b, {});
    fill(*c, {5, 6, 7, 8, 9});
    RecordingProgress progress;
    ASSERT_TRUE(appendLists(*target, {a.get(), b.get(), c.get()}, &progress));
    EXPECT_EQ(allSizes(*target), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Three sources give steps of 100 / 3 = 33, counted for the empty list b too; the 0 at the end
    // resets the display.
    EXPECT_EQ(progress.values, (std::vector<int>{33, 66, 99, 0}));
    EXPECT_EQ(allSizes(*a), (std::vector<std::int64_t>{2, 3, 4})) << "sources are only read";
}

TEST_F(VlmTest, AppendListsStopsAtADifferentRecordSize) {
    auto target = make(4);
    auto a = make(2);
    auto text = make(2, kFoundTextRecSize);
    auto c = make(2);
    fill(*a, {1, 2, 3});
    TFoundTextRec t = blankFoundTextRec();
    ASSERT_TRUE(text->addItem(&t));
    fill(*c, {4});
    RecordingProgress progress;
    // The append goes source by source: a is taken in full, the text list is refused, and c is not
    // reached although its record size matches. The progress still ends at 0.
    EXPECT_FALSE(appendLists(*target, {a.get(), text.get(), c.get()}, &progress));
    EXPECT_EQ(allSizes(*target), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(progress.values.back(), 0);
    EXPECT_TRUE(appendLists(*target, {}, nullptr));
    EXPECT_FALSE(appendList(*target, *target)) << "a list is never appended to itself";
}

TEST_F(VlmTest, TextRecordsKeepTheirLineText) {
    auto l = make(2, kFoundTextRecSize);
    for (int i = 0; i < 5; ++i) {
        TFoundTextRec t = blankFoundTextRec();
        t.rec.size = 10 - i;
        // The first byte is the length of the line text, here 1, and the letter follows.
        t.lineText[0] = 1;
        t.lineText[1] = static_cast<unsigned char>('a' + i);
        ASSERT_TRUE(l->addItem(&t));
    }
    ASSERT_TRUE(l->dllSort(skSizeAsc));
    std::string letters;
    for (int i = 0; i < 5; ++i) {
        TFoundTextRec t;
        std::memcpy(&t, l->getItem(i), sizeof t);
        letters += static_cast<char>(t.lineText[1]);
        // Sizes 10 down to 6 went in with letters a to e, so ascending order gives 6 to 10 and the
        // letters reversed. Two records fit in memory, so the other three prove the text through
        // the file.
        EXPECT_EQ(t.rec.size, 6 + i);
    }
    EXPECT_EQ(letters, "edcba");
}

TEST(VlmCreate, NoSpillFileMeansNoList) {
    // The spill file is made in the constructor, so a folder that does not exist shows at once and
    // not at the first spilled record.
    EXPECT_THROW(TVLM(20, kFoundRecSize, "/nonexistent-pgr-folder/"), SysError);
}

}  // namespace
}  // namespace pgr
