// The command-line program with document filters of the test's own: a copy
// of the program in a folder with its helper and a test filter as
// filters/RTF2TXT.so. It stops cleanly on SIGINT and SIGTERM, searches a
// document raw when its filter cannot be trusted or gives no text.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_program.h"
#include "temp_dir.h"

namespace pgr::test {
namespace {

namespace fs = std::filesystem;

// The program, its helper and one test filter copied below env/prog/.
std::string copyProgram(const TempDir& env, const std::string& variant) {
    env.mkdir("prog/filters");
    for (const char* d : {"", "prog", "prog/filters"}) ::chmod(env.at(d).c_str(), 0755);
    const std::string prog = env.at("prog/pelagrin-cli");
    fs::copy_file(PGR_CLI_BINARY, prog);
    fs::copy_file(PGR_FILTER_HOST_BINARY, env.at("prog/pgr-filter-host"));
    fs::copy_file(std::string(PGR_TEST_FILTER_ROOT) + variant + "/RTF2TXT.so", env.at("prog/filters/RTF2TXT.so"));
    ::chmod(prog.c_str(), 0755);
    ::chmod(env.at("prog/pgr-filter-host").c_str(), 0755);
    ::chmod(env.at("prog/filters/RTF2TXT.so").c_str(), 0644);
    return prog;
}

// Starts the program with the test's folders as its home, data, temporary
// folder (as runProgram does); output goes to env/stdout and env/stderr.
pid_t startProgram(const TempDir& env, const std::string& program, std::vector<std::string> args) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const int o = ::open(env.at("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(env.at("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int n = ::open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || n < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::dup2(n, 0) < 0) ::_exit(127);
    std::vector<std::string> envs = {"LC_ALL=C",
                                     "HOME=" + env.at("home"),
                                     "XDG_DATA_HOME=" + env.at("data"),
                                     "XDG_CONFIG_HOME=" + env.at("config"),
                                     "XDG_RUNTIME_DIR=" + env.at("run"),
                                     "TMPDIR=" + env.at("tmp")};
    args.insert(args.begin(), program);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : envs) envp.push_back(v.data());
    envp.push_back(nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
}

int exitStatusOf(pid_t pid) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The children of `parent` named pgr-filter-host.
std::vector<pid_t> helpersOf(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const std::size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2) continue;
        if (ppid == parent && line.substr(open + 1, close - open - 1) == "pgr-filter-host")
            found.push_back(static_cast<pid_t>(std::stol(pid)));
    }
    return found;
}

// The soft "Max open files" of a process, as /proc shows it.
std::string softOpenFileLimit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (!line.starts_with("Max open files")) continue;
        std::istringstream words(line.substr(std::strlen("Max open files")));
        std::string soft;
        words >> soft;
        return soft;
    }
    return {};
}

// Every file below a folder (none when it is gone).
std::vector<std::string> filesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (!it->is_directory()) files.push_back(it->path());
    return files;
}

TEST(CliStop, ASignalStopsTheSearchEndsTheHelperAndRemovesItsFiles) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        TempDir env;
        makeProgramFolders(env);
        const std::string prog = copyProgram(env, "hang");
        env.writeFile("docs/slow.rtf", std::string(5000, 'x'));
        // The program raises its soft limit of descriptors; its helper gets
        // back the one it started with.
        rlimit files{};
        ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
        const rlimit own = files;
        const rlim_t starting = std::min<rlim_t>(files.rlim_max, 512);
        files.rlim_cur = starting;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
        const pid_t pid = startProgram(env, prog, {"text", "needle", env.at("docs")});
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
        ASSERT_GT(pid, 0);
        std::vector<pid_t> helpers;
        // Bounded, so a helper that never starts fails the test instead of hanging it.
        for (int i = 0; i < 3000 && helpers.empty(); ++i) {
            helpers = helpersOf(pid);
            if (helpers.empty()) {
                timespec ts{0, 10000000L};
                ::nanosleep(&ts, nullptr);
            }
        }
        ASSERT_EQ(helpers.size(), 1u) << env.readFile("stderr");
        // The helper sets its limit once it has started (later under the
        // sanitizers): looked at until then, within bounds.
        for (int i = 0; i < 500 && softOpenFileLimit(helpers[0]) != std::to_string(starting); ++i) {
            timespec ts{0, 10000000L};
            ::nanosleep(&ts, nullptr);
        }
        EXPECT_EQ(softOpenFileLimit(helpers[0]), std::to_string(starting));
        if (own.rlim_max > starting) {
            EXPECT_EQ(softOpenFileLimit(pid), std::to_string(own.rlim_max));
        }
        ASSERT_EQ(::kill(pid, sig), 0);
        EXPECT_EQ(exitStatusOf(pid), 128 + sig) << env.readFile("stderr");
        EXPECT_NE(::kill(helpers[0], 0), 0) << "the helper still runs";
        EXPECT_EQ(filesBelow(env.at("tmp")), std::vector<std::string>{});
        EXPECT_EQ(env.readFile("stdout"), "");
    }
}

TEST(CliFilters, DocumentsAreSearchedRawWhenTheirFilterCannotBeTrustedOrGivesNoText) {
    struct Case {
        const char* name;
        const char* variant;
        const char* loosen;  // a path below prog/ made writable by others, or ""
        int status;          // 0 found raw, 1 not found (the converted text was searched)
        bool warning;
    };
    // The document holds "needle"; the upper filter makes it "NEEDLE", which
    // --case does not match, so a hit means the raw bytes were searched.
    const Case cases[] = {
        {"trusted filter", "upper", "", 1, false},
        {"filters folder writable by others", "upper", "prog/filters", 0, true},
        {"library writable by others", "upper", "prog/filters/RTF2TXT.so", 0, true},
        {"helper writable by others", "upper", "prog/pgr-filter-host", 0, true},
        {"filter that gives no text", "empty", "", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir env;
        makeProgramFolders(env);
        const std::string prog = copyProgram(env, c.variant);
        if (*c.loosen) {
            struct stat st {};
            ASSERT_EQ(::stat(env.at(c.loosen).c_str(), &st), 0);
            ASSERT_EQ(::chmod(env.at(c.loosen).c_str(), (st.st_mode & 07777) | S_IWOTH), 0);
        }
        env.writeFile("docs/a.rtf", "a needle in a document");
        env.writeFile("docs/b.rtf", "another needle");
        const pid_t pid = startProgram(env, prog, {"text", "--case", "needle", env.at("docs")});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(exitStatusOf(pid), c.status) << env.readFile("stderr");
        const std::string err = env.readFile("stderr");
        const std::string warning = "are not used";
        const std::size_t at = err.find(warning);
        EXPECT_EQ(at != std::string::npos, c.warning) << err;
        if (at != std::string::npos) {
            EXPECT_EQ(err.find(warning, at + 1), std::string::npos) << "warned twice: " << err;
        }
        if (*c.loosen) ::chmod(env.at(c.loosen).c_str(), 0755);
    }
}

}  // namespace
}  // namespace pgr::test
