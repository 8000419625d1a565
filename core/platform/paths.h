#pragma once
// The folders the program lives in. Every returned folder ends with "/".
#include <sys/types.h>

#include <string>

namespace pgr {

// The folder of the running executable.
std::string programFolder();
// The user's home folder: $HOME when it is an absolute path, else the
// password database's; empty when neither is known.
std::string userHomeFolder();
// $XDG_DATA_HOME, else $HOME/.local/share/ ; empty when neither is known.
std::string userDataHome();
// $XDG_CONFIG_HOME, else $HOME/.config/ ; empty when neither is known.
std::string userConfigHome();
// $XDG_CACHE_HOME, else $HOME/.cache/ ; empty when neither is known.
// (An XDG variable that is not an absolute path is ignored.)
std::string userCacheHome();
// $XDG_RUNTIME_DIR when set and usable (a writable folder of ours), else the
// program's own 0700 folder <systemTempPath>PGRRun-<uid>/, checked like
// privateTempRoot. Empty (errno set) when neither can be had.
std::string userRuntimeFolder();
// $TMPDIR, else /tmp/.
std::string systemTempPath();
// <systemTempPath>PGRTmp-<uid>/ created 0700; refused (empty result, errno
// set) when it is a link, not a folder, or owned by someone else; a folder
// of ours with other permissions is set back to 0700.
std::string privateTempRoot(const std::string& base = systemTempPath());
// Whether a new file can be created (and removed) in folder.
bool canWriteTempFolder(const std::string& folder);
// Makes sure path ends with "/"; an empty path stays empty (it never becomes "/").
std::string withSlash(std::string path);
// A folder whose entries can be listed: one that exists but cannot be read
// is as unusable a search folder as a missing one.
bool isReadableFolder(const std::string& path);
// path without its trailing "/" (the root "/" stays "/").
std::string withoutSlash(std::string path);
// The folder part of a path, with its final "/" ("/a/b" gives "/a/"); empty
// when the path has no "/".
std::string folderOf(const std::string& path);
// folderOf, or "./" for a bare name: the folder to open for it.
std::string folderToOpen(const std::string& path);
// The folder a path lies in, without a final "/" ("/a/b/" gives "/a", "/a"
// gives "/", a bare name ".").
std::string parentOf(const std::string& path);
// Makes the folder and every missing one above it (mkdir -p) with mode, as
// far as the umask allows. 0 when path is a folder in the end, else the errno
// of the failure (ENOTDIR when something else has that name).
int makeFolders(const std::string& path, mode_t mode);

}  // namespace pgr
