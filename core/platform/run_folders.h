#pragma once
// Folders of one run of the program (a killed run cannot remove its own) and
// the proof that their owner is gone. A run folder is named
// <prefix><pid>-XXXXXX (XXXXXX as mkdtemp makes it) and holds the lock file
// kRunLockName, which its run holds locked (flock, exclusive) for as long as
// it lives: the lock is already held when the file gets that name, so a
// folder whose lock file can be locked by someone else belongs to a run that
// has ended. Another run removes such a folder only when its name matches
// the pattern exactly, it is a folder (not a link) of the running user, its
// lock file is a regular file of the running user that nobody holds, and no
// process of the pid in its name is alive; anything else is left alone.
#include <sys/types.h>

#include <string>
#include <string_view>

#include "core/platform/file.h"

namespace pgr {

inline constexpr const char* kRunLockName = "PGR-lock.tmp";

// Makes <base><prefix><pid>-XXXXXX/ (mode 0700) with its lock file held in
// `lock`; the folder's path with a final "/", or empty (errno set) when it
// cannot be made. base ends with "/".
std::string makeRunFolder(const std::string& base, const std::string& prefix, FileHandle& lock);

// Removes the run folders <base><prefix><pid>-XXXXXX/ left by runs that are
// gone (see above); the number removed. base ends with "/".
int removeDeadRunFolders(const std::string& base, const std::string& prefix);

// True unless the system says no process has this pid (kill(pid, 0) gives
// ESRCH): a pid in use by another user counts as alive.
bool processMayBeAlive(pid_t pid);

// The pid in `name` when it is <prefix><digits><rest> with rest beginning
// with `sep`; -1 otherwise. For names the program made with its pid in them.
pid_t pidInName(std::string_view name, std::string_view prefix, char sep);

}  // namespace pgr
