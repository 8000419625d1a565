// The walks leave out the user's Trash folders and the program's data
// folder, unless the search is inside one: a copy in the Trash is never a
// duplicate to keep or delete, the settings store is never a found text.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_program.h"
#include "temp_dir.h"

namespace pgr::test {
namespace {

class TrashSkip : public ::testing::Test {
  protected:
    TrashSkip() {
        makeProgramFolders(env_);
        file("home/docs/thesis.txt", "the thesis text", 1000);
        // The same content in the Trash, and newer.
        file("data/Trash/files/thesis-old.txt", "the thesis text", 2000);
        file("data/Trash/info/thesis-old.txt.trashinfo", "[Trash Info]\nPath=/x\n", 2000);
        file("data/pgr_data/PGR_V501.CFG", "stored thesis bytes", 2000);
    }
    void file(const std::string& rel, const std::string& content, time_t mtime) {
        env_.writeFile(rel, content);
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, env_.at(rel).c_str(), times, 0), 0);
    }
    CliResult run(std::vector<std::string> args) { return runProgram(env_, std::move(args)); }

    TempDir env_;
};

TEST_F(TrashSkip, TheTrashAndTheDataFolderAreLeftOutUnlessSearchedThemselves) {
    const std::string all = env_.path();
    struct Case {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out;
    } cases[] = {
        {{"search", "-m", "thesis", all}, 0, {env_.at("home/docs/thesis.txt")}},
        {{"search", "-m", "thesis", env_.at("data/Trash/files")}, 0, {env_.at("data/Trash/files/thesis-old.txt")}},
        {{"text", "thesis", all}, 0, {env_.at("home/docs/thesis.txt")}},
        {{"text", "thesis", env_.at("data/pgr_data")}, 0, {env_.at("data/pgr_data/PGR_V501.CFG")}},
        // The only live copy is never planned for deletion against one in the Trash.
        {{"dups", all, "--delete-all-but", "newest", "--plain"}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        const CliResult r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.lines(), c.out) << r.err;
    }
    EXPECT_TRUE(exists(env_.at("home/docs/thesis.txt")));
}

}  // namespace
}  // namespace pgr::test
