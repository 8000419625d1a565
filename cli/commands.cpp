/*
 * Turns a command line into one call of a subcommand and an exit status. The table from
 * subcommands() drives both halves: runCli finds the row whose name equals the first argument,
 * parses the rest against that row's option groups and calls its function, while the help texts
 * are composed from the same rows. A new row therefore shows up in the help and can be run at
 * once. Help that was asked for goes to ctx.out with status 0; help shown because of a mistake
 * goes to ctx.err with status 2.
 */
#include "cli/commands.h"

#include <algorithm>

#include "cli/output_format.h"
#include "cli/search_args.h"
#include "cli/usage_command.h"

namespace pgr::cli {

// Built at the first call and kept until the process ends, so references to its rows stay valid.
// The order of the rows is the order of the command list in mainHelp().
const std::vector<Subcommand>& subcommands() {
    static const std::vector<Subcommand> table{
        {"search",
         "[options] FOLDER...",
         "find files (and folders) by name, size, date and attributes",
         {&searchOptionGroup(), &runOptionGroup(), &formatOptionGroup()},
         &runSearchCommand},
        {"largest",
         "[-n N] [options] FOLDER",
         "list the N largest files under a folder, largest first",
         {&largestOptionGroup(), &runOptionGroup(), &formatOptionGroup()},
         &runLargestCommand},
        {"text",
         "[options] TEXT FOLDER... | [options] -e PATTERN... FOLDER...",
         "find the files that contain a text, a regular expression or hex bytes, with their lines",
         {&textOptionGroup(), &searchOptionGroup(), &runOptionGroup(), &formatOptionGroup()},
         &runTextCommand},
        {"dups",
         "[--name] [--content] [--ignore-ext] [options] FOLDER...",
         "find duplicate files: same content (default), same name, or both",
         {&dupsOptionGroup(), &deleteAllButOptionGroup(), &linkAllButOptionGroup(), &searchOptionGroup(), &runOptionGroup(),
          &formatOptionGroup()},
         &runDupsCommand},
        {"dupset",
         "--source DIR... --search DIR... [--filter MASK]... [--exclude MASK]... [--name] [--content] "
         "[--ignore-ext]",
         "find copies of the files of SOURCE folders in SEARCH folders",
         {&dupSetOptionGroup(), &deleteAllButOptionGroup(), &linkAllButOptionGroup(), &runOptionGroup(), &formatOptionGroup()},
         &runDupSetCommand},
        {"usage",
         "[--depth N] [--top N] [--apparent] [--cross-mounts] [-h] [--since last|DATE] [--save] [--format FORMAT] FOLDER",
         "where the space went: every folder's total below FOLDER, largest first",
         {&usageOptionGroup()},
         &runUsageCommand},
        {"drives",
         "[--format FORMAT]",
         "list the drives (mounted file systems) with type, capacity, free space, file system, label, serial",
         {&drivesOptionGroup()},
         &runDrivesCommand},
        {"empty",
         "cache|temp [--yes]",
         "delete your files in the cache folder, or in the temporary folder those not changed for a day",
         {&emptyOptionGroup()},
         &runEmptyCommand},
    };
    return table;
}

std::string mainHelp() {
    std::string s = "usage: pelagrin-cli COMMAND [options] ...\n\nCommands:\n";
    for (const auto& c : subcommands()) {
        std::string name(c.name);
        // Pads the name to ten columns: "search" gets 4 spaces, "largest" 3. A name of ten letters
        // or more still gets one; the size is tested first because it is unsigned and 10 -
        // name.size() would wrap.
        s += "  " + name + std::string(name.size() < 10 ? 10 - name.size() : 1, ' ') +
             std::string(c.summary) + "\n";
    }
    s += "\nOptions:\n"
         "  -h, --help  show this help\n"
         "  --version   show the version\n";
    s += "\nRun \"pelagrin-cli COMMAND --help\" for the options of a command.\n"
         "Exit status: 0 something was found, 1 nothing was found, 2 an error.\n";
    return s;
}

std::string subcommandHelp(const Subcommand& cmd) {
    std::string s = "usage: pelagrin-cli " + std::string(cmd.name) + " " + std::string(cmd.usage) + "\n" +
                    std::string(cmd.summary) + "\n\n";
    s += optionHelp(cmd.groups);
    // A command may use -h for an option of its own; the help line then offers --help alone. The
    // groups are scanned, so a new option with the short name h is noticed without a change here.
    const bool hTaken = std::any_of(cmd.groups.begin(), cmd.groups.end(), [](const OptionGroup* g) {
        return std::any_of(g->options.begin(), g->options.end(), [](const OptionSpec& o) { return o.shortName == 'h'; });
    });
    s += hTaken ? "  --help      show this help\n" : "  -h, --help  show this help\n";
    // A listing has nothing to find: it is written, or it is an error.
    if (cmd.name == "drives" || cmd.name == "usage")
        s += "\nExit status: 0 the list was written, 2 an error.\n";
    else if (cmd.name == "empty")
        s += "\nExit status: 0 something was listed or deleted, 1 nothing to delete, 2 an error.\n";
    else
        s += "\nExit status: 0 something was found, 1 nothing was found, 2 an error.\n";
    return s;
}

int runCli(const std::vector<std::string>& args, CliContext& ctx) {
    if (args.empty()) {
        ctx.err << mainHelp();
        return kExitError;
    }
    // Looked at only in first place: "help dups" prints the main help and ignores the second word,
    // while "dups --help" goes to parseArgs below.
    if (args[0] == "-h" || args[0] == "--help" || args[0] == "help") {
        ctx.out << mainHelp();
        return kExitFound;
    }
    if (args[0] == "--version") {
        ctx.out << "pelagrin-cli " PGR_VERSION_TEXT "\n";
        return kExitFound;
    }
    for (const auto& cmd : subcommands()) {
        if (cmd.name != args[0]) continue;
        std::string error;
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        auto parsed = parseArgs(rest, cmd.groups, error);
        if (!parsed) {
            ctx.err << "pelagrin-cli " << cmd.name << ": " << error << "\n"
                    << "Run \"pelagrin-cli " << cmd.name << " --help\" for the options.\n";
            return kExitError;
        }
        // Asked before run, so --help works without the folders a command needs; a line that
        // parseArgs refuses gets its error instead of the help.
        if (parsed->helpAsked()) {
            ctx.out << subcommandHelp(cmd);
            return kExitFound;
        }
        return cmd.run(*parsed, ctx);
    }
    // Reached only when no row matched, as every path through a matching row returns.
    ctx.err << "pelagrin-cli: unknown command \"" << args[0] << "\"\n\n" << mainHelp();
    return kExitError;
}

}  // namespace pgr::cli
