// pelagrin-cli usage: where the space went, folder by folder, largest first.
#include "cli/usage_command.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstring>
#include <thread>

#include "cli/commands.h"
#include "cli/stop_signal.h"
#include "core/base/size_text.h"
#include "core/platform/datetime.h"
#include "core/platform/paths.h"

namespace pgr::cli {

namespace {

std::optional<int> parseCount(const std::string& v, int least) {
    std::size_t used = 0;
    long n = 0;
    try {
        n = std::stol(v, &used);
    } catch (...) {
        return std::nullopt;
    }
    if (used != v.size() || n < least || n > 1'000'000'000) return std::nullopt;
    return static_cast<int>(n);
}

std::string modifiedText(std::int64_t ns) {
    if (ns <= 0) return {};
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return isoDateText(timeToDayCount(ts));
}

void collect(const FolderNode& n, int depthLeft, std::vector<UsageRow>& out) {
    out.push_back(UsageRow{&n, n.path(), n.totals()});
    if (depthLeft == 0 || !n.listed()) return;
    for (const auto& c : n.children()) collect(*c, depthLeft - 1, out);
}

}  // namespace

std::string duSizeText(std::int64_t bytes, bool human) {
    if (bytes < 0) bytes = 0;
    if (!human) return std::to_string((bytes + 1023) / 1024);
    if (bytes < 1024) return std::to_string(bytes);
    static const char kUnits[] = "KMGTPE";
    double v = static_cast<double>(bytes);
    std::size_t unit = 0;
    v /= 1024;
    for (;;) {
        // Rounded up, as du does: one decimal below 10, none above.
        double shown = v < 10 ? std::ceil(v * 10) / 10 : std::ceil(v);
        if (shown >= 1024 && unit + 1 < std::strlen(kUnits)) {
            v /= 1024;
            ++unit;
            continue;
        }
        char buf[32];
        if (shown < 10)
            std::snprintf(buf, sizeof buf, "%.1f%c", shown, kUnits[unit]);
        else
            std::snprintf(buf, sizeof buf, "%.0f%c", shown, kUnits[unit]);
        return buf;
    }
}

std::vector<UsageRow> usageRows(const FolderNode& root, const UsageChoice& c) {
    std::vector<UsageRow> rows;
    collect(root, c.depth, rows);
    const auto size = [&c](const UsageRow& r) { return c.apparent ? r.totals.apparent : r.totals.allocated; };
    std::sort(rows.begin(), rows.end(), [&](const UsageRow& a, const UsageRow& b) {
        if (size(a) != size(b)) return size(a) > size(b);
        return a.path < b.path;
    });
    if (c.top > 0 && rows.size() > static_cast<std::size_t>(c.top)) rows.resize(static_cast<std::size_t>(c.top));
    return rows;
}

void writeUsage(const std::vector<UsageRow>& rows, const UsageChoice& c, OutputFormat format, std::ostream& out) {
    // The path as du writes it: without the final "/", but "/" itself.
    const auto shownPath = [](const std::string& p) {
        return p.size() > 1 && p.back() == '/' ? p.substr(0, p.size() - 1) : p;
    };
    switch (format) {
        case OutputFormat::Path:
            for (const UsageRow& r : rows)
                out << duSizeText(c.apparent ? r.totals.apparent : r.totals.allocated, c.human) << '\t'
                    << shownPath(r.path) << '\n';
            return;
        case OutputFormat::Tsv:
        case OutputFormat::Csv: {
            const bool csv = format == OutputFormat::Csv;
            const char sep = csv ? ',' : '\t';
            const char* eol = csv ? "\r\n" : "\n";
            out << "Folder" << sep << "Apparent" << sep << "Allocated" << sep << "Files" << sep << "Folders" << sep
                << "Modified" << eol;
            for (const UsageRow& r : rows) {
                const std::string p = shownPath(r.path);
                out << (csv ? csvField(p) : tsvField(p)) << sep << r.totals.apparent << sep << r.totals.allocated
                    << sep << r.totals.files << sep << r.totals.folders << sep << modifiedText(r.totals.newestNs)
                    << eol;
            }
            return;
        }
        case OutputFormat::Json:
            for (const UsageRow& r : rows)
                out << "{\"folder\": " << jsonText(shownPath(r.path)) << ", \"apparent\": " << r.totals.apparent
                    << ", \"allocated\": " << r.totals.allocated << ", \"files\": " << r.totals.files
                    << ", \"folders\": " << r.totals.folders << ", \"modified\": "
                    << jsonText(modifiedText(r.totals.newestNs)) << "}\n";
            return;
    }
}

int runUsageCommand(const ParsedArgs& args, CliContext& ctx) {
    const auto fail = [&ctx](const std::string& text) {
        ctx.err << "pelagrin-cli usage: " << text << '\n';
        return kExitError;
    };
    UsageChoice choice;
    choice.apparent = args.has("apparent");
    choice.human = args.has("human");
    if (auto v = args.value("depth")) {
        auto n = parseCount(*v, 0);
        if (!n) return fail("--depth needs a number, 0 or more");
        choice.depth = *n;
    }
    if (auto v = args.value("top")) {
        auto n = parseCount(*v, 1);
        if (!n) return fail("--top needs a number, 1 or more");
        choice.top = *n;
    }
    const auto format = parseFormat(args.value("format").value_or("path"));
    if (!format) return fail("--format must be path, tsv, csv or json");
    if (args.positional().size() != 1) return fail("takes one folder");
    std::string folder = args.positional()[0];
    if (!folder.empty() && folder[0] != '/') folder = ctx.cwd + (ctx.cwd.ends_with('/') ? "" : "/") + folder;

    FolderSizeOptions o;
    o.crossMounts = args.has("cross-mounts");
    TFolderSizes walk(folder, o);
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    std::jthread runner([&] {
        walk.run();
        std::lock_guard lock(m);
        ended = true;
        cv.notify_all();
    });
    // The walk runs beside; a stop signal stops it, a terminal shows how far it got.
    int signal = 0;
    std::size_t drawn = 0;
    for (;;) {
        {
            std::unique_lock lock(m);
            if (cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return ended; })) break;
        }
        if (!signal && (signal = stopSignal()) != 0) walk.stop();
        if (ctx.stderrIsTerminal && walk.root()) {
            const FolderTotals t = walk.root()->totals();
            const std::string line = "\r" + std::to_string(walk.foldersRead()) + " folders, " +
                                     duSizeText(choice.apparent ? t.apparent : t.allocated, true);
            ctx.err << line << std::string(drawn > line.size() ? drawn - line.size() : 0, ' ') << std::flush;
            drawn = line.size();
        }
    }
    runner.join();
    if (drawn > 0) ctx.err << '\r' << std::string(drawn, ' ') << '\r' << std::flush;
    if (walk.root() == nullptr) return fail("cannot read " + folder + ": " + std::strerror(walk.rootError()));
    if (signal != 0 || (signal = stopSignal()) != 0) return 128 + signal;

    writeUsage(usageRows(*walk.root(), choice), choice, *format, ctx.out);
    const std::int64_t bad = walk.unreadableCount();
    if (bad > 0) {
        if (args.has("verbose"))
            for (const FolderNode* n : walk.unreadableFolders())
                ctx.err << "pelagrin-cli: cannot read " << n->path() << ": " << std::strerror(n->unreadable())
                        << '\n';
        ctx.err << "pelagrin-cli: " << bad << (bad == 1 ? " folder" : " folders") << " could not be read"
                << (args.has("verbose") ? "" : " (--verbose names them)") << '\n';
    }
    ctx.out.flush();
    if (!ctx.out) return fail("the list could not be written");
    return kExitFound;
}

const OptionGroup& usageOptionGroup() {
    static const OptionGroup g{
        "Folder sizes",
        {
            {0, "depth", "N", "the folders down to N levels below FOLDER (0: FOLDER alone; default: all)"},
            {0, "top", "N", "only the N largest of them"},
            {0, "apparent", "", "sizes as the files' lengths instead of the bytes they take on the disk"},
            {0, "cross-mounts", "", "walk into the file systems mounted below FOLDER too (bind mounts included)"},
            {'h', "human", "", "sizes as 1.5K, 23M, 4.2G (path format)"},
            {0, "verbose", "", "name each folder that could not be read"},
            {0, "format", "FORMAT",
             "path (default: size in KiB, a tab, the folder, as du writes them), tsv, csv (columns Folder, "
             "Apparent, Allocated, Files, Folders, Modified; sizes in bytes), json (one object a line)"},
        }};
    return g;
}

}  // namespace pgr::cli
