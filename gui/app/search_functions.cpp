/*
 * Decides which class carries out each search of the main window. attachSearchFunctions gives the
 * controller a factory, which start calls once per search with the environment and the context
 * holding the parameters. searchFunctionAvailable answers for the same five states without making
 * anything, so a new state has to be added to both switches. A null from the factory makes start
 * return false with nothing run.
 */
#include "gui/app/search_functions.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "core/dups/dup_set.h"
#include "core/dups/same.h"
#include "core/search/find_large.h"
#include "core/search/func.h"
#include "core/pages/stored_pages.h"
#include "core/text/doc_filter.h"
#include "core/text/regex.h"
#include "core/text/text_func.h"
#include "core/text/text_scan.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/app/search_controller.h"
#include "gui/filelist/found_files_page.h"

namespace pgr::gui {

bool searchFunctionAvailable(int appState) {
    switch (static_cast<AppState>(appState)) {
        case AppState::SearchFiles:
        case AppState::FindDuplicates:
        case AppState::SearchText:
        case AppState::DupSet:
        case AppState::LargestFiles:
            return true;
        default:
            return false;
    }
}

// The outer pointer is a shared cell held by the factory; the filters inside it stay null until
// the first text search fills them.
void attachSearchFunctions(SearchController& searches) {
    // The document filters are looked for once, at the first text search (with
    // the helper's limits of pgr.ini); every text search shares them.
    auto converter = std::make_shared<std::shared_ptr<const TDocConverter>>();
    searches.factory = [&searches, converter](AppState app, bool quick, const FuncEnv& env,
                                              AppContext& c) -> std::unique_ptr<TFunc> {
        switch (app) {
            case AppState::SearchFiles:
                return std::make_unique<TFind>(env, quick, c.ext.get(), c.easy.get());
            case AppState::FindDuplicates:
                return std::make_unique<TSame>(env, quick, c.ext.get(), c.easy.get());
            case AppState::SearchText: {
                // quick picks the text parameters of the easy record, otherwise those of the
                // extended one.
                const TTextPar& par = quick ? c.easy->textPar : c.ext->textPar;
                // A list of found lines cannot be sorted; one of files can.
                searches.view().setTextLinesShown(TextScanSettings::fromPar(par).lineMode());
                // Filled once, so limits changed in the settings after the first text search have
                // no effect on this converter.
                if (!*converter) {
                    TFilterSetup setup = defaultFilterSetup();
                    setup.memoryLimit = static_cast<std::uint64_t>(c.settings.filterMemoryLimit);
                    setup.fileSizeLimit = static_cast<std::uint64_t>(c.settings.filterFileSizeLimit);
                    *converter = std::make_shared<const TDocConverter>(std::move(setup));
                }
                std::shared_ptr<const TRegexSet> regex;
                // An empty pattern leaves regex null, and the text search then runs without
                // setRegex.
                if (const std::string pattern = regexPatternOf(par, *c.textRegex); !pattern.empty()) {
                    RegexError bad;
                    // matchCase is passed inverted: 0 becomes true.
                    regex = TRegexSet::compile({pattern}, par.matchCase == 0, par.wholeWords != 0, &bad);
                    if (!regex) {
                        env.host.errorBox("Invalid regular expression: " + bad.message + " (at offset " +
                                          std::to_string(bad.offset) + ")");
                        // The user has been told the reason and the offset by now, so the search
                        // is simply not started.
                        return nullptr;
                    }
                }
                // TText gets a plain pointer to the filters. The cell captured by the factory
                // keeps them alive, so the factory must not be replaced while a text search
                // exists.
                auto text =
                    std::make_unique<TText>(env, quick, c.ext.get(), c.easy.get(), converter->get());
                if (regex) text->setRegex(std::move(regex));
                text->setScanThreads(defaultScanThreadCount());
                text->setSkipBinary(env.settings.skipBinaryFiles);
                return text;
            }
            case AppState::DupSet:
                return std::make_unique<TDupSet>(env, *c.dupSet);
            case AppState::LargestFiles:
                // The quick argument is ignored in favour of true, and the parameters come from
                // the records that findLargestFiles fills.
                return std::make_unique<TFindLarge>(env, true, c.largeCount, c.largeExt.get(), *c.largeEasy);
            default:
                return nullptr;
        }
    };
}

}  // namespace pgr::gui
