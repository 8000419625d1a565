#pragma once
// Whether the file a list entry names is still the file the search found,
// checked right before it is deleted, moved or renamed.
#include <cstdint>
#include <optional>
#include <string>

#include "core/platform/file_hold.h"
#include "core/platform/file_ops.h"
#include "core/base/found_file_rec.h"
#include "core/base/whole_names.h"

namespace pgr {

class TVLM;

enum class FoundState {
    Same,     // still the file that was found
    Gone,     // nothing has that name any more
    Changed,  // another file, a link, a folder, or the file was changed since
};

// Compares what path names now with the entry: a regular file (a link or a
// folder in its place is another thing), of the size and modification time
// the entry recorded (when the search recorded them: an entry made without
// looking at the file holds 0 for both), and, when `found` is given, of the
// device and inode the search saw.
FoundState checkFoundFile(const TFoundFileRec& rec, const std::string& path, const FileIdentity* found = nullptr);
// The same for a held file: what its descriptor shows, and Changed when its
// name no longer leads to it.
FoundState checkHeldFile(const TFoundFileRec& rec, const FileHold& file, const FileIdentity* found = nullptr);

// The device and inode the search saw for entry index of list; empty when the
// list keeps no identities or knows none for that entry.
std::optional<FileIdentity> foundIdentity(TVLM& list, std::int64_t index);
// The entry index of list names the file now at path (moved there): the
// identity kept beside it becomes that file's, so later checks expect it.
// Nothing happens when the list keeps no identities.
void setFoundIdentity(TVLM& list, std::int64_t index, const std::string& path);

}  // namespace pgr
