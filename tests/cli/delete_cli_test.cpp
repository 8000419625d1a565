// pelagrin-cli dups and dupset with --delete-all-but: what is listed without a
// delete mode, what each mode deletes, the files that are skipped, the
// summary and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "cli_program.h"
#include "temp_dir.h"

namespace pgr::test {
namespace {

// Two groups whose newest copies lie in different folders: c/ for the photos, a/ for the
// documents. Keeping the newest removes a/photo.jpg, b/photo.jpg and b/doc-copy.txt; keeping the
// oldest removes b/photo.jpg, c/photo.jpg and a/doc.txt. That is three files either way, which the
// counts in the tests rely on. Each test gets a fresh fixture, so what one deletes is not missed
// by the next.
class DeleteCli : public ::testing::Test {
  protected:
    DeleteCli() {
        makeProgramFolders(env_);
        // Three copies, the one in c/ the newest, the one in a/ the oldest.
        file("a/photo.jpg", "photo bytes", 1000);
        file("b/photo.jpg", "photo bytes", 2000);
        file("c/photo.jpg", "photo bytes", 3000);
        file("a/doc.txt", "doc", 5000);
        file("b/doc-copy.txt", "doc", 4000);
    }
    void file(const std::string& rel, const std::string& content, time_t mtime) {
        tree.writeFile(rel, content);
        // The times are set explicitly because files written one right after the other could end
        // up with the same time, leaving newest and oldest undecided. The first entry is the
        // access time, the second the modification time.
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, tree.at(rel).c_str(), times, 0);
    }
    CliResult run(std::vector<std::string> args) { return runProgram(env_, std::move(args)); }
    std::string t(const std::string& rel = "") const { return tree.at(rel); }
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    TempDir env_, tree;
};

TEST_F(DeleteCli, WithoutAModeOnlyListsWhatWouldGo) {
    struct Case {
        const char* keep;
        std::vector<std::string> listed;
    };
    // Each expected list is written in sorted order, because it is compared with the sorted
    // output.
    for (const Case& c : {Case{"newest", {t("a/photo.jpg"), t("b/doc-copy.txt"), t("b/photo.jpg")}},
                          Case{"oldest", {t("a/doc.txt"), t("b/photo.jpg"), t("c/photo.jpg")}}}) {
        SCOPED_TRACE(c.keep);
        CliResult r = run({"dups", t(), "--delete-all-but", c.keep});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<std::string> lines;
        // The empty lines between the groups are dropped, leaving just the paths.
        for (const auto& l : r.lines())
            if (!l.empty()) lines.push_back(l);
        EXPECT_EQ(sorted(lines), c.listed);
        EXPECT_NE(r.err.find("would delete 3 files"), std::string::npos) << r.err;
    }
    for (const char* f : {"a/photo.jpg", "b/photo.jpg", "c/photo.jpg", "a/doc.txt", "b/doc-copy.txt"})
        EXPECT_TRUE(exists(t(f))) << f;
}

TEST_F(DeleteCli, DryRunInTheChosenFormat) {
    CliResult r = run({"dups", t(), "--delete-all-but", "newest", "--format", "json"});
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = r.lines();
    // One object per line and no separator between the groups: the three lines are the three files
    // that would go, without the two that stay.
    ASSERT_EQ(lines.size(), 3u) << r.out;
    for (const auto& l : lines) EXPECT_EQ(l.front(), '{') << l;
}

TEST_F(DeleteCli, PlainKeepsTheNewestOfEachGroup) {
    CliResult r = run({"dups", t(), "--delete-all-but", "newest", "--plain"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(t("c/photo.jpg")));
    EXPECT_TRUE(exists(t("a/doc.txt")));
    EXPECT_FALSE(exists(t("a/photo.jpg")));
    EXPECT_FALSE(exists(t("b/photo.jpg")));
    EXPECT_FALSE(exists(t("b/doc-copy.txt")));
    EXPECT_NE(r.err.find("deleted 3 of 3 files"), std::string::npos) << r.err;
    // The report of a real delete goes to stderr; stdout stays empty, unlike in the dry run.
    EXPECT_TRUE(r.out.empty());
}

TEST_F(DeleteCli, TrashAndSecureModes) {
    CliResult r = run({"dups", t(), "--delete-all-but", "oldest", "--trash"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(t("a/photo.jpg")));
    EXPECT_FALSE(exists(t("c/photo.jpg")));
    // Both b/photo.jpg and c/photo.jpg go to the trash and compete for this name. Their content is
    // the same, so the check holds whichever of them got it.
    EXPECT_EQ(env_.readFile("data/Trash/files/photo.jpg"), "photo bytes");
    EXPECT_TRUE(exists(env_.at("data/Trash/info/photo.jpg.trashinfo")));

    // The second run searches x/ and y/ alone, so what the first one left does not matter. By time
    // the group is one.bin (100), three.bin (150), two.bin (200): two.bin is kept and the other
    // two are to go.
    file("x/one.bin", "same data", 100);
    file("y/two.bin", "same data", 200);
    file("y/three.bin", "same data", 150);
    // The older copy one.bin has a second name outside the searched folders.
    ASSERT_EQ(::link(t("x/one.bin").c_str(), t("z-outside.bin").c_str()), 0);
    r = run({"dups", t("x"), t("y"), "--delete-all-but", "newest", "--secure"});
    // Overwriting would destroy the other name's data too: refused, so not everything went.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("1 refused by --secure"), std::string::npos) << r.err;
    EXPECT_EQ(tree.readFile("z-outside.bin"), "same data");
    // The refusal concerns one file and does not end the run: three.bin, which has a single name,
    // is still deleted.
    EXPECT_FALSE(exists(t("y/three.bin")));
    EXPECT_TRUE(exists(t("y/two.bin")));
}

TEST_F(DeleteCli, HiddenReadOnlyAndSystemFilesNeedForce) {
    // With c/photo.jpg (3000) the newest of the three, both files in h/ are to go. Each is held
    // back for a reason of its own, one for the dot in front of its name and one for its mode
    // 0444, which makes the 2 in the message.
    file("h/.hidden.jpg", "photo bytes", 100);
    file("h/ro.jpg", "photo bytes", 200);
    ASSERT_EQ(::chmod(t("h/ro.jpg").c_str(), 0444), 0);
    CliResult r = run({"dups", t("h"), t("c"), "--delete-all-but", "newest", "--plain"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(exists(t("h/.hidden.jpg")));
    EXPECT_TRUE(exists(t("h/ro.jpg")));
    EXPECT_NE(r.err.find("2 read-only, hidden or system"), std::string::npos) << r.err;

    // The first run deleted nothing, so the same command meets the same three files and --force is
    // the one difference.
    r = run({"dups", t("h"), t("c"), "--delete-all-but", "newest", "--plain", "--force"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(exists(t("h/.hidden.jpg")));
    EXPECT_FALSE(exists(t("h/ro.jpg")));
    EXPECT_TRUE(exists(t("c/photo.jpg")));
}

TEST_F(DeleteCli, DupsetNeverDeletesASourceFile) {
    // The source copy is the oldest; keeping the oldest keeps it, keeping the
    // newest keeps c/ and still leaves the source alone.
    CliResult r = run({"dupset", "--source", t("a"), "--search", t("b"), "--search", t("c"), "--delete-all-but",
                       "newest", "--plain"});
    // Of the photo times 1000, 2000 and 3000, c/ stays as the newest and a/ as the source, which
    // leaves b/ to go. Status 0 shows that sparing a source file does not count as a file left
    // undone, unlike a skipped one.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(exists(t("a/photo.jpg")));
    EXPECT_TRUE(exists(t("a/doc.txt")));
    EXPECT_TRUE(exists(t("c/photo.jpg")));
    EXPECT_FALSE(exists(t("b/photo.jpg")));
    // The source's doc.txt is the newest of its group; its copy goes.
    EXPECT_FALSE(exists(t("b/doc-copy.txt")));
}

TEST_F(DeleteCli, OptionsThatDoNotFit) {
    // In turn: --trash and --force without --delete-all-but, two modes at once, and a word that is
    // neither newest nor oldest.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"dups", t(), "--trash"}, std::vector<std::string>{"dups", t(), "--force"},
          std::vector<std::string>{"dups", t(), "--delete-all-but", "newest", "--trash", "--plain"},
          std::vector<std::string>{"dups", t(), "--delete-all-but", "largest"}}) {
        CliResult r = run(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_FALSE(r.err.empty());
    }
    // The third case would have deleted both of these under either of its modes, so their presence
    // shows that the refusal came before the first delete.
    EXPECT_TRUE(exists(t("a/photo.jpg")) && exists(t("b/photo.jpg")));
}

TEST(DeleteCliTwoRuns, KeepingNewestAndOldestAtOnceLeavesOneCopyOfEachPair) {
    // Each run keeps what the other deletes. Whatever their timing, every
    // pair keeps a copy: a run deletes only while its kept copy is the file
    // found and held, and never a file the other run holds.
    TempDir tree, envA, envB;
    // The runs need an env each, as both write to output files with the same names and would
    // overwrite each other's.
    makeProgramFolders(envA);
    makeProgramFolders(envB);
    constexpr int kPairs = 300;
    for (int i = 0; i < kPairs; ++i) {
        const std::string n = std::to_string(i);
        for (const char* side : {"x/", "y/"}) {
            // The number in the content keeps the pairs apart; with equal content all 600 files
            // would form one group.
            tree.writeFile(side + n, "pair " + n + " content");
            // x/ is the older side in every pair, so the run keeping the newest goes for x/ and
            // the one keeping the oldest for y/: each pair is contested.
            const time_t when = side[0] == 'x' ? 1000 : 2000;
            const timespec times[2] = {{when, 0}, {when, 0}};
            ::utimensat(AT_FDCWD, tree.at(side + n).c_str(), times, 0);
        }
    }
    CliResult a, b;
    // runProgram blocks until its child has ended, hence a thread for each run. Each thread writes
    // its own result, which is read after the joins.
    std::thread ta([&] { a = runProgram(envA, {"dups", tree.path(), "--delete-all-but", "newest", "--plain"}); });
    std::thread tb([&] { b = runProgram(envB, {"dups", tree.path(), "--delete-all-but", "oldest", "--plain"}); });
    ta.join();
    tb.join();
    // Counts pairs with at least one copy left, not files: a pair that kept both copies, because
    // each run held back, is fine too.
    int kept = 0;
    for (int i = 0; i < kPairs; ++i) {
        const std::string n = std::to_string(i);
        const bool any = exists(tree.at("x/" + n)) || exists(tree.at("y/" + n));
        EXPECT_TRUE(any) << "both copies of pair " << n << " are gone\n" << a.err << b.err;
        kept += any;
        // One lost pair is enough to fail; going on would print both runs' messages again for each
        // further one.
        if (!any) break;
    }
    EXPECT_EQ(kept, kPairs);
}

TEST_F(DeleteCli, FilesThatOnlyShareANameAreDeletedOnlyWhenAskedPlainly) {
    // proj1/README.md and proj2/README.md share a name, not their content.
    file("p/proj1/README.md", "first project", 1000);
    file("p/proj2/README.md", "second project, other text", 2000);
    struct Case {
        std::vector<std::string> extra;
        int status;
        bool olderGone;
    } cases[] = {
        {{"--name", "--plain"}, 2, false},                       // refused, saying why
        {{"--name", "--content", "--plain"}, 1, false},          // compared: no group at all
        {{"--name", "--allow-name-only"}, 2, false},             // nothing to allow without a mode
        {{"--name", "--allow-name-only", "--plain"}, 0, true},   // asked plainly
    };
    // The cases share one tree and their order matters: the last one deletes proj1/README.md,
    // which the three before it expect to find.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra.size() > 1 ? c.extra[1] : "");
        std::vector<std::string> args{"dups", t("p"), "--delete-all-but", "newest"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliResult r = run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(exists(t("p/proj1/README.md")), !c.olderGone);
        EXPECT_TRUE(exists(t("p/proj2/README.md")));
        if (c.status == 2) {
            EXPECT_FALSE(r.err.empty());
        }
    }
    // proj1/README.md is gone by now, so no two files here share a name. The message naming both
    // ways out is expected all the same.
    const CliResult r = run({"dups", t("p"), "--name", "--delete-all-but", "newest", "--trash"});
    EXPECT_NE(r.err.find("--allow-name-only"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--content"), std::string::npos) << r.err;
}

TEST_F(DeleteCli, NullEndsEachPathAndAnEmptyRecordSeparatesGroups) {
    // Names holding a newline would read as two paths, or as a group's end.
    file("n/x\n\nstill x.bin", "same", 1000);
    file("n/y.bin", "same", 2000);
    file("n/other\n", "other", 1000);
    file("n/other-copy", "other", 2000);
    // A record counts once its null has been found, so "a", null, null, "b", null gives "a", ""
    // and "b", and bytes after the last null are left out.
    const auto recordsOf = [](const std::string& out) {
        std::vector<std::string> records;
        for (std::size_t at = 0, end; (end = out.find('\0', at)) != std::string::npos; at = end + 1)
            records.push_back(out.substr(at, end - at));
        return records;
    };
    CliResult r = run({"dups", t("n"), "-0"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> records = recordsOf(r.out);
    // Two groups of two paths and one empty record between them make five, with the separator in
    // the middle whichever group comes first.
    ASSERT_EQ(records.size(), 5u) << r.out;
    EXPECT_EQ(records[2], "");  // between the two groups
    EXPECT_EQ(r.out.back(), '\0');
    std::vector<std::string> paths = records;
    paths.erase(paths.begin() + 2);
    EXPECT_EQ(sorted(paths), sorted({t("n/x\n\nstill x.bin"), t("n/y.bin"), t("n/other\n"), t("n/other-copy")}));

    r = run({"search", "--null", "-m", "x", t("n")});
    EXPECT_EQ(r.status, 0) << r.err;
    // The null is built by count, because the literal "\0" would be taken as an empty string and
    // add nothing.
    EXPECT_EQ(r.out, t("n/x\n\nstill x.bin") + std::string(1, '\0'));

    // Without a delete mode this is a dry run. y.bin and other-copy are the newer ones and stay,
    // so each group lists one path: path, empty record, path.
    r = run({"dups", t("n"), "--delete-all-but", "newest", "-0"});
    records = recordsOf(r.out);
    ASSERT_EQ(records.size(), 3u) << r.out;
    EXPECT_EQ(records[1], "");
    EXPECT_EQ(sorted({records[0], records[2]}), sorted({t("n/x\n\nstill x.bin"), t("n/other\n")}));

    r = run({"dups", t("n"), "-0", "--format", "json"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("path format only"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace pgr::test
