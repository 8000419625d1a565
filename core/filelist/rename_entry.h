#pragma once
// Giving the entry of the current row a new name: a file a new name in its
// folder, a found folder a new full path on the same file system. The rename
// never replaces an existing file or folder.
#include <functional>
#include <string>

#include "core/host/host.h"
#include "core/platform/file_ops.h"
#include "core/base/found_file_rec.h"

namespace pgr {

// Whether the entry may be given a new name: a file or a found folder whose
// name and folder were stored whole. Otherwise message 60 is shown (plain box).
bool canRenameEntry(const TFoundFileRec& rec, Host& host);

// The current name the dialog shows: the folder (as stored) of a folder
// entry (directory bit set), else the file name.
std::string renameCurrentName(const TFoundFileRec& rec);
bool isFolderEntry(const TFoundFileRec& rec);

enum class RenameOutcome {
    Nothing,   // empty or unchanged text: the dialog stays open, nothing done
    Done,      // renamed; rec holds the new name or folder
    Refused,   // an error box was shown; the dialog stays open
};

// "&Rename" with the typed text: checks, renames, tells the user, and on
// success updates rec (a folder with a trailing "/", cut to 255; a name cut
// to 200).
// found: the device and inode the search saw for the entry, when the list
// keeps them (a file with that name but another identity is not renamed).
// beforeNotice runs once the rename is done and before "... renamed." is
// shown: the dialog closes there, so the notice never covers it.
RenameOutcome renameEntryTo(TFoundFileRec& rec, const std::string& typed, Host& host,
                            const FileIdentity* found = nullptr,
                            const std::function<void()>& beforeNotice = {});

}  // namespace pgr
