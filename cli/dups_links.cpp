/*
 * Replaces the planned duplicates with links and reports the result on ctx.err. TLinkFiles does
 * the work; the idle hook passes a stop signal on to it and is taken off again while the object it
 * refers to still exists. The exit status is then drawn from the signal and the tally.
 */
#include "cli/dups_links.h"

#include <csignal>
#include <sstream>

#include "cli/search_session.h"
#include "cli/stop_signal.h"
#include "core/filelist/link_files.h"

namespace pgr::cli {

int linkPlanned(SearchSession& s, TVLM& list, const DeletePlan& plan, LinkKind kind, bool absolute, CliContext& ctx) {
    NullFileOpView view;
    TLinkFiles links(list, plan.rows, s.host(), view);
    LinkRunOptions o;
    o.kind = kind;
    o.absolute = absolute;
    o.showSummary = false;
    LinkTally t;
    {
        // A stop signal ends the run before the next file (a clone at its
        // next range); a second one waits for that.
        SecondSignalHeld held;
        s.host().setIdleHook([&links] {
            if (stopSignal() != 0) links.requestCancel();
        });
        t = links.run(o);
        s.host().setIdleHook({});
    }
    const int signal = stopSignal();
    for (const std::string& p : t.problems) ctx.err << "pelagrin-cli: not replaced: " << p << '\n';
    // The summary may have several lines; each gets the program's prefix.
    std::istringstream lines(linkSummary(t, kind, NumberSeparators{}));
    for (std::string line; std::getline(lines, line);) ctx.err << "pelagrin-cli: " << line << '\n';
    if (signal != 0) {
        ctx.err << "pelagrin-cli: stopped by " << (signal == SIGINT ? "SIGINT" : "SIGTERM") << '\n';
        return 128 + signal;
    }
    // Vanished files need no link: of 5 planned with 3 linked and 1 vanished, 1 is left and the
    // status is 2.
    const std::int64_t left = static_cast<std::int64_t>(plan.rows.size()) - t.linked - t.vanished;
    return left > 0 || t.cancelled ? kExitError : kExitFound;
}

}  // namespace pgr::cli
