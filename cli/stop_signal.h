#pragma once
// Ctrl-C (SIGINT) and SIGTERM end a command cleanly: the running search is
// stopped (which ends its document-conversion helpers), the command writes
// nothing more, its session removes what it put in the working temporary
// folder, and the program exits with 128 + the signal's number (130, 143). A
// second signal of either kind ends the program at once.
#include "cli/frontend.h"
#include "core/search/func.h"

namespace pgr::cli {

// Installs the handlers (main() does, before the command runs).
void installStopSignals();
// 0, or the number of the first stop signal received.
int stopSignal();
// Forgets a signal received (for tests that raise one).
void clearStopSignal();

// Starts f and runs the view's posted calls until f has finished, stopping f
// once when a stop signal arrives. Returns stopSignal().
int runStoppable(CliSearchView& view, TFunc& f);

}  // namespace pgr::cli
