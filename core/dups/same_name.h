#pragma once
// Name grouping of the duplicate search: which name a record is known by, and
// when two names count as the same.
#include <string>
#include <string_view>

#include "core/base/found_file_rec.h"

namespace pgr {

// The name a user sees for a record: its file name, or for an archive entry
// the last component of its path inside the archive.
std::string displayName(const TFoundFileRec& rec);

// The name without its extension: the text after the last "/", "\" or ":",
// cut at its last "." (a.b.c gives a.b, ".profile" gives "", a name without a
// dot stays as it is).
std::string_view stripExtension(std::string_view name);

// True when the two names are equal ignoring case (user locale), each first
// stripped of its extension when ignoreExt is set.
bool sameName(std::string_view a, std::string_view b, bool ignoreExt);
bool sameName(const TFoundFileRec& a, const TFoundFileRec& b, bool ignoreExt);

}  // namespace pgr
