#pragma once
// Loading and saving the options record ("pgrOptions") and the list
// appearance ("ListOptions") through the settings store.
#include "core/base/options.h"

namespace pgr {

class Host;
class TIni;

inline constexpr const char* kOptionsEntry = "pgrOptions";
inline constexpr const char* kListOptionsEntry = "ListOptions";

// Loads "pgrOptions"; a missing entry (first start, or a store that is not
// open) gives setDefaultOptions. No message either way. True when loaded.
bool loadOptions(TIni& ini, TOptionsRec& opt);
// Loads "ListOptions" and corrects it (empty font name "Arial", size below 6
// gives 8, above 16 gives 10). A missing entry gives gridDefaults, whose
// font size 0 becomes 8. True when loaded.
bool loadListOptions(TIni& ini, TListOptions& list, const TListOptions& gridDefaults);
// The same, with the list's own defaults (setDefaultListOptions).
bool loadListOptions(TIni& ini, TListOptions& list);
// At program close: stores "pgrOptions" ("Error in saveOptions" on failure),
// sets a font size of 0 to 8, stores "ListOptions" ("Error in saveOptions
// (listOpt)" on failure). True when both were stored.
bool saveOptions(TIni& ini, const TOptionsRec& opt, TListOptions& list, Host& host);
// Stores "ListOptions" alone, as the list options dialog does.
bool saveListOptions(TIni& ini, const TListOptions& list, Host& host);

}  // namespace pgr
