/*
 * Reduces a record to the name a user sees and compares two such names without regard to case,
 * cutting the extensions first when asked; the record overload of sameName only fetches both names
 * and hands them to the text overload.
 */
#include "core/base/whole_names.h"
#include "core/dups/same_name.h"

#include "core/platform/text.h"

namespace pgr {

std::string displayName(const TFoundFileRec& rec) {
    if (rec.entryKind == kEntryArchive || rec.inArchive) {
        std::string path = foundEntryPath(rec);
        const std::size_t slash = path.find_last_of("/\\");
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }
    return foundName(rec);
}

std::string_view stripExtension(std::string_view name) {
    std::size_t sep = name.find_last_of("/\\:");
    std::string_view last = sep == std::string_view::npos ? name : name.substr(sep + 1);
    // Searched in the last component only, so a dot in a folder name cuts nothing: "v1.2/readme"
    // stays "readme".
    std::size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? last : last.substr(0, dot);
}

bool sameName(std::string_view a, std::string_view b, bool ignoreExt) {
    if (ignoreExt) {
        a = stripExtension(a);
        b = stripExtension(b);
    }
    return equalNoCase(a, b);
}

bool sameName(const TFoundFileRec& a, const TFoundFileRec& b, bool ignoreExt) {
    return sameName(std::string_view(displayName(a)), std::string_view(displayName(b)), ignoreExt);
}

}  // namespace pgr
