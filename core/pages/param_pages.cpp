#include "core/pages/param_pages.h"

#include "core/config/tini.h"
#include "core/platform/datetime.h"

namespace pgr {

TParamPages::TParamPages(TIni& ini, Host& host, TEasyPar& easyPar, TExtPar& extPar)
    : ini_(ini), host_(host), easyPar_(easyPar), extPar_(extPar) {}

void TParamPages::setFunction(AppState state) {
    state_ = state;
    easyShown_ = extShown_ = false;
}

bool TParamPages::hasPages() const {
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

bool TParamPages::showEasy(ExtPage& ext, EasyPage& out) {
    if (!hasPages()) return false;
    if (extShown_) storeExt(ext);
    if (loadEasyPar(ini_, state_, easyPar_))
        out = showEasyPar(easyPar_);
    else
        out = easyDefaults();
    easyShown_ = true;
    return true;
}

bool TParamPages::showExtended(EasyPage& easy, ExtPage& out) {
    if (!hasPages()) return false;
    if (easyShown_) storeEasy(easy);
    if (loadExtPar(ini_, state_, extPar_)) {
        out = showExtPar(extPar_);
    } else {
        out = extDefaults();
        setExtCriteriaDefaults(extPar_, nowDayCount());
    }
    extShown_ = true;
    return true;
}

bool TParamPages::leave(EasyPage& easy, ExtPage& ext, std::string_view activePage, bool storeActivePage) {
    if (!hasPages()) return true;
    bool ok = true;
    if (easyShown_) ok = storeEasy(easy) && ok;
    if (extShown_) ok = storeExt(ext) && ok;
    if (storeActivePage && (activePage == kPageEasy || activePage == kPageExtended))
        ok = saveSearchActivePage(ini_, state_, activePage, host_) && ok;
    return ok;
}

}  // namespace pgr
