/*
 * Sets the defaults first and keeps loaded values only when the copied store opens and loads, so a
 * false return leaves the defaults in place.
 */
#include "cli/stored_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/config/options_store.h"
#include "core/config/tini.h"
#include "core/platform/file.h"
#include "core/platform/tempfiles.h"

namespace pgr::cli {

namespace {

// Removes the private copy however the reading ends.
struct RemoveOnExit {
    std::string path;
    ~RemoveOnExit() {
        if (!path.empty()) ::unlink(path.c_str());
    }
};

}  // namespace

bool loadStoredOptions(const std::string& dataPath, const std::string& tempPath, TOptionsRec& opt,
                       Host& host) {
    setDefaultOptions(opt);
    const std::string path = dataPath + kIniFileName;
    struct stat st;
    // Only a missing file is passed over in silence; other stat errors go on to the read, whose
    // failure is told.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) return false;
    std::string content;
    if (!readWholeFile(path, content)) {
        host.messageBox("Cannot read the stored options in " + path + ": " + strerrorText(errno) +
                        "; the default options are used.");
        return false;
    }
    FileHandle copy;
    RemoveOnExit guard{createTempFile(tempPath, copy)};
    // Closed here because TIni reopens the copy by its path.
    if (guard.path.empty() || !copy.writeAll(content.data(), content.size()) || !copy.close()) {
        host.messageBox("Cannot copy the stored options to " + tempPath + ": " + strerrorText(errno) +
                        "; the default options are used.");
        return false;
    }
    bool loaded = false;
    {
        // ini is destroyed at the end of this block, before guard unlinks the file.
        TIni ini(guard.path, host);
        loaded = ini.isOpen() && loadOptions(ini, opt);
    }
    // Overwrites whatever a failed load left in opt.
    if (!loaded) setDefaultOptions(opt);
    return loaded;
}

}  // namespace pgr::cli
