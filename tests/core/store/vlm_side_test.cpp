// The side list of a result list: one side record (a file's identity) per
// record, kept beside it through spilling, write-behind, sorting, appending,
// clearing and full disks; and the identity checks made with it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/file.h"
#include "core/base/found_file_rec.h"
#include "core/store/file_id.h"
#include "core/store/vlm.h"
#include "fake_host.h"
#include "temp_dir.h"

namespace pgr {
namespace {

// A record carries its serial in entryIndex; its side record carries the same
// serial as inode, so every record can be matched with its side record.
TFoundFileRec rec(std::int64_t size, std::int64_t serial, const std::string& name = "n") {
    TFoundFileRec r = blankFoundRec();
    r.size = size;
    r.entryIndex = serial;
    // The name is stored as a length byte followed by the text, without a terminator; a single
    // byte holds the length, so names must stay short.
    r.name[0] = static_cast<unsigned char>(name.size());
    std::memcpy(r.name + 1, name.data(), name.size());
    return r;
}

// The ids share one device and differ in inode and size, so a side record that ends up at the
// wrong record shows by its inode. Without known set, the id would count as no id at all.
TFileId idOf(std::int64_t serial) {
    TFileId id = unknownFileId();
    id.known = 1;
    id.dev = 7;
    id.ino = static_cast<std::uint64_t>(serial);
    id.size = serial * 3;
    return id;
}

// One list position read back: size and serial come from the record, the other two from its side
// record, so both halves can be compared.
struct Row {
    std::int64_t size, serial;
    std::uint64_t sideIno;
    bool sideKnown;
};

// Reads the list through getItem and fileIdAt, position by position. An unreadable record adds a
// failure and ends the walk, so the result may be shorter than the list.
std::vector<Row> rows(TVLM& l) {
    std::vector<Row> out;
    for (std::int64_t i = 0; i < l.getCount(); ++i) {
        TFoundFileRec r;
        const unsigned char* p = l.getItem(i);
        if (!p) {
            ADD_FAILURE() << "record " << i << " unreadable";
            return out;
        }
        // Copied at once, because the pointer may lead into a read buffer that the next getItem
        // fills anew.
        std::memcpy(&r, p, sizeof r);
        const TFileId id = fileIdAt(l, i);
        out.push_back({r.size, r.entryIndex, id.ino, id.known != 0});
    }
    return out;
}

// Every record that was given a side record has its own; the others have none.
void expectPaired(TVLM& l, const std::vector<bool>& hadSide) {
    for (const Row& r : rows(l)) {
        // hadSide is indexed by serial, not by position, so it stays valid through sorts. A serial
        // whose add failed still needs its place, or the later ones would shift; at() throws when
        // an entry is absent.
        const bool had = hadSide.at(static_cast<std::size_t>(r.serial));
        EXPECT_EQ(r.sideKnown, had) << "serial " << r.serial;
        if (had) {
            EXPECT_EQ(r.sideIno, static_cast<std::uint64_t>(r.serial)) << "serial " << r.serial;
        }
    }
}

std::vector<std::int64_t> serials(TVLM& l) {
    std::vector<std::int64_t> v;
    for (const Row& r : rows(l)) v.push_back(r.serial);
    return v;
}

// Puts the fault hook in for one scope. The destructor clears it even when an ASSERT leaves the
// test early, so later tests do not inherit the fault.
struct FaultGuard {
    explicit FaultGuard(sys::FaultHook h) { sys::setFaultHook(std::move(h)); }
    ~FaultGuard() { sys::setFaultHook(nullptr); }
};

class VlmSideTest : public ::testing::Test {
  protected:
    test::TempDir tmp;
    test::FakeHost host;
    std::unique_ptr<TVLM> make(std::int64_t inMem, std::size_t buffered, bool side = true) {
        auto l = std::make_unique<TVLM>(inMem, kFoundRecSize, tmp.path());
        SortOptions o;
        o.host = &host;
        l->setSortOptions(o);
        if (side) {
            // Must come before the first record: a list that already holds one refuses a side
            // list.
            EXPECT_TRUE(l->enableSide(kFileIdSize));
        }
        EXPECT_TRUE(l->setWriteBehind(buffered * kFoundRecSize));
        return l;
    }
};

TEST_F(VlmSideTest, SideRecordsFollowTheirRecordsThroughSpillsAndSorts) {
    struct Case {
        const char* name;
        std::int64_t inMem;
        std::size_t buffered;
        int n;
    } cases[] = {
        {"all in memory", 100, 0, 40},
        {"spilled one by one", 5, 0, 40},
        {"spilled through the buffer", 5, 7, 40},
        {"nothing in memory", 0, 3, 25},
        {"one record", 4, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto withSide = make(c.inMem, c.buffered);
        auto plain = make(c.inMem, c.buffered, false);
        std::vector<bool> hadSide;
        // A fixed seed and unsigned wrap-around give the same mixed sizes on each run, so a
        // failure can be repeated.
        std::uint32_t x = 12345;
        for (int i = 0; i < c.n; ++i) {
            x = x * 1103515245u + 12345u;
            // Few sizes and two names, so many records have equal keys.
            const TFoundFileRec r = rec(static_cast<std::int64_t>(x % 5), i, (x >> 8) % 2 ? "b" : "a");
            // Serials 3, 7, 11 and so on go in without an id, so the sorts also have to carry
            // empty side records along.
            const bool side = i % 4 != 3;
            const TFileId id = idOf(i);
            ASSERT_TRUE(side ? withSide->addItem(&r, &id) : withSide->addItem(&r));
            ASSERT_TRUE(plain->addItem(&r));
            hadSide.push_back(side);
        }
        expectPaired(*withSide, hadSide);
        // Sorted by several kinds, one after the other (the first sort and
        // later ones place the records differently): the same order as a list
        // without side records, each record still with its own.
        for (TSortKind kind : {skSizeDesc, skSizeName, skNameSize, skSizeAsc}) {
            SCOPED_TRACE(static_cast<int>(kind));
            ASSERT_TRUE(withSide->dllSort(kind));
            ASSERT_TRUE(plain->dllSort(kind));
            // Equal keys are frequent here, so this also shows that keeping side records does not
            // change how ties are ordered.
            EXPECT_EQ(serials(*withSide), serials(*plain));
            expectPaired(*withSide, hadSide);
        }
        // Added after a sort, changed in place, read in one go.
        const TFoundFileRec more = rec(9, c.n);
        const TFileId moreId = idOf(c.n);
        ASSERT_TRUE(withSide->addItem(&more, &moreId));
        hadSide.push_back(true);
        // Sorting does not change the count, so last + 1 equals it below; asking for that many
        // from position 1 ends one past the list.
        const std::int64_t last = withSide->getCount() - 1;
        ASSERT_TRUE(withSide->dllSort(skSizeDesc));
        expectPaired(*withSide, hadSide);
        // Size 9 is above the largest size in the loop, 4, so the new record must lead the
        // descending order.
        EXPECT_EQ(rows(*withSide).front().serial, c.n);
        const TFileId changed = idOf(c.n);
        ASSERT_TRUE(withSide->setSide(0, &changed));
        std::vector<TFileId> all(static_cast<std::size_t>(withSide->getCount()));
        ASSERT_TRUE(withSide->readSides(0, withSide->getCount(), all.data()));
        EXPECT_EQ(all[0].ino, static_cast<std::uint64_t>(c.n));
        EXPECT_FALSE(withSide->readSides(1, last + 1, all.data())) << "past the end";
        ASSERT_TRUE(withSide->clearList());
        EXPECT_EQ(withSide->getSide(0), nullptr);
        EXPECT_EQ(fileIdAt(*withSide, 0).known, 0);
    }
}

TEST_F(VlmSideTest, ReadItemsCopiesFromMemoryFileAndBufferAlike) {
    // Of the 12 records three stay in memory and nine spill through a buffer of four, so the
    // ranges below cross from memory to file to buffer.
    auto l = make(3, 4);
    for (int i = 0; i < 12; ++i) {
        const TFoundFileRec r = rec(i, i);
        const TFileId id = idOf(i);
        ASSERT_TRUE(l->addItem(&r, &id));
    }
    ASSERT_GT(l->pendingCount(), 0);
    for (std::int64_t first = 0; first < 12; ++first) {
        // n runs from 0, so an empty range must succeed as well, and first + n == 12 touches the
        // end exactly.
        for (std::int64_t n = 0; first + n <= 12; ++n) {
            // One element more than needed keeps data() pointing at real storage when n is 0.
            std::vector<TFoundFileRec> recs(static_cast<std::size_t>(n) + 1);
            std::vector<TFileId> ids(static_cast<std::size_t>(n) + 1);
            ASSERT_TRUE(l->readItems(first, n, recs.data()));
            ASSERT_TRUE(l->readSides(first, n, ids.data()));
            for (std::int64_t k = 0; k < n; ++k) {
                const std::int64_t serial = recs[k].entryIndex;
                EXPECT_EQ(serial, first + k);
                EXPECT_EQ(ids[k].ino, static_cast<std::uint64_t>(first + k));
            }
        }
    }
    TFoundFileRec one;
    EXPECT_FALSE(l->readItems(12, 1, &one));
    EXPECT_FALSE(l->readItems(-1, 1, &one));
}

TEST_F(VlmSideTest, AppendingCarriesSideRecordsWhereBothListsKeepThem) {
    struct Case {
        const char* name;
        bool targetSide, sourceSide;
    } cases[] = {
        {"both", true, true},
        {"source without", true, false},
        {"target without", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = make(3, 2, c.targetSide);
        auto s1 = make(2, 0, c.sourceSide);
        auto s2 = make(4, 3, c.sourceSide);
        std::vector<bool> hadSide;
        int serial = 0;
        for (TVLM* l : {target.get(), s1.get(), s2.get()}) {
            for (int i = 0; i < 9; ++i, ++serial) {
                const TFoundFileRec r = rec(serial % 3, serial);
                const TFileId id = idOf(serial);
                // The id is passed to lists without a side list too; they must take the record all
                // the same.
                ASSERT_TRUE(l->addItem(&r, &id));
                // The target's own records depend on the target alone; appended ones keep their
                // ids if both lists have side records. With target true and source false, serials
                // 0 to 8 have ids and 9 to 26 have none.
                hadSide.push_back(l == target.get() ? c.targetSide : c.sourceSide && c.targetSide);
            }
        }
        ASSERT_TRUE(appendLists(*target, {s1.get(), s2.get()}, nullptr));
        ASSERT_EQ(target->getCount(), 27);
        EXPECT_EQ(serials(*target),
                  (std::vector<std::int64_t>{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                                             14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26}));
        if (c.targetSide) expectPaired(*target, hadSide);
        ASSERT_TRUE(target->dllSort(skSizeAsc));
        if (c.targetSide) expectPaired(*target, hadSide);
    }
}

TEST_F(VlmSideTest, AFullDiskNeverLeavesARecordWithoutItsSideRecord) {
    // Returns the serial whose add failed, or from + n when all went in. Adding one record from
    // serial 4 thus gives 4 on failure and 5 on success.
    auto fill = [](TVLM& l, int from, int n) {
        for (int i = from; i < from + n; ++i) {
            const TFoundFileRec r = rec(i, i);
            const TFileId id = idOf(i);
            if (!l.addItem(&r, &id)) return i;
        }
        return from + n;
    };
    // Unbuffered: every spilled record is written at once, its side record
    // after it; when either cannot be written, neither is in the list.
    for (int failing : {1, 2}) {
        SCOPED_TRACE(failing);
        auto l = make(2, 0);
        ASSERT_EQ(fill(*l, 0, 4), 4);
        int calls = 0;
        {
            FaultGuard g([&](const char* call, std::size_t) {
                return std::strcmp(call, "pwrite") == 0 && ++calls == failing ? ENOSPC : 0;
            });
            EXPECT_EQ(fill(*l, 4, 1), 4);
        }
        EXPECT_EQ(l->getCount(), 4);
        EXPECT_EQ(l->lastErrno(), ENOSPC);
        // Serial 4 was refused and stays out; the adds go on with 5 to 7 and must not meet
        // leftovers of the failed writes.
        ASSERT_EQ(fill(*l, 5, 3), 8);
        // Eight entries for seven records, because serial 4 is skipped but keeps its place.
        expectPaired(*l, std::vector<bool>(8, true));
        EXPECT_EQ(serials(*l), (std::vector<std::int64_t>{0, 1, 2, 3, 5, 6, 7}));
        ASSERT_TRUE(l->dllSort(skSizeDesc));
        EXPECT_EQ(serials(*l), (std::vector<std::int64_t>{7, 6, 5, 3, 2, 1, 0}));
        expectPaired(*l, std::vector<bool>(8, true));
    }
    // Buffered: what cannot be written is discarded together.
    auto l = make(2, 10);
    ASSERT_EQ(fill(*l, 0, 6), 6);
    {
        FaultGuard g(
            [](const char* call, std::size_t) { return std::strcmp(call, "pwrite") == 0 ? ENOSPC : 0; });
        EXPECT_FALSE(l->flushWrites());
        EXPECT_FALSE(l->dllSort(skSizeAsc));
    }
    EXPECT_EQ(serials(*l), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5})) << "a failed sort changes nothing";
    EXPECT_EQ(l->discardUnwritten(), 4);
    EXPECT_EQ(l->getCount(), 2);
    ASSERT_EQ(fill(*l, 6, 2), 8);
    ASSERT_TRUE(l->dllSort(skSizeDesc));
    EXPECT_EQ(serials(*l), (std::vector<std::int64_t>{7, 6, 1, 0}));
    expectPaired(*l, std::vector<bool>(8, true));
}

TEST_F(VlmSideTest, SideListOnlyOnAnEmptyList) {
    auto l = make(4, 0, false);
    const TFoundFileRec r = rec(1, 0);
    ASSERT_TRUE(l->addItem(&r));
    // One record is enough for the refusal, and the list goes on without side records: size 0, no
    // pointer, unknown ids.
    EXPECT_FALSE(l->enableSide(kFileIdSize));
    EXPECT_EQ(l->sideSize(), 0);
    EXPECT_EQ(l->getSide(0), nullptr);
    EXPECT_EQ(fileIdAt(*l, 0).known, 0);
    auto s = make(4, 0, true);
    EXPECT_EQ(s->sideSize(), kFileIdSize);
    EXPECT_FALSE(s->enableSide(kFileIdSize)) << "only once";
}

TEST(FileIdTest, CheckTellsWhetherAPathStillLeadsToTheFileFound) {
    test::TempDir tmp;
    tmp.writeFile("kept", "same");
    tmp.writeFile("grown", "short");
    tmp.writeFile("touched", "abc");
    tmp.writeFile("replaced", "old");
    tmp.writeFile("removed", "x");
    tmp.writeFile("other", "new");
    // A hard link, so both names lead to one inode.
    ASSERT_EQ(::link(tmp.at("kept").c_str(), tmp.at("kept-link").c_str()), 0);
    std::vector<std::pair<std::string, TFileId>> found;
    for (const char* n : {"kept", "grown", "touched", "replaced", "removed"})
        found.emplace_back(n, fileIdOfPath(tmp.at(n)));
    // The ids are taken before the changes below; each must be known, or the later checks would
    // compare with nothing.
    for (auto& [n, id] : found) ASSERT_EQ(id.known, 1) << n;

    tmp.writeFile("grown", "much longer");
    // The access time is left alone and the modification time is set to a fixed old moment. The
    // content keeps its length, so the size alone cannot show the change.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tmp.at("touched").c_str(), times, 0), 0);
    // Both files exist until the rename, so they cannot share an inode number; deleting and
    // writing anew might reuse the old one.
    ASSERT_EQ(::rename(tmp.at("other").c_str(), tmp.at("replaced").c_str()), 0);
    ASSERT_EQ(::unlink(tmp.at("removed").c_str()), 0);

    const struct {
        std::string path;
        TFileId id;
        FileCheck expected;
    } cases[] = {
        {tmp.at("kept"), found[0].second, FileCheck::Same},
        {tmp.at("kept-link"), found[0].second, FileCheck::Same},  // another name of the same file
        {tmp.at("grown"), found[1].second, FileCheck::Changed},
        {tmp.at("touched"), found[2].second, FileCheck::Changed},
        {tmp.at("replaced"), found[3].second, FileCheck::Other},
        {tmp.at("removed"), found[4].second, FileCheck::Gone},
        {tmp.at("kept"), unknownFileId(), FileCheck::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(checkFileId(c.path, c.id), c.expected) << c.path;
    EXPECT_TRUE(sameFile(fileIdOfPath(tmp.at("kept")), fileIdOfPath(tmp.at("kept-link"))));
    EXPECT_FALSE(sameFile(fileIdOfPath(tmp.at("kept")), fileIdOfPath(tmp.at("grown"))));
    EXPECT_FALSE(sameFile(unknownFileId(), unknownFileId())) << "nothing known is no file";
}

}  // namespace
}  // namespace pgr
