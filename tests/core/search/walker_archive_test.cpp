/*
 * Walks a small folder with a scripted archive handler and checks how entries inside archives are
 * filtered, reported, counted and skipped. The walker offers files to the handler, which answers
 * with a source that lists entries through a callback or with null for no archive. The handler
 * records what it was offered and how often an exact size was asked, so tests can also check what
 * the walker left alone. Settings, handler and sink must be in place before the walk starts.
 */
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/text.h"
#include "core/search/criteria.h"
#include "core/search/walker.h"
#include "fn_sink.h"
#include "temp_dir.h"
#include "walk_fixture.h"

namespace pgr {
namespace {

using test::TempDir;

// One scripted entry, which the source copies into the record passed to the walker.
struct FakeEntry {
    std::string path;
    std::int64_t size;
    std::uint16_t attributes;
};

// An archive handler that treats ".ZIP" (and every ".EXE" offered) as an
// archive whose entries are scripted per file name.
class FakeArchives : public ArchiveHandoff {
  public:
    std::map<std::string, std::vector<FakeEntry>> contents;  // by file name; others are no archive
    std::vector<std::string> opened;                         // every file offered
    std::vector<ArchiveCandidate> candidates;
    // Bounds the sources report as the most an entry can hold (-1: none),
    // by entry path; and how often an exact size was asked.
    std::map<std::string, std::int64_t> atMost;
    // Counts calls over the handler's whole life, so a test with several walks has to reset it
    // before each one.
    int sizesAsked = 0;

    // The comparison is exact, so the walker has to pass the extension in upper case with its dot
    // for "pack.zip" to be recognised.
    bool isArchiveExt(FuncKind, std::string_view ext) const override { return ext == ".ZIP"; }

    // Records the file before looking it up, so refused files such as setup.exe show in `opened`
    // too. The source gets its own copy of the entries but keeps a reference to this handler,
    // which must outlive it.
    std::unique_ptr<ArchiveSource> openArchive(const ArchiveCandidate& file) override {
        opened.emplace_back(file.name);
        candidates.push_back(file);
        auto it = contents.find(std::string(file.name));
        if (it == contents.end()) return nullptr;
        return std::make_unique<Source>(std::string(file.folder) + std::string(file.name), it->second, *this);
    }

  private:
    // Both size calls answer for the entry that listEntries handed out last, so they are
    // meaningful only from within its callback.
    class Source : public ArchiveSource {
      public:
        Source(std::string path, std::vector<FakeEntry> entries, FakeArchives& owner)
            : path_(std::move(path)), entries_(std::move(entries)), owner_(owner) {}
        const std::string& archivePath() const override { return path_; }
        std::int64_t currentEntrySize() const override {
            ++owner_.sizesAsked;
            return current_;
        }
        // An entry without a scripted bound reports its exact size, and this does not count as
        // asking for it. A scripted -1 is passed on as it is, meaning no bound is known.
        std::int64_t currentEntrySizeAtMost() const override {
            auto it = owner_.atMost.find(currentPath_);
            return it == owner_.atMost.end() ? current_ : it->second;
        }
        // Returns true only when every entry was handed out. A stop request, checked before each
        // entry, or a callback that returns false ends the listing with false.
        bool listEntries(const TArchiveEntryCallback& fn, const std::atomic<bool>& stop) override {
            for (const auto& e : entries_) {
                if (stop.load()) return false;
                TArchiveEntryRec b;
                std::memset(&b, 0, sizeof b);
                setShortString(b.entryPath, archiveEntryPathCapacity, e.path);
                b.entrySize = e.size;
                b.entryDate = 45000.5;
                b.entryAttr = e.attributes;
                // Set before the callback runs, because the walker may ask for the size from
                // inside it. Set later, the answer would belong to the previous entry.
                current_ = e.size;
                currentPath_ = e.path;
                if (!fn(b)) return false;
            }
            return true;
        }

      private:
        std::string path_;
        std::vector<FakeEntry> entries_;
        FakeArchives& owner_;
        std::int64_t current_ = 0;
        std::string currentPath_;
    };
};

// Copies of what the sink was shown, kept for checks after the walk. `name` and `size` describe
// the file on disk, and the `inner` fields describe the entry within it.
struct ArchiveFound {
    std::string name, inner, archivePath;
    std::int64_t size, innerSize;
    std::uint16_t innerAttr;
    bool inArchive;
};

// names: the name test (none when empty).
std::vector<ArchiveFound> walkWith(TmySearch& w, const std::string& folder, const std::string& mask,
                                   std::function<bool(std::string_view)> names = {}) {
    std::vector<ArchiveFound> out;
    test::FnSink sink;
    sink.names = std::move(names);
    // For an archive entry, getName gives the entry's own name here but the archive's name in
    // onFound. That is why "*.txt" can pass an entry that is then reported as "pack.zip".
    sink.filter = [mask](const TDirEntryRec& e) { return matchMask(mask, e.getName()); };
    sink.onFound = [&](std::string_view, const TDirEntryRec& e, const ArchiveSource* a, const FoundInfo&) {
        TArchiveEntryRec b{};
        std::memcpy(&b, e.archiveEntry, archiveEntryBlockSize);
        out.push_back({std::string(e.getName()), std::string(getShortString(b.entryPath, 255)),
                       a ? a->archivePath() : "", e.size, b.entrySize, e.archiveEntryAttr, e.inArchive != 0});
    };
    sink.attach(w);
    w.walk(folder, true);
    return out;
}

// A folder with one archive, one program and one text file. The bytes of pack.zip are no real
// archive: its entries come from the script below, and setup.exe has no script, so opening it
// yields null.
class WalkerArchives : public ::testing::Test {
  protected:
    void SetUp() override {
        test::makeDir(t.at("r"));
        test::makeFile(t.at("r/pack.zip"), "zipdata");  // 7 bytes
        test::makeFile(t.at("r/setup.exe"), "MZ");
        test::makeFile(t.at("r/notes.txt"), "n");
        // "docs/" stands among the entries to show that it is not reported: even the mask "*"
        // yields only the other three.
        archives.contents["pack.zip"] = {{"docs/", 0, 0x10},
                                         {"docs/readme.txt", 120, 0x20},
                                         {"img.png", 50, 0x20},
                                         {"deep/er/other.txt", 30, 0x21}};
    }
    TempDir t;
    FakeArchives archives;
};

TEST_F(WalkerArchives, EntriesAreJudgedByTheirOwnNameAndReportedUnderTheArchive) {
    WalkSettings s;
    s.searchArchives = true;
    TmySearch w(s, false, &archives);
    auto found = walkWith(w, t.at("r"), "*.txt");
    // The plain file has no entry path and sorts first, then "deep/er/other.txt" comes before
    // "docs/readme.txt". The fixed indexes below rely on this order.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.inner < b.inner; });
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].name, "notes.txt");
    EXPECT_FALSE(found[0].inArchive);
    for (int i : {1, 2}) {
        EXPECT_EQ(found[i].name, "pack.zip");  // the archive's name as on disk
        EXPECT_TRUE(found[i].inArchive);
        EXPECT_EQ(found[i].size, 7);  // the archive file's own size at 201
        EXPECT_EQ(found[i].archivePath, t.at("r/pack.zip"));
    }
    EXPECT_EQ(found[1].inner, "deep/er/other.txt");
    EXPECT_EQ(found[1].innerAttr, 0x21);
    EXPECT_EQ(found[2].inner, "docs/readme.txt");
    EXPECT_EQ(found[2].innerSize, 120);
    // The entries count with their own sizes.
    EXPECT_EQ(w.counters().found, 3);
    // The 1 is the single byte of notes.txt, which gives 151 in all. The 7 bytes of pack.zip are
    // not added, although both of its rows carry that size.
    EXPECT_EQ(w.counters().totalSize, 1 + 120 + 30);
    // Every ".EXE" is offered too (it may be self-extracting); other files are not.
    std::sort(archives.opened.begin(), archives.opened.end());
    EXPECT_EQ(archives.opened, (std::vector<std::string>{"pack.zip", "setup.exe"}));
    for (const auto& c : archives.candidates) {
        if (c.name == "pack.zip") {
            EXPECT_EQ(c.size, 7);
        }
    }
}

TEST_F(WalkerArchives, TheArchiveItselfIsReportedOnlyWhenItsNameMatches) {
    WalkSettings s;
    s.searchArchives = true;
    TmySearch w(s, false, &archives);
    // No entry name ends in ".zip", so only the file itself can match, and it is reported as an
    // ordinary file.
    auto found = walkWith(w, t.at("r"), "*.zip");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_FALSE(found[0].inArchive);
    EXPECT_EQ(found[0].name, "pack.zip");
}

TEST_F(WalkerArchives, NothingIsOpenedWhenArchivesAreNotSearched) {
    // The handler is present, but the default settings do not search archives, so it must not be
    // offered anything.
    TmySearch w(WalkSettings{}, false, &archives);
    auto found = walkWith(w, t.at("r"), "*.txt");
    EXPECT_EQ(found.size(), 1u);
    EXPECT_TRUE(archives.opened.empty());
}

TEST_F(WalkerArchives, AnExcludedArchiveTypeIsOpenedForTextSearchButNotReported) {
    WalkSettings s;
    s.funcKind = FuncKind::Text;
    s.searchArchives = true;
    s.textExclusions = true;
    // Both masks exclude files, yet with different effect: pack.zip loses its own row but is still
    // opened for its entries, while setup.exe is dropped entirely.
    s.textExclMasks = {"*.EXE", "*.ZIP"};
    TmySearch w(s, false, &archives);
    auto found = walkWith(w, t.at("r"), "*");
    std::vector<std::string> names;
    for (const auto& f : found) names.push_back(f.inArchive ? "pack.zip:" + f.inner : f.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"notes.txt", "pack.zip:deep/er/other.txt",
                                               "pack.zip:docs/readme.txt", "pack.zip:img.png"}));
    // "*.EXE" is not an archive type of this search, so setup.exe is skipped before anything else.
    EXPECT_EQ(archives.opened, (std::vector<std::string>{"pack.zip"}));

    // The second argument set to true spares archive types from the exclusion; set to false, the
    // mask applies to them as well. The names differ in case from the fixture and from the masks,
    // so the match must not depend on case.
    TDirEntryRec zip{};
    zip.setName("PACK.ZIP");
    EXPECT_FALSE(w.isTextExcluded(zip, true));
    EXPECT_TRUE(w.isTextExcluded(zip, false));
    TDirEntryRec exe{};
    exe.setName("setup.exe");
    EXPECT_TRUE(w.isTextExcluded(exe, true));
}

TEST_F(WalkerArchives, EmptyArchiveFilesAreNotOpenedWhenZeroLengthFilesAreIgnored) {
    test::makeFile(t.at("r/empty.zip"), "");
    // The script holds an entry that would match the mask, so opening the empty file by mistake
    // would show up as a found row.
    archives.contents["empty.zip"] = {{"ghost.txt", 1, 0x20}};
    WalkSettings s;
    s.searchArchives = true;
    s.ignoreZero = true;
    // The filter itself needs no file details, but the walker still has to learn that the file is
    // empty before offering it.
    s.filterNeedsStat = false;
    TmySearch w(s, false, &archives);
    auto found = walkWith(w, t.at("r"), "*.txt");
    for (const auto& f : found) EXPECT_NE(f.inner, "ghost.txt");
    EXPECT_EQ(std::count(archives.opened.begin(), archives.opened.end(), "empty.zip"), 0);
}

TEST_F(WalkerArchives, TheNameTestJudgesArchiveEntriesToo) {
    WalkSettings s;
    s.searchArchives = true;
    TmySearch w(s, false, &archives);
    // The mask "*" lets everything through, so the name test alone selects. It rejects the name
    // "pack.zip", yet the archive must still be opened for img.png to be found.
    auto found = walkWith(w, t.at("r"), "*", [](std::string_view n) { return matchMask("*.png", n); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].inner, "img.png");
}

TEST_F(WalkerArchives, AFilterForLargeEntriesJudgesTheirBoundBeforeTheirData) {
    // The bounds: one entry that may be large enough, one certainly too
    // small, one with no bound at all.
    archives.atMost = {{"docs/readme.txt", 150}, {"img.png", 99}, {"deep/er/other.txt", -1}};
    for (bool monotone : {false, true}) {
        SCOPED_TRACE(monotone ? "monotone" : "any filter");
        WalkSettings s;
        s.searchArchives = true;
        s.filterNeedsStat = true;
        // Promises that a size the filter rejects is also rejected when smaller. The walker may
        // then try the bound first: 99 fails the limit of 100, so img.png needs no exact size.
        s.sizeFilterMonotone = monotone;
        archives.sizesAsked = 0;
        TmySearch w(s, false, &archives);
        std::vector<std::string> found;
        test::FnSink sink;
        sink.filter = [](const TDirEntryRec& e) { return e.size >= 100; };
        sink.onFound = [&](std::string_view, const TDirEntryRec& e, const ArchiveSource*, const FoundInfo&) {
            TArchiveEntryRec b{};
            std::memcpy(&b, e.archiveEntry, archiveEntryBlockSize);
            if (e.inArchive) found.emplace_back(getShortString(b.entryPath, 255));
        };
        sink.attach(w);
        w.walk(t.at("r"), true);
        EXPECT_EQ(found, std::vector<std::string>{"docs/readme.txt"});
        // Asked for the judging and again for the found one: with bounds,
        // the entries whose bound is too small are never read.
        EXPECT_EQ(archives.sizesAsked, monotone ? 2 + 1 : 3 + 1) << monotone;
    }
}

TEST_F(WalkerArchives, StopEndsTheListingOfAnArchive) {
    WalkSettings s;
    s.searchArchives = true;
    TmySearch w(s, false, &archives);
    // Plain files may be reported before or after the archive is reached, so only entries inside
    // it are counted.
    int seen = 0;
    test::FnSink sink;
    sink.onFound = [&](std::string_view, const TDirEntryRec& e, const ArchiveSource*, const FoundInfo&) {
        if (e.inArchive) {
            ++seen;
            w.stop();
        }
    };
    sink.attach(w);
    // The stop comes from within the callback for the first reported entry. No further entry may
    // follow, and the walk reports that it did not finish.
    EXPECT_FALSE(w.walk(t.at("r"), true));
    EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace pgr
