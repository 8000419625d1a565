// A file seen through an overlay mount and in the layer it comes from is one
// file for the duplicate searches: deleting "the other copy" would remove the
// only one.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_program.h"
#include "temp_dir.h"

namespace pgr::test {
namespace {

// The groups of the path format, each a list of paths.
std::vector<std::vector<std::string>> groupsOf(const std::string& out) {
    std::vector<std::vector<std::string>> g(1);
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) {
        if (l.empty())
            g.emplace_back();
        else
            g.back().push_back(l);
    }
    if (g.back().empty()) g.pop_back();
    return g;
}

// Child process with a mount namespace of its own: tree/merged is an overlay
// of tree/lower. Exit 0 when each search lists what it should, 77 when no
// overlay can be mounted, else the failing case's number.
int searchOverAnOverlay(const TempDir& env, const TempDir& tree) {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    const std::string options = "lowerdir=" + tree.at("lower") + ",upperdir=" + tree.at("upper") +
                                ",workdir=" + tree.at("work");
    if (::mount("overlay", tree.at("merged").c_str(), "overlay", 0, options.c_str()) != 0) return 77;
    const std::string lower = tree.at("lower"), merged = tree.at("merged");
    // A file made through the overlay lands in its upper layer.
    {
        std::ofstream made(merged + "/pair/c");
        made << "twice here";
    }
    for (const bool oneThread : {true, false}) {
        const auto args = [oneThread](std::vector<std::string> a) {
            if (oneThread) a.insert(a.begin() + 1, "--single-thread");
            return a;
        };
        // One file, twice seen: no duplicate.
        CliResult r = runProgram(env, args({"dups", lower + "/solo", merged + "/solo"}));
        if (r.status != 1 || !r.out.empty()) return 1;
        // Two copies, each seen twice: one group of two files.
        // a and b in the lower layer, c in the upper one, each seen twice:
        // one group of three files.
        r = runProgram(env, args({"dups", lower + "/pair", tree.at("upper/pair"), merged + "/pair"}));
        if (r.status != 0) return 2;
        const auto groups = groupsOf(r.out);
        if (groups.size() != 1 || groups[0].size() != 3) return 3;
        std::set<std::string> names;
        for (const std::string& p : groups[0]) names.insert(p.substr(p.rfind('/') + 1));
        if (names != std::set<std::string>{"a", "b", "c"}) return 4;
        // The overlay's file is no copy of the layer's, looked for from the layer.
        r = runProgram(env, args({"dupset", "--source", lower + "/solo", "--search", merged + "/solo"}));
        if (r.status != 1 || !r.out.empty()) return 5;
    }
    return 0;
}

TEST(DupsOverlay, AFileSeenThroughAnOverlayAndInItsLayerIsOneFile) {
    TempDir env, tree;
    makeProgramFolders(env);
    tree.writeFile("lower/solo/only-copy.txt", "the only copy of this");
    tree.writeFile("lower/pair/a", "twice here");
    tree.writeFile("lower/pair/b", "twice here");
    tree.mkdir("upper");
    tree.mkdir("work");
    tree.mkdir("merged");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(searchOverAnOverlay(env, tree));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for an overlay";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace pgr::test
