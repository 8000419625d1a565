#include "cli/search_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "cli/search_args.h"
#include "cli/stop_signal.h"
#include "cli/stored_options.h"
#include "core/host/messages.h"
#include "core/platform/paths.h"
#include "core/search/request.h"
#include "core/store/vlm.h"

namespace pgr::cli {

SearchSession::SearchSession(CliContext& ctx, const ParsedArgs& args)
    : ctx_(ctx), args_(args), host_(ctx.err, calls_), view_(ctx.err, calls_, ctx.stderrIsTerminal) {
    host_.setIdleHook([this] { view_.idle(); });
    host_.setBeforeWriteHook([this] { view_.eraseLine(); });
}

SearchSession::~SearchSession() {
    if (settingsRead_) cleanupTempFolder(settings_);
}

bool SearchSession::readRecords(const std::vector<std::string>& operands, SearchRecords& r) {
    if (operands.empty()) {
        fail(messageText(Msg::NoSearchFolder));
        return false;
    }
    std::vector<std::string> folders;
    if (!checkFolders(operands, folders) || !prepare()) return false;
    std::string error;
    if (!fillSearchRecords(args_, folders, r.quick, *r.easy, *r.ext, ctx_.cwd, host_, error)) {
        if (!error.empty()) fail(error);
        return false;
    }
    return true;
}

int SearchSession::fail(std::string_view text) {
    ctx_.err << "pelagrin-cli: " << text << '\n';
    return kExitError;
}

namespace {

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool SearchSession::prepare() {
    if (auto f = args_.value("format")) {
        auto parsed = parseFormat(*f);
        if (!parsed) {
            fail("unknown format \"" + *f + "\" (use path, tsv, csv or json)");
            return false;
        }
        format_ = *parsed;
    }
    if (args_.has("null")) {
        if (format_ != OutputFormat::Path) {
            fail("-0 (--null) goes with the path format only");
            return false;
        }
        pathEnd_ = '\0';
    }
    if (args_.has("archives") && args_.has("no-archives")) {
        fail("--archives and --no-archives exclude each other");
        return false;
    }
    std::string dataDir;
    if (auto d = args_.value("data-dir")) {
        // An empty argument names no folder (it is not the current one).
        if (d->empty()) {
            fail("the data folder '' names no folder");
            return false;
        }
        dataDir = absoluteFolder(*d, ctx_.cwd);
        if (!isFolder(dataDir)) {
            fail("the data folder " + dataDir + " does not exist");
            return false;
        }
    }
    // A data folder given here is the one used: no other is made.
    ProgramSettingsSources sources = ctx_.sources;
    sources.dataFolder = dataDir;
    settings_ = readIniSettings(sources, &host_);
    settingsRead_ = true;
    if (settings_.tempPath.empty()) {
        fail("no working temporary folder could be found");
        return false;
    }
    loadStoredOptions(settings_.dataPath, settings_.tempPath, options_, host_);
    if (args_.has("archives")) options_.optSearchArchives = 1;
    if (args_.has("no-archives")) options_.optSearchArchives = 0;
    if (args_.has("folders")) options_.optSearchFolders = 1;
    if (args_.has("single-thread")) options_.optMultiThread = 0;
    // The progress figures are drawn only where someone can see them.
    options_.optShowProgress = ctx_.stderrIsTerminal ? 1 : 0;
    options_.optShowFoundFiles = 0;
    warnExcludedFolders();
    if (options_.optSearchArchives) archives_ = std::make_unique<TArchiveHandoff>(options_);
    if (options_.optMultiThread) buildDriveList(drives_);
    return true;
}

void SearchSession::warnExcludedFolders() {
    // A folder excluded in the stored options (/proc/, /dev/, ...) is not
    // walked, so a search below it finds nothing: said, with the exclusion.
    for (const std::string& folder : checked_) {
        const std::optional<ExclFolder> x = exclusionHolding(options_, folder);
        if (!x) continue;
        ctx_.err << "pelagrin-cli: warning: " << folder << (folder == x->folder ? " is" : " lies in")
                 << " the excluded folder " << x->folder << (x->subdir ? "" : " (its own files only)")
                 << " of the stored options, so it is not searched\n";
    }
}

bool SearchSession::checkFolders(const std::vector<std::string>& operands,
                                 std::vector<std::string>& folders) {
    for (const auto& op : operands) {
        // An empty argument names no folder (it is not the current one).
        if (op.empty()) {
            fail(std::string(messageText(Msg::FoldersNotAccessible)) + " ''");
            return false;
        }
        std::string f = absoluteFolder(op, ctx_.cwd);
        if (!isReadableFolder(f)) {
            fail(std::string(messageText(Msg::FoldersNotAccessible)) + " " + op);
            return false;
        }
        // A folder grid holds a path once; the same folder twice would report
        // every hit in it twice.
        if (std::find(folders.begin(), folders.end(), f) == folders.end()) {
            checked_.push_back(f);
            folders.push_back(std::move(f));
        }
    }
    return true;
}

bool SearchSession::buildRequest(bool quick, const TEasyPar& easy, const TExtPar& ext, AppState appState) {
    buildSearchRequest(quick, easy, ext, settings_.optimizeSearchList, lists_);
    return quick ? checkEasyPar(easy, lists_, appState, host_)
                 : checkExtPar(ext, lists_, appState, options_, host_);
}

FuncEnv SearchSession::env() {
    return FuncEnv{host_,
                   view_,
                   options_,
                   settings_,
                   lists_,
                   options_.optMultiThread ? &drives_ : nullptr,
                   archives_.get(),
                   NumberSeparators{},
                   {},
                   {}};
}

void SearchSession::writeList(TFunc& f, ListWriter& writer, bool headerWritten) {
    TVLM* list = f.resultList();
    if (!headerWritten) writer.writeHeader();
    int outErrno = 0;
    errno = 0;
    ListRow row;
    // The list is read in large blocks: a spilled list then costs a few
    // reads instead of one for every record.
    const std::int64_t n = list && ctx_.out ? list->getCount() : 0;
    const std::uint16_t recSize = list ? list->recSize() : kFoundRecSize;
    const std::int64_t block = std::max<std::int64_t>(1, (std::int64_t{1} << 20) / recSize);
    std::vector<unsigned char> recs;
    bool failed = false;
    for (std::int64_t first = 0; first < n && !failed; first += block) {
        const std::int64_t k = std::min(block, n - first);
        recs.resize(static_cast<std::size_t>(k) * recSize);
        if (!list->readItems(first, k, recs.data())) {
            host_.errorBox("Cannot read entries " + std::to_string(first) + " to " + std::to_string(first + k - 1) +
                           " of the result list");
            break;
        }
        for (std::int64_t i = 0; i < k; ++i) {
            if (!rowOfRecord(recs.data() + i * recSize, recSize, row)) {
                host_.errorBox("Cannot read entry " + std::to_string(first + i) + " of the result list");
                failed = true;
                break;
            }
            const LineInfo line{-1, row.line};
            writer.writeRecord(row.rec, row.isTextLine() ? &line : nullptr);
            // Nothing more can reach a stream that failed (a full disk, a closed pipe).
            if (!ctx_.out) {
                outErrno = errno;
                failed = true;
                break;
            }
        }
    }
    if (ctx_.out) ctx_.out.flush();
    if (!ctx_.out) {
        const int err = outErrno ? outErrno : errno;
        host_.errorBox(std::string("Cannot write the list: ") + (err ? std::strerror(err) : "output error"));
    }
}

void SearchSession::reportUnreadable(const TFunc& f) {
    const std::int64_t n = f.unreadableFolderCount();
    if (n <= 0) return;
    // Out of descriptors or memory: what was not read is no empty folder, and
    // the list is no result to trust.
    if (const auto failure = f.resourceFailure(); failure.err != 0)
        host_.errorBox(std::string(failure.err == ENOMEM ? "the program ran out of memory"
                                                         : "the program ran out of file descriptors") +
                       " reading " + failure.path + " (" + std::strerror(failure.err) + "): the list is not complete");
    if (args_.has("verbose"))
        for (const auto& u : f.unreadableFolders())
            ctx_.err << "pelagrin-cli: cannot read " << u.path << ": " << std::strerror(u.err) << '\n';
    ctx_.err << "pelagrin-cli: " << n << (n == 1 ? " folder" : " folders") << " could not be read"
             << (args_.has("verbose") ? "" : " (--verbose names them)") << '\n';
}

void SearchSession::reportUnreadEntries(const TFunc& f) {
    const std::int64_t n = f.unreadArchiveEntries();
    if (n > 0) ctx_.err << "pelagrin-cli: warning: " << unreadEntriesText(n) << '\n';
}

int SearchSession::run(TFunc& f, bool stream) {
    ListWriter writer(format_, ctx_.out, pathEnd_);
    std::int64_t streamed = 0;
    int stopSignal = 0;
    {
        SharedOutput shared(ctx_.out, ctx_.err);
        if (stream) {
            // Entries are written as soon as every entry before them in the
            // list's order is: a group's as they are found once the groups
            // before it are written, read back from its list before that.
            // What a stop or a failure leaves in the list follows from it.
            writer.writeHeader();
            f.setRecordSink([this, &writer, &streamed, &shared](const TFoundFileRec& r) {
                std::lock_guard hold(shared.lock());
                ++streamed;
                writer.writeRecord(r);
                return static_cast<bool>(ctx_.out);
            });
        }
        view_.shareOutput(&shared);
        stopSignal = runStoppable(view_, f);
        view_.closeProgress();
        view_.shareOutput(nullptr);
    }
    // Stopped by a signal: nothing more is written; the destructor removes
    // what the search left in the temporary folder.
    if (stopSignal != 0) return 128 + stopSignal;
    writeList(f, writer, stream);
    reportUnreadable(f);
    if (host_.errorShown()) return kExitError;
    const TVLM* list = f.resultList();
    if ((streamed > 0 || (list && list->getCount() > 0)) && view_.handler()) {
        reportUnreadEntries(f);
        return kExitFound;
    }
    ctx_.err << "pelagrin-cli: " << (view_.outcome().empty() ? std::string(messageText(Msg::NoFilesFound)) : view_.outcome())
             << '\n';
    // Entries that could not be read may hold what was looked for.
    return f.unreadArchiveEntries() > 0 ? kExitError : kExitNothing;
}

}  // namespace pgr::cli
