/*
 * Checks how archive files are opened under the user's options and how their entries are listed.
 * The fixture writes a ZIP with a folder, a plain file and a hidden file, and opens a descriptor
 * on the folder around it. A candidate built from that descriptor and a name goes to
 * openArchive(), which returns a source or nothing; list() then runs the source and keeps what its
 * callback saw.
 */
#include "core/archive/archive_source.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "core/platform/attributes.h"
#include "core/platform/file.h"
#include "core/platform/text.h"
#include "temp_dir.h"

namespace pgr {
namespace {

using test::FixtureFormat;
using test::TempDir;

// currentSize is asked from the source during the callback, while the entry is the current one, so
// it can be compared with the size in the record.
struct Seen {
    std::string path;
    std::int64_t size;
    std::int64_t currentSize;
    std::uint16_t attr;
};

class Handoff : public ::testing::Test {
  protected:
    void SetUp() override {
        setDefaultOptions(opts_);
        test::writeArchive(tmp_.at("docs.zip"), FixtureFormat::Zip,
                           {test::folderEntry("docs/"), test::fileEntry("docs/readme.txt", "read me"),
                            test::fileEntry(".hidden.txt", "h")});
        // Candidates carry only the raw descriptor number, so dir_ must stay open as long as they
        // are in use.
        dir_ = FileHandle::open(tmp_.path(), O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(dir_.valid());
    }

    ArchiveCandidate candidate(const std::string& name) const {
        return ArchiveCandidate{dir_.get(), name, tmp_.path(), 1234, 45000.5, faArchive};
    }

    std::vector<Seen> list(ArchiveSource& src, bool stopNow = false) {
        std::vector<Seen> seen;
        std::atomic<bool> stop{stopNow};
        src.listEntries(
            [&](const TArchiveEntryRec& b) {
                seen.push_back({std::string(getShortString(b.entryPath, 255)), b.entrySize, src.currentEntrySize(),
                                b.entryAttr});
                return true;
            },
            stop);
        return seen;
    }

    TempDir tmp_;
    TOptionsRec opts_{};
    FileHandle dir_;
};

TEST_F(Handoff, ListsEntriesOfAnArchiveFile) {
    TArchiveHandoff h(opts_);
    EXPECT_TRUE(h.isArchiveExt(FuncKind::Find, ".ZIP"));
    auto src = h.openArchive(candidate("docs.zip"));
    ASSERT_TRUE(src);
    EXPECT_EQ(src->archivePath(), tmp_.at("docs.zip"));
    auto seen = list(*src);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].path, "docs");
    EXPECT_EQ(seen[0].attr & faDirectory, faDirectory);
    EXPECT_EQ(seen[1].path, "docs/readme.txt");
    EXPECT_EQ(seen[1].size, 7);
    EXPECT_EQ(seen[1].currentSize, 7);
    // The leading dot of .hidden.txt is what adds faHidden.
    EXPECT_EQ(seen[2].attr, faArchive | faHidden);
    // With the stop flag set before the start, not one entry may arrive.
    EXPECT_TRUE(list(*src, true).empty());
}

TEST_F(Handoff, OptionsDecide) {
    // The ZIP has 3 entries; leaving out hidden ones drops .hidden.txt and gives 2. Clearing ZIP
    // for duplicates changes the answer for FuncKind::Same only, and the archive can still be
    // opened.
    struct Case {
        const char* name;
        bool searchArchives;
        bool zipTickedForDuplicates;
        bool excludeHidden;
        FuncKind funcKind;
        bool extIsArchive;
        std::size_t entries;  // 0: not opened
    } cases[] = {
        {"all on", true, true, false, FuncKind::Find, true, 3},
        {"hidden excluded", true, true, true, FuncKind::Find, true, 2},
        {"switch off", false, true, false, FuncKind::Find, false, 0},
        {"zip cleared for duplicates", true, false, false, FuncKind::Same, false, 3},
        {"zip cleared, search files unaffected", true, false, false, FuncKind::Find, true, 3},
    };
    for (const auto& c : cases) {
        TOptionsRec o = opts_;
        o.optSearchArchives = c.searchArchives;
        o.optExclHidden = c.excludeHidden;
        setArchiveAllowed(o, 2, 1, c.zipTickedForDuplicates);
        TArchiveHandoff h(o);
        EXPECT_EQ(h.isArchiveExt(c.funcKind, ".ZIP"), c.extIsArchive) << c.name;
        // Unlike the handoff's own method, this function does not look at the search switch: in
        // the "switch off" case it still returns true for FuncKind::Find.
        EXPECT_EQ(isArchiveExt(c.funcKind, ".zip", o),
                  c.zipTickedForDuplicates || c.funcKind != FuncKind::Same)
            << c.name;
        // The walker opens what isArchiveExt names (and every .EXE); opening itself only needs the switch.
        auto src = h.openArchive(candidate("docs.zip"));
        if (!c.searchArchives) {
            EXPECT_FALSE(src) << c.name;
            continue;
        }
        ASSERT_TRUE(src) << c.name;
        EXPECT_EQ(list(*src).size(), c.entries) << c.name;
    }
}

TEST_F(Handoff, PlainFilesAndOddFilesAreNoArchive) {
    tmp_.writeFile("setup.exe", "MZ not really a program");
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so an open
    // that blocks would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(tmp_.at("pipe.zip").c_str(), 0600), 0);
    tmp_.mkdir("folder.zip");
    TArchiveHandoff h(opts_);
    for (const char* name : {"setup.exe", "pipe.zip", "folder.zip", "missing.zip"})
        EXPECT_FALSE(h.openArchive(candidate(name))) << name;
    TArchiveHdl byPath(tmp_.path(), nullptr, tmp_.at("pipe.zip"));
    EXPECT_FALSE(byPath.openArchive());
}

TEST_F(Handoff, CallbackEndsTheListing) {
    TArchiveHandoff h(opts_);
    auto src = h.openArchive(candidate("docs.zip"));
    ASSERT_TRUE(src);
    // The callback returns false on its second call, so the third entry is never delivered. Ending
    // the listing this way is no failure: listEntries() still returns true.
    int calls = 0;
    std::atomic<bool> stop{false};
    EXPECT_TRUE(
        src->listEntries([&](const TArchiveEntryRec&) { return ++calls < 2; }, stop));
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace pgr
