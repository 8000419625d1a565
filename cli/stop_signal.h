#pragma once
// Ctrl-C (SIGINT) and SIGTERM end a command cleanly: the running search is
// stopped (which ends its document-conversion helpers), the command writes
// nothing more, its session removes what it put in the working temporary
// folder, and the program exits with 128 + the signal's number (130, 143). A
// second signal of either kind ends the program at once.
#include <functional>
#include <thread>

#include "cli/frontend.h"
#include "core/search/func.h"

namespace pgr::cli {

// Installs the handlers (main() does, before the command runs).
void installStopSignals();
// 0, or the number of the first stop signal received.
int stopSignal();
// Forgets a signal received (for tests that raise one).
void clearStopSignal();

// While it lives, onStop is called once (on a thread of its own) when a stop
// signal arrives, or at once when one came before it was made.
class StopWatcher {
  public:
    explicit StopWatcher(std::function<void()> onStop);
    ~StopWatcher();
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

  private:
    int done_[2] = {-1, -1};
    std::thread thread_;
};

// While it lives, a second stop signal does not end the program at once:
// work that must not be cut short unreported (a file being overwritten)
// stops at its next step and says what it did.
class SecondSignalHeld {
  public:
    SecondSignalHeld();
    ~SecondSignalHeld();
    SecondSignalHeld(const SecondSignalHeld&) = delete;
    SecondSignalHeld& operator=(const SecondSignalHeld&) = delete;
};

// Starts f and runs the view's posted calls until f has finished, stopping f
// once when a stop signal arrives. Returns stopSignal().
int runStoppable(CliSearchView& view, TFunc& f);

}  // namespace pgr::cli
