/*
 * Opens the archive a found record points to, unpacks that single entry and works out where it
 * landed.
 */
#include "core/archive/extract_found.h"

#include "core/archive/archive_handler.h"
#include "core/platform/text.h"

namespace pgr {

bool extractFoundEntry(const TFoundFileRec& rec, const std::string& destFolder, std::string& extractedPath) {
    const std::string folder(getShortString(rec.folder, kFolderCapacity));
    // The folder ends with "/", so "/a/" and "b.zip" join to "/a/b.zip".
    const std::string archive = folder + std::string(getShortString(rec.name, kNameCapacity));
    const std::string entry(getShortString(rec.archiveEntry, 255));
    TArchiveHdl hdl(folder, {}, archive);
    // On failure extractedPath keeps its old value.
    if (!hdl.archiveOk() || !hdl.extractOne(entry, destFolder)) return false;
    extractedPath = extractedPathOf(destFolder, entry);
    return true;
}

}  // namespace pgr
