// The command line run in-process, where the tests can inject file errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <chrono>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <sstream>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "cli/commands.h"
#include "core/platform/file.h"
#include "temp_dir.h"

namespace pgr::cli {
namespace {

class InProcess : public ::testing::Test {
  protected:
    InProcess() {
        for (auto d : {"data", "prog", "tmp"}) env.mkdir(d);
        // A small memory block, so that the list soon goes to its spill file.
        env.writeFile("pgr.ini", "[MAIN]\nItemsInMem=20\n");
        for (int i = 0; i < 30; ++i) tree.writeFile("f" + std::to_string(100 + i) + ".dat", "x");
    }
    ~InProcess() override { sys::setFaultHook({}); }

    int run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        CliContext ctx{out, err, false, env.path(), {}};
        ctx.sources.iniFiles = {env.at("pgr.ini")};
        ctx.sources.dataHome = env.at("data/");
        ctx.sources.programFolder = env.at("prog/");
        ctx.sources.tempBase = env.at("tmp/");
        return runCli(args, ctx);
    }
    std::size_t outLines() const {
        const std::string s = out.str();
        return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
    }

    test::TempDir env, tree;
    std::ostringstream out, err;
};

TEST_F(InProcess, ListBeyondItsMemoryBlock) {
    EXPECT_EQ(run({"search", "-m", "*.dat", tree.path()}), kExitFound) << err.str();
    EXPECT_EQ(outLines(), 30u);
    EXPECT_EQ(err.str(), "");
}

TEST_F(InProcess, FullDiskStopsTheSearchAndWritesWhatWasKept) {
    // Two folders are two groups walked at once: the first is written as it
    // is found, the second is kept in a list until the first has ended, and
    // that list cannot grow past its memory block. Each stat takes a
    // millisecond until the list has failed, so the second group (25 files)
    // ends long before the first (200 files).
    for (int i = 0; i < 200; ++i) tree.writeFile("a/f" + std::to_string(i) + ".dat", "x");
    for (int i = 0; i < 25; ++i) tree.writeFile("b/f" + std::to_string(i) + ".dat", "x");
    std::atomic<bool> full{false};
    sys::setFaultHook([&full](const char* call, std::size_t) {
        if (std::strcmp(call, "pwrite") == 0) {
            full = true;
            return ENOSPC;
        }
        if (std::strcmp(call, "fstatat") == 0 && !full) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 0;
    });
    EXPECT_EQ(run({"search", "-m", "*.dat", tree.at("a/"), tree.at("b/")}), kExitError);
    sys::setFaultHook({});
    EXPECT_NE(err.str().find("Disk is full!"), std::string::npos) << err.str();
    EXPECT_GE(outLines(), 1u);
    EXPECT_LT(outLines(), 225u);
}

TEST_F(InProcess, FileSearchWritesAsItFindsWithoutASpillFile) {
    // The file search writes its entries as they are found, so a full
    // temporary disk does not touch it.
    sys::setFaultHook(
        [](const char* call, std::size_t) { return std::strcmp(call, "pwrite") == 0 ? ENOSPC : 0; });
    for (const char* mode : {"--single-thread", "--no-archives"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(run({"search", mode, "-m", "*.dat", tree.path()}), kExitFound) << err.str();
        EXPECT_EQ(outLines(), 30u);
        EXPECT_EQ(err.str(), "");
    }
    sys::setFaultHook({});
}

TEST_F(InProcess, UnwritableOutputIsAnError) {
    out.setstate(std::ios::badbit);
    CliContext ctx{out, err, false, env.path(), {}};
    ctx.sources.iniFiles = {env.at("pgr.ini")};
    ctx.sources.dataHome = env.at("data/");
    ctx.sources.programFolder = env.at("prog/");
    ctx.sources.tempBase = env.at("tmp/");
    EXPECT_EQ(runCli({"search", "-m", "*.dat", tree.path()}, ctx), kExitError);
    EXPECT_NE(err.str().find("Cannot write the list"), std::string::npos) << err.str();
}

// The text command writes its path format as the records come: a stream that
// fails is an error there too, with or without found lines.
TEST_F(InProcess, UnwritableOutputIsAnErrorForText) {
    tree.writeFile("hit.txt", "a needle\nand a needle\n");
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-n", "--lines"}}) {
        std::ostringstream bad, errs;
        bad.setstate(std::ios::badbit);
        CliContext ctx{bad, errs, false, env.path(), {}};
        ctx.sources.iniFiles = {env.at("pgr.ini")};
        ctx.sources.dataHome = env.at("data/");
        ctx.sources.programFolder = env.at("prog/");
        ctx.sources.tempBase = env.at("tmp/");
        std::vector<std::string> args = {"text"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"needle", tree.path()});
        EXPECT_EQ(runCli(args, ctx), kExitError) << extra.size();
        EXPECT_NE(errs.str().find("Cannot write the list"), std::string::npos) << errs.str();
    }
}


TEST_F(InProcess, RunningOutOfDescriptorsIsAnErrorNotAnEmptyFolder) {
    std::string chain = "deep";
    for (int i = 0; i < 40; ++i) chain += "/d";
    for (const char* dir : {"a", "b"}) tree.writeFile(chain + "/" + dir + "/same.txt", "same content");
    // In a child process whose descriptor limit (soft and hard) leaves only
    // a few free: exits with the command's status, its stderr in err.txt.
    const auto runShortOfDescriptors = [this](const std::vector<std::string>& args, int room) {
        int top = 0;
        for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
            top = std::max(top, std::stoi(e.path().filename()));
        for (int fd = 0; fd <= top; ++fd)
            if (::fcntl(fd, F_GETFD) < 0) (void)::open("/dev/null", O_RDONLY);
        const rlimit lim{static_cast<rlim_t>(top + 1 + room), static_cast<rlim_t>(top + 1 + room)};
        if (::setrlimit(RLIMIT_NOFILE, &lim) != 0) return 99;
        const int status = run(args);
        env.writeFile("err.txt", err.str());
        return status;
    };
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"search", "-m", "same", tree.path()},
          std::vector<std::string>{"dups", tree.path(), "--delete-all-but", "newest", "--plain"}}) {
        SCOPED_TRACE(args[0]);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) ::_exit(runShortOfDescriptors(args, 12));
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        const std::string said = env.readFile("err.txt");
        EXPECT_EQ(WEXITSTATUS(status), kExitError) << said;
        EXPECT_NE(said.find("ran out of file descriptors"), std::string::npos) << said;
        EXPECT_NE(said.find("the list is not complete"), std::string::npos) << said;
    }
    EXPECT_TRUE(std::filesystem::exists(tree.at(chain + "/a/same.txt")));
    EXPECT_TRUE(std::filesystem::exists(tree.at(chain + "/b/same.txt")));
}

}  // namespace
}  // namespace pgr::cli
