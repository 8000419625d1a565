// The write-behind buffer of the result list and appending lists in blocks.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/file.h"
#include "core/base/found_file_rec.h"
#include "core/store/vlm.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using Sizes = std::vector<std::int64_t>;

TFoundFileRec recWithSize(std::int64_t size) {
    TFoundFileRec r = blankFoundRec();
    r.size = size;
    return r;
}

// A refused index gives -999999, a size no test here stores, so a failed read shows up as a wrong
// list rather than a crash.
std::int64_t sizeAt(TVLM& list, std::int64_t i) {
    const unsigned char* p = list.getItem(i);
    if (!p) return -999999;
    TFoundFileRec r;
    std::memcpy(&r, p, sizeof r);
    return r.size;
}

Sizes allSizes(TVLM& list) {
    Sizes v;
    for (std::int64_t i = 0; i < list.getCount(); ++i) v.push_back(sizeAt(list, i));
    return v;
}

Sizes range(std::int64_t from, std::int64_t n) {
    Sizes v;
    for (std::int64_t i = 0; i < n; ++i) v.push_back(from + i);
    return v;
}

// A failed ASSERT_TRUE returns from this helper, not from the calling test, which runs on with a
// shorter list.
void fill(TVLM& list, const Sizes& sizes) {
    for (std::int64_t s : sizes) {
        TFoundFileRec r = recWithSize(s);
        ASSERT_TRUE(list.addItem(&r)) << s;
    }
}

off_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The hook stays set until it is replaced, so it is taken out when the scope ends; calls made
// after the inner block then reach the real disk again.
struct FaultGuard {
    explicit FaultGuard(sys::FaultHook h) { sys::setFaultHook(std::move(h)); }
    ~FaultGuard() { sys::setFaultHook(nullptr); }
};

// A hook's result is the errno the call must fail with, or 0 to let it through. Here pwrite fails
// and other calls work.
int fullDisk(const char* call, std::size_t) {
    return std::strcmp(call, "pwrite") == 0 ? ENOSPC : 0;
}

constexpr std::size_t kRec = kFoundRecSize;

class VlmBufferTest : public ::testing::Test {
  protected:
    test::TempDir tmp;
    test::FakeHost host;
    // A list with inMem records in memory and a buffer for `buffered` spilled ones.
    std::unique_ptr<TVLM> make(std::int64_t inMem, std::size_t buffered) {
        auto l = std::make_unique<TVLM>(inMem, kFoundRecSize, tmp.path());
        SortOptions o;
        o.host = &host;
        l->setSortOptions(o);
        // The buffer is sized in bytes, hence the multiplication; 0 means that spilled records are
        // written at once.
        EXPECT_TRUE(l->setWriteBehind(buffered * kRec));
        return l;
    }
};

TEST_F(VlmBufferTest, BufferedRecordsAreReadAndChangedBeforeTheyReachTheFile) {
    auto l = make(3, 4);
    fill(*l, {10, 11, 12, 13, 14, 15, 16});
    // Seven records: 10 to 12 fill the memory part and 13 to 16 fill the buffer exactly.
    EXPECT_EQ(l->pendingCount(), 4);
    EXPECT_EQ(fileSize(l->spillName()), 0) << "nothing written while the buffer has room";
    EXPECT_EQ(allSizes(*l), (Sizes{10, 11, 12, 13, 14, 15, 16}));
    TFoundFileRec r = recWithSize(99);
    // Index 5 is the third buffered record (5 - 3 = 2), so the change must land in the buffer and
    // reach the file with it.
    ASSERT_TRUE(l->setItem(5, &r));
    fill(*l, {17});  // the full buffer goes to the file in one write
    EXPECT_EQ(fileSize(l->spillName()), static_cast<off_t>(4 * kRec));
    EXPECT_EQ(l->pendingCount(), 1);
    EXPECT_EQ(allSizes(*l), (Sizes{10, 11, 12, 13, 14, 99, 16, 17}));
    ASSERT_TRUE(l->flushWrites());
    EXPECT_EQ(fileSize(l->spillName()), static_cast<off_t>(5 * kRec));
    EXPECT_EQ(l->pendingCount(), 0);
}

TEST_F(VlmBufferTest, SortAndClearTakeBufferedRecordsAlong) {
    auto l = make(2, 3);
    fill(*l, {5, 1, 4, 2, 3});
    // Two records are in memory and three in the buffer, so the sort must first bring the buffered
    // ones to the file.
    ASSERT_TRUE(l->dllSort(skSizeAsc));
    EXPECT_EQ(allSizes(*l), (Sizes{1, 2, 3, 4, 5}));
    fill(*l, {0, 9});  // after a sort the buffer still appends behind the sorted file
    EXPECT_EQ(allSizes(*l), (Sizes{1, 2, 3, 4, 5, 0, 9}));
    ASSERT_TRUE(l->dllSort(skSizeDesc));
    EXPECT_EQ(allSizes(*l), (Sizes{9, 5, 4, 3, 2, 1, 0}));
    ASSERT_TRUE(l->clearList());
    EXPECT_EQ(l->pendingCount(), 0);
    fill(*l, {7, 8, 6, 5});
    EXPECT_EQ(allSizes(*l), (Sizes{7, 8, 6, 5}));
}

TEST_F(VlmBufferTest, FullDiskShowsWhenTheBufferIsWrittenAndLosesNothingBuffered) {
    auto l = make(2, 3);
    fill(*l, {1, 2, 3, 4, 5});
    {
        FaultGuard g(fullDisk);
        TFoundFileRec r = recWithSize(6);
        // Records 3, 4 and 5 fill the buffer, so a sixth needs a write first; the refusal leaves
        // the count at 5.
        EXPECT_FALSE(l->addItem(&r)) << "a full buffer that cannot be written refuses the record";
        EXPECT_EQ(l->lastErrno(), ENOSPC);
        EXPECT_EQ(l->getCount(), 5);
        EXPECT_FALSE(l->flushWrites());
        EXPECT_FALSE(l->dllSort(skSizeDesc)) << "a sort needs the buffer written";
    }
    {
        // A write that stops short fails too and leaves no part of the buffer in the file.
        int calls = 0;
        FaultGuard g([&](const char* call, std::size_t) {
            if (std::strcmp(call, "pwrite") != 0) return 0;
            // A negative result makes the write stop short; the call for the rest then gets
            // ENOSPC.
            return ++calls == 1 ? -100 : ENOSPC;
        });
        EXPECT_FALSE(l->flushWrites());
    }
    EXPECT_EQ(fileSize(l->spillName()), 0);
    EXPECT_EQ(allSizes(*l), (Sizes{1, 2, 3, 4, 5}));
    fill(*l, {6});  // room again: the buffer is written and takes the record
    EXPECT_EQ(fileSize(l->spillName()), static_cast<off_t>(3 * kRec));
    ASSERT_TRUE(l->dllSort(skSizeDesc));
    EXPECT_EQ(allSizes(*l), (Sizes{6, 5, 4, 3, 2, 1}));
}

TEST_F(VlmBufferTest, DiscardingWhatCouldNotBeWrittenKeepsTheListUsable) {
    auto l = make(2, 10);
    fill(*l, {4, 3, 2, 1});
    {
        FaultGuard g(fullDisk);
        EXPECT_FALSE(l->flushWrites());
    }
    // 4 and 3 sit in memory, 2 and 1 in the buffer. The two buffered ones go and the count falls
    // with them, so index 2 is out of range.
    EXPECT_EQ(l->discardUnwritten(), 2);
    EXPECT_EQ(l->getCount(), 2);
    EXPECT_EQ(l->getItem(2), nullptr);
    ASSERT_TRUE(l->dllSort(skSizeAsc));
    EXPECT_EQ(allSizes(*l), (Sizes{3, 4}));
}

TEST_F(VlmBufferTest, AddItemsSpreadsABlockOverMemoryBufferAndFile) {
    struct Case {
        const char* name;
        std::int64_t inMem;
        std::size_t buffered;
        Sizes before;
        std::int64_t block;
    };
    // In the last case memory takes 100 and 101 and the buffer starts with 102, so the block of 11
    // begins in a partly full buffer. That makes 14 records, of which 12 are in the file after the
    // flush.
    const Case cases[] = {
        {"write through", 3, 0, {}, 10},
        {"into the buffer", 3, 8, {}, 6},
        {"several buffers at once", 3, 4, {}, 14},
        {"behind buffered records", 2, 4, {100, 101, 102}, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = make(c.inMem, c.buffered);
        fill(*l, c.before);
        std::vector<TFoundFileRec> recs;
        for (std::int64_t i = 0; i < c.block; ++i) recs.push_back(recWithSize(i));
        ASSERT_TRUE(l->addItems(recs.data(), c.block));
        Sizes want = c.before;
        for (std::int64_t i = 0; i < c.block; ++i) want.push_back(i);
        EXPECT_EQ(allSizes(*l), want);
        ASSERT_TRUE(l->flushWrites());
        // This length holds because the list was never sorted: the records in memory are then not
        // in the file as well.
        EXPECT_EQ(fileSize(l->spillName()),
                  static_cast<off_t>((static_cast<std::int64_t>(want.size()) - c.inMem) * kRec));
    }
}

TEST_F(VlmBufferTest, BigListsAppendInOrderFromEveryPartOfTheSource) {
    // Thousands of spilled records take several of the large reads.
    auto target = make(100, 1000);
    auto spilled = make(50, 0);
    auto sorted = make(20, 0);
    auto buffered = make(5, 400);
    fill(*target, range(0, 30));
    fill(*spilled, range(30, 3000));
    Sizes desc;
    for (std::int64_t i = 0; i < 2500; ++i) desc.push_back(5529 - i);
    fill(*sorted, desc);
    ASSERT_TRUE(sorted->dllSort(skSizeAsc));  // head mirrored in memory, all in the file
    // Five records go to memory and the other 295 fit the buffer of 400, so this source has to be
    // read partly from its buffer.
    fill(*buffered, range(5530, 300));
    ASSERT_GT(buffered->pendingCount(), 0);
    ASSERT_TRUE(appendLists(*target, {spilled.get(), sorted.get(), buffered.get()}, nullptr));
    EXPECT_EQ(allSizes(*target), range(0, 5830));
    EXPECT_EQ(allSizes(*spilled), range(30, 3000)) << "sources are only read";
    ASSERT_TRUE(target->dllSort(skSizeDesc));
    EXPECT_EQ(sizeAt(*target, 0), 5829);
    EXPECT_EQ(sizeAt(*target, 5829), 0);
}

TEST_F(VlmBufferTest, AppendOntoAFullDiskKeepsWhatWasAppended) {
    for (std::size_t buffered : {std::size_t{0}, std::size_t{64}}) {
        SCOPED_TRACE(buffered);
        auto target = make(10, buffered);
        auto source = make(10, 0);
        fill(*source, range(0, 2000));
        bool ok = true;
        {
            FaultGuard g(fullDisk);
            // The 2000 records exceed 10 in memory plus 64 buffered, so the append itself meets
            // the failing write and && skips the flush.
            ok = appendLists(*target, {source.get()}, nullptr) && target->flushWrites();
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(target->lastErrno(), ENOSPC);
        target->discardUnwritten();
        EXPECT_EQ(allSizes(*target), range(0, 10)) << "only what the block could hold";
    }
}

}  // namespace
}  // namespace pgr
