#pragma once
// The process's own limits: how many descriptors it may hold open, and which
// errors tell that the process or the system ran out of something (so a run
// cannot trust what it found) rather than something about one file.
#include <cstdint>

namespace pgr {

// Raises the soft limit of open descriptors to the hard limit, once (a walk
// on many threads holds a descriptor for each folder on each path). Any thread.
void raiseOpenFileLimit();
// The soft limit of open descriptors the process started with, for the
// helper processes it starts (they need no more).
std::uint64_t startingOpenFileLimit();

// EMFILE, ENFILE (no descriptor left), ENOMEM (no memory left).
bool isResourceError(int err);

}  // namespace pgr
