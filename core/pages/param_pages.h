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

    // The two pages of a function show one list of search folders: each page
    // shown takes the list the other page held, and both records are stored
    // with it.
    //
    // Showing the quick page: the extended page (as `ext` holds it) is saved
    // and stored first when it has been shown; then the function's quick
    // record, or its defaults, with the extended page's folders when that
    // page was shown (else the stored extended record's, when the quick
    // record is not stored yet). False (nothing done) for a function without pages.
    bool showEasy(ExtPage& ext, EasyPage& out);
    // Showing the extended page, the same way round.
    bool showExtended(EasyPage& easy, ExtPage& out);
    // Leaving the pages, starting a search or closing: both pages that were
    // shown are saved into their records and stored, each with the folders
    // of the page shown last (the other page's argument takes them too); a
    // stored record of the page not shown takes those folders as well. With
    // storeActivePage the page name is stored too. False when a store failed
    // (its message was shown).
    bool leave(EasyPage& easy, ExtPage& ext, std::string_view activePage, bool storeActivePage);
    // Copies a page into its record without storing it (a named set is saved
    // from the page as it stands).
    void copyExtPage(ExtPage& ext) { SaveExtPar(ext, extPar_); }

    bool easyShown() const { return easyShown_; }
    bool extShown() const { return extShown_; }

  private:
    bool storeEasy(EasyPage& easy);
    bool storeExt(ExtPage& ext);
    // The stored record of a page not shown takes the folder list; a page
    // never stored takes it when it is first shown.
    bool storeFoldersInEasyRecord(const std::vector<FolderRow>& folders);
    bool storeFoldersInExtRecord(const std::vector<FolderRow>& folders);

    TIni& ini_;
    Host& host_;
    TEasyPar& easyPar_;
    TExtPar& extPar_;
    AppState state_ = AppState::None;
    bool easyShown_ = false;
    bool extShown_ = false;
    bool extShownLast_ = false;  // of the two pages shown, the extended one came last
};

}  // namespace pgr
