// Loop tests of the walker where a folder is reached again without passing a
// link at the step that closes the loop: a plain subfolder below a link, and a
// bind mount of a folder below itself.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/search/walker.h"
#include "temp_dir.h"
#include "walk_fixture.h"

namespace pgr {
namespace {

using test::makeDir;
using test::makeFile;
using test::makeLink;
using test::TempDir;
using test::WalkLog;

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(WalkerLoops, PlainFolderBelowALinkThatLeadsBackIsNotEntered) {
    // r/up leads to the folder above the walk; its subfolder r is the walk's
    // own root, reached by a plain step.
    TempDir t;
    makeDir(t.at("r"));
    makeFile(t.at("r/f"));
    makeDir(t.at("r/sub"));
    makeFile(t.at("r/sub/g"));
    makeLink("..", t.at("r/up"));
    makeDir(t.at("side"));
    makeFile(t.at("side/h"));

    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    test::record(w, log, [](const TDirEntryRec& e) { return !e.isFolder(); });
    ASSERT_TRUE(w.walk(t.at("r"), true));
    EXPECT_EQ(sorted(log.relFound(t.at("r/"))), (std::vector<std::string>{"f", "sub/g", "up/side/h"}));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"loop " + t.at("r/up/r/")}));
}

TEST(WalkerLoops, PlainFolderBelowALinkIsEnteredWhenNotOnThePath) {
    // The same tree walked from above: r/up/r is a folder of its own path
    // each time it is met only once, so nothing is a loop but r/up itself.
    TempDir t;
    makeDir(t.at("top"));
    makeDir(t.at("top/r"));
    makeFile(t.at("top/r/f"));
    makeLink("../../top", t.at("top/r/up"));

    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    test::record(w, log, [](const TDirEntryRec& e) { return !e.isFolder(); });
    ASSERT_TRUE(w.walk(t.at("top"), true));
    EXPECT_EQ(log.relFound(t.at("top/")), (std::vector<std::string>{"r/f"}));
    EXPECT_EQ(log.errors, (std::vector<std::string>{"loop " + t.at("top/r/up/")}));
}

// Runs the walk in a child process with a mount namespace of its own, where
// r/inner/mnt is a bind mount of r: the mount point is a plain folder in its
// parent's listing, and its listed inode is not the inode of what is mounted
// on it. Exit 0 when the loop was reported at the mount point and nothing
// below it was walked; 77 when no mount namespace can be had.
int walkBindMountLoop(const TempDir& t) {
    if (::unshare(CLONE_NEWNS) != 0) return 77;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (::mount(t.at("r").c_str(), t.at("r/inner/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
    TmySearch w(WalkSettings{}, false);
    WalkLog log;
    test::record(w, log, [](const TDirEntryRec& e) { return !e.isFolder(); });
    if (!w.walk(t.at("r"), true)) return 1;
    if (log.relFound(t.at("r/")) != std::vector<std::string>{"f"}) return 2;
    if (log.errors != std::vector<std::string>{"loop " + t.at("r/inner/mnt/")}) return 3;
    return 0;
}

TEST(WalkerLoops, BindMountOfAnAncestorIsNotEntered) {
    TempDir t;
    makeDir(t.at("r"));
    makeFile(t.at("r/f"));
    makeDir(t.at("r/inner"));
    makeDir(t.at("r/inner/mnt"));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) ::_exit(walkBindMountLoop(t));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a bind mount";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace pgr
