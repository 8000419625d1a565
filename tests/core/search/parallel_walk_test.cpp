// The walk of one group on several threads reports exactly what one thread
// reports, in the same order: deep and wide trees, links (also loops),
// unreadable and excluded folders, archives, a small report window, Stop and
// a folder that vanishes while the walk goes on.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/text.h"
#include "core/search/parallel_walk.h"
#include "core/search/walker.h"
#include "temp_dir.h"
#include "walk_fixture.h"

namespace pgr {
namespace {

using test::FnSink;
using test::makeDir;
using test::makeFile;
using test::makeLink;
using test::TempDir;
using test::WalkLog;

// Archives are files named *.zip whose entries are their lines ("name size").
// Safe to use from several threads, as the real handler is.
class LineArchives : public ArchiveHandoff {
  public:
    bool isArchiveExt(FuncKind, std::string_view ext) const override { return ext == ".ZIP"; }
    // Reads the whole file into a local string, so the source returned needs no open descriptor
    // and calls on several threads share nothing. Null comes back for a name that does not end in
    // ".zip" in small letters and for a file that cannot be opened. The length is tested first
    // because size() - 4 would wrap for a shorter name and make compare throw.
    std::unique_ptr<ArchiveSource> openArchive(const ArchiveCandidate& file) override {
        const std::string name(file.name);
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".zip") != 0) return nullptr;
        const int fd = ::openat(file.dirFd, name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return nullptr;
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
        ::close(fd);
        return std::make_unique<Source>(std::string(file.folder) + name, text);
    }

  private:
    class Source : public ArchiveSource {
      public:
        // Splits the text into lines and each line at its last space, so an entry name may hold
        // spaces: "docs/one.txt 11" becomes the entry "docs/one.txt" of size 11. A line without a
        // space is passed over; one whose tail is no number makes stoll throw.
        Source(std::string path, const std::string& text) : path_(std::move(path)) {
            std::size_t at = 0;
            while (at < text.size()) {
                std::size_t eol = text.find('\n', at);
                if (eol == std::string::npos) eol = text.size();
                const std::string line = text.substr(at, eol - at);
                at = eol + 1;
                const std::size_t sp = line.rfind(' ');
                if (sp == std::string::npos) continue;
                entries_.push_back({line.substr(0, sp), std::stoll(line.substr(sp + 1))});
            }
        }
        const std::string& archivePath() const override { return path_; }
        std::int64_t currentEntrySize() const override { return current_; }
        std::int64_t currentEntrySizeAtMost() const override { return current_; }
        // Hands the entries over in file order and looks at the stop flag before each one. A stop
        // or a callback that returns false ends the listing with false; true means that every
        // entry was handed over.
        bool listEntries(const TArchiveEntryCallback& fn, const std::atomic<bool>& stop) override {
            for (const auto& [p, size] : entries_) {
                if (stop.load()) return false;
                TArchiveEntryRec b;
                std::memset(&b, 0, sizeof b);
                setShortString(b.entryPath, archiveEntryPathCapacity, p);
                b.entrySize = size;
                b.entryDate = 45000.5;
                b.entryAttr = 0x20;
                // Set before the callback runs, so that a callback asking the source for the
                // current size gets this entry's size and not the one before.
                current_ = size;
                if (!fn(b)) return false;
            }
            return true;
        }

      private:
        std::string path_;
        std::vector<std::pair<std::string, std::int64_t>> entries_;
        std::int64_t current_ = 0;
    };
};

// Everything a walk reported, in order, as text.
struct Walked {
    // The callbacks stored here refer to the Walked they sit in, so the object has to stay where
    // it is until the walk has ended.
    FnSink sink;  // what recordInto gives the walker
    std::vector<std::string> folders, found, errors;
    WalkCounters counters;
    bool completed = false;
    // The vectors are compared element by element, so the same rows in another order count as a
    // difference. The sink is left out: it is the means of recording, not a result.
    bool operator==(const Walked& o) const {
        return folders == o.folders && found == o.found && errors == o.errors && completed == o.completed &&
               counters.found == o.counters.found && counters.totalSize == o.counters.totalSize &&
               counters.examined == o.counters.examined && counters.folders == o.counters.folders;
    }
};

std::ostream& operator<<(std::ostream& os, const Walked& w) {
    os << w.found.size() << " found, " << w.folders.size() << " folders, " << w.errors.size() << " errors";
    return os;
}

struct WalkSetup {
    WalkSettings settings;
    ArchiveHandoff* archives = nullptr;
    std::function<bool(const TDirEntryRec&)> filter;  // empty: every entry
    std::size_t window = TParallelWalk::kDefaultWindowBytes;
};

// Fills the sink's callbacks and attaches it to the walker, so each report becomes a line in out.
// The vectors have no lock, so the folder, found and error callbacks must not run at the same
// time. The filter may be called from the walk's threads, so a test that passes its own has to
// guard what it shares.
void recordInto(TmySearch& w, Walked& out, const WalkSetup& s) {
    FnSink& sink = out.sink;
    sink.folder = [&out](std::string_view f) { out.folders.emplace_back(f); };
    sink.filter = s.filter ? s.filter : [](const TDirEntryRec&) { return true; };
    sink.onFound = [&out](std::string_view f, const TDirEntryRec& e, const ArchiveSource*, const FoundInfo& info) {
        // A row is folder, name and size, as in ".../a/f0.txt 10"; an entry inside an archive adds
        // " :: " and its path there, the mark by which the archive test counts them.
        std::string row = std::string(f) + std::string(info.name) + " " + std::to_string(e.size);
        if (e.inArchive) row += " :: " + std::string(getShortString(e.archiveEntry, 255));
        out.found.push_back(std::move(row));
    };
    sink.error = [&out](std::string_view p, const char* op, int) {
        out.errors.push_back(std::string(op) + " " + std::string(p));
    };
    sink.attach(w);
}

// threads 1: the walker alone, the reference order.
Walked walkWith(int threads, const std::vector<TDirlistEntry>& roots, const WalkSetup& s) {
    Walked out;
    TmySearch primary(s.settings, false, s.archives);
    recordInto(primary, out, s);
    if (threads == 1) {
        out.completed = true;
        for (const auto& r : roots)
            if (!primary.walk(r)) out.completed = false;
        out.counters = primary.counters();
        return out;
    }
    TParallelWalk walk(primary, threads, s.window);
    out.completed = walk.walk(roots);
    out.counters = walk.counters();
    return out;
}

class ParallelWalkTest : public ::testing::Test {
  protected:
    std::string at(const std::string& rel) const { return t.at(rel); }
    void dir(const std::string& rel) { makeDir(at(rel)); }
    void file(const std::string& rel, std::size_t size = 4) { makeFile(at(rel), std::string(size, 'x')); }

    // Folders a/ .. e/ each with files, subfolders two levels deep, one
    // long chain, and a folder with many subfolders.
    void makeMixedTree() {
        // Each letter folder holds 4 files, and its 3 subfolders and their deeper/ add 2 files
        // each: 10 files per letter, 50 in all. With 40 in the chain, 300 below wide/ and top.txt
        // the tree has 391 files.
        for (char c = 'a'; c <= 'e'; ++c) {
            const std::string d(1, c);
            dir(d);
            for (int i = 0; i < 4; ++i) file(d + "/f" + std::to_string(i) + ".txt", 10 + i);
            for (int s = 0; s < 3; ++s) {
                const std::string sub = d + "/s" + std::to_string(s);
                dir(sub);
                file(sub + "/g.txt", 7);
                dir(sub + "/deeper");
                file(sub + "/deeper/h.log", 3);
            }
        }
        std::string chain = "chain";
        dir(chain);
        for (int i = 0; i < 40; ++i) {
            chain += "/c" + std::to_string(i);
            dir(chain);
            file(chain + "/x" + std::to_string(i), 1);
        }
        dir("wide");
        for (int i = 0; i < 300; ++i) {
            const std::string w = "wide/w" + std::to_string(i);
            dir(w);
            file(w + "/k", 2);
        }
        file("top.txt", 5);
    }

    std::vector<TDirlistEntry> rootOnly() const { return {TDirlistEntry{t.path(), true}}; }

    // The one-thread walk is the yardstick. It has to have found something, or walks that all
    // report nothing would pass as equal.
    void expectSameForEveryThreadCount(const std::vector<TDirlistEntry>& roots, const WalkSetup& s) {
        const Walked one = walkWith(1, roots, s);
        ASSERT_FALSE(one.found.empty());
        for (int threads : {2, 3, 16}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(walkWith(threads, roots, s), one);
        }
    }

    TempDir t;
};

TEST_F(ParallelWalkTest, ReportsWhatOneThreadReportsInItsOrder) {
    makeMixedTree();
    // Links: one back to the root, one to a sibling, one dangling, one to a file.
    makeLink(t.path(), at("a/s1/up"));
    makeLink("../../b", at("a/s0/side"));
    makeLink("../b/s2", at("c/s0-link"));
    makeLink("/no/such/target", at("d/dangling"));
    makeLink("f0.txt", at("e/file-link"));
    struct Case {
        const char* name;
        std::function<void(WalkSettings&)> set;
        std::size_t window;
        bool twoRoots;
    };
    // Each case starts from default settings, changes them through set, and is compared with a
    // one-thread walk of the same settings. That reference takes no window, so the small windows
    // have to give the same report as the large one.
    const std::vector<Case> cases = {
        {"every entry", [](WalkSettings&) {}, TParallelWalk::kDefaultWindowBytes, false},
        {"folders too", [](WalkSettings& s) { s.searchFolders = true; }, TParallelWalk::kDefaultWindowBytes, false},
        {"a window of one byte", [](WalkSettings& s) { s.searchFolders = true; }, 1, false},
        // Past the window the threads read the folders next in the report,
        // past twice the window only the one it waits for: both in one walk.
        {"a window of a few entries", [](WalkSettings& s) { s.searchFolders = true; }, 3000, false},
        {"excluded folders",
         [this](WalkSettings& s) {
             s.excludedFolders = {{at("b/"), false}, {at("c/s1/"), true}, {at("wide/w7/"), true}};
         },
         TParallelWalk::kDefaultWindowBytes, false},
        {"names only", [](WalkSettings& s) { s.filterNeedsStat = false; }, TParallelWalk::kDefaultWindowBytes,
         false},
        {"several roots", [](WalkSettings&) {}, TParallelWalk::kDefaultWindowBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WalkSetup s;
        c.set(s.settings);
        s.window = c.window;
        std::vector<TDirlistEntry> roots = rootOnly();
        // Four roots replace the single one, in an order that is not that of their names, and a/
        // has its flag off. The reports have to follow this order, as the one-thread walk takes
        // the roots one by one.
        if (c.twoRoots) roots = {{at("e/"), true}, {at("a/"), false}, {at("chain/"), true}, {at("wide/"), true}};
        expectSameForEveryThreadCount(roots, s);
    }
}

TEST_F(ParallelWalkTest, ArchivesAreListedInTheirPlace) {
    makeMixedTree();
    makeFile(at("a/pack.zip"), "docs/one.txt 11\ndocs/two.txt 22\n");
    makeFile(at("a/s2/deeper/inner.zip"), "x/y.txt 5\n");
    makeFile(at("wide/w150/w.zip"), "z.txt 9\n");
    makeFile(at("a/second.zip"), "s/1.txt 1\ns/2.txt 2\ns/3.txt 3\n");
    LineArchives archives;
    for (std::size_t window : {TParallelWalk::kDefaultWindowBytes, std::size_t{1}}) {
        SCOPED_TRACE(window);
        WalkSetup s;
        s.settings.searchArchives = true;
        s.archives = &archives;
        s.window = window;
        // Counted on the one-thread walk first, since the comparison below would also pass if no
        // walk opened an archive. The four archives hold 2, 1, 1 and 3 lines, hence 7.
        const Walked one = walkWith(1, rootOnly(), s);
        std::size_t inArchives = 0;
        for (const auto& f : one.found) inArchives += f.find(" :: ") != std::string::npos;
        EXPECT_EQ(inArchives, 7u);
        expectSameForEveryThreadCount(rootOnly(), s);
    }
}

TEST_F(ParallelWalkTest, UnreadableFoldersAreReportedInTheirPlace) {
    makeMixedTree();
    dir("b/s1/locked");
    dir("wide/w9/locked");
    file("b/s1/locked/secret", 3);
    file("wide/w9/locked/secret", 3);
    ::chmod(at("b/s1/locked").c_str(), 0);
    ::chmod(at("wide/w9/locked").c_str(), 0);
    // Root reads every folder: the walks then run in a child as another user.
    const bool asOther = test::runningAsRoot();
    if (asOther) ::chmod(t.path().c_str(), 0755);
    // The parent keeps its rights, which it needs to restore the folders afterwards. A failed
    // expectation in the child would not reach the parent's test result, so the child answers by
    // its exit status: 1 for wrong errors in the one-thread walk, 2 for a differing parallel walk,
    // 3 for both, 77 for no change of user. It leaves by _exit so that no destructor or exit
    // handler of the copied process runs.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (asOther && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(77);
        WalkSetup s;
        const Walked one = walkWith(1, rootOnly(), s);
        int failures = 0;
        if (one.errors != std::vector<std::string>{"open " + at("b/s1/locked/"), "open " + at("wide/w9/locked/")})
            failures |= 1;
        for (int threads : {2, 3, 16})
            if (!(walkWith(threads, rootOnly(), s) == one)) failures |= 2;
        ::_exit(failures);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(at("b/s1/locked").c_str(), 0755);
    ::chmod(at("wide/w9/locked").c_str(), 0755);
    // Looked at only now, after the permissions are restored, as a failed ASSERT leaves the test
    // at once and would leave locked folders behind.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot run as another user";
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "the one-thread walk did not report both folders";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "a walk on several threads differs from the one-thread walk";
}

TEST_F(ParallelWalkTest, StopReportsWhatWasFoundInOrder) {
    makeMixedTree();
    WalkSetup all;
    const Walked full = walkWith(1, rootOnly(), all);
    for (int threads : {2, 3, 16}) {
        SCOPED_TRACE(threads);
        TmySearch primary(all.settings, false);
        Walked out;
        TParallelWalk walk(primary, threads);
        std::atomic<int> seen{0};
        WalkSetup s;
        // The filter runs on the walk's threads; after 100 entries it stops the walk.
        s.filter = [&](const TDirEntryRec&) {
            // fetch_add returns the count before the call, so the 101st call sees 100, and exactly
            // one call does, whichever thread makes it.
            if (seen.fetch_add(1) == 100) walk.stop();
            return true;
        };
        recordInto(primary, out, s);
        EXPECT_FALSE(walk.walk(rootOnly()));
        EXPECT_TRUE(walk.stopped());
        EXPECT_LT(out.found.size(), full.found.size());
        EXPECT_GE(out.found.size(), 1u);
        // Everything counted as found is reported, in the one-thread order.
        EXPECT_EQ(static_cast<std::int64_t>(out.found.size()), walk.counters().found);
        // Checks that the rows are a subsequence of the full walk's. k only moves forward: against
        // a, b, c, d the rows a, c pass, while c, a run to the end looking for a. Stepping past
        // each match also catches a row reported twice.
        std::size_t k = 0;
        for (const auto& f : out.found) {
            while (k < full.found.size() && full.found[k] != f) ++k;
            ASSERT_LT(k, full.found.size()) << f << " is out of order";
            ++k;
        }
    }
}

TEST_F(ParallelWalkTest, AFolderThatVanishesIsCountedAndSkipped) {
    // p/ is read whole before its subfolders are opened; its file's filter
    // call moves p/gone/ away meanwhile.
    for (int threads : {1, 2, 3, 16}) {
        SCOPED_TRACE(threads);
        TempDir own;
        makeDir(own.at("p"));
        makeFile(own.at("p/trigger"));
        makeDir(own.at("p/gone"));
        makeFile(own.at("p/gone/lost"));
        makeDir(own.at("p/stays"));
        makeFile(own.at("p/stays/kept"));
        WalkSetup s;
        // away/ lies right under the root, whose entries have been read by the time p/ is walked,
        // so the moved folder is not met under its new name.
        const std::string gone = own.at("p/gone"), away = own.at("away");
        s.filter = [&](const TDirEntryRec& e) {
            if (e.getName() == "trigger") std::rename(gone.c_str(), away.c_str());
            return !e.isFolder();
        };
        const Walked w = walkWith(threads, {TDirlistEntry{own.path(), true}}, s);
        EXPECT_TRUE(w.completed);
        EXPECT_EQ(w.errors, std::vector<std::string>{"open " + own.at("p/gone/")});
        std::vector<std::string> folders = w.folders;
        std::sort(folders.begin(), folders.end());
        EXPECT_EQ(folders, (std::vector<std::string>{own.path(), own.at("p/"), own.at("p/gone/"),
                                                     own.at("p/stays/")}));
        // p/gone/ is reported and counted although opening it failed; the four are the root, p/,
        // p/gone/ and p/stays/.
        EXPECT_EQ(w.counters.folders, 4);
        EXPECT_EQ(w.found.size(), 2u);
    }
}


TEST_F(ParallelWalkTest, AFolderSwappedForALinkAfterItWasListedIsNeitherFollowedNorListedTwice) {
    // r/ is read whole before its subfolders are opened; its file's filter
    // call puts a link where the real folder r/sub/ was listed. The walk
    // follows links it lists as links, but a folder it listed as a real
    // folder is opened only as one: the link is refused, so the walk never
    // leaves the tree through it, nor walks a folder of the tree again.
    struct Case {
        const char* name;
        std::string target;  // relative to the test's folder
    };
    const std::vector<Case> cases = {
        {"a folder outside the tree", "outside"},
        {"the folder above the tree", ""},
        {"the tree's own root", "r"},
        {"a sibling walked as well", "r/sib"},
    };
    for (const Case& c : cases) {
        for (int threads : {1, 2, 3, 16}) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            TempDir own;
            makeDir(own.at("outside"));
            makeFile(own.at("outside/secret"));
            makeDir(own.at("r"));
            makeFile(own.at("r/trigger"));
            makeDir(own.at("r/sub"));
            makeFile(own.at("r/sub/inner"));
            makeDir(own.at("r/sib"));
            makeFile(own.at("r/sib/s"));
            // Moved beside r/, out of the tree being walked, so r/sub/inner cannot be found under
            // another name.
            const std::string sub = own.at("r/sub"), away = own.at("sub-away");
            const std::string target = c.target.empty() ? own.path() : own.at(c.target);
            std::atomic<bool> swapped{false};
            WalkSetup s;
            s.filter = [&](const TDirEntryRec& e) {
                if (e.getName() == "trigger" && !swapped.exchange(true)) {
                    if (std::rename(sub.c_str(), away.c_str()) != 0) ADD_FAILURE() << "cannot move r/sub";
                    makeLink(target, sub);
                }
                return !e.isFolder();
            };
            const Walked w = walkWith(threads, {TDirlistEntry{own.at("r"), true}}, s);
            ASSERT_TRUE(swapped.load());
            EXPECT_TRUE(w.completed);
            std::vector<std::string> found = w.found;
            std::sort(found.begin(), found.end());
            // r/sib/s stands here once even when the link points to r/sib or to r itself, and
            // outside/secret is missing; the 4 is the size of each file.
            EXPECT_EQ(found, (std::vector<std::string>{own.at("r/sib/s") + " 4", own.at("r/trigger") + " 4"}));
            EXPECT_EQ(w.errors, std::vector<std::string>{"open " + own.at("r/sub/")});
            std::vector<std::string> folders = w.folders;
            std::sort(folders.begin(), folders.end());
            // r/sub/ is listed once although it is refused, and the root appears as r/ though it
            // was given without the slash.
            EXPECT_EQ(folders, (std::vector<std::string>{own.at("r/"), own.at("r/sib/"), own.at("r/sub/")}));
        }
    }
}

}  // namespace
}  // namespace pgr
