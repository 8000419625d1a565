#pragma once
#include <string>

namespace pgr {

// Removes what the program left in the working temporary folder when it ends
// (spill files, sort outputs, extracted archive entries). ownFolder: tempPath
// is the program's own folder (PGRTmp-<uid>/), which goes with everything in
// it; otherwise tempPath is a folder the user named, from which only "arch/"
// and the program's own "PGR*.tmp" files are removed. True when all of that
// is gone. Never follows symbolic links; shows nothing.
bool cleanupTempPath(const std::string& tempPath, bool ownFolder);

}  // namespace pgr
