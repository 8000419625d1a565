/*
 * Rebuilds the archive's path and entry path from a found-files record, then opens that archive
 * just long enough to unpack the one entry.
 */
#include "core/base/whole_names.h"
#include "core/archive/extract_found.h"

#include "core/archive/archive_handler.h"
#include "core/platform/text.h"

namespace pgr {

bool extractFoundEntry(const TFoundFileRec& rec, const std::string& destFolder, std::string& extractedPath) {
    const std::string folder = foundFolder(rec);
    // Joined without a separator, so the folder must already end with "/".
    const std::string archive = folder + foundName(rec);
    const std::string entry = foundEntryPath(rec);
    TArchiveHdl hdl(folder, {}, archive);
    // On failure extractedPath keeps the caller's old value.
    if (!hdl.archiveOk() || !hdl.extractOne(entry, destFolder)) return false;
    extractedPath = extractedPathOf(destFolder, entry);
    return true;
}

}  // namespace pgr
