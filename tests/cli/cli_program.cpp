/*
 * Forks the binary under test into a prepared folder tree and collects its exit status and output.
 * runProgram starts and waits in one call; startProgram and finishProgram split that, so a test
 * can act while the child runs. Both ways lead through execProgram, which sends the output to
 * files with fixed names inside env that the parent reads after waitpid. Runs that overlap
 * therefore need an env each, and makeProgramFolders must come first, because a child that cannot
 * enter cwd exits with 127.
 */
#include "cli_program.h"

#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace pgr::test {

std::vector<std::string> CliResult::lines() const {
    std::vector<std::string> v;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

void makeProgramFolders(const TempDir& env) {
    for (auto d : {"home", "data", "config", "tmp", "run", "cwd"}) env.mkdir(d);
    ::chmod(env.at("run").c_str(), 0700);
}

void giveTreeTo(const std::string& path, unsigned user) {
    // nftw takes a plain function pointer, so its callback cannot capture anything; the user
    // reaches it through this static, and calls for different users must not overlap.
    static unsigned owner;
    owner = user;
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, FTW*) {
            // lchown changes a symbolic link itself and FTW_PHYS does not follow one, so links do
            // not lead outside path. Returning 0 continues the walk after a failure.
            if (::lchown(p, owner, owner) != 0) ADD_FAILURE() << "cannot give " << p << " away";
            return 0;
        },
        32, FTW_PHYS);
}

namespace {

// In the child: the streams, the folders and the environment of a run, then
// the program; never returns.
[[noreturn]] void execProgram(const TempDir& env, std::vector<std::string> args, bool stderrTerminal,
                              unsigned asUser) {
    const std::string outFile = env.at("stdout"), errFile = env.at("stderr");
    const int o = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // forkpty has made the terminal the child's descriptors 0 to 2. It is copied here, before the
    // dup2 below puts the output file in place of descriptor 1.
    const int e = stderrTerminal ? ::dup(1) : ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int n = ::open("/dev/null", O_RDONLY);
    if (o < 0 || e < 0 || n < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::dup2(n, 0) < 0 ||
        ::chdir(env.at("cwd").c_str()) != 0)
        ::_exit(127);
    // The groups go first: after setuid the process no longer has the right to change them. The
    // output files are already open by now, with the caller's rights.
    if (asUser != 0 && (::setgroups(0, nullptr) != 0 || ::setgid(asUser) != 0 || ::setuid(asUser) != 0))
        ::_exit(127);
    std::vector<std::string> envs = {"LC_ALL=C",
                                     "TZ=UTC",
                                     "HOME=" + env.at("home"),
                                     "XDG_DATA_HOME=" + env.at("data"),
                                     "XDG_CONFIG_HOME=" + env.at("config"),
                                     "XDG_RUNTIME_DIR=" + env.at("run"),
                                     "TMPDIR=" + env.at("tmp")};
    args.insert(args.begin(), PGR_CLI_BINARY);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& v : envs) envp.push_back(v.data());
    envp.push_back(nullptr);
    ::execve(PGR_CLI_BINARY, argv.data(), envp.data());
    ::_exit(127);
}

}  // namespace

pid_t startProgram(const TempDir& env, std::vector<std::string> args) {
    const pid_t pid = ::fork();
    if (pid == 0) execProgram(env, std::move(args), false, 0);
    if (pid < 0) ADD_FAILURE() << "cannot start the program: " << std::strerror(errno);
    return pid;
}

CliResult finishProgram(const TempDir& env, pid_t pid) {
    CliResult r;
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // A program killed by a signal gives -1 here, so a status such as 130 means that it caught the
    // signal and exited by itself.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = env.readFile("stdout");
    r.err = env.readFile("stderr");
    return r;
}

CliResult runProgram(const TempDir& env, std::vector<std::string> args, bool stderrTerminal, unsigned asUser) {
    if (!stderrTerminal) {
        const pid_t pid = ::fork();
        if (pid == 0) execProgram(env, std::move(args), false, asUser);
        if (pid < 0) {
            ADD_FAILURE() << "cannot start the program: " << std::strerror(errno);
            return {};
        }
        return finishProgram(env, pid);
    }
    CliResult r;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "cannot start the program: " << std::strerror(errno);
        return r;
    }
    if (pid == 0) execProgram(env, std::move(args), true, asUser);
    // Read the terminal until the program has closed it (EIO once it is gone).
    char buf[4096];
    // This comes before waitpid because a terminal buffers little: a program with much to say
    // would block in write and not end.
    for (;;) {
        const ssize_t got = ::read(master, buf, sizeof buf);
        if (got > 0)
            r.err.append(buf, static_cast<std::size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    ::close(master);
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = env.readFile("stdout");
    return r;
}

}  // namespace pgr::test
