// An archive entry's size is read from its data only when it is asked, and
// then exactly; the walker asks only for entries it reports or judges by size.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "core/archive/archive_handler.h"
#include "core/archive/archive_source.h"
#include "core/platform/attributes.h"
#include "core/platform/file.h"
#include "core/platform/text.h"
#include "core/search/walker.h"
#include "fn_sink.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FixtureFormat;
using test::TempDir;

// Text that deflate packs only about by half, so a cut file is cut in the
// middle of its compressed data, far past what recognising the stream reads.
std::string bulkyText(std::size_t bytes) {
    std::string s;
    s.reserve(bytes);
    std::uint32_t x = 12345;
    while (s.size() < bytes) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>('0' + (x >> 16) % 10);
    }
    return s;
}

class LazySize : public ::testing::Test {
  protected:
    void SetUp() override {
        setDefaultOptions(opts_);
        dir_ = FileHandle::open(tmp_.path(), O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(dir_.valid());
    }

    // A GZIP file whose header is sound but whose data breaks off halfway.
    void writeCutGzip(const std::string& name) {
        test::writeArchive(tmp_.at(name), FixtureFormat::Gzip, {test::fileEntry("x", bulkyText(4 << 20))});
        auto full = std::filesystem::file_size(tmp_.at(name));
        ASSERT_GT(full, 1u << 20);
        std::filesystem::resize_file(tmp_.at(name), full / 2);
    }

    std::unique_ptr<ArchiveSource> open(TArchiveHandoff& h, const std::string& name) {
        return h.openArchive(ArchiveCandidate{dir_.get(), name, tmp_.path(), 1, 45000.0, faArchive});
    }

    // Walks the folder with the real handler; `names` is the name test,
    // `readsSizes` whether the filter judges sizes.
    std::vector<std::pair<std::string, std::int64_t>> walk(const std::function<bool(std::string_view)>& names,
                                                           bool readsSizes, std::int64_t minSize = 0) {
        TArchiveHandoff h(opts_);
        WalkSettings s;
        s.searchArchives = true;
        s.filterNeedsStat = readsSizes;
        TmySearch w(s, false, &h);
        std::vector<std::pair<std::string, std::int64_t>> found;
        test::FnSink sink;
        sink.names = names;
        test::attach(w, sink, [&](const TDirEntryRec& e) { return !readsSizes || e.size >= minSize; },
                       [&](std::string_view, const TDirEntryRec& e, const ArchiveSource* a, const FoundInfo&) {
                           if (!a) return;
                           TArchiveEntryRec b{};
                           std::memcpy(&b, e.archiveEntry, archiveEntryBlockSize);
                           found.emplace_back(std::string(getShortString(b.entryPath, 255)), b.entrySize);
                       });
        w.walk(tmp_.path(), false);
        return found;
    }

    TempDir tmp_;
    TOptionsRec opts_{};
    FileHandle dir_;
};

TEST_F(LazySize, AGzipEntryJudgedByNameAloneIsNeverDecompressed) {
    writeCutGzip("notes.txt.gz");
    TArchiveHandoff h(opts_);
    auto src = open(h, "notes.txt.gz");
    ASSERT_TRUE(src);
    std::vector<std::int64_t> blockSizes;
    std::atomic<bool> stop{false};
    // The damage is never reached while nobody asks for the size.
    EXPECT_TRUE(src->listEntries(
        [&](const TArchiveEntryRec& b) {
            blockSizes.push_back(b.entrySize);
            return true;
        },
        stop));
    ASSERT_EQ(blockSizes.size(), 1u);
    EXPECT_EQ(blockSizes[0], -1);

    // Asked, the size reads the data, finds the damage and the listing fails.
    std::vector<std::int64_t> asked;
    EXPECT_FALSE(src->listEntries(
        [&](const TArchiveEntryRec&) {
            asked.push_back(src->currentEntrySize());
            return true;
        },
        stop));
    EXPECT_EQ(asked, std::vector<std::int64_t>{-1});
}

TEST_F(LazySize, TheMostAGzipEntryCanHoldIsKnownWithoutItsData) {
    writeCutGzip("cut.txt.gz");
    test::writeArchive(tmp_.at("a.gz"), FixtureFormat::Gzip, {test::fileEntry("a", std::string(1 << 20, 'z'))});
    test::writeArchive(tmp_.at("t.tar"), FixtureFormat::Tar, {test::fileEntry("x", "12345")});
    TArchiveHandoff h(opts_);
    std::atomic<bool> stop{false};
    for (const char* name : {"cut.txt.gz", "a.gz", "t.tar"}) {
        SCOPED_TRACE(name);
        auto src = open(h, name);
        ASSERT_TRUE(src);
        const std::int64_t fileSize = static_cast<std::int64_t>(std::filesystem::file_size(tmp_.at(name)));
        std::vector<std::int64_t> bounds;
        // The damage of the cut file is never reached.
        EXPECT_TRUE(src->listEntries(
            [&](const TArchiveEntryRec&) {
                bounds.push_back(src->currentEntrySizeAtMost());
                return true;
            },
            stop));
        ASSERT_EQ(bounds.size(), 1u);
        if (std::string(name) == "t.tar") {
            EXPECT_EQ(bounds[0], 5);
        } else {
            EXPECT_EQ(bounds[0], fileSize * 1032 + 1032);
        }
        EXPECT_EQ(src->currentEntrySizeAtMost(), -1) << "outside the listing";
    }
    // Once counted, the bound is the size.
    auto src = open(h, "a.gz");
    std::vector<std::int64_t> after;
    EXPECT_TRUE(src->listEntries(
        [&](const TArchiveEntryRec&) {
            after.push_back(src->currentEntrySize());
            after.push_back(src->currentEntrySizeAtMost());
            return true;
        },
        stop));
    EXPECT_EQ(after, (std::vector<std::int64_t>{1 << 20, 1 << 20}));
}

TEST_F(LazySize, SizeIsExactAndReadOnce) {
    const std::string data = bulkyText(300000);
    test::writeArchive(tmp_.at("a.gz"), FixtureFormat::Gzip, {test::fileEntry("a", data)});
    test::writeArchive(tmp_.at("b.gz"), FixtureFormat::Gzip, {test::fileEntry("b", "tail")});
    {
        // Two members joined: the last trailer names only the last member's size.
        std::ofstream joined(tmp_.at("joined.gz"), std::ios::binary);
        for (const char* part : {"a.gz", "b.gz"}) {
            std::ifstream in(tmp_.at(part), std::ios::binary);
            joined << in.rdbuf();
        }
    }
    struct Case {
        const char* file;
        std::int64_t size;
    } cases[] = {{"a.gz", static_cast<std::int64_t>(data.size())},
                 {"joined.gz", static_cast<std::int64_t>(data.size() + 4)}};
    TArchiveHandoff h(opts_);
    for (const auto& c : cases) {
        auto src = open(h, c.file);
        ASSERT_TRUE(src) << c.file;
        std::vector<std::int64_t> sizes;
        std::atomic<bool> stop{false};
        EXPECT_TRUE(src->listEntries(
            [&](const TArchiveEntryRec&) {
                sizes.push_back(src->currentEntrySize());
                sizes.push_back(src->currentEntrySize());
                return true;
            },
            stop))
            << c.file;
        EXPECT_EQ(sizes, (std::vector<std::int64_t>{c.size, c.size})) << c.file;
        EXPECT_EQ(src->currentEntrySize(), -1) << "outside the listing";
    }
}

TEST_F(LazySize, AHandlerWithoutLazySizesStillCountsAtOnce) {
    test::writeArchive(tmp_.at("a.gz"), FixtureFormat::Gzip, {test::fileEntry("a", "twelve bytes")});
    std::vector<std::int64_t> sizes;
    TArchiveHdl hdl(
        tmp_.path(),
        [&](const TArchiveEntryRec& e) {
            const std::int64_t size = e.entrySize;
            sizes.push_back(size);
            return true;
        },
        tmp_.at("a.gz"));
    std::atomic<bool> stop{false};
    ASSERT_TRUE(hdl.openArchive());
    EXPECT_TRUE(hdl.listEntries(stop));
    EXPECT_TRUE(hdl.listEntries(stop)) << "a second listing reads the file again";
    EXPECT_EQ(sizes, (std::vector<std::int64_t>{12, 12}));
}

TEST_F(LazySize, TheWalkerAsksForASizeOnlyWhenItNeedsOne) {
    writeCutGzip("big.txt.gz");
    test::writeArchive(tmp_.at("small.h.gz"), FixtureFormat::Gzip, {test::fileEntry("x", "#pragma once\n")});
    test::writeArchive(tmp_.at("docs.zip"), FixtureFormat::Zip,
                       {test::fileEntry("docs/readme.h", "read me"), test::fileEntry("docs/big.txt", "xx")});
    auto endsWithH = [](std::string_view n) { return n.size() > 2 && n.substr(n.size() - 2) == ".h"; };
    using Found = std::vector<std::pair<std::string, std::int64_t>>;
    auto sorted = [](Found f) {
        std::sort(f.begin(), f.end());
        return f;
    };
    // The cut stream's entry "big.txt" fails the name test: never read, no damage seen.
    EXPECT_EQ(sorted(walk(endsWithH, false)), (Found{{"docs/readme.h", 7}, {"small.h", 13}}));
    EXPECT_EQ(sorted(walk(endsWithH, true, 10)), (Found{{"small.h", 13}}));
    // Every name passes: the cut entry's size is needed, it cannot be read, so it is not reported.
    EXPECT_EQ(sorted(walk({}, false)), (Found{{"docs/big.txt", 2}, {"docs/readme.h", 7}, {"small.h", 13}}));
}

TEST(ArchiveExtension, ComparedIgnoringAsciiCaseOnly) {
    struct Case {
        const char* ext;
        int type;
    } cases[] = {
        {".zip", atZip}, {".Zip", atZip},   {".JAR", atZip},    {".docx", atZip}, {".gz", atGzip},
        {".z", atGzip},  {".GzIp", atGzip}, {".7z", at7z},      {".tar", atTar},  {"", atNone},
        {".", atNone},   {".zi", atNone},   {".zipx", atNone},  {"zip", atNone},  {".z\xc3\xafp", atNone},
        {".exe", atNone},
    };
    for (const auto& c : cases) EXPECT_EQ(archiveTypeIndex(c.ext), c.type) << c.ext;
}

}  // namespace
}  // namespace pgr
