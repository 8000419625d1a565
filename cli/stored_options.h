#pragma once
// The options a command-line search runs with: the record stored in the data
// folder's settings store, read from a private copy so that the command line
// never writes the user's settings (the store writes its header back when it
// closes, and creates itself where it is missing).
#include <string>

#include "core/base/options.h"
#include "core/host/host.h"

namespace pgr::cli {

// Fills opt from dataPath's "PGR_V501.CFG", or with the default options when
// there is no such file or it holds no options. The copy is made in tempPath
// and removed again. A store that exists but cannot be read is told through
// host and gives the defaults. True when stored options were read.
bool loadStoredOptions(const std::string& dataPath, const std::string& tempPath, TOptionsRec& opt,
                       Host& host);

}  // namespace pgr::cli
