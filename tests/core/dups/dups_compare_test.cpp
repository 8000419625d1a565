// The byte comparison: chunks, changed files, one file reached twice,
// fingerprints, archive entries and the comparison buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>

#include "../archive/archive_fixtures.h"
#include "core/dups/dup_compare.h"
#include "core/host/messages.h"
#include "core/platform/file.h"
#include "dups_fixture.h"

namespace pgr::test {
namespace {

// The pattern repeats every 13 bytes, and 4096 leaves a remainder of 1 when divided by 13, so each
// 4096-byte chunk starts one step further into it. Neighbouring chunks therefore differ, and a
// chunk read from the wrong offset would not match by chance.
std::string bytes(std::size_t n, char fill) {
    std::string s(n, fill);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(fill + (i * 7) % 13);
    return s;
}

class CompareFilesTest : public ::testing::Test {
  protected:
    // The allocation is split into two halves, one for each file, so the chunk is half of what is
    // asked for.
    void SetUp() override { ASSERT_TRUE(buffers.allocate(2 * 4096)); }  // chunks of 4096 bytes
    // A hook set by a test refers to that test's local variables, so it must be gone before
    // another test reads a file.
    void TearDown() override { sys::setFaultHook(nullptr); }
    CompareResult compare(const std::string& a, const std::string& b, std::int64_t size) {
        return compareFiles(tmp.at(a), tmp.at(b), size, buffers, stop, {});
    }
    TempDir tmp;
    CompareBuffers buffers;
    std::atomic<bool> stop{false};
};

TEST_F(CompareFilesTest, OutcomesOfTwoFiles) {
    // 12388 bytes: three full chunks and a last one of 100 bytes, so the loop must also handle a
    // short read at the end.
    const std::string big = bytes(3 * 4096 + 100, 'a');  // four chunks
    std::string lastDiffers = big;
    // Flipping one bit keeps the size, so only reading the bytes can tell the files apart. This
    // one sits in the short fourth chunk; offset 4101 below falls in the second.
    lastDiffers.back() ^= 1;
    std::string firstDiffers = big;
    firstDiffers[0] ^= 1;
    std::string secondChunkDiffers = big;
    secondChunkDiffers[4096 + 5] ^= 1;
    tmp.writeFile("big", big);
    tmp.writeFile("big-copy", big);
    tmp.writeFile("last", lastDiffers);
    tmp.writeFile("first", firstDiffers);
    tmp.writeFile("second-chunk", secondChunkDiffers);
    tmp.writeFile("shorter", big.substr(0, big.size() - 1));
    // Both links lead to the same inode under another path. Their bytes would compare as equal,
    // but they are not a second copy, hence an outcome of their own.
    ASSERT_EQ(::symlink(tmp.at("big").c_str(), tmp.at("link-to-big").c_str()), 0);
    ASSERT_EQ(::link(tmp.at("big").c_str(), tmp.at("hard-link").c_str()), 0);
    struct Case {
        const char* name;
        std::string a, b;
        CompareResult expected;
    } cases[] = {
        {"identical over several chunks", "big", "big-copy", CompareResult::Equal},
        {"only the last byte differs", "big", "last", CompareResult::Different},
        {"the first byte differs", "big", "first", CompareResult::Different},
        {"a byte of the second chunk differs", "big", "second-chunk", CompareResult::Different},
        {"second file no longer has the walk's size", "big", "shorter", CompareResult::Different},
        {"first file no longer has the walk's size", "shorter", "big", CompareResult::Different},
        {"one file under two names (symbolic link)", "big", "link-to-big", CompareResult::SameFile},
        {"one file under two names (hard link)", "big", "hard-link", CompareResult::SameFile},
        {"the same path twice", "big", "big", CompareResult::SameFile},
        {"first file missing", "missing", "big", CompareResult::FailedFirst},
        {"second file missing", "big", "missing", CompareResult::FailedSecond},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The size passed is that of "big" even for "shorter", which is one byte less. It plays
        // the part of a size noted earlier that the file no longer has.
        EXPECT_EQ(compare(c.a, c.b, static_cast<std::int64_t>(big.size())), c.expected);
    }
}

TEST_F(CompareFilesTest, LargeFilesDifferingInTheLastByteShowTheFileBar) {
    CompareBuffers big;
    ASSERT_TRUE(big.allocate(2 * (16 << 20)));  // chunks of 16 MiB: four of them
    const std::int64_t size = 60'000'000;
    for (const char* name : {"a", "b"}) {
        FileHandle f = FileHandle::open(tmp.at(name), O_WRONLY | O_CREAT | O_TRUNC);
        ASSERT_TRUE(f.valid());
        // Extending the empty file leaves a hole that reads as zeros, so 60 MB are compared while
        // almost nothing is written. The one real byte, 'a' or 'b', is the last.
        ASSERT_EQ(::ftruncate(f.get(), size), 0);
        const char last = name[0];
        ASSERT_TRUE(f.pwriteAll(&last, 1, size - 1));
    }
    std::vector<int> bar;
    CompareProgress p;
    p.fileProgress = [&](int v) { bar.push_back(v); };
    EXPECT_EQ(compareFiles(tmp.at("a"), tmp.at("b"), size, big, stop, p), CompareResult::Different);
    // Shown at 0, then after each chunk that matched.
    EXPECT_EQ(bar, (std::vector<int>{0, 27, 55, 83}));
}

TEST_F(CompareFilesTest, AFolderOrFifoIsNeverOpenedAsAFile) {
    tmp.writeFile("a", "abc");
    tmp.mkdir("folder");
    // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test rather
    // than fail it.
    ASSERT_EQ(::mkfifo(tmp.at("fifo").c_str(), 0600), 0);
    EXPECT_EQ(compare("a", "folder", 3), CompareResult::FailedSecond);
    EXPECT_EQ(compare("a", "fifo", 3), CompareResult::FailedSecond);
}

// The file is altered from inside the comparison, through the progress callback. After "grown" the
// 12288 bytes compared are still the same in both files, because the new bytes come after them, so
// the change itself has to be noticed. "cut short" ends the file 10 bytes into its second chunk.
TEST_F(CompareFilesTest, AFileChangedWhileComparedIsNotEqual) {
    const std::string data = bytes(3 * 4096, 'k');
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
    } cases[] = {
        {"cut short", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 4096 + 10), 0); }},
        {"grown", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 5 * 4096), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew for each case, since the previous one left "b" with another
        // length.
        tmp.writeFile("a", data);
        tmp.writeFile("b", data);
        int events = 0;
        CompareProgress p;
        p.processEvents = [&] {
            if (++events == 2) c.change(tmp.at("b"));
        };
        EXPECT_EQ(
            compareFiles(tmp.at("a"), tmp.at("b"), static_cast<std::int64_t>(data.size()), buffers, stop, p),
            CompareResult::Different);
    }
}

TEST_F(CompareFilesTest, AReadErrorFailsTheSideThatHadIt) {
    const std::string data = bytes(100, 'e');
    tmp.writeFile("a", data);
    tmp.writeFile("b", data);
    // 100 bytes fit in one chunk, so the first pread belongs to the first file and the second
    // pread to the second file.
    for (int failing : {1, 2}) {
        int reads = 0;
        sys::setFaultHook([&](const char* call, std::size_t) {
            // Other calls are not counted, because the name is tested before the counter moves.
            // Returning 0 lets the call go through; EIO makes it fail.
            return std::strcmp(call, "pread") == 0 && ++reads == failing ? EIO : 0;
        });
        EXPECT_EQ(compare("a", "b", 100),
                  failing == 1 ? CompareResult::FailedFirst : CompareResult::FailedSecond);
    }
}

// The files are identical, so a comparison that broke off and reported what it had seen so far
// would say Equal. A stop needs its own result, as the remaining chunks were not read.
TEST_F(CompareFilesTest, StopEndsTheComparisonAsNotEqual) {
    const std::string data = bytes(5 * 4096, 's');
    tmp.writeFile("a", data);
    tmp.writeFile("b", data);
    int events = 0;
    CompareProgress p;
    p.processEvents = [&] {
        if (++events == 2) stop = true;
    };
    EXPECT_EQ(
        compareFiles(tmp.at("a"), tmp.at("b"), static_cast<std::int64_t>(data.size()), buffers, stop, p),
        CompareResult::Stopped);
}

TEST_F(CompareFilesTest, FingerprintsAreTheEndOfTheFirstChunk) {
    std::string a = bytes(2 * 4096, 'f'), b = a;
    // Byte 10 lies outside the fingerprint, which covers bytes 4076 to 4095. Both records thus end
    // up with the same fingerprint although the files differ, and equalContent has filled in both
    // even though the answer is Different.
    b[10] ^= 1;  // differs early in the first chunk
    tmp.writeFile("a", a);
    tmp.writeFile("b", b);
    TFoundFileRec ra = fileRec(tmp.at("a")), rb = fileRec(tmp.at("b"));
    EXPECT_EQ(equalContent(ra, rb, tmp.path(), buffers, stop, {}), CompareResult::Different);
    ASSERT_TRUE(ra.hasFingerprint);
    ASSERT_TRUE(rb.hasFingerprint);
    EXPECT_EQ(std::memcmp(ra.fingerprint, a.data() + 4096 - 20, 20), 0);
    EXPECT_EQ(std::memcmp(rb.fingerprint, b.data() + 4096 - 20, 20), 0);

    // A short file's fingerprint is all of it, padded with zeros.
    tmp.writeFile("s1", "tiny");
    tmp.writeFile("s2", "tinz");
    TFoundFileRec s1 = fileRec(tmp.at("s1")), s2 = fileRec(tmp.at("s2"));
    EXPECT_EQ(equalContent(s1, s2, tmp.path(), buffers, stop, {}), CompareResult::Different);
    // The 16 elements not listed are zero, which is the padding expected after the four letters.
    const unsigned char expected[20] = {'t', 'i', 'n', 'y'};
    EXPECT_EQ(std::memcmp(s1.fingerprint, expected, 20), 0);
}

TEST_F(CompareFilesTest, DifferingFingerprintsSettleThePairWithoutOpeningAFile) {
    // Neither file exists, so an attempt to open them would give FailedFirst. Different can only
    // come from the fingerprints, and the later FailedFirst shows that equal ones do lead to
    // opening the files.
    TFoundFileRec a = fileRec(tmp.at("gone-a"), 10), b = fileRec(tmp.at("gone-b"), 10);
    a.hasFingerprint = b.hasFingerprint = 1;
    a.fingerprint[0] = 1;
    EXPECT_EQ(equalContent(a, b, tmp.path(), buffers, stop, {}), CompareResult::Different);
    // Equal fingerprints prove nothing: the files are read.
    b.fingerprint[0] = 1;
    EXPECT_EQ(equalContent(a, b, tmp.path(), buffers, stop, {}), CompareResult::FailedFirst);
}

TEST_F(CompareFilesTest, NamesLongerThanTheirFieldAreOpenedWhole) {
    // Two names that share their first 230 bytes: a cut one would open the wrong file.
    const std::string stem(230, 'n');
    tmp.writeFile(stem + "a", "same");
    tmp.writeFile(stem + "b", "same");
    tmp.writeFile(stem + "c", "diff");
    // All three files hold 4 bytes, so their sizes cannot settle a pair. Expecting Equal for one
    // and Different for the other shows that each full name reached its own file.
    TFoundFileRec a = fileRec(tmp.at(stem + "a")), b = fileRec(tmp.at(stem + "b")), c = fileRec(tmp.at(stem + "c"));
    EXPECT_EQ(equalContent(a, b, tmp.path(), buffers, stop, {}), CompareResult::Equal);
    EXPECT_EQ(equalContent(a, c, tmp.path(), buffers, stop, {}), CompareResult::Different);
}

TEST_F(CompareFilesTest, ArchiveEntriesAreComparedThroughExtractedCopies) {
    const std::string data = bytes(3000, 'z');
    tmp.writeFile("plain.bin", data);
    writeArchive(tmp.at("one.zip"), FixtureFormat::Zip,
                 {fileEntry("inner/copy.bin", data), fileEntry("other.bin", data.substr(1) + "!")});
    // The same archive under a second path: an entry reached through both is one entry, not two
    // copies, so SameFile is expected below.
    ASSERT_EQ(::symlink(tmp.at("one.zip").c_str(), tmp.at("again.zip").c_str()), 0);
    tmp.mkdir("work");
    const std::string work = tmp.at("work/");
    TFoundFileRec plain = fileRec(tmp.at("plain.bin"));
    TFoundFileRec copy = archiveRec(tmp.at("one.zip"), "inner/copy.bin", 3000);
    TFoundFileRec other = archiveRec(tmp.at("one.zip"), "other.bin", 3000);
    TFoundFileRec copyAgain = archiveRec(tmp.at("again.zip"), "inner/copy.bin", 3000);
    TFoundFileRec missing = archiveRec(tmp.at("one.zip"), "not-there.bin", 3000);
    EXPECT_EQ(equalContent(plain, copy, work, buffers, stop, {}), CompareResult::Equal);
    EXPECT_EQ(equalContent(copy, other, work, buffers, stop, {}), CompareResult::Different);
    EXPECT_EQ(equalContent(copy, copyAgain, work, buffers, stop, {}), CompareResult::SameFile);
    EXPECT_EQ(equalContent(plain, missing, work, buffers, stop, {}), CompareResult::FailedSecond);
    EXPECT_EQ(equalContent(missing, plain, work, buffers, stop, {}), CompareResult::FailedFirst);
    // Nothing extracted is left behind.
    EXPECT_EQ(::rmdir(work.c_str()), 0) << "extracted copies left in " << work;
}

// The cache outlives the single calls, so the first file can be kept from one comparison to the
// next. Each change to "head" below alters which partner it equals, so an answer from stale
// content would be the wrong one.
TEST_F(CompareFilesTest, AKeptFirstFileIsTrustedOnlyWhileItIsUnchanged) {
    tmp.writeFile("head", "0123456789");
    tmp.writeFile("same", "0123456789");
    tmp.writeFile("other", "0123456780");
    HeadCache cache;
    auto cmp = [&](const char* b) {
        return compareFiles(tmp.at("head"), tmp.at(b), 10, buffers, stop, {}, nullptr, nullptr, nullptr,
                            &cache);
    };
    EXPECT_EQ(cmp("same"), CompareResult::Equal);
    EXPECT_EQ(cmp("other"), CompareResult::Different);
    EXPECT_EQ(cmp("same"), CompareResult::Equal);
    // Rewritten in place with the same size and a new time: read again.
    tmp.writeFile("head", "0123456780");
    // The modification time is set by hand, as a quick rewrite could get the same time as the
    // first one on a coarse clock. UTIME_OMIT leaves the access time alone.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tmp.at("head").c_str(), times, 0), 0);
    EXPECT_EQ(cmp("same"), CompareResult::Different);
    EXPECT_EQ(cmp("other"), CompareResult::Equal);
    // Replaced by another file: read again.
    tmp.writeFile("new-head", "0123456789");
    // The rename puts a different inode under the old path. The content is the original again, so
    // "same" must match once more, which the content kept from the previous step would deny.
    ASSERT_EQ(::rename(tmp.at("new-head").c_str(), tmp.at("head").c_str()), 0);
    EXPECT_EQ(cmp("same"), CompareResult::Equal);
}

// A tenth of the available memory, held between the two limits. 10000000 gives 1000000 unchanged,
// while 1000000 would give 100000 and is raised to the minimum. Zero and negative amounts also end
// at the minimum, so the result is always a usable size.
TEST(CompareBuffersTest, SizeIsATenthOfTheAvailableMemoryWithinLimits) {
    struct Case {
        std::int64_t available, expected;
    } cases[] = {
        {0, kCompareBufferMin},
        {-1, kCompareBufferMin},
        {1000000, kCompareBufferMin},
        {10000000, 1000000},
        {std::int64_t(8) << 30, kCompareBufferMax},
    };
    for (const auto& c : cases) EXPECT_EQ(compareBufferSize(c.available), c.expected) << c.available;
}

TEST(CompareBuffersTest, HalvesTwiceBeforeGivingUpWithMessage19) {
    FakeHost host;
    std::vector<std::int64_t> tried;
    CompareBuffers buffers;
    auto failing = [&](int succeedAt) {
        // Builds an allocator that records each size asked for and succeeds only on the given try.
        // succeedAt is captured by value because the outer lambda's parameter is gone by the time
        // the allocator runs.
        return [&, succeedAt](CompareBuffers& b, std::int64_t size) {
            tried.push_back(size);
            return static_cast<int>(tried.size()) == succeedAt && b.allocate(size);
        };
    };
    ASSERT_TRUE(allocCompareBuffers(buffers, &host, 40000000, failing(3)));
    // A tenth of 40000000 is tried first, then half of it, then a quarter. The last one succeeds,
    // and its 1000000 bytes make two chunks of 500000 lying one after the other. No error is
    // shown, since a retry that works is no concern of the user.
    EXPECT_EQ(tried, (std::vector<std::int64_t>{4000000, 2000000, 1000000}));
    EXPECT_EQ(buffers.chunkSize(), 500000);
    EXPECT_EQ(buffers.second(), buffers.first() + 500000);
    EXPECT_TRUE(host.texts("error").empty());

    // The allocator counts tries by the length of this list. With the three old entries left in,
    // the next try would count as the fourth and succeed.
    tried.clear();
    CompareBuffers none;
    // A fourth try would succeed, so the failure shows that the attempts end after three. The
    // message is then shown once, not once for each try.
    EXPECT_FALSE(allocCompareBuffers(none, &host, 40000000, failing(4)));
    EXPECT_EQ(tried.size(), 3u);
    EXPECT_EQ(host.texts("error"), std::vector<std::string>{std::string(messageText(Msg::NoCompareBuffers))});
}

}  // namespace
}  // namespace pgr::test
