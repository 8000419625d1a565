#include "gui/app/search_functions.h"

#include <memory>

#include "core/search/func.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/filelist/found_files_page.h"
#include "gui/progress/search_runner.h"

// The duplicate and text functions join the build as their parts land.
#if __has_include("core/dups/same.h")
#include "core/dups/same.h"
#define PGR_HAVE_TSAME 1
#else
#define PGR_HAVE_TSAME 0
#endif
#if __has_include("core/text/text_func.h")
#include "core/text/text_func.h"
#define PGR_HAVE_TTEXT 1
#else
#define PGR_HAVE_TTEXT 0
#endif

namespace pgr::gui {

bool searchFunctionAvailable(int appState) {
    switch (static_cast<AppState>(appState)) {
        case AppState::SearchFiles: return true;
        case AppState::FindDuplicates: return PGR_HAVE_TSAME != 0;
        case AppState::SearchText: return PGR_HAVE_TTEXT != 0;
        default: return false;
    }
}

void attachSearchFunctions(TfrmMain& frm, SearchRunner& runner) {
    runner.factory = [](AppState app, bool quick, const FuncEnv& env, AppContext& c) -> std::unique_ptr<TFunc> {
        switch (app) {
            case AppState::SearchFiles: return std::make_unique<TFind>(env, quick, c.ext.get(), c.easy.get());
#if PGR_HAVE_TSAME
            case AppState::FindDuplicates:
                return std::make_unique<TSame>(env, quick, c.ext.get(), c.easy.get());
#endif
#if PGR_HAVE_TTEXT
            case AppState::SearchText: return std::make_unique<TText>(env, quick, c.ext.get(), c.easy.get());
#endif
            default: return nullptr;
        }
    };
    frm.currentFunc = [&runner] { return runner.currentFunc(); };
    frm.releaseFunctions = [&runner] { runner.freeCurrentFunc(); };
    frm.setFoundFilesPage(&runner.page());
}

}  // namespace pgr::gui
