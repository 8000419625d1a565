// pelagrin-cli dups and dupset with --link-all-but: the dry run, each kind of
// link, the options that do not go together, the summary and the exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_program.h"
#include "temp_dir.h"

namespace pgr::test {
namespace {

// The program's own folders lie in env_ and the files to compare in tree, so nothing the program
// writes for itself can turn up among the duplicates. Each test starts with two groups: three
// photos of 11 bytes and two docs of 3 bytes.
class LinkCli : public ::testing::Test {
  protected:
    LinkCli() {
        makeProgramFolders(env_);
        // Three copies, the one in c/ the newest, the one in a/ the oldest.
        file("a/photo.jpg", "photo bytes", 1000);
        file("b/photo.jpg", "photo bytes", 2000);
        file("c/photo.jpg", "photo bytes", 3000);
        // Here the copy in a/ is the newer one, the reverse of the photos. Newest therefore keeps
        // c/photo.jpg and a/doc.txt, oldest keeps a/photo.jpg and b/doc-copy.txt, and a choice
        // made by folder instead of by time would show.
        file("a/doc.txt", "doc", 5000);
        file("b/doc-copy.txt", "doc", 4000);
    }
    // Times are set by hand, in seconds since 1970, because files written one right after the
    // other could end up with equal ones.
    void file(const std::string& rel, const std::string& content, time_t mtime) {
        tree.writeFile(rel, content);
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, tree.at(rel).c_str(), times, 0);
    }
    CliResult run(std::vector<std::string> args) { return runProgram(env_, std::move(args)); }
    std::string t(const std::string& rel = "") const { return tree.at(rel); }
    // With follow a symbolic link gives the inode of its target, without it that of the link
    // itself. 0 means the path could not be looked up.
    ino_t inode(const std::string& rel, bool follow = true) const {
        struct stat st {};
        if ((follow ? ::stat(t(rel).c_str(), &st) : ::lstat(t(rel).c_str(), &st)) != 0) return 0;
        return st.st_ino;
    }
    bool isLink(const std::string& rel) const {
        struct stat st {};
        return ::lstat(t(rel).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    // readlink writes no closing zero, so the text is built from the returned length. A path that
    // is no symbolic link gives an empty string.
    std::string linkText(const std::string& rel) const {
        char buf[4096];
        const ssize_t n = ::readlink(t(rel).c_str(), buf, sizeof buf);
        return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
    }

    TempDir env_, tree;
};

TEST_F(LinkCli, AloneItOnlyListsWhatWouldBeReplaced) {
    const ino_t before = inode("a/photo.jpg");
    CliResult r = run({"dups", t(), "--link-all-but", "newest"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    for (const auto& l : r.lines())
        if (!l.empty()) lines.push_back(l);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{t("a/photo.jpg"), t("b/doc-copy.txt"), t("b/photo.jpg")}));
    EXPECT_NE(r.err.find("would replace 3 files"), std::string::npos) << r.err;
    // A replaced file would have another inode, so an equal number shows that the dry run left it
    // alone.
    EXPECT_EQ(inode("a/photo.jpg"), before);
    EXPECT_FALSE(isLink("b/photo.jpg"));
}

TEST_F(LinkCli, HardAndSymbolicLinksToTheKeptFileOfEachGroup) {
    CliResult r = run({"dups", t(), "--link-all-but", "oldest", "--hard"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(inode("b/photo.jpg"), inode("a/photo.jpg"));
    EXPECT_EQ(inode("c/photo.jpg"), inode("a/photo.jpg"));
    EXPECT_EQ(inode("a/doc.txt"), inode("b/doc-copy.txt"));
    // Two photos of 11 bytes and one doc of 3 make 25; the kept file of each group is not counted.
    EXPECT_NE(r.err.find("3 files were replaced with hard links; space freed: 25 bytes."), std::string::npos)
        << r.err;

    // A second tree with its files at different depths, to check the relative link text. y/z/f
    // keeps its time of writing, so x/f, set to 1000, is the oldest and is kept; from y/z the way
    // to it goes up two folders.
    TempDir other;
    other.writeFile("x/f", "same");
    other.writeFile("y/z/f", "same");
    const timespec older[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, other.at("x/f").c_str(), older, 0);
    r = run({"dups", other.path(), "--link-all-but", "oldest", "--symbolic"});
    EXPECT_EQ(r.status, 0) << r.err;
    char buf[256];
    const ssize_t n = ::readlink(other.at("y/z/f").c_str(), buf, sizeof buf);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), "../../x/f");
}

TEST_F(LinkCli, OptionsThatDoNotGoTogetherAreRefused) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Each case breaks one rule and expects words from the message for that rule, since status 2
    // alone would not tell which check refused the run.
    const Case cases[] = {
        {{"--hard"}, "need --link-all-but"},
        {{"--link-all-but", "newest", "--hard", "--symbolic"}, "exclude each other"},
        {{"--link-all-but", "newest", "--absolute"}, "--absolute needs --symbolic"},
        {{"--link-all-but", "newest", "--delete-all-but", "newest"}, "exclude each other"},
        {{"--link-all-but", "newest", "--hard", "--plain"}, "need --delete-all-but"},
        {{"--link-all-but", "biggest", "--hard"}, "takes newest or oldest"},
        {{"--link-all-but", "newest", "--hard", "--name"}, "--allow-name-only"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"dups", t()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult r = run(args);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // Looked at once after all the cases: had any of the refused runs made links, the first two
    // photos would no longer be separate regular files.
    EXPECT_FALSE(isLink("a/photo.jpg"));
    EXPECT_NE(inode("a/photo.jpg"), inode("b/photo.jpg"));
}

TEST_F(LinkCli, DupSetLinksTheSearchCopiesToTheirSourceFile) {
    // The SEARCH copy b/photo.jpg is older than the SOURCE file c/photo.jpg
    // and the newest would be a SEARCH copy: still every copy becomes a link
    // to the SOURCE file, which stays as it is.
    file("c/photo.jpg", "photo bytes", 1500);
    // The photos are now dated 1000 in a/, 1500 in c/ and 2000 in b/, so going by date alone would
    // keep b/photo.jpg. The docs have no equal in c/ and play no part.
    CliResult r = run({"dupset", "--source", t("c"), "--search", t("a"), "--search", t("b"), "--link-all-but",
                       "newest", "--symbolic", "--absolute"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(isLink("c/photo.jpg"));
    // With --absolute the link holds the full path of the source, not a way relative to its own
    // folder.
    EXPECT_EQ(linkText("a/photo.jpg"), t("c/photo.jpg"));
    EXPECT_EQ(linkText("b/photo.jpg"), t("c/photo.jpg"));
    // Reading goes through the link, so this also shows that its target can be reached.
    EXPECT_EQ(tree.readFile("b/photo.jpg"), "photo bytes");
}

TEST_F(LinkCli, FilesLeftAsTheyWereAreNamedAndTheExitSaysSo) {
    // Clones cannot be made in the test's folders (ext4, tmpfs): nothing
    // changes, the reason is given once, the exit status is 2.
    CliResult r = run({"dups", t(), "--link-all-but", "newest", "--reflink"});
    // Where clones can be made the run has really replaced files, and the checks below would not
    // apply. The three files left are the same ones the dry run lists for newest.
    if (r.err.find("cannot make clones") == std::string::npos) GTEST_SKIP() << "this file system makes clones";
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("0 files were replaced"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("3 files were left: their file systems cannot make clones."), std::string::npos) << r.err;
    EXPECT_EQ(tree.readFile("a/photo.jpg"), "photo bytes");
}

}  // namespace
}  // namespace pgr::test
