/*
 * Moves the two parameter pages of the current function into and out of their stored records.
 * Showing a page first stores the other one if it was shown, then loads the page's own record or
 * its defaults and carries the folder list over. The shown flags steer this, and setFunction
 * clears them, so leave has to run before setFunction or the last edits are not stored.
 */
#include "core/pages/param_pages.h"

#include <memory>

#include "core/config/tini.h"
#include "core/platform/datetime.h"

namespace pgr {

TParamPages::TParamPages(TIni& ini, Host& host, TEasyPar& easyPar, TExtPar& extPar)
    : ini_(ini), host_(host), easyPar_(easyPar), extPar_(extPar) {}

void TParamPages::setFunction(AppState state) {
    state_ = state;
    easyShown_ = extShown_ = extShownLast_ = false;
}

bool TParamPages::hasPages() const {
    // DupSet is ruled out by name because functionSuffix gives it a suffix too.
    return state_ != AppState::None && state_ != AppState::DupSet && !functionSuffix(state_).empty();
}

std::string TParamPages::openPageName() {
    return hasPages() ? loadSearchActivePage(ini_, state_) : kPageEasy;
}

bool TParamPages::storeEasy(EasyPage& easy) {
    saveEasyPar(easy, easyPar_);
    return storeEasyPar(ini_, state_, easyPar_, host_);
}

bool TParamPages::storeExt(ExtPage& ext) {
    SaveExtPar(ext, extPar_);
    return storeExtPar(ini_, state_, extPar_, host_);
}

bool TParamPages::storeFoldersInEasyRecord(const std::vector<FolderRow>& folders) {
    auto par = std::make_unique<TEasyPar>();
    // A record that was never stored is no failure: there is nothing to update. The separate copy
    // keeps easyPar_ untouched.
    if (!loadEasyPar(ini_, state_, *par)) return true;
    setEasyFolders(*par, folders);
    return storeEasyPar(ini_, state_, *par, host_);
}

bool TParamPages::storeFoldersInExtRecord(const std::vector<FolderRow>& folders) {
    auto par = std::make_unique<TExtPar>();
    if (!loadExtPar(ini_, state_, *par)) return true;
    setExtSearchFolders(*par, folders);
    return storeExtPar(ini_, state_, *par, host_);
}

bool TParamPages::showEasy(ExtPage& ext, EasyPage& out) {
    if (!hasPages()) return false;
    // A failed store does not stop the page change.
    if (extShown_) storeExt(ext);
    const bool stored = loadEasyPar(ini_, state_, easyPar_);
    out = stored ? showEasyPar(easyPar_) : easyDefaults();
    if (extShown_) {
        // The folders of the live page win even over a stored quick record.
        out.folders = ext.searchFolders;
    } else if (!stored) {
        auto other = std::make_unique<TExtPar>();
        if (loadExtPar(ini_, state_, *other)) out.folders = showExtPar(*other).searchFolders;
    }
    easyShown_ = true;
    extShownLast_ = false;
    return true;
}

bool TParamPages::showExtended(EasyPage& easy, ExtPage& out) {
    if (!hasPages()) return false;
    if (easyShown_) storeEasy(easy);
    const bool stored = loadExtPar(ini_, state_, extPar_);
    if (stored) {
        out = showExtPar(extPar_);
    } else {
        out = extDefaults();
        // SaveExtPar does not write the size and date criteria, so their defaults go straight into
        // the record.
        setExtCriteriaDefaults(extPar_, nowDayCount());
    }
    if (easyShown_) {
        out.searchFolders = easy.folders;
    } else if (!stored) {
        auto other = std::make_unique<TEasyPar>();
        if (loadEasyPar(ini_, state_, *other)) out.searchFolders = showEasyPar(*other).folders;
    }
    extShown_ = true;
    extShownLast_ = true;
    return true;
}

bool TParamPages::leave(EasyPage& easy, ExtPage& ext, std::string_view activePage, bool storeActivePage) {
    if (!hasPages()) return true;
    bool ok = true;
    // Must come before the stores below, so that both records get the same list.
    if (easyShown_ && extShown_) {
        if (extShownLast_)
            easy.folders = ext.searchFolders;
        else
            ext.searchFolders = easy.folders;
    }
    // The store stands left of "&& ok" so that an earlier failure does not skip it.
    if (easyShown_) ok = storeEasy(easy) && ok;
    if (extShown_) ok = storeExt(ext) && ok;
    if (easyShown_ && !extShown_) ok = storeFoldersInExtRecord(easy.folders) && ok;
    if (extShown_ && !easyShown_) ok = storeFoldersInEasyRecord(ext.searchFolders) && ok;
    // Another page name is skipped and does not count as a failure.
    if (storeActivePage && (activePage == kPageEasy || activePage == kPageExtended))
        ok = saveSearchActivePage(ini_, state_, activePage, host_) && ok;
    return ok;
}

}  // namespace pgr
