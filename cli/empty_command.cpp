// The "empty" subcommand: the System Information page's Empty for scripts,
// with the same rules and the same walk. Without --yes it only lists what it
// would delete.
#include <unistd.h>

#include <atomic>
#include <string>

#include "cli/commands.h"
#include "cli/search_session.h"
#include "cli/stop_signal.h"
#include "core/base/size_text.h"
#include "core/config/program_settings.h"
#include "core/disks/system_folders.h"
#include "core/platform/empty_folder.h"
#include "core/platform/file.h"
#include "core/platform/numfmt.h"
#include "core/platform/paths.h"

namespace pgr::cli {

const OptionGroup& emptyOptionGroup() {
    static const OptionGroup g{
        "Emptying",
        {
            {0, "yes", "", "delete the files for good (not to the Trash); without it they are only listed"},
            {0, "data-dir", "DIR", "the data folder whose settings are used"},
        }};
    return g;
}

// Checks the arguments, builds the rules, walks the folder once and turns the outcome into an exit
// status. Listing and deleting take the same walk and differ only in listOnly and the listed
// callback, so both start from the same rules.
int runEmptyCommand(const ParsedArgs& args, CliContext& ctx) {
    SearchSession s(ctx, args);
    const auto& which = args.positional();
    if (which.size() != 1 || (which[0] != "cache" && which[0] != "temp"))
        return s.fail("empty takes cache or temp");
    const bool temp = which[0] == "temp";
    // The settings tell this run's working temporary folder, kept like a
    // running copy's.
    if (!s.prepare()) return kExitError;
    std::string folder = temp ? systemTempPath() : userCacheHome();
    if (folder.empty()) return s.fail(std::string("there is no ") + (temp ? "temporary" : "cache") + " folder");
    // Added only when missing, so a folder text that already ends in a slash does not get a second
    // one.
    if (folder.back() != '/') folder.push_back('/');
    const WorkingFolderNames names{kTempLockName, "PGRRun-", s.settings().tempPath};
    EmptyFolderRules rules = temp ? tempFolderRules(std::time(nullptr), names) : cacheFolderRules(names);
    const bool yes = args.has("yes");
    if (::geteuid() == 0)
        ctx.err << "pelagrin-cli: running as root: only root's own files are " << (yes ? "deleted" : "listed")
                << (temp ? ", and what system services keep there (their folders, sockets, files open in a "
                           "process) stays"
                         : "")
                << '\n';
    bool writeFailed = false;
    if (!yes) {
        rules.listOnly = true;
        rules.listed = [&](std::string_view path, std::int64_t) {
            ctx.out << path << '\n';
            // This callback does not end the walk, so a failed write is remembered here and
            // reported once the walk is over.
            if (!ctx.out) writeFailed = true;
        };
    }
    // Declared ahead of the watcher, whose callback sets it by reference; the inner block ends the
    // watcher as soon as the walk is done.
    std::atomic<bool> stop{false};
    EmptyFolderOutcome o;
    {
        // A stop signal ends the walk between two files.
        StopWatcher watcher([&stop] { stop = true; });
        o = emptyFolderTree(folder, rules, &stop);
    }
    ctx.out.flush();
    if (!o.opened) return s.fail("cannot open " + folder + ": " + strerrorText(o.firstError));
    const NumberSeparators seps = userNumberSeparators();
    if (yes) {
        for (const std::string& line : emptyFolderSummary(o, seps)) ctx.out << line << '\n';
        ctx.out.flush();
    } else {
        // The count goes to the error stream, which leaves nothing but paths in the output for a
        // script to read.
        ctx.err << "pelagrin-cli: would delete " << o.deletedFiles << (o.deletedFiles == 1 ? " file" : " files")
                << " (" << sizeToText(false, o.deletedBytes, seps) << ") in " << folder
                << "; nothing is deleted without --yes\n";
        if (o.unreached > 0)
            ctx.err << "pelagrin-cli: " << emptyFolderSummary(o, seps).back() << '\n';
    }
    // The order decides which result wins. A stop signal comes first, as the walk may have ended
    // early: signal 2 gives 130. Next come a list that could not be written, then files that
    // failed or were not reached. Only a run free of these tells by its status whether there was a
    // file to delete.
    if (stopSignal() != 0) return 128 + stopSignal();
    if (writeFailed || !ctx.out) return s.fail("the list could not be written");
    if (o.failed > 0 || o.unreached > 0) return kExitError;
    return o.deletedFiles > 0 ? kExitFound : kExitNothing;
}

}  // namespace pgr::cli
