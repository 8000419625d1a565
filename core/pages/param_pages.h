#pragma once
// When the two parameter pages are copied to their records and stored, as
// the user moves between pages and functions. The GUI shows what this hands
// it and hands back what the user changed; the rules live here.
//
// A page is stored under a function's entries only after it has shown that
// function's record, so switching functions never writes one function's page
// into another's entry.
#include <string>
#include <string_view>

#include "core/pages/stored_pages.h"

namespace pgr {

class Host;
class TIni;

class TParamPages {
  public:
    // The records are the main window's; they outlive this object.
    TParamPages(TIni& ini, Host& host, TEasyPar& easyPar, TExtPar& extPar);
    TParamPages(const TParamPages&) = delete;
    TParamPages& operator=(const TParamPages&) = delete;

    // The current function changed: neither page has shown its record yet.
    void setFunction(AppState state);
    AppState function() const { return state_; }
    // Whether the function has parameter pages handled here (1, 2, 3 and 5).
    bool hasPages() const;
    // The page to open the function's pages on: "pgEasy" or "pgExtended".
    std::string openPageName();

    // Showing the quick page: the extended page (as `ext` holds it) is saved
    // and stored first when it has been shown; then the function's quick
    // record, or its defaults. False (nothing done) for a function without pages.
    bool showEasy(ExtPage& ext, EasyPage& out);
    // Showing the extended page, the same way round.
    bool showExtended(EasyPage& easy, ExtPage& out);
    // Leaving the pages, starting a search or closing: both pages that were
    // shown are saved into their records and stored; with storeActivePage the
    // page name too. False when a store failed (its message was shown).
    bool leave(EasyPage& easy, ExtPage& ext, std::string_view activePage, bool storeActivePage);
    // Copies a page into its record without storing it (a named set is saved
    // from the page as it stands).
    void copyExtPage(ExtPage& ext) { SaveExtPar(ext, extPar_); }

    bool easyShown() const { return easyShown_; }
    bool extShown() const { return extShown_; }

  private:
    bool storeEasy(EasyPage& easy);
    bool storeExt(ExtPage& ext);

    TIni& ini_;
    Host& host_;
    TEasyPar& easyPar_;
    TExtPar& extPar_;
    AppState state_ = AppState::None;
    bool easyShown_ = false;
    bool extShown_ = false;
};

}  // namespace pgr
