/*
 * Stores each record as plain memory in the settings store, under an entry name joined with the
 * search function's suffix. The exported functions all go through the local helpers store and
 * load, which build that key and decide when there is nothing to do. Record layout and size are
 * thus part of the stored format.
 */
#include "gui/pages/page_store.h"

#include <cstring>

#include "core/config/tini.h"
#include "core/host/host.h"

namespace pgr::gui {

std::string_view functionSuffix(AppState state) {
    switch (state) {
        case AppState::SearchFiles: return "Find";
        case AppState::FindDuplicates: return "Same";
        case AppState::SearchText: return "Text";
        case AppState::DupSet: return "DupSet";
        case AppState::DisksOverview: return "Disk";
        default: return {};
    }
}

namespace {
// "EasyPar" in AppState::SearchText is stored as "EasyParText". A skipped store counts as success,
// so false from here means that the save failed and its error box was shown.
bool store(TIni* ini, AppState state, std::string_view entry, const void* rec, std::size_t size, Host& host,
           std::string_view errorText) {
    const std::string_view suffix = functionSuffix(state);
    if (ini == nullptr || suffix.empty()) return true;
    if (ini->save(std::string(entry) + std::string(suffix), rec, size)) return true;
    host.errorBox(errorText);
    return false;
}
bool load(TIni* ini, AppState state, std::string_view entry, void* rec, std::size_t size) {
    const std::string_view suffix = functionSuffix(state);
    if (ini == nullptr || suffix.empty()) return false;
    return ini->load(std::string(entry) + std::string(suffix), rec, size);
}
}  // namespace

bool storeEasyPar(TIni* ini, AppState state, const TEasyPar& par, Host& host) {
    return store(ini, state, "EasyPar", &par, sizeof par, host, "Error in ini.save, saveEasyPar()");
}
bool storeExtPar(TIni* ini, AppState state, const TExtPar& par, Host& host) {
    return store(ini, state, "ExtPar", &par, sizeof par, host, "Error in ini.save, SaveExtPar()");
}
bool loadEasyPar(TIni* ini, AppState state, TEasyPar& par) { return load(ini, state, "EasyPar", &par, sizeof par); }
bool loadExtPar(TIni* ini, AppState state, TExtPar& par) { return load(ini, state, "ExtPar", &par, sizeof par); }

bool saveSearchActivePage(TIni* ini, AppState state, std::string_view page, Host& host) {
    // This check also bounds the memcpy below: the longer name has 10 characters, so at least 21
    // zero bytes follow it in the buffer.
    if (page != kPageEasy && page != kPageExtended) return false;
    char buf[kActivePageSize] = {};
    std::memcpy(buf, page.data(), page.size());
    return store(ini, state, "searchActivePage", buf, sizeof buf, host, "Error in saveSearchActivePage");
}

std::string loadSearchActivePage(TIni* ini, AppState state) {
    char buf[kActivePageSize] = {};
    if (load(ini, state, "searchActivePage", buf, sizeof buf)) {
        // Stored bytes may lack a terminator; this one keeps the comparison inside the buffer.
        buf[kActivePageSize - 1] = '\0';
        if (std::string_view(buf) == kPageExtended) return kPageExtended;
    }
    return kPageEasy;
}

}  // namespace pgr::gui
