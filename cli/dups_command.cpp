// The "dups" and "dupset" subcommands: duplicate files within folders, and
// copies of the files of SOURCE folders found in SEARCH folders.
#include <memory>

#include "cli/commands.h"
#include "cli/dups_output.h"
#include "cli/frontend.h"
#include "cli/search_args.h"
#include "cli/search_session.h"
#include "cli/stop_signal.h"
#include "core/dups/dup_set.h"
#include "core/dups/same.h"
#include "core/host/messages.h"

namespace pgr::cli {

const OptionGroup& dupsOptionGroup() {
    static const OptionGroup g{
        "Duplicate options",
        {
            {0, "content", "", "files with the same content (the default)"},
            {0, "name", "", "files with the same name (with --content: both)"},
            {0, "ignore-ext", "", "with --name: names compared without their extension"},
        }};
    return g;
}

const OptionGroup& dupSetOptionGroup() {
    static const OptionGroup g{
        "Duplicates by set",
        {
            {0, "source", "DIR", "SOURCE folder whose files are looked for (repeatable)", true},
            {0, "search", "DIR", "SEARCH folder where copies are looked for (repeatable)", true},
            {0, "filter", "MASK", "only SOURCE files matching the mask (repeatable; default *)", true},
            {0, "exclude", "MASK", "leave out files matching the mask, in both sets (repeatable)", true},
            {0, "content", "", "copies have the same content (the default)"},
            {0, "name", "", "copies have the same name (with --content: both)"},
            {0, "ignore-ext", "", "with --name: names compared without their extension"},
        }};
    return g;
}

namespace {

struct DupFlags {
    bool content = true, name = false, ignoreExt = false;
};

// The three options; false when --ignore-ext comes without --name.
bool readDupFlags(const ParsedArgs& args, DupFlags& f) {
    f.name = args.has("name");
    f.content = args.has("content") || !f.name;
    f.ignoreExt = args.has("ignore-ext");
    return !f.ignoreExt || f.name;
}

int runDupFunc(SearchSession& s, TDupFunc& f, const ParsedArgs& args, CliContext& ctx) {
    const FuncEnv env = s.env();
    auto& view = static_cast<CliSearchView&>(env.view);
    const int stopSignal = runStoppable(view, f);
    view.closeProgress();
    if (stopSignal != 0) return 128 + stopSignal;
    s.reportUnreadable(f);
    // A file whose path did not fit its record cannot be opened to be compared.
    const std::int64_t cut = f.cutRecordCount();
    if (cut > 0)
        ctx.err << "pelagrin-cli: " << cut << (cut == 1 ? " file has" : " files have")
                << " a name or folder too long for the list and were left out of the comparison\n";
    TVLM* list = f.dupList();
    if (list && list->getCount() > 0) {
        const OutputFormat format =
            parseFormat(args.value("format").value_or("path")).value_or(OutputFormat::Path);
        if (!writeDupGroups(*list, format, ctx.out)) s.host().errorBox("Cannot read the duplicate list");
        ctx.out.flush();
        if (!ctx.out) s.host().errorBox("Cannot write the list");
        s.reportUnreadEntries(f);
        return s.host().errorShown() ? kExitError : kExitFound;
    }
    if (s.host().errorShown()) return kExitError;
    ctx.err << "pelagrin-cli: "
            << (view.outcome().empty() ? std::string(messageText(Msg::NoDuplicatesFound)) : view.outcome())
            << '\n';
    return cut > 0 || f.unreadArchiveEntries() > 0 ? kExitError : kExitNothing;
}

}  // namespace

int runDupsCommand(const ParsedArgs& args, CliContext& ctx) {
    SearchSession s(ctx, args);
    DupFlags flags;
    if (!readDupFlags(args, flags)) return s.fail("--ignore-ext needs --name");
    SearchRecords r;
    if (!s.readRecords(args.positional(), r)) return kExitError;
    for (auto* rec : {&r.easy->sameContent, &r.ext->sameContent}) *rec = flags.content ? 1 : 0;
    for (auto* rec : {&r.easy->sameFilename, &r.ext->sameFilename}) *rec = flags.name ? 1 : 0;
    for (auto* rec : {&r.easy->ignoreExt, &r.ext->ignoreExt}) *rec = flags.ignoreExt ? 1 : 0;
    if (!s.buildRequest(r.quick, *r.easy, *r.ext, AppState::FindDuplicates)) return kExitError;
    TSame f(s.env(), r.quick, r.ext.get(), r.easy.get());
    return runDupFunc(s, f, args, ctx);
}

int runDupSetCommand(const ParsedArgs& args, CliContext& ctx) {
    SearchSession s(ctx, args);
    DupFlags flags;
    if (!readDupFlags(args, flags)) return s.fail("--ignore-ext needs --name");
    if (!args.positional().empty()) return s.fail("dupset takes its folders as --source and --search");
    DupSetPage page;
    for (const char* set : {"source", "search"}) {
        const auto& given = args.values(set);
        std::vector<std::string> folders;
        if (!given.empty() && !s.checkFolders(given, folders)) return kExitError;
        for (auto& f : folders)
            (set[1] == 'o' ? page.sourceRows : page.searchRows).push_back({f, true, true});
    }
    if (!s.prepare()) return kExitError;
    page.sourceFilters = args.values("filter");
    page.exclFiles = args.values("exclude");
    page.sameContent = flags.content;
    page.sameFilename = flags.name;
    page.ignoreExt = flags.ignoreExt;
    auto par = std::make_unique<TDupSetPar>(defaultDupSetPar());
    if (!fillDupSetPar(page, *par)) return s.fail("a folder or mask is too long, or there are more than 100");
    if (!checkDupSetPar(*par, s.host())) return kExitError;
    TDupSet f(s.env(), *par);
    return runDupFunc(s, f, args, ctx);
}

}  // namespace pgr::cli
