#pragma once
#include <string>

namespace pgr {

// Deletes one file: the owner write bit is given first, up to three attempts.
// Never a folder, never a mount root or "/" (errno EISDIR or EBUSY). True when
// the file is gone; false with errno set when it is not (ENOENT when there was
// no such file). A symbolic link is removed itself, its target left alone. On
// failure the file keeps its old mode.
bool deleteFileForced(const std::string& path);

class FileHold;
// Deletes a held file the same way, by its name in its held folder, and only
// while that name still leads to the held file: false with errno ESTALE when
// another file has taken the name (that file is left alone).
bool deleteHeldFile(const FileHold& file);

// Deletes a folder tree without following symbolic links (openat/unlinkat);
// true when everything is gone (also when nothing was there). A link, even
// one to a folder, is removed as a link. Folders of another mounted file
// system inside the tree are left alone (and the result is false), as are
// "/" and mount roots. Folders of ours without permissions get them first.
bool deleteTree(const std::string& path);

}  // namespace pgr
