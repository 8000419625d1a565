// The "dups" and "dupset" subcommands: duplicate files within folders, and
// copies of the files of SOURCE folders found in SEARCH folders.
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/dups_links.h"
#include "cli/dups_output.h"
#include "cli/frontend.h"
#include "cli/search_args.h"
#include "cli/search_session.h"
#include "cli/stop_signal.h"
#include "core/base/whole_names.h"
#include "core/dups/dup_set.h"
#include "core/dups/hash_cache.h"
#include "core/dups/same.h"
#include "core/filelist/delete_files.h"
#include "core/filelist/delete_plan.h"
#include "core/host/messages.h"
#include "core/platform/paths.h"
#include "core/platform/text.h"
#include "core/platform/trash.h"

namespace pgr::cli {

// Declares the options only; which of them go together is checked in readDupFlags and, for the two
// cache options, in runDupsCommand. The table of subcommands() keeps the address of this object,
// which the static keeps valid.
const OptionGroup& dupsOptionGroup() {
    static const OptionGroup g{
        "Duplicate options",
        {
            {0, "content", "", "files with the same content (the default)"},
            {0, "name", "", "files with the same name (with --content: both)"},
            {0, "ignore-ext", "", "with --name: names compared without their extension"},
            {0, "no-cache", "", "neither use nor keep the fingerprints of earlier runs"},
            {0, "trust-cache", "", "equal cached fingerprints make a group unread (never when deleting)"},
        }};
    return g;
}

// Shared by dups and dupset. --delete-all-but chooses what goes, --trash, --secure or --plain how;
// readDeleteAllBut allows one way at most and refuses a way without a plan.
const OptionGroup& deleteAllButOptionGroup() {
    static const OptionGroup g{
        "Deleting duplicates",
        {
            {0, "delete-all-but", "newest|oldest",
             "plan to delete every file of each group but its newest (oldest); alone it only lists them"},
            {0, "trash", "", "with --delete-all-but: move them to the trash"},
            {0, "secure", "", "with --delete-all-but: overwrite them, then delete"},
            {0, "plain", "", "with --delete-all-but: delete them"},
            {0, "force", "", "delete read-only, hidden and system files too"},
            {0, "allow-name-only", "",
             "with --name alone: delete files that only share a name (their content is not compared)"},
        }};
    return g;
}

// The same split as for deleting: --link-all-but picks the files, one of --hard, --symbolic or
// --reflink acts on them. readLinkAllBut checks the combinations.
const OptionGroup& linkAllButOptionGroup() {
    static const OptionGroup g{
        "Replacing duplicates with links",
        {
            {0, "link-all-but", "newest|oldest",
             "plan to replace every file of each group but its newest (oldest) with a link to it (in dupset: "
             "every SEARCH copy with a link to its SOURCE file); alone it only lists them"},
            {0, "hard", "", "with --link-all-but: hard links (same file system only)"},
            {0, "symbolic", "", "with --link-all-but: symbolic links, relative to the replaced file's folder"},
            {0, "absolute", "", "with --symbolic: links holding absolute paths"},
            {0, "reflink", "",
             "with --link-all-but: clones sharing the kept file's blocks, made by the kernel after it compared "
             "the bytes (btrfs, XFS); each file keeps its own inode, owner, permissions and times"},
        }};
    return g;
}

// The trailing true marks an option that may be given several times; runDupSetCommand reads these
// with values().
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
            {0, "no-cache", "", "neither use nor keep the fingerprints of earlier runs"},
            {0, "trust-cache", "", "equal cached fingerprints make a group unread (never when deleting)"},
        }};
    return g;
}

namespace {

// The comparison's fingerprint cache as the options ask: in the user's cache
// folder unless --no-cache or the stored options turn it off, bounded by
// their size limit; trusted with --trust-cache, but never for a list that is
// deleted from: files are deleted only after their bytes matched.
FuncEnv dupEnv(SearchSession& s, const CliContext& ctx, const ParsedArgs& args, bool deleting) {
    // Changes a local object, so the cache settings reach only the comparison that is given it.
    FuncEnv env = s.env();
    if (!args.has("no-cache") && s.options().optNoHashCache == 0) env.hashCache.folder = ctx.hashCacheFolder;
    env.hashCache.maxBytes = hashCacheBytes(s.options());
    // The callers pass the planned flag of DeleteAllBut as deleting, so trust is withdrawn for
    // links and for a plan that is only listed as well: --trust-cache counts just where neither
    // --delete-all-but nor --link-all-but is given.
    env.hashCache.trust = args.has("trust-cache") && !deleting;
    return env;
}

// What makes two files duplicates: the content, the name or both. readDupFlags never leaves both
// off.
struct DupFlags {
    bool content = true, name = false, ignoreExt = false;
};

// The three options; false when --ignore-ext comes without --name.
bool readDupFlags(const ParsedArgs& args, DupFlags& f) {
    f.name = args.has("name");
    // No option gives content alone, --name gives name alone, --name --content gives both.
    // --content by itself changes nothing, as it is the default.
    f.content = args.has("content") || !f.name;
    f.ignoreExt = args.has("ignore-ext");
    return !f.ignoreExt || f.name;
}

struct DeleteAllBut;
bool readLinkAllBut(const ParsedArgs& args, SearchSession& s, DeleteAllBut& d);

// One record for deleting and for linking, since both choose their files by newest or oldest.
// After readDeleteAllBut has returned true, mode and linkKind are not both set, and either of them
// implies planned.
struct DeleteAllBut {
    // Set by --link-all-but too; linking tells the two apart.
    bool planned = false;   // --delete-all-but given
    bool keepNewest = true;
    std::optional<DeleteMode> mode;  // none: list only
    bool force = false;
    // --link-all-but: replacing instead of deleting.
    bool linking = false;
    std::optional<LinkKind> linkKind;  // none: list only
    bool absolute = false;
};

// The link options; false (after saying why) when they do not fit together.
bool readLinkAllBut(const ParsedArgs& args, SearchSession& s, DeleteAllBut& d) {
    d.linking = args.value("link-all-but").has_value();
    int kinds = 0;
    // Counts the kinds while storing the last one found; with more than one the stored value does
    // not matter, because the next test refuses the line.
    for (auto [name, kind] : {std::pair{"hard", LinkKind::Hard}, std::pair{"symbolic", LinkKind::Symbolic},
                              std::pair{"reflink", LinkKind::Clone}})
        if (args.has(name)) d.linkKind = kind, ++kinds;
    d.absolute = args.has("absolute");
    if (kinds > 1) {
        s.fail("--hard, --symbolic and --reflink exclude each other");
        return false;
    }
    if (!d.linking && kinds > 0) {
        s.fail("--hard, --symbolic and --reflink need --link-all-but");
        return false;
    }
    // An empty optional also differs from Symbolic, so --absolute with no kind at all is refused
    // here as well.
    if (d.absolute && d.linkKind != LinkKind::Symbolic) {
        s.fail("--absolute needs --symbolic");
        return false;
    }
    if (d.linking && args.value("delete-all-but")) {
        s.fail("--link-all-but and --delete-all-but exclude each other");
        return false;
    }
    // Must be tested here: readDeleteAllBut sets planned for links too, so its own test for a
    // missing --delete-all-but would let these options through.
    if (d.linking && (args.has("trash") || args.has("secure") || args.has("plain") || args.has("force"))) {
        s.fail("--trash, --secure, --plain and --force need --delete-all-but");
        return false;
    }
    return true;
}

// The delete options; false (after saying why) when they do not fit together.
// Groups of a search by name alone share only a name: deleting all but one
// of each would delete files of other content, so that needs --content or
// --allow-name-only.
bool readDeleteAllBut(const ParsedArgs& args, const DupFlags& flags, SearchSession& s, DeleteAllBut& d) {
    int modes = 0;
    for (auto [name, mode] : {std::pair{"trash", DeleteMode::Trash}, std::pair{"secure", DeleteMode::Secure},
                              std::pair{"plain", DeleteMode::Plain}})
        if (args.has(name)) d.mode = mode, ++modes;
    d.force = args.has("force");
    // Runs before which is read, because d.linking decides whose value that is; it has also ruled
    // out that both are given.
    if (!readLinkAllBut(args, s, d)) return false;
    const auto which = d.linking ? args.value("link-all-but") : args.value("delete-all-but");
    d.planned = which.has_value();
    if (modes > 1) {
        s.fail("--trash, --secure and --plain exclude each other");
        return false;
    }
    if (!d.planned && (modes > 0 || d.force)) {
        s.fail("--trash, --secure, --plain and --force need --delete-all-but");
        return false;
    }
    // The first operand guards *which. The value is compared exactly, so "Newest" is refused.
    if (d.planned && *which != "newest" && *which != "oldest") {
        s.fail(d.linking ? "--link-all-but takes newest or oldest" : "--delete-all-but takes newest or oldest");
        return false;
    }
    // True when files would really be changed. A plan without a way or kind only lists them, and
    // may therefore group by name alone.
    const bool acting = d.mode || d.linkKind;
    if (args.has("allow-name-only") && !acting) {
        s.fail("--allow-name-only needs --trash, --secure, --plain, --hard, --symbolic or --reflink");
        return false;
    }
    // A clone is refused by the kernel itself where contents differ.
    if (acting && d.linkKind != LinkKind::Clone && !flags.content && !args.has("allow-name-only")) {
        s.fail(d.linking
                   ? "--name alone groups files that only share a name, whatever they hold: replacing all but one "
                     "of each group with links would lose files of other content. Add --content to compare their "
                     "content too, or --allow-name-only to replace them anyway"
                   : "--name alone groups files that only share a name, whatever they hold: deleting all but one of "
                     "each group would delete files of other content. Add --content to compare their content too, "
                     "or --allow-name-only to delete them anyway");
        return false;
    }
    d.keepNewest = !d.planned || *which == "newest";
    return true;
}

std::string folderOf(const TFoundFileRec& r) { return foundFolder(r); }

// Deletes the planned files; the summary goes to stderr. Exit 0 when every
// planned file is gone, 2 when any stays.
int deletePlanned(SearchSession& s, TVLM& list, const DeletePlan& plan, const DeleteAllBut& d, CliContext& ctx) {
    NullFileOpView view;
    const TrashPlaces places = userTrashPlaces();
    // The callback holds places by reference, so places is declared first and outlives del.
    TDeleteFiles del(list, plan.rows, s.host(), view, [&places](const TrashItem& item, std::string& err) {
        return moveToTrash(item, places, err);
    });
    DeleteRunOptions o;
    o.mode = *d.mode;
    // The question about read-only, hidden or system files is answered beforehand: --force says
    // yes to all, otherwise no to all, and such files stay and are reported as declined.
    o.attributeAnswer = d.force ? YesNoAll::YesToAll : YesNoAll::NoToAll;
    o.showSummary = false;
    DeleteTally t;
    {
        // A stop signal ends the run before the next file, or within a file
        // being overwritten at its next block; meanwhile a second signal
        // waits for that, so no file is left partly overwritten unreported.
        SecondSignalHeld held;
        s.host().setIdleHook([&del] {
            if (stopSignal() != 0) del.requestCancel();
        });
        t = del.run(o);
        // The hook refers to del, a local object. Left in the host, which belongs to the session,
        // it would dangle after this function returns.
        s.host().setIdleHook({});
    }
    const int signal = stopSignal();
    for (const std::string& p : t.problems) ctx.err << "pelagrin-cli: not deleted: " << p << '\n';
    // A vanished file is no longer there, so it does not count as kept: of 10 planned files with 7
    // deleted and 1 vanished, 2 are kept and, without a stop signal, the status is 2.
    const std::int64_t kept = static_cast<std::int64_t>(plan.rows.size()) - t.deleted - t.vanished;
    const std::int64_t passedOver =
        t.alreadyDeleted + t.inArchives + t.foldersOff + t.foldersKept + t.skipped;
    // What no other count explains. With 10 planned, 4 deleted and 1 vanished, kept is 5; 1
    // declined and 1 failed leave 3 not tried. It is printed only after a stop signal.
    const std::int64_t notTried = kept - t.declined - t.noTrash - t.changed - t.refused - t.keptChanged -
                                  t.unheld - t.failed - t.interrupted - passedOver;
    ctx.err << "pelagrin-cli: deleted " << t.deleted << " of " << plan.rows.size() << " files ("
            << t.size << " bytes)";
    if (t.vanished) ctx.err << "; " << t.vanished << " were gone already";
    if (kept > 0) {
        ctx.err << "; not deleted: " << kept;
        if (t.declined) ctx.err << ", " << t.declined << " read-only, hidden or system (--force deletes them)";
        if (t.noTrash) ctx.err << ", " << t.noTrash << " could not be moved to a trash";
        if (t.changed) ctx.err << ", " << t.changed << " changed since the search";
        if (t.refused) ctx.err << ", " << t.refused << " refused by --secure (links, hard links)";
        if (t.keptChanged)
            ctx.err << ", " << t.keptChanged << " whose kept copy changed since the search or is in use by another run";
        if (t.unheld) ctx.err << ", " << t.unheld << " in use by another run or not to be locked";
        if (t.failed) ctx.err << ", " << t.failed << " failed";
        if (t.interrupted)
            ctx.err << ", " << t.interrupted << " partly overwritten when stopped (still there, named above)";
        if (passedOver) ctx.err << ", " << passedOver << " passed over";
        if (signal != 0 && notTried > 0) ctx.err << ", " << notTried << " not tried";
    }
    if (signal != 0) ctx.err << "; stopped by " << (signal == SIGINT ? "SIGINT" : "SIGTERM");
    ctx.err << '\n';
    // The shell's convention for a process ended by a signal: 130 for SIGINT, 143 for SIGTERM. It
    // goes before the count, so a run that received a signal reports this even if no file was left
    // over.
    if (signal != 0) return 128 + signal;
    return kept > 0 ? kExitError : kExitFound;
}

// The common end of dups and dupset: runs the search, then replaces with links, deletes, lists a
// plan or writes the groups. sourceFolders is filled by dupset only, and its paths must end in a
// slash for the prefix test below.
int runDupFunc(SearchSession& s, TDupFunc& f, const ParsedArgs& args, CliContext& ctx, const DeleteAllBut& d,
               const std::vector<std::string>& sourceFolders = {}) {
    // Fetched for its view alone; f already has the environment made by dupEnv. The cast below is
    // unchecked and relies on that view being a CliSearchView.
    const FuncEnv env = s.env();
    auto& view = static_cast<CliSearchView&>(env.view);
    const int stopSignal = runStoppable(view, f);
    view.closeProgress();
    // Leaves before the list is looked at, so the groups of a stopped search are neither written
    // nor acted on.
    if (stopSignal != 0) return 128 + stopSignal;
    s.reportUnreadable(f);
    for (const std::string& why : f.uncachedFileSystems())
        ctx.err << "pelagrin-cli: fingerprints are not cached for " << why << '\n';
    TVLM* list = f.dupList();
    if (list && list->getCount() > 0) {
        const OutputFormat format =
            parseFormat(args.value("format").value_or("path")).value_or(OutputFormat::Path);
        if (d.planned && d.linking) {
            const DeletePlan plan = planLinkAllBut(*list, d.keepNewest);
            if (d.linkKind) return linkPlanned(s, *list, plan, *d.linkKind, d.absolute, ctx);
            if (!writeDupRows(*list, plan.rows, format, ctx.out, s.pathEnd())) s.host().errorBox("Cannot read the duplicate list");
            // A write error may show only at the flush. It is reported through the host, whose
            // errorShown() decides the status below.
            ctx.out.flush();
            if (!ctx.out) s.host().errorBox("Cannot write the list");
            // The count goes to stderr, so stdout carries the rows alone and can be piped on.
            ctx.err << "pelagrin-cli: would replace " << plan.rows.size() << " files (" << plan.bytes
                    << " bytes) of " << plan.groups
                    << " groups with links; nothing replaced without --hard, --symbolic or --reflink\n";
            return s.host().errorShown() ? kExitError : kExitFound;
        }
        if (d.planned) {
            // A source file of duplicates by set is never deleted.
            const auto isSource = [&](const TFoundFileRec& r) {
                const std::string folder = folderOf(r);
                for (const auto& src : sourceFolders)
                    if (folder.compare(0, src.size(), src) == 0) return true;
                return false;
            };
            const DeletePlan plan = planDeleteAllBut(*list, d.keepNewest, isSource);
            // Only a run that would delete stops here; a mere listing goes on and still ends in
            // status 2 through errorShown() below.
            if (d.mode && s.host().errorShown()) {
                // The groups may lack copies the search could not see.
                ctx.err << "pelagrin-cli: nothing deleted: the search did not end cleanly\n";
                return kExitError;
            }
            if (d.mode) return deletePlanned(s, *list, plan, d, ctx);
            if (!writeDupRows(*list, plan.rows, format, ctx.out, s.pathEnd())) s.host().errorBox("Cannot read the duplicate list");
            ctx.out.flush();
            if (!ctx.out) s.host().errorBox("Cannot write the list");
            ctx.err << "pelagrin-cli: would delete " << plan.rows.size() << " files (" << plan.bytes
                    << " bytes) of " << plan.groups << " groups; nothing deleted without --trash, --secure or --plain\n";
            return s.host().errorShown() ? kExitError : kExitFound;
        }
        if (!writeDupGroups(*list, format, ctx.out, s.pathEnd())) s.host().errorBox("Cannot read the duplicate list");
        ctx.out.flush();
        if (!ctx.out) s.host().errorBox("Cannot write the list");
        s.reportUnreadEntries(f);
        return s.host().errorShown() ? kExitError : kExitFound;
    }
    // An error outranks the empty result: without this test a failed search could be told as
    // nothing found, status 1.
    if (s.host().errorShown()) return kExitError;
    ctx.err << "pelagrin-cli: "
            << (view.outcome().empty() ? std::string(messageText(Msg::NoDuplicatesFound)) : view.outcome())
            << '\n';
    // Entries that could not be read might have been duplicates, so "nothing found" is not certain
    // and the status is 2 instead of 1.
    return f.unreadArchiveEntries() > 0 ? kExitError : kExitNothing;
}

}  // namespace

int runDupsCommand(const ParsedArgs& args, CliContext& ctx) {
    SearchSession s(ctx, args);
    DupFlags flags;
    if (!readDupFlags(args, flags)) return s.fail("--ignore-ext needs --name");
    DeleteAllBut d;
    if (!readDeleteAllBut(args, flags, s, d)) return kExitError;
    SearchRecords r;
    if (!s.readRecords(args.positional(), r)) return kExitError;
    // The three flags are written to both records, since both go to buildRequest and to TSame.
    // This has to come after readRecords, which fills r, and before buildRequest, which is given
    // the result.
    for (auto* rec : {&r.easy->sameContent, &r.ext->sameContent}) *rec = flags.content ? 1 : 0;
    for (auto* rec : {&r.easy->sameFilename, &r.ext->sameFilename}) *rec = flags.name ? 1 : 0;
    for (auto* rec : {&r.easy->ignoreExt, &r.ext->ignoreExt}) *rec = flags.ignoreExt ? 1 : 0;
    if (!s.buildRequest(r.quick, *r.easy, *r.ext, AppState::FindDuplicates)) return kExitError;
    if (args.has("no-cache") && args.has("trust-cache")) return s.fail("--no-cache and --trust-cache exclude each other");
    // f gets bare pointers to the records that r owns, so r is declared earlier and is destroyed
    // after it.
    TSame f(dupEnv(s, ctx, args, d.planned), r.quick, r.ext.get(), r.easy.get());
    return runDupFunc(s, f, args, ctx, d);
}

int runDupSetCommand(const ParsedArgs& args, CliContext& ctx) {
    SearchSession s(ctx, args);
    DupFlags flags;
    if (!readDupFlags(args, flags)) return s.fail("--ignore-ext needs --name");
    if (!args.positional().empty()) return s.fail("dupset takes its folders as --source and --search");
    DeleteAllBut d;
    if (!readDeleteAllBut(args, flags, s, d)) return kExitError;
    std::vector<std::string> sourceFolders;
    DupSetPage page;
    // Both sets go through the same steps; set[1] is 'o' in "source" and 'e' in "search" and so
    // tells them apart.
    for (const char* set : {"source", "search"}) {
        const auto& given = args.values(set);
        std::vector<std::string> folders;
        // A set that was not given skips the folder check and adds no rows; the parameters are
        // still checked as a whole by checkDupSetPar.
        if (!given.empty() && !s.checkFolders(given, folders)) return kExitError;
        for (auto& f : folders) {
            // The slash is what the prefix test in runDupFunc relies on; the page rows keep the
            // folder as checkFolders returned it.
            if (set[1] == 'o') sourceFolders.push_back(withSlash(f));
            (set[1] == 'o' ? page.sourceRows : page.searchRows).push_back({f, true, true});
        }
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
    if (args.has("no-cache") && args.has("trust-cache")) return s.fail("--no-cache and --trust-cache exclude each other");
    TDupSet f(dupEnv(s, ctx, args, d.planned), *par);
    return runDupFunc(s, f, args, ctx, d, sourceFolders);
}

}  // namespace pgr::cli
