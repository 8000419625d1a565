// Ctrl-C and SIGTERM while duplicates are deleted: the run stops between two
// files (an overwrite at its next block), says what it did and what it did
// not, and exits 130 or 143; a second signal during an overwrite does not
// cut it short unreported.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/stop_signal.h"
#include "cli_program.h"
#include "core/platform/file.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace pgr::test {
namespace {

std::size_t filesIn(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
    return n;
}

// Pairs of equal files, the copy in old/ the older one, so that keeping the
// newest deletes old/ file by file.
void makePairs(const TempDir& tree, int pairs) {
    for (int i = 0; i < pairs; ++i) {
        const std::string content = "content of pair " + std::to_string(i);
        for (const char* side : {"old/", "new/"}) {
            const std::string rel = side + std::to_string(i) + ".txt";
            tree.writeFile(rel, content);
            const time_t t = side[0] == 'o' ? 1000 : 2000;
            const timespec times[2] = {{t, 0}, {t, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, tree.at(rel).c_str(), times, 0), 0);
        }
    }
}

TEST(CliStopDelete, ASignalStopsAPlainDeleteBetweenFiles) {
    constexpr int kPairs = 2000;
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        TempDir env, tree;
        makeProgramFolders(env);
        makePairs(tree, kPairs);
        // The signal goes as soon as the first file is gone.
        FileHandle watch(::inotify_init1(IN_CLOEXEC));
        ASSERT_TRUE(watch.valid());
        ASSERT_GE(::inotify_add_watch(watch.get(), tree.at("old").c_str(), IN_DELETE), 0);
        const pid_t pid = startProgram(env, {"dups", tree.path(), "--delete-all-but", "newest", "--plain"});
        ASSERT_GT(pid, 0);
        pollfd p{watch.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 120000), 1) << "nothing was deleted";
        ASSERT_EQ(::kill(pid, sig), 0);
        const CliResult r = finishProgram(env, pid);
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex("deleted ([0-9]+) of 2000 files"))) << r.err;
        const int deleted = std::stoi(m[1]);
        EXPECT_GE(deleted, 1);
        EXPECT_LT(deleted, kPairs) << "the signal did not stop the run";
        EXPECT_EQ(filesIn(tree.at("old")), static_cast<std::size_t>(kPairs - deleted));
        EXPECT_EQ(filesIn(tree.at("new")), static_cast<std::size_t>(kPairs));
        EXPECT_NE(r.err.find(std::to_string(kPairs - deleted) + " not tried"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(sig == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM"), std::string::npos)
            << r.err;
    }
}

// In the test's own process: the fault hook raises the signals in the middle
// of the overwriting passes.
TEST(CliStopDelete, ASecondSignalDuringAnOverwriteLeavesNoPartlyOverwrittenFileUnreported) {
    TempDir env, tree;
    for (auto d : {"data", "prog", "tmp"}) env.mkdir(d);
    makePairs(tree, 3);
    cli::installStopSignals();
    int fsyncs = 0;
    sys::setFaultHook([&fsyncs](const char* call, std::size_t) {
        // The second pass over the first file: both signals at once.
        if (std::strcmp(call, "fsync") == 0 && ++fsyncs == 2) {
            ::raise(SIGINT);
            ::raise(SIGINT);
        }
        return 0;
    });
    std::ostringstream out, err;
    cli::CliContext ctx{out, err, false, env.path(), {}};
    ctx.sources.dataHome = env.at("data/");
    ctx.sources.programFolder = env.at("prog/");
    ctx.sources.tempBase = env.at("tmp/");
    const int status = cli::runCli({"dups", tree.path(), "--delete-all-but", "newest", "--secure"}, ctx);
    sys::setFaultHook({});
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    cli::clearStopSignal();
    EXPECT_EQ(status, 130) << err.str();
    EXPECT_NE(err.str().find("deleted 0 of 3 files"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("1 partly overwritten when stopped"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("2 not tried"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("partly overwritten and not deleted"), std::string::npos) << err.str();
    EXPECT_EQ(filesIn(tree.at("old")), 3u);
}

}  // namespace
}  // namespace pgr::test
