#pragma once
// The built program run as a user would run it, but with a home, data,
// config, runtime and temporary folder of the test's own and its own working
// folder, so that no run sees the machine's settings or leaves anything in
// them.
#include <sys/types.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace pgr::test {

struct CliResult {
    int status = -1;  // the exit status; -1 when the program did not exit normally
    std::string out, err;
    std::vector<std::string> lines() const;  // out, line by line
};

// Makes the folders a run is given inside env.
void makeProgramFolders(const TempDir& env);

// Runs the program with args (without the program's name), stdin closed and
// its output kept in env. With stderrTerminal, stderr is a pseudo-terminal
// whose output lands in err.
// With asUser (not 0; only when run as root) the program runs as that user,
// so that folder permissions hold for it.
CliResult runProgram(const TempDir& env, std::vector<std::string> args, bool stderrTerminal = false,
                     unsigned asUser = 0);

// Starts the program as runProgram does and returns at once (its pid, or
// -1); finishProgram waits for its end and reads what it wrote.
pid_t startProgram(const TempDir& env, std::vector<std::string> args);
CliResult finishProgram(const TempDir& env, pid_t pid);

// Gives every file and folder below path (and path itself) to the user, so a
// run as that user can use them.
void giveTreeTo(const std::string& path, unsigned user);

}  // namespace pgr::test
