/*
 * Runs one file search, ending with kExitError at the first step that fails.
 */
#include <memory>

#include "cli/search_args.h"
#include "cli/search_session.h"
#include "core/host/messages.h"

namespace pgr::cli {

int runSearchCommand(const ParsedArgs& args, CliContext& ctx) {
    SearchSession s(ctx, args);
    SearchRecords r;
    if (!s.readRecords(args.positional(), r)) return kExitError;
    if (!s.buildRequest(r.quick, *r.easy, *r.ext, AppState::SearchFiles)) return kExitError;
    // Made after readRecords, whose prepare() sets up the options and archive hand-off env()
    // passes on.
    TFind f(s.env(), r.quick, r.ext.get(), r.easy.get());
    return s.run(f, true);
}

}  // namespace pgr::cli
