// pelagrin-cli text: Search Text from the command line.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "cli/commands.h"
#include "cli/frontend.h"
#include "cli/output_format.h"
#include "cli/search_args.h"
#include "cli/search_session.h"
#include "cli/stop_signal.h"
#include "core/host/messages.h"
#include "core/platform/text.h"
#include "core/store/vlm.h"
#include "core/text/doc_filter.h"
#include "core/text/regex.h"
#include "core/text/text_func.h"

namespace pgr::cli {

const OptionGroup& textOptionGroup() {
    static const OptionGroup g{
        "Text",
        {{0, "hex", "", "TEXT is hexadecimal digits, two per byte (matched exactly)"},
         {0, "case", "", "match case"},
         {0, "words", "", "whole words only"},
         {0, "fast", "", "fast text search through a mapped file (no NUL skipping, no context lines)"},
         {0, "first", "", "first occurrence in each file only"},
         {0, "lines", "", "show found lines (path format: \"path:line:text\" with -n, like grep)"},
         {'n', "line-numbers", "", "show line numbers"},
         {'B', "before", "N", "lines shown before a found line, 0 to 9"},
         {'A', "after", "N", "lines shown after a found line, 0 to 9"},
         {0, "skip-binary", "",
          "skip binary files: a NUL byte in the first 64 KiB, and no UTF-16 text (never with --hex)"},
         {0, "regex", "", "TEXT is a regular expression (PCRE2 syntax; a match lies within one line)"},
         {'e', "regexp", "PATTERN",
          "a regular expression in place of TEXT (repeatable: a file matches if any does; implies --regex)",
          true}}};
    return g;
}

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A line count of -B or -A: 0 to 9; -1 for anything else.
int lineCount(const std::string& v) {
    if (v.size() != 1 || v[0] < '0' || v[0] > '9') return -1;
    return v[0] - '0';
}

// Fills the text parameters from TEXT and the options; the message-table text
// of the first problem in error otherwise.
bool fillTextPar(const ParsedArgs& a, const std::string& text, bool regex, TTextPar& p, std::string& error) {
    std::memset(&p, 0, sizeof p);
    if (text.empty()) {
        error = messageText(Msg::EnterText);
        return false;
    }
    constexpr std::size_t kMaxText = sizeof p.searchText - 1;  // 60
    if (regex) {
        // The record keeps the pattern's start; the patterns themselves are
        // compiled whole.
        setFixedText(p.searchText, text);
        p.searchLen = static_cast<std::uint8_t>(getFixedText(p.searchText).size());
    } else if (a.has("hex")) {
        std::string digits;
        for (char c : text)
            if (c != ' ') digits += c;  // the dialog trims; spaces between byte pairs are common
        if (digits.empty()) {
            error = messageText(Msg::EnterText);
            return false;
        }
        for (char c : digits)
            if (hexValue(c) < 0) {
                error = messageText(Msg::InvalidHexChar);
                return false;
            }
        if (digits.size() % 2 != 0) {
            error = messageText(Msg::HexTextLength);
            return false;
        }
        if (digits.size() > kMaxText) {
            error = "at most " + std::to_string(kMaxText) + " hex digits can be searched";
            return false;
        }
        for (char& c : digits) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
        setFixedText(p.hexDigits, digits);
        for (std::size_t i = 0; i < digits.size(); i += 2)
            p.searchText[i / 2] = static_cast<char>(hexValue(digits[i]) * 16 + hexValue(digits[i + 1]));
        p.searchLen = static_cast<std::uint8_t>(digits.size() / 2);
        p.isHex = 1;
    } else {
        if (text.size() > kMaxText) {
            error = "the text is longer than " + std::to_string(kMaxText) + " bytes";
            return false;
        }
        std::memcpy(p.searchText, text.data(), text.size());
        p.searchLen = static_cast<std::uint8_t>(text.size());
    }
    for (const char* opt : {"before", "after"}) {
        auto v = a.value(opt);
        if (!v) continue;
        const int n = lineCount(*v);
        if (n < 0) {
            error = messageText(Msg::EnterLineCount);
            return false;
        }
        if (std::strcmp(opt, "before") == 0) {
            p.useLinesBefore = 1;
            p.linesBefore = static_cast<std::uint8_t>(n);
        } else {
            p.useLinesAfter = 1;
            p.linesAfter = static_cast<std::uint8_t>(n);
        }
    }
    p.wholeWords = a.has("words") ? 1 : 0;
    p.matchCase = a.has("case") ? 1 : 0;
    p.fastSearch = a.has("fast") ? 1 : 0;
    p.firstOnly = a.has("first") ? 1 : 0;
    p.showLine = a.has("lines") ? 1 : 0;
    p.showLineNr = a.has("line-numbers") ? 1 : 0;
    return true;
}

// Scanning threads beside the walk: one a core, at most 8 (past that the
// walk, which stays on one thread, bounds the time).
}  // namespace

int runTextCommand(const ParsedArgs& args, CliContext& ctx) {
    SearchSession s(ctx, args);
    const auto& ops = args.positional();
    // With -e the patterns are given as options and every operand is a folder.
    const std::vector<std::string>& given = args.values("regexp");
    const bool regex = args.has("regex") || !given.empty();
    if (regex && args.has("hex")) return s.fail("--regex and -e cannot be used with --hex");
    if (ops.empty() && given.empty()) return s.fail(messageText(Msg::EnterText));
    const std::vector<std::string> patterns = !given.empty() ? given : std::vector<std::string>{ops[0]};
    const std::size_t firstFolder = given.empty() ? 1 : 0;
    auto textPar = std::make_unique<TTextPar>();
    std::string error;
    if (!fillTextPar(args, patterns[0], regex, *textPar, error)) return s.fail(error);
    std::shared_ptr<const TRegexSet> regexSet;
    if (regex) {
        RegexError bad;
        regexSet = TRegexSet::compile(patterns, textPar->matchCase == 0, textPar->wholeWords != 0, &bad);
        if (!regexSet)
            return s.fail("invalid regular expression '" + patterns[bad.pattern] + "': " + bad.message +
                          " at offset " + std::to_string(bad.offset));
    }
    if (ops.size() <= firstFolder) return s.fail(messageText(Msg::NoSearchFolder));
    std::vector<std::string> folders;
    if (!s.checkFolders({ops.begin() + static_cast<std::ptrdiff_t>(firstFolder), ops.end()}, folders) ||
        !s.prepare())
        return kExitError;
    auto easy = std::make_unique<TEasyPar>();
    auto ext = std::make_unique<TExtPar>();
    bool quick = true;
    if (!fillSearchRecords(args, folders, quick, *easy, *ext, ctx.cwd, s.host(), error)) {
        if (!error.empty()) s.fail(error);
        return kExitError;
    }
    // Without line records each file is listed once and no count of
    // occurrences is written, so a file's search can end at its first hit.
    if (!TextScanSettings::fromPar(*textPar).lineMode()) textPar->firstOnly = 1;
    // The text dialog fills both records alike.
    easy->textPar = *textPar;
    ext->textPar = *textPar;
    if (!s.buildRequest(quick, *easy, *ext, AppState::SearchText)) return kExitError;
    TFilterSetup filters = defaultFilterSetup();
    filters.memoryLimit = static_cast<std::uint64_t>(s.settings().filterMemoryLimit);
    filters.fileSizeLimit = static_cast<std::uint64_t>(s.settings().filterFileSizeLimit);
    const TDocConverter converter(filters);
    // Said once a run: documents are then searched as raw bytes.
    if (!converter.refusal().empty())
        ctx.err << "pelagrin-cli: warning: the document filters are not used (" << converter.refusal()
                << "); documents are searched as raw bytes\n";
    FuncEnv env = s.env();
    TText f(env, quick, ext.get(), easy.get(), &converter);
    // The walk runs on one thread and the files are searched on others while
    // it goes on; the list is the same as a search on one thread makes.
    f.setScanThreads(defaultScanThreadCount());
    f.setSkipBinary(args.has("skip-binary"));
    if (regexSet) f.setRegex(regexSet);
    const auto format = parseFormat(args.value("format").value_or("path")).value_or(OutputFormat::Path);
    const bool lineRecords = TextScanSettings::fromPar(*textPar).lineMode();
    const bool numbered = textPar->showLineNr != 0;
    // The records are written as they come instead of from a list kept
    // first: a search of many found lines would otherwise write and read
    // back a record of 955 bytes for each. In the path format found lines
    // are grep's "path:text", where the text starts with "N:" when line
    // numbers are shown, and without line options each file with hits is
    // written once; the other formats write every record. The output is
    // gathered into large blocks.
    auto& view = static_cast<CliSearchView&>(env.view);
    bool writeFailed = false;
    constexpr std::size_t kBlock = std::size_t{1} << 18;
    std::string block;
    block.reserve(kBlock + 4096);
    std::ostringstream formatted;
    ListWriter writer(format, formatted, s.pathEnd());
    // Blocks are written by the search's threads while it runs.
    std::optional<SharedOutput> shared(std::in_place, ctx.out, ctx.err);
    auto flushBlock = [&] {
        std::unique_lock<std::mutex> hold;
        if (shared) hold = std::unique_lock(shared->lock());
        if (!block.empty()) ctx.out.write(block.data(), static_cast<std::streamsize>(block.size()));
        block.clear();
        return static_cast<bool>(ctx.out);
    };
    writer.writeHeader();
    block += formatted.str();
    f.setRecordConsumer([&](const TFoundTextRec& r, std::int64_t lineNo) {
        const bool isLine = r.rec.entryKind == kEntryTextLine;
        const std::string_view text = getShortString(r.lineText, kLineTextCapacity);
        if (format == OutputFormat::Path) {
            if (isLine != lineRecords) return true;
            appendFullPath(block, r.rec);
            if (isLine) {
                block += ':';
                block.append(text);
            }
            block += s.pathEnd();
        } else {
            // JSON gives the number as its own field and the line's text
            // without it.
            std::string_view shown = text;
            if (isLine && numbered && format == OutputFormat::Json) {
                const std::size_t colon = shown.find(':');
                if (colon != std::string_view::npos) shown.remove_prefix(colon + 1);
            }
            const LineInfo line{lineNo > 0 ? lineNo : -1, shown};
            formatted.str(std::string());
            writer.writeRecord(r.rec, isLine ? &line : nullptr);
            block += formatted.view();
        }
        if (block.size() < kBlock || flushBlock()) return true;
        writeFailed = true;
        return false;
    });
    view.shareOutput(&*shared);
    const int stopSignal = runStoppable(view, f);
    view.closeProgress();
    view.shareOutput(nullptr);
    shared.reset();
    if (!writeFailed && !flushBlock()) writeFailed = true;
    ctx.out.flush();
    if (stopSignal != 0) return 128 + stopSignal;
    if (writeFailed || !ctx.out) s.host().errorBox(std::string("Cannot write the list: ") + std::strerror(errno));
    s.reportUnreadable(f);
    const bool found = f.filesWithHits() > 0;
    if (s.host().errorShown()) return kExitError;
    if (found) {
        s.reportUnreadEntries(f);
        // Without hits the outcome below says it.
        if (const std::int64_t limited = f.regexLimitFiles(); limited > 0)
            ctx.err << "pelagrin-cli: warning: " << notSearchedText(limited) << '\n';
        if (const std::int64_t raw = f.rawDocuments(); raw > 0)
            ctx.err << "pelagrin-cli: warning: " << rawDocumentsText(raw) << '\n';
        return kExitFound;
    }
    ctx.err << "pelagrin-cli: "
            << (view.outcome().empty() ? std::string(messageText(Msg::NoTextFound)) : view.outcome()) << '\n';
    // Entries that could not be read, and files not searched to the end,
    // may hold the text.
    return f.unreadArchiveEntries() > 0 || f.regexLimitFiles() > 0 ? kExitError : kExitNothing;
}

}  // namespace pgr::cli
