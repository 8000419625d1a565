#pragma once
// The parameter pages' records in the settings store: one copy of each per
// search function, under the function's suffix.
#include <string>
#include <string_view>

#include "core/search/request_records.h"

namespace pgr {
class Host;
class TIni;
}  // namespace pgr

namespace pgr::gui {

inline constexpr const char* kPageEasy = "pgEasy";
inline constexpr const char* kPageExtended = "pgExtended";
inline constexpr std::size_t kActivePageSize = 31;

// "Find", "Same", "Text", "DupSet", "Disk" for appState 1..5; empty otherwise.
std::string_view functionSuffix(AppState state);

// Stores a record under "EasyPar"/"ExtPar" + suffix; a refused store shows its
// error box. Nothing is stored (and true returned) for a state without suffix
// or a store that is missing.
bool storeEasyPar(TIni* ini, AppState state, const TEasyPar& par, Host& host);
bool storeExtPar(TIni* ini, AppState state, const TExtPar& par, Host& host);
// False, record untouched, when nothing is stored for the function.
bool loadEasyPar(TIni* ini, AppState state, TEasyPar& par);
bool loadExtPar(TIni* ini, AppState state, TExtPar& par);
// Only "pgEasy" and "pgExtended" are stored.
bool saveSearchActivePage(TIni* ini, AppState state, std::string_view page, Host& host);
// "pgExtended" when stored so, else "pgEasy".
std::string loadSearchActivePage(TIni* ini, AppState state);

}  // namespace pgr::gui
