/*
 * Copies fixed-size option and request records into the owned strings and flags a folder walk
 * works from. The functions keep no state and change none of their arguments. The work list has to
 * be converted before the protected folders are, since its entries are the roots that can cancel a
 * protection.
 */
#include "core/search/walk_settings.h"

#include <algorithm>

#include "core/platform/text.h"

namespace pgr {

bool asksForEmptyFiles(const TExtPar& ext) {
    const std::int64_t value = ext.sizeValue, low = ext.sizeLow;
    if (ext.sizeMode == 1)
        return (ext.sizeCompare == 0 && value == 0) || (ext.sizeCompare == 2 && value == 1);
    // Only the lower bound counts here: a range of 0 to 500 asks for empty files, one of 1 to 500
    // does not.
    if (ext.sizeMode == 2) return low == 0;
    return false;
}

std::vector<TDirlistEntry> dirListEntries(const TDirList& list) {
    std::vector<TDirlistEntry> out;
    for (std::size_t i = 0; i < kListEntries; ++i) {
        std::string_view p = getFixedText(list.folders[i], sizeof list.folders[i]);
        if (p.empty()) break;
        out.push_back({std::string(p), list.subdirFlags[i] != 0});
    }
    return out;
}

std::vector<ExcludedFolder> protectedExclusions(const std::vector<std::string>& protectedFolders,
                                                const std::vector<TDirlistEntry>& roots) {
    std::vector<ExcludedFolder> out;
    for (std::string folder : protectedFolders) {
        if (folder.empty()) continue;
        if (folder.back() != '/') folder.push_back('/');
        // Both sides end in a slash before the prefix test, so root "/a/Trash" lifts the
        // protection of "/a/Trash" while root "/a/Trash2" does not.
        const bool holdsARoot = std::any_of(roots.begin(), roots.end(), [&](const TDirlistEntry& r) {
            std::string root = r.path;
            if (root.empty() || root.back() != '/') root.push_back('/');
            return root.starts_with(folder);
        });
        if (!holdsARoot) out.push_back({folder, true});
    }
    return out;
}

WalkSettings makeWalkSettings(FuncKind funcKind, const TOptionsRec& options, const TExtPar& ext,
                              const TEasyPar& easy, bool quick, const TDirList& exclDirList) {
    WalkSettings s;
    s.funcKind = funcKind;
    s.searchFolders = options.optSearchFolders != 0;
    // A quick search never consults ext, so attribute boxes left set there cannot switch the
    // skipping off.
    s.exclHidden = options.optExclHidden != 0 && (quick || ext.attrHidden == 0);
    s.exclSystem = options.optExclSystem != 0 && (quick || ext.attrSystem == 0);
    s.ignoreZero = options.optIgnoreZero != 0 && (quick || !asksForEmptyFiles(ext));
    s.searchArchives = options.optSearchArchives != 0;
    const TTextPar& text = quick ? easy.textPar : ext.textPar;
    // The text block must come from the request in use; a hex search text turns these exclusions
    // off.
    s.textExclusions = funcKind == FuncKind::Text && text.isHex == 0;
    for (const auto& mask : options.textExclFiles) {
        std::string_view m = getFixedText(mask, sizeof mask);
        if (m.empty()) break;
        s.textExclMasks.emplace_back(m);
    }
    for (std::size_t i = 0; i < kListEntries; ++i) {
        std::string_view p = getFixedText(exclDirList.folders[i], sizeof exclDirList.folders[i]);
        if (p.empty()) break;
        s.excludedFolders.push_back({std::string(p), exclDirList.subdirFlags[i] != 0});
    }
    for (int i = 0; i < kOptListEntries; ++i) {
        std::string_view p = getFixedText(options.exclFolders[i], sizeof options.exclFolders[i]);
        if (p.empty()) break;
        // An unticked row is passed over, whereas an empty one above ends the list even if later
        // rows are filled.
        if (options.exclFlags[i] == 0) continue;
        s.excludedFolders.push_back({std::string(p), options.exclSubdirFlags[i] != 0});
    }
    return s;
}

}  // namespace pgr
