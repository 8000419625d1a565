// pelagrin-cli usage: where the space went, folder by folder, largest first.
#include "cli/usage_command.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <thread>
#include <unordered_set>

#include "cli/commands.h"
#include "cli/search_session.h"
#include "cli/stop_signal.h"
#include "core/base/size_text.h"
#include "core/platform/datetime.h"
#include "core/platform/paths.h"

namespace pgr::cli {

namespace {

// Reads a whole decimal number from least to 1,000,000,000, or gives nullopt. stol throws when
// there are no digits (an empty string too) or the value does not fit a long, and it stops quietly
// at the first odd character. Comparing used with the length therefore refuses "3x", where one of
// two characters is read. The upper bound keeps the cast to int in range.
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

// "new", "gone" or empty.
std::string statusText(const FolderChange& ch) {
    return ch.kind == FolderChange::Kind::New ? "new" : ch.kind == FolderChange::Kind::Gone ? "gone" : "";
}

// A time of zero or less gives an empty text instead of a date in 1970. Otherwise the nanoseconds
// are split for timespec: 1,500,000,000 becomes 1 second and 500,000,000 nanoseconds.
std::string modifiedText(std::int64_t ns) {
    if (ns <= 0) return {};
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    return isoDateText(timeToDayCount(ts));
}

// Adds a folder before its subfolders, going down depthLeft more levels. Depth 0 gives the folder
// alone. A start value of -1 only moves further from 0 with each level, so it never stops the
// descent and means the whole tree. A folder that is not listed still gets its own row, but its
// children are not visited.
void collect(const FolderNode& n, int depthLeft, std::vector<UsageRow>& out) {
    out.push_back(UsageRow{n.path(), n.totals(), std::nullopt});
    if (depthLeft == 0 || !n.listed()) return;
    for (const auto& c : n.children()) collect(*c, depthLeft - 1, out);
}

// Levels of path below root (both with a final "/").
int levelsBelow(const std::string& root, const std::string& path) {
    // The slashes after the root are counted: for root "/a/" and path "/a/b/c/" the rest is
    // "b/c/", which gives 2. The path must start with root, or the start iterator may lie past its
    // end; usageRows checks that first.
    return static_cast<int>(std::count(path.begin() + static_cast<std::ptrdiff_t>(root.size()), path.end(), '/'));
}

}  // namespace

// Negative sizes count as 0. Without human the result is whole KiB rounded up, so 1 byte gives "1"
// and 1025 bytes give "2". With human, sizes below 1024 are plain bytes without a unit, and 1536
// gives "1.5K".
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
        // The rounded value is tested, not v itself. For 1,048,575 bytes v is just under 1024 K
        // and rounds up to 1024, so it moves on to the next unit and comes out as "1.0M" instead
        // of "1024K". At the last unit the value is printed however large it is.
        if (shown >= 1024 && unit + 1 < std::strlen(kUnits)) {
            v /= 1024;
            ++unit;
            continue;
        }
        char buf[32];
        // Testing the rounded value matters here too: 9.95 rounds up to 10 and is written "10K",
        // not "10.0K".
        if (shown < 10)
            std::snprintf(buf, sizeof buf, "%.1f%c", shown, kUnits[unit]);
        else
            std::snprintf(buf, sizeof buf, "%.0f%c", shown, kUnits[unit]);
        return buf;
    }
}

// Rows come from the walked tree first, then from the snapshot for folders the tree no longer has.
// Sorting and cutting come last, so that gone folders take part in both.
std::vector<UsageRow> usageRows(const FolderNode& root, const UsageChoice& c, const SizeSnapshot* then) {
    std::vector<UsageRow> rows;
    collect(root, c.depth, rows);
    if (then != nullptr) {
        // Holds the paths that already have a row, so that the second loop adds only snapshot
        // folders without one.
        std::unordered_set<std::string> seen;
        for (UsageRow& r : rows) {
            seen.insert(r.path);
            auto it = then->folders.find(r.path);
            r.change = changeOf(r.totals, it == then->folders.end() ? std::nullopt
                                                                     : std::optional<FolderTotals>(it->second));
        }
        const std::string rootPath = root.path();
        for (const auto& [path, totals] : then->folders) {
            // The prefix test has to come before levelsBelow, which relies on it. Because the root
            // path ends in "/", "/a/" does not take in "/ab/".
            if (seen.count(path) || !path.starts_with(rootPath)) continue;
            // Folders below the depth have no row and so are not in seen. Without this test, a
            // depth of 1 would report an existing "/a/b/c/" below "/a/" as gone just because it
            // was not collected.
            if (c.depth >= 0 && levelsBelow(rootPath, path) > c.depth) continue;
            rows.push_back(UsageRow{path, FolderTotals{}, changeOf(std::nullopt, totals)});
        }
    }
    const auto size = [&c](const UsageRow& r) { return c.apparent ? r.totals.apparent : r.totals.allocated; };
    std::sort(rows.begin(), rows.end(), [&](const UsageRow& a, const UsageRow& b) {
        // The path decides between equal sizes, since std::sort keeps no order among equals and
        // the output would otherwise not be predictable.
        if (size(a) != size(b)) return size(a) > size(b);
        return a.path < b.path;
    });
    // Cutting after the sort keeps the largest folders of the whole tree, whatever their level. A
    // top of 0 keeps every row.
    if (c.top > 0 && rows.size() > static_cast<std::size_t>(c.top)) rows.resize(static_cast<std::size_t>(c.top));
    return rows;
}

// The sign is written separately and duSizeText gets the absolute value, because it would turn a
// negative size into 0. A change of -20480 bytes gives "-20", or "-20K" with human. Rounding up
// means that even a change of 1 byte shows as "+1" and not as "0".
std::string changeText(const FolderChange& ch, const UsageChoice& c) {
    const std::int64_t d = c.apparent ? ch.apparent : ch.allocated;
    std::string t = d == 0 ? "0" : (d > 0 ? "+" : "-") + duSizeText(d > 0 ? d : -d, c.human);
    if (ch.kind == FolderChange::Kind::New) t += " new";
    if (ch.kind == FolderChange::Kind::Gone) t += " gone";
    return t;
}

std::optional<std::int64_t> parseSince(const std::string& text) {
    if (text == "last") return -1;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, used = 0;
    bool dayOnly = false;
    const char* t = text.c_str();
    const auto whole = [&] { return used == static_cast<int>(text.size()); };
    // The longest form is tried first. %n stores how many characters were read without adding to
    // sscanf's result, so 6 means six fields. whole() then refuses trailing text: "2024-05-01x"
    // yields three fields but only 10 of its 11 characters. Each later try resets used and the
    // time fields it does not read, since a failed try may have filled some of them.
    if (std::sscanf(t, "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &se, &used) == 6 && whole()) {
    } else if (used = 0, se = 0; std::sscanf(t, "%4d-%2d-%2dT%2d:%2d%n", &y, &mo, &d, &h, &mi, &used) == 5 && whole()) {
    } else if (used = 0, h = mi = 0; std::sscanf(t, "%4d-%2d-%2d%n", &y, &mo, &d, &used) == 3 && whole()) {
        dayOnly = true;
    } else {
        return std::nullopt;
    }
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    // A day stands for its end: the moment before the next day starts.
    tm.tm_mday = dayOnly ? d + 1 : d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    // Lets mktime work out whether daylight saving time applies at that local time; a fixed 0
    // would shift summer times by an hour.
    tm.tm_isdst = -1;
    const std::time_t at = std::mktime(&tm);
    // -1 is mktime's error value but also this function's result for "last", so it must not be
    // returned as a time.
    if (at == static_cast<std::time_t>(-1)) return std::nullopt;
    // For "2024-05-01" mktime was given 2 May 00:00:00, and one second less is 1 May 23:59:59. On
    // the last day of a month mktime carries day 32 over into the next month.
    return static_cast<std::int64_t>(at) - (dayOnly ? 1 : 0);
}

// The path format follows the choice of size and units. The other formats ignore both and write
// the apparent and the allocated size in exact bytes.
void writeUsage(const std::vector<UsageRow>& rows, const UsageChoice& c, OutputFormat format, std::ostream& out) {
    // The path as du writes it: without the final "/", but "/" itself.
    const auto shownPath = [](const std::string& p) {
        return p.size() > 1 && p.back() == '/' ? p.substr(0, p.size() - 1) : p;
    };
    switch (format) {
        case OutputFormat::Path:
            for (const UsageRow& r : rows) {
                out << duSizeText(c.apparent ? r.totals.apparent : r.totals.allocated, c.human) << '\t';
                if (r.change) out << changeText(*r.change, c) << '\t';
                out << shownPath(r.path) << '\n';
            }
            return;
        case OutputFormat::Tsv:
        case OutputFormat::Csv: {
            const bool csv = format == OutputFormat::Csv;
            const char sep = csv ? ',' : '\t';
            const char* eol = csv ? "\r\n" : "\n";
            // The first row can speak for all of them because usageRows sets change on every row
            // or on none. An empty list gets the header without the change columns.
            const bool changes = !rows.empty() && rows[0].change.has_value();
            out << "Folder" << sep << "Apparent" << sep << "Allocated" << sep << "Files" << sep << "Folders" << sep
                << "Modified";
            if (changes) out << sep << "Change apparent" << sep << "Change allocated" << sep << "Status";
            out << eol;
            for (const UsageRow& r : rows) {
                const std::string p = shownPath(r.path);
                out << (csv ? csvField(p) : tsvField(p)) << sep << r.totals.apparent << sep << r.totals.allocated
                    << sep << r.totals.files << sep << r.totals.folders << sep << modifiedText(r.totals.newestNs);
                if (r.change)
                    out << sep << r.change->apparent << sep << r.change->allocated << sep << statusText(*r.change);
                out << eol;
            }
            return;
        }
        case OutputFormat::Json:
            for (const UsageRow& r : rows) {
                // Each row is a complete object on its own line, with no array around them, so a
                // reader can take the output line by line.
                out << "{\"folder\": " << jsonText(shownPath(r.path)) << ", \"apparent\": " << r.totals.apparent
                    << ", \"allocated\": " << r.totals.allocated << ", \"files\": " << r.totals.files
                    << ", \"folders\": " << r.totals.folders << ", \"modified\": "
                    << jsonText(modifiedText(r.totals.newestNs));
                if (r.change)
                    out << ", \"change_apparent\": " << r.change->apparent << ", \"change_allocated\": "
                        << r.change->allocated << ", \"status\": " << jsonText(statusText(*r.change));
                out << "}\n";
            }
            return;
    }
}

// Arguments are checked before anything is read from the disk. Then the folder is walked on a
// second thread while this one watches for signals and draws progress. Only a finished walk is
// compared, written and saved, in that order.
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
    // One folder has one name in the snapshots: "/usr/./" is "/usr/".
    if (!folder.empty()) folder = std::filesystem::path(folder).lexically_normal().string();

    std::optional<std::int64_t> since;
    if (auto v = args.value("since")) {
        since = parseSince(*v);
        if (!since) return fail("--since needs last, a date YYYY-MM-DD or a time YYYY-MM-DDTHH:MM");
    }
    // Snapshots live in the data folder; the stored options say how many stay.
    std::optional<SearchSession> session;
    std::string snapshots;
    // The session is opened only when snapshots are needed, so a plain listing does without the
    // data folder. The save step below uses session without a test because it runs under the same
    // --save condition.
    if (since || args.has("save")) {
        session.emplace(ctx, args);
        if (!session->prepare()) return kExitError;
        snapshots = snapshotFolder(session->settings().dataPath);
    }

    FolderSizeOptions o;
    o.crossMounts = args.has("cross-mounts");
    TFolderSizes walk(folder, o);
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    // ended is set under the mutex that the waiting loop holds while it tests it, so the wake-up
    // cannot be lost between the test and the wait.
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
            // Leaves the loop as soon as the walk has ended; otherwise it times out after 100 ms,
            // which sets the pace of the signal check and the progress line.
            if (cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return ended; })) break;
        }
        // stop() is called once, for the first signal seen. The loop then goes on until run() has
        // returned, since the thread still uses walk.
        if (!signal && (signal = stopSignal()) != 0) walk.stop();
        if (ctx.stderrIsTerminal && walk.root()) {
            const FolderTotals t = walk.root()->totals();
            const std::string line = "\r" + std::to_string(walk.foldersRead()) + " folders, " +
                                     duSizeText(choice.apparent ? t.apparent : t.allocated, true);
            // Spaces cover what is left of a longer line drawn before: after 30 characters, a line
            // of 27 is followed by 3 spaces.
            ctx.err << line << std::string(drawn > line.size() ? drawn - line.size() : 0, ' ') << std::flush;
            drawn = line.size();
        }
    }
    runner.join();
    if (drawn > 0) ctx.err << '\r' << std::string(drawn, ' ') << '\r' << std::flush;
    if (walk.root() == nullptr) return fail("cannot read " + folder + ": " + std::strerror(walk.rootError()));
    // The signal is asked for once more because one may have come after the last check in the
    // loop. A stopped walk has incomplete totals, so it returns before anything is listed or
    // saved. The exit code follows the shell's convention: SIGINT, signal 2, gives 130.
    if (signal != 0 || (signal = stopSignal()) != 0) return 128 + signal;

    SizeSnapshot then;
    if (since) {
        // Snapshots are looked up by the path the walk gives its root, not by the text the user
        // typed.
        const std::string root = walk.root()->path();
        const auto file = snapshotAtOrBefore(listSnapshots(snapshots, root), *since);
        if (!file)
            return fail("no snapshot of " + root + (*since < 0 ? "" : " taken before " + *args.value("since")) +
                        " (--save keeps one)");
        std::string error;
        if (!loadSnapshot(file->path, then, error)) return fail(error);
    }
    // Without --since a null pointer is passed, so the rows carry no change and the formats leave
    // those columns out.
    writeUsage(usageRows(*walk.root(), choice, since ? &then : nullptr), choice, *format, ctx.out);
    // Saving comes after the earlier snapshot was looked up and loaded; done before, "--since
    // last" could find this very walk and show no change.
    if (args.has("save")) {
        std::string error;
        if (!saveSnapshot(*walk.root(), snapshots, static_cast<std::int64_t>(std::time(nullptr)),
                          snapshotsKept(session->options()), error))
            return fail(error);
    }
    // Folders that could not be read lead to a warning on the error stream but leave the exit code
    // as it is.
    const std::int64_t bad = walk.unreadableCount();
    if (bad > 0) {
        if (args.has("verbose"))
            for (const FolderNode* n : walk.unreadableFolders())
                ctx.err << "pelagrin-cli: cannot read " << n->path() << ": " << std::strerror(n->unreadable())
                        << '\n';
        ctx.err << "pelagrin-cli: " << bad << (bad == 1 ? " folder" : " folders") << " could not be read"
                << (args.has("verbose") ? "" : " (--verbose names them)") << '\n';
    }
    // Flushing first brings out write errors that the buffer would still hide, such as a full
    // disk, so that the test below sees them.
    ctx.out.flush();
    if (!ctx.out) return fail("the list could not be written");
    return kExitFound;
}

// The long names here are the ones runUsageCommand asks for through has() and value(), so a name
// has to be changed in both places.
const OptionGroup& usageOptionGroup() {
    static const OptionGroup g{
        "Folder sizes",
        {
            {0, "depth", "N", "the folders down to N levels below FOLDER (0: FOLDER alone; default: all)"},
            {0, "top", "N", "only the N largest of them"},
            {0, "apparent", "", "sizes as the files' lengths instead of the bytes they take on the disk"},
            {0, "cross-mounts", "", "walk into the file systems mounted below FOLDER too (bind mounts included)"},
            {'h', "human", "", "sizes as 1.5K, 23M, 4.2G (path format)"},
            {0, "since", "last|DATE",
             "add the change against the newest snapshot of FOLDER (last), or the newest taken by DATE "
             "(YYYY-MM-DD: by its end; YYYY-MM-DDTHH:MM)"},
            {0, "save", "", "keep this walk as a snapshot (in the data folder's FolderSizes/)"},
            {0, "data-dir", "DIR", "the data folder whose snapshots and stored options are used"},
            {0, "verbose", "", "name each folder that could not be read"},
            {0, "format", "FORMAT",
             "path (default: size in KiB, a tab, the folder, as du writes them), tsv, csv (columns Folder, "
             "Apparent, Allocated, Files, Folders, Modified; sizes in bytes), json (one object a line)"},
        }};
    return g;
}

}  // namespace pgr::cli
