#pragma once
// The subcommands of pelagrin-cli. Each is one row of a table: its name, its
// usage line, the option groups it accepts and the function that runs it. A
// new search subcommand reuses the shared groups (searchOptionGroup,
// runOptionGroup, formatOptionGroup) and SearchSession to run its function.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args.h"
#include "core/config/program_settings.h"

namespace pgr::cli {

inline constexpr int kExitFound = 0;    // something was found
inline constexpr int kExitNothing = 1;  // nothing was found
inline constexpr int kExitError = 2;    // a bad option, a missing folder, a failed search

// What a command reads from its process, injectable for the tests.
struct CliContext {
    std::ostream& out;
    std::ostream& err;
    bool stderrIsTerminal = false;
    std::string cwd;                 // relative folders are taken from here
    ProgramSettingsSources sources;  // where "pgr.ini" and the folders come from
    // The folder of the duplicate comparison's fingerprints between runs
    // (the user's cache folder); empty: none are kept or used.
    std::string hashCacheFolder{};
};

struct Subcommand {
    std::string_view name;
    std::string_view usage;    // after "pelagrin-cli NAME "
    std::string_view summary;  // one line
    std::vector<const OptionGroup*> groups;
    int (*run)(const ParsedArgs& args, CliContext& ctx);
};

const std::vector<Subcommand>& subcommands();

// The whole command line after the program's name: picks the subcommand,
// parses its options, prints --help, runs it. The exit status.
int runCli(const std::vector<std::string>& args, CliContext& ctx);

// Help texts.
std::string mainHelp();
std::string subcommandHelp(const Subcommand& cmd);

// The subcommands of this file set.
int runSearchCommand(const ParsedArgs& args, CliContext& ctx);
int runLargestCommand(const ParsedArgs& args, CliContext& ctx);
const OptionGroup& largestOptionGroup();
int runTextCommand(const ParsedArgs& args, CliContext& ctx);
const OptionGroup& textOptionGroup();
// Duplicate files (cli/dups_command.cpp).
int runDupsCommand(const ParsedArgs& args, CliContext& ctx);
int runDupSetCommand(const ParsedArgs& args, CliContext& ctx);
const OptionGroup& dupsOptionGroup();
const OptionGroup& dupSetOptionGroup();
// --delete-all-but with --trash, --secure, --plain and --force (dups and dupset).
const OptionGroup& deleteAllButOptionGroup();
// --link-all-but with --hard, --symbolic (--absolute) and --reflink (dups and dupset).
const OptionGroup& linkAllButOptionGroup();
// Emptying the cache or the temporary folder (cli/empty_command.cpp).
int runEmptyCommand(const ParsedArgs& args, CliContext& ctx);
const OptionGroup& emptyOptionGroup();
// The drive list (cli/drives_command.cpp).
int runDrivesCommand(const ParsedArgs& args, CliContext& ctx);
const OptionGroup& drivesOptionGroup();

}  // namespace pgr::cli
