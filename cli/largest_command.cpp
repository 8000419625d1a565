/*
 * Runs the search for the biggest files under one folder. The count and the number of folders are
 * checked first, then the folder goes into a quick-search record with the mask "*", and a
 * TFindLarge built from that record is run by the session, whose result becomes the exit status.
 * Each step that fails ends the command before the search starts.
 */
#include <memory>
#include <string>

#include "cli/search_session.h"
#include "core/host/messages.h"
#include "core/search/find_large.h"
#include "core/search/request.h"

namespace pgr::cli {

const OptionGroup& largestOptionGroup() {
    static const OptionGroup g{"Largest files",
                               {{'n', "count", "N", "how many files to list, 1 to 100 (default 10)"}}};
    return g;
}

int runLargestCommand(const ParsedArgs& args, CliContext& ctx) {
    SearchSession s(ctx, args);
    int n = 10;
    if (auto v = args.value("count")) {
        std::size_t used = 0;
        int parsed = 0;
        try {
            parsed = std::stoi(*v, &used);
        } catch (...) {
            used = 0;
        }
        // An empty value arrives here with used equal to its size, both 0, and is refused because
        // parsed stayed 0; "12x" is refused because used is 2 and the size 3.
        if (used != v->size() || parsed < 1 || parsed > 100) return s.fail("-n needs a number from 1 to 100");
        n = parsed;
    }
    if (args.positional().empty()) return s.fail(messageText(Msg::SelectDriveOrFolder));
    if (args.positional().size() > 1) return s.fail("largest takes one folder");
    std::vector<std::string> folders;
    if (!s.checkFolders(args.positional(), folders) || !s.prepare()) return kExitError;
    auto easy = std::make_unique<TEasyPar>();
    auto ext = std::make_unique<TExtPar>();
    setFixedText(easy->mask, "*");
    easy->sameContent = 1;
    if (!addGridFolder(easy->folders, easy->searchFlags, easy->subdirFlags, folders[0], true, true, s.host()))
        return kExitError;
    if (!s.buildRequest(true, *easy, *ext, AppState::LargestFiles)) return kExitError;
    TFindLarge f(s.env(), true, n, ext.get(), *easy);
    return s.run(f);
}

}  // namespace pgr::cli
