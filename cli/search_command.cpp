#include <memory>

#include "cli/search_args.h"
#include "cli/search_session.h"
#include "core/host/messages.h"

namespace pgr::cli {

int runSearchCommand(const ParsedArgs& args, CliContext& ctx) {
    SearchSession s(ctx, args);
    if (args.positional().empty()) return s.fail(messageText(7));
    std::vector<std::string> folders;
    if (!s.checkFolders(args.positional(), folders) || !s.prepare()) return kExitError;
    auto easy = std::make_unique<TEasyPar>();
    auto ext = std::make_unique<TExtPar>();
    bool quick = true;
    std::string error;
    if (!fillSearchRecords(args, folders, quick, *easy, *ext, ctx.cwd, s.host(), error)) {
        if (!error.empty()) s.fail(error);
        return kExitError;
    }
    if (!s.buildRequest(quick, *easy, *ext, AppState::SearchFiles)) return kExitError;
    TFind f(s.env(), quick, ext.get(), easy.get());
    return s.run(f);
}

}  // namespace pgr::cli
