#pragma once
// The freedesktop.org Trash: a file or folder goes to the home trash when it
// is on the home trash's file system, else to the trash at the top of its own
// file system ($topdir/.Trash/$uid when an administrator made a sticky
// $topdir/.Trash, else $topdir/.Trash-$uid). Its information file is made
// first (O_EXCL, so two trashings never take one name), then the entry is
// renamed into files/. Nothing is ever copied across file systems: what
// cannot go to a trash on its own file system is left where it is.
#include <string>

#include <sys/types.h>

namespace pgr {

struct TrashPlaces {
    std::string dataHome;  // $XDG_DATA_HOME (ending with "/"); the home trash is its Trash/
    uid_t uid = 0;
};
// $XDG_DATA_HOME (or ~/.local/share/) and the real user id.
TrashPlaces userTrashPlaces();

class FileHold;

// What goes to a trash: a path (a file, a link, or a folder), or a held file
// (see file_hold.h), which is then renamed by its name in its held folder and
// only while that name still leads to it.
struct TrashItem {
    TrashItem(std::string p) : path(std::move(p)) {}
    explicit TrashItem(const FileHold& file);
    operator const std::string&() const { return path; }

    std::string path;
    const FileHold* held = nullptr;
};

// Moves an item into a trash; false with errorText set when it could not go
// there, and then it is untouched (errno ESTALE: a held file's name led to
// another file, which was left alone).
bool moveToTrash(const TrashItem& item, const TrashPlaces& places, std::string& errorText);

// The trash folder (ending with "/") that moveToTrash would use for path,
// made if it was missing; empty (errorText set) when there is none.
std::string trashFolderFor(const std::string& path, const TrashPlaces& places, std::string& errorText);

// A path as the Path= key of an information file writes it: every byte that
// is not unreserved or "/" percent-encoded.
std::string trashPathEscape(const std::string& path);

}  // namespace pgr
