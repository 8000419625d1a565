// pelagrin-cli usage: du's sizes and lines, the depth, top and formats, the
// errors, and folders that cannot be read.
#include <stdio.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/usage_command.h"
#include "cli_program.h"

namespace fs = std::filesystem;

namespace pgr::cli {
namespace {

// Checks the usage command by comparing its folder lines with those of the system's du on the same
// tree, and its other formats, options and errors with fixed expectations. duLines() runs du
// through a shell, and sorted() removes the order from both lists before they are compared. The
// size and date helpers are called directly, without starting the program. The fixture builds one
// tree with nested folders and a hard link; the tests that change it do so before the run they
// check.
std::vector<std::string> duLines(const std::string& args) {
    std::vector<std::string> lines;
    // The arguments reach the shell as they are, so a caller must quote paths. Messages from du
    // are thrown away.
    FILE* p = ::popen(("du " + args + " 2>/dev/null").c_str(), "r");
    // The empty list then fails the caller's comparison.
    if (p == nullptr) return lines;
    char buf[4096];
    // fgets keeps the newline, which is cut off below. A line longer than the buffer would arrive
    // as several entries.
    while (std::fgets(buf, sizeof buf, p)) {
        std::string l(buf);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        lines.push_back(l);
    }
    ::pclose(p);
    return lines;
}

// du writes a folder after those inside it and the program writes the largest first, so only the
// sets of lines can be equal.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Sizes are rounded up, never to nearest. Plain sizes count KiB, so 1025 bytes are 2. Human sizes
// keep one decimal below 10 and none from there on: 10239 bytes are 9.999K, which rounds up to
// 10K, and 10241 give 11K. 1048575 bytes round up to 1024K, which is written as 1.0M.
TEST(UsageOutput, DuSizes) {
    struct Case {
        std::int64_t bytes;
        bool human;
        const char* text;
    } cases[] = {
        {0, false, "0"},        {1, false, "1"},          {1024, false, "1"},       {1025, false, "2"},
        {0, true, "0"},         {1023, true, "1023"},     {1024, true, "1.0K"},     {1025, true, "1.1K"},
        {10239, true, "10K"},   {10241, true, "11K"},     {1048575, true, "1.0M"},  {1500000, true, "1.5M"},
        {std::int64_t{5} << 40, true, "5.0T"},
    };
    for (const Case& c : cases) EXPECT_EQ(duSizeText(c.bytes, c.human), c.text) << c.bytes << " " << c.human;
}

class UsageCommand : public ::testing::Test {
  protected:
    test::TempDir env;
    test::TempDir tree;
    // One level below the temporary folder, so a test can put a file beside it without changing
    // its sizes.
    std::string root;
    void SetUp() override {
        test::makeProgramFolders(env);
        tree.writeFile("r/big/file", std::string(300000, 'b'));
        tree.writeFile("r/big/inner/x", std::string(5000, 'x'));
        tree.writeFile("r/small/y", std::string(100, 'y'));
        tree.writeFile("r/top", std::string(2000, 't'));
        // A second name for the same data: its size must count once, as du does.
        fs::create_hard_link(tree.at("r/big/file"), tree.at("r/big/file-again"));
        root = tree.at("r");
    }
};

TEST_F(UsageCommand, LinesAreThoseOfDuLargestFirst) {
    struct Case {
        std::vector<std::string> args;
        // The du options that should give the same lines; -x keeps du on one file system.
        std::string du;
    } cases[] = {
        {{}, "-x"},
        {{"--apparent"}, "-x --apparent-size"},
        {{"--depth", "0"}, "-sx"},
        {{"-h", "--depth", "1"}, "-hx --max-depth 1"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"usage"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(root);
        const auto r = test::runProgram(env, args);
        ASSERT_EQ(r.status, 0) << c.du << r.err;
        // The quotes keep the path one word for the shell.
        EXPECT_EQ(sorted(r.lines()), sorted(duLines(c.du + " '" + root + "'"))) << c.du;
        // Largest first: the root, then big.
        ASSERT_FALSE(r.lines().empty());
        // The path is what follows the first tab. The root comes first because its size includes
        // all below it.
        EXPECT_EQ(r.lines()[0].substr(r.lines()[0].find('\t') + 1), root) << c.du;
        if (r.lines().size() > 1) {
            EXPECT_EQ(r.lines()[1].substr(r.lines()[1].find('\t') + 1), root + "/big");
        }
    }
    const auto top = test::runProgram(env, {"usage", "--top", "2", root});
    ASSERT_EQ(top.status, 0) << top.err;
    // Four folders would be listed without --top.
    EXPECT_EQ(top.lines().size(), 2u);
}

TEST_F(UsageCommand, FormatsGiveExactBytes) {
    struct stat st {};
    ASSERT_EQ(::stat(tree.at("r/small").c_str(), &st), 0);
    // A folder's apparent size includes its own entry, which differs between file systems, so it
    // is asked of stat and the 100 bytes of y are added.
    const std::string small = std::to_string(st.st_size + 100);
    const auto tsv = test::runProgram(env, {"usage", "--format", "tsv", "--apparent", root});
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    // A header and four folders: the root, big, inner and small.
    ASSERT_EQ(tsv.lines().size(), 5u);
    EXPECT_EQ(tsv.lines()[0], "Folder\tApparent\tAllocated\tFiles\tFolders\tModified");
    EXPECT_EQ(tsv.lines()[1].substr(0, root.size() + 1), root + "\t");
    // rfind from position 0 tests for a prefix. small comes last as the smallest, with 100 bytes
    // against 5000 in inner.
    EXPECT_EQ(tsv.lines()[4].rfind(root + "/small\t" + small + "\t", 0), 0u) << tsv.lines()[4];
    const auto json = test::runProgram(env, {"usage", "--format", "json", "--depth", "0", root});
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(json.lines().size(), 1u);
    EXPECT_NE(json.lines()[0].find("{\"folder\": \"" + root + "\", \"apparent\": "), std::string::npos);
    // There are five file names, but the hard link makes two of them one file, so four. The root
    // itself is not among the three folders.
    EXPECT_NE(json.lines()[0].find("\"files\": 4, \"folders\": 3, "), std::string::npos) << json.lines()[0];
}

TEST_F(UsageCommand, RefusesWhatItCannotDo) {
    tree.writeFile("plain", "x");
    // In turn: no folder, two folders, a missing one, a file in place of a folder, a depth below
    // 0, a top of 0 and an unknown format.
    for (std::vector<std::string> args : {
             std::vector<std::string>{"usage"},
             std::vector<std::string>{"usage", root, root},
             std::vector<std::string>{"usage", tree.at("no-such")},
             std::vector<std::string>{"usage", tree.at("plain")},
             std::vector<std::string>{"usage", "--depth", "-1", root},
             std::vector<std::string>{"usage", "--top", "0", root},
             std::vector<std::string>{"usage", "--format", "xml", root},
         }) {
        const auto r = test::runProgram(env, args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_FALSE(r.err.empty()) << args.back();
        EXPECT_EQ(r.out, "") << args.back();
    }
}

TEST_F(UsageCommand, FoldersThatCannotBeReadAreTold) {
    tree.writeFile("r/locked/z", "z");
    // Root reads every folder: the program then runs as another user.
    const unsigned user = test::runningAsRoot() ? 65534 : 0;
    // The other user must own both trees, to use the program's folders and to walk the tree.
    if (user != 0) {
        test::giveTreeTo(env.path(), user);
        test::giveTreeTo(tree.path(), user);
    }
    // Done last, after the change of owner. Mode 0 shuts out even the owner.
    ASSERT_EQ(::chmod(tree.at("r/locked").c_str(), 0), 0);
    // Both runs come before the mode is restored, and the checks after it, so a failed check
    // cannot leave a folder that is hard to delete.
    const auto r = test::runProgram(env, {"usage", root}, false, user);
    const auto v = test::runProgram(env, {"usage", "--verbose", root}, false, user);
    ::chmod(tree.at("r/locked").c_str(), 0755);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("1 folder could not be read (--verbose names them)"), std::string::npos) << r.err;
    EXPECT_NE(v.err.find("cannot read " + root + "/locked/: "), std::string::npos) << v.err;
    // The locked folder still has its own line beside the other four.
    EXPECT_EQ(r.lines().size(), 5u);
}

// A time needs the T between day and hour, and months and hours out of range are refused. A day
// alone means its last second: from 00:00 on the 2nd to 23:59:59 on the 3rd is two days less one
// second.
TEST(UsageOutput, SinceTakesLastADayOrATime) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"last", true},          {"2027-01-02", true}, {"2027-01-02T14:30", true}, {"2027-01-02T14:30:05", true},
        {"2027-13-01", false},   {"yesterday", false}, {"2027-01-02 14:30", false}, {"2027-01-02T25:00", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parseSince(c.text).has_value(), c.valid) << c.text;
    // A day stands for its end; a time for itself.
    EXPECT_EQ(*parseSince("2027-01-03") - *parseSince("2027-01-02T00:00"), 2 * 86400 - 1);
    // A marker for the latest snapshot, not a time.
    EXPECT_EQ(*parseSince("last"), -1);
}

TEST_F(UsageCommand, ASavedWalkGivesTheChangeOfTheNext) {
    const auto none = test::runProgram(env, {"usage", "--since", "last", root});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("no snapshot of " + root + "/"), std::string::npos) << none.err;
    // The depth limits only what is printed. The later comparison knows inner as gone, so the
    // snapshot holds the deeper folders too.
    const auto saved = test::runProgram(env, {"usage", "--save", "--depth", "0", root});
    ASSERT_EQ(saved.status, 0) << saved.err;
    ASSERT_EQ(fs::exists(env.at("data/pgr_data/FolderSizes")), true);
    // One folder grows, one appears and one vanishes, so each kind of change is seen once.
    tree.writeFile("r/small/grown", std::string(64000, 'g'));
    tree.writeFile("r/fresh/f", std::string(9000, 'f'));
    fs::remove_all(tree.at("r/big/inner"));
    const auto tsv = test::runProgram(env, {"usage", "--since", "last", "--format", "tsv", root});
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    ASSERT_FALSE(tsv.lines().empty());
    EXPECT_EQ(tsv.lines()[0],
              "Folder\tApparent\tAllocated\tFiles\tFolders\tModified\tChange apparent\tChange allocated\tStatus");
    std::map<std::string, std::vector<std::string>> byFolder;
    for (std::size_t i = 1; i < tsv.lines().size(); ++i) {
        std::vector<std::string> cells;
        std::string cell;
        // The added tab closes the last cell in the same way as the others, so an empty Status
        // still becomes a cell and index 8 exists.
        for (char ch : tsv.lines()[i] + "\t") {
            if (ch == '\t') {
                cells.push_back(cell);
                cell.clear();
            } else {
                cell.push_back(ch);
            }
        }
        byFolder[cells[0]] = cells;
    }
    ASSERT_TRUE(byFolder.count(root + "/small"));
    // At least, not exactly: the folder's own entry may grow with the new file.
    EXPECT_GE(std::stoll(byFolder[root + "/small"][6]), 64000);
    EXPECT_EQ(byFolder[root + "/small"][8], "");
    ASSERT_TRUE(byFolder.count(root + "/fresh"));
    EXPECT_EQ(byFolder[root + "/fresh"][8], "new");
    ASSERT_TRUE(byFolder.count(root + "/big/inner"));
    EXPECT_EQ(byFolder[root + "/big/inner"][8], "gone");
    // A vanished folder keeps its line, with a present size of 0.
    EXPECT_EQ(byFolder[root + "/big/inner"][1], "0");
    // The path format puts the change between the size and the folder.
    const auto path = test::runProgram(env, {"usage", "--since", "2999-01-01", "--depth", "1", root});
    ASSERT_EQ(path.status, 0) << path.err;
    bool sawNew = false;
    for (const std::string& l : path.lines())
        if (l.ends_with("\t" + root + "/fresh")) {
            sawNew = true;
            EXPECT_NE(l.find("\t+"), std::string::npos) << l;
            EXPECT_NE(l.find(" new\t"), std::string::npos) << l;
        }
    // Without this the test would pass if the new folder had no line at all.
    EXPECT_TRUE(sawNew);
    // The only snapshot is later than this date, so there is nothing to compare with.
    const auto early = test::runProgram(env, {"usage", "--since", "1999-01-01", root});
    EXPECT_EQ(early.status, 2);
    EXPECT_NE(early.err.find("taken before 1999-01-01"), std::string::npos) << early.err;
    const auto bad = test::runProgram(env, {"usage", "--since", "soon", root});
    EXPECT_EQ(bad.status, 2);
}

}  // namespace
}  // namespace pgr::cli
