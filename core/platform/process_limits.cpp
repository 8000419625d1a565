/*
 * Raises the soft descriptor limit once per process and remembers the earlier value; both
 * functions pass through the same once_flag, so the order of their calls does not matter.
 */
#include "core/platform/process_limits.h"

#include <sys/resource.h>

#include <cerrno>
#include <mutex>

namespace pgr {

namespace {

std::once_flag gRaised;
// Stays at this value when getrlimit fails.
rlim_t gStarting = RLIM_INFINITY;

}  // namespace

void raiseOpenFileLimit() {
    std::call_once(gRaised, [] {
        rlimit rl{};
        if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return;
        gStarting = rl.rlim_cur;
        if (rl.rlim_cur < rl.rlim_max) {
            rl.rlim_cur = rl.rlim_max;
            (void)::setrlimit(RLIMIT_NOFILE, &rl);
        }
    });
}

std::uint64_t startingOpenFileLimit() {
    raiseOpenFileLimit();  // so the starting value is known
    return gStarting;
}

bool isResourceError(int err) {
    return err == EMFILE || err == ENFILE || err == ENOMEM;
}

}  // namespace pgr
