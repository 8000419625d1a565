// pelagrin-cli: the command-line front end over the search functions.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/stop_signal.h"
#include "core/dups/hash_cache.h"
#include "core/platform/file.h"
#include "core/platform/process_limits.h"
#include "core/platform/text.h"

int main(int argc, char** argv) {
    // Comes before any output, because after the first input or output the effect of this call is
    // implementation-defined. From here on, text written through C stdio and through the C++
    // streams may come out in a different order than it was written.
    std::ios::sync_with_stdio(false);
    pgr::initUserLocale();
    // A walk on many threads, and a folder deep below, hold many descriptors.
    pgr::raiseOpenFileLimit();
    pgr::cli::installStopSignals();
    pgr::ignoreFileSizeSignal();
    std::vector<std::string> args(argv + 1, argv + argc);
    std::error_code ec;
    // The error_code form leaves cwd empty when the current folder cannot be read. The throwing
    // form would end the program here, outside the try block below.
    std::string cwd = std::filesystem::current_path(ec).string();
    pgr::cli::CliContext ctx{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1, cwd,
                             pgr::defaultSettingsSources()};
    ctx.hashCacheFolder = pgr::HashCache::defaultFolder();
    try {
        const int status = pgr::cli::runCli(args, ctx);
        std::cout.flush();
        return status;
    } catch (const std::exception& e) {
        std::cerr << "pelagrin-cli: " << e.what() << '\n';
        return pgr::cli::kExitError;
    }
}
