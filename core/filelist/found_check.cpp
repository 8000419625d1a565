/*
 * Compares a list entry with the file now on disk, either by path or through a held descriptor;
 * both ways end in compareFound, which tests existence, then kind, then device and inode, then
 * size and time. The identity the search saw comes from the record kept beside the entry, and is
 * rewritten when the entry's file has moved.
 */
#include "core/filelist/found_check.h"

#include "core/platform/text.h"
#include "core/store/file_id.h"
#include "core/store/vlm.h"

namespace pgr {

std::optional<FileIdentity> foundIdentity(TVLM& list, std::int64_t index) {
    const TFileId id = fileIdAt(list, index);
    if (!id.known) return std::nullopt;
    FileIdentity found;
    found.exists = true;
    found.dev = static_cast<dev_t>(id.dev);
    found.ino = static_cast<ino_t>(id.ino);
    return found;
}

void setFoundIdentity(TVLM& list, std::int64_t index, const std::string& path) {
    if (list.sideSize() != kFileIdSize) return;
    const TFileId id = fileIdOfPath(path);
    list.setSide(index, &id);
}

namespace {

FoundState compareFound(const TFoundFileRec& rec, const FileIdentity& now, const FileIdentity* found) {
    if (!now.exists) return FoundState::Gone;
    if (!now.regular) return FoundState::Changed;
    if (found && found->exists && (found->dev != now.dev || found->ino != now.ino)) return FoundState::Changed;
    // One nonzero field is enough to compare both, so an empty file with a recorded time is still
    // checked.
    const bool recorded = rec.size != 0 || rec.modified != 0;
    if (recorded && (now.size != rec.size || now.modified != rec.modified)) return FoundState::Changed;
    return FoundState::Same;
}

}  // namespace

FoundState checkFoundFile(const TFoundFileRec& rec, const std::string& path, const FileIdentity* found) {
    return compareFound(rec, identityOf(path), found);
}

FoundState checkHeldFile(const TFoundFileRec& rec, const FileHold& file, const FileIdentity* found) {
    if (!file.held()) return FoundState::Gone;
    const FoundState state = compareFound(rec, file.identity(), found);
    // The descriptor keeps showing the opened file after its name was given to another, so the
    // name is tested separately.
    if (state == FoundState::Same && !file.stillNamed()) return FoundState::Changed;
    return state;
}

}  // namespace pgr
