// Benchmark of the found-files page on a large list: time to show the list,
// time per page scrolled, time to sort by name (against the sorter alone on
// the same records), memory before and after, and the time of selections
// over many separate rows.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <cstring>

#include "core/base/options.h"
#include "core/host/host.h"
#include "core/platform/text.h"
#include "core/base/found_file_rec.h"
#include "core/store/vlm.h"
#include "gui/filelist/file_ops_menu.h"
#include "gui/filelist/found_files_model.h"
#include "gui/filelist/found_files_page.h"
#include "gui/filelist/found_files_view.h"
#include "gui/progress/main_window_hooks.h"

using namespace pgr;
using namespace pgr::gui;

namespace {

// Confirms everything, unlike a host that would wait for a click, so no timed step stops at a
// question. Only errors are printed, and processEvents hands over to Qt so that queued events
// still run.
class BenchHost : public Host {
  public:
    void errorBox(std::string_view t) override {
        // A string_view need not end in a zero byte, so its length is passed as the precision,
        // which printf expects as an int.
        std::fprintf(stderr, "error: %.*s\n", int(t.size()), t.data());
    }
    void messageBox(std::string_view) override {}
    void infoBox(std::string_view) override {}
    bool confirm(std::string_view) override { return true; }
    YesNoAll askYesNoAll(std::string_view, std::string_view) override { return YesNoAll::Yes; }
    OverwriteAnswer askOverwrite(std::string_view, std::string_view, std::string_view) override {
        return OverwriteAnswer::Yes;
    }
    void runOnMainThread(const std::function<void()>& fn) override { fn(); }
    void processEvents() override { QCoreApplication::processEvents(); }
};

// Each action reports failure without doing anything, so the benchmark cannot move files or open
// windows of other programs.
class NoDesktop : public DesktopServices {
  public:
    bool moveToTrash(const TrashItem&, std::string&) override { return false; }
    bool openWithDefault(const std::string&) override { return false; }
    bool showFolder(const std::string&) override { return false; }
    bool showItem(const std::string&) override { return false; }
    bool showProperties(const std::string&) override { return false; }
};

// Owns the options, settings, host and desktop that it gives out by reference. main declares it
// before the page, so it is destroyed after the page.
class BenchHooks : public MainWindowHooks {
  public:
    BenchHooks() {
        setDefaultOptions(options_);
        setDefaultListOptions(list_);
        // 2^40 is about 1.1 × 10^12. Even counted in bytes, a million records of 804 bytes reach
        // only about 8 × 10^8, so the sort stays below the warning size.
        settings_.sortWarningSize = 1LL << 40;
    }
    QWidget* mainWindowWidget() override { return nullptr; }
    void hideMainWindow() override {}
    void showMainWindow() override {}
    void showFoundFilesPage() override {}
    void showFunctionPages() override {}
    AppState appState() const override { return AppState::SearchFiles; }
    void stopCurrentSearch() override {}
    bool currentSearchThreaded() const override { return false; }
    const TOptionsRec& options() const override { return options_; }
    const ProgramSettings& programSettings() const override { return settings_; }
    TListOptions& listOptions() override { return list_; }
    bool saveListOptions() override { return true; }
    Host& host() override { return host_; }
    DesktopServices& desktop() override { return desktop_; }
    void setStatusText(const QString&) override {}
    bool trayIconShown() const override { return false; }

  private:
    TOptionsRec options_{};
    TListOptions list_{};
    ProgramSettings settings_;
    BenchHost host_;
    NoDesktop desktop_;
};

// Returns the number after the first line that starts with key. The key must include the colon,
// because stol starts right behind it; it skips the blanks and stops at the unit, so "VmRSS:
// 5120 kB" gives 5120. The result is -1 when no line matches or the file cannot be read.
long statusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return -1;
}

// The start value is fixed, so two calls with the same n add identical records in the same order.
// The comparison of the two sorts in main depends on this.
void fill(TVLM& list, std::int64_t n) {
    TFoundFileRec r = blankFoundRec();
    r.entryKind = kEntryFile;
    r.attributes = 0x20;
    // The xorshift steps below need a state other than zero; from zero they would yield zero for
    // ever.
    std::uint64_t x = 88172645463325252ULL;
    for (std::int64_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The number is not padded, so names differ in length, and the same name can occur more
        // than once.
        const std::string name = "file-" + std::to_string(x % 100000000) + ".dat";
        setShortString(r.name, kNameCapacity, name);
        // Folders repeat every 97 records: records 0 and 97 are both in /data/set0/sub/.
        setShortString(r.folder, kFolderCapacity, "/data/set" + std::to_string(i % 97) + "/sub/");
        r.size = static_cast<std::int64_t>(x % 50000000);
        // Gives day values from 44000.5 to 46999.5.
        r.modified = 44000.0 + static_cast<double>(x % 3000) + 0.5;
        // Stops the program, since timings of a partly filled list would not belong to the n
        // printed with them.
        if (!list.addItem(&r)) {
            std::fprintf(stderr, "cannot fill the list\n");
            std::exit(1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::int64_t n = argc > 1 ? std::stoll(argv[1]) : 1000000;
    const std::string temp = argc > 2 ? argv[2] : "/tmp/";
    // The list keeps its usual head in memory; the rest is in its spill file.
    const std::int64_t inMem = 100000;

    // With the default million records, 900,000 lie beyond the head in memory, so scrolling and
    // sorting also measure access to the spill file.
    TVLM list(inMem, kFoundRecSize, temp);
    fill(list, n);
    const long rssFilled = statusKb("VmRSS:");

    BenchHooks hooks;
    FoundFilesPage page(hooks);
    page.resize(1200, 800);
    page.show();
    // Handles the events of showing the empty page first, so that they fall neither into the
    // timings nor into the memory growth caused by the list.
    QCoreApplication::processEvents();
    const long rssBeforeShow = statusKb("VmRSS:");

    QElapsedTimer t;
    t.start();
    page.showFileList(&list, FuncKind::Find);
    // The timer runs on through all three steps, and each part is found by subtraction: readings
    // of 2, 5 and 12 ms mean 2 for set, 3 for prepare and 7 for paint.
    const double setMs = t.nsecsElapsed() / 1e6;
    page.prepareListPage();
    const double prepMs = t.nsecsElapsed() / 1e6 - setMs;
    // repaint draws before it returns, whereas update would only queue the drawing and leave it
    // out of the measured time.
    page.grid()->viewport()->repaint();
    const double showMs = t.nsecsElapsed() / 1e6;
    const long rssShown = statusKb("VmRSS:");
    std::printf("show parts         set %.2f ms, prepare %.2f ms, paint %.2f ms\n", setMs, prepMs,
                showMs - setMs - prepMs);

    QScrollBar* bar = page.grid()->verticalScrollBar();
    // At least 1, because a step of 0 would make the paging loop below paint the same position
    // 2,000 times.
    const int pageRows = std::max(1, bar->pageStep());
    std::vector<double> times;
    // Page by page over the first 2,000 pages, then jumps spread over the rest.
    const auto scrollTo = [&](int v) {
        QElapsedTimer s;
        s.start();
        bar->setValue(v);
        page.grid()->viewport()->repaint();
        times.push_back(s.nsecsElapsed() / 1e6);
    };
    // With 30 rows a page this ends at row 60,000, still within the head in memory; the jumps
    // after it reach the spilled rows.
    for (int p = 1; p <= 2000 && p * pageRows <= bar->maximum(); ++p) scrollTo(p * pageRows);
    const int jumps = 2000;
    // The product is formed as a double because it can exceed an int: a maximum of 2,000,000 times
    // 2,000 is 4 × 10^9. The last jump lands exactly on the maximum.
    for (int j = 1; j <= jumps; ++j)
        scrollTo(static_cast<int>(static_cast<double>(bar->maximum()) * j / jumps));
    // Sorted so that the percentile and the worst time can be read by index. The jumps guarantee
    // that times is not empty.
    std::sort(times.begin(), times.end());
    const double avg = [&] {
        double s = 0;
        for (double v : times) s += v;
        return s / static_cast<double>(times.size());
    }();
    // For 4,000 samples the index is 3999 × 0.99 = 3959.01, cut to 3959.
    const double p99 = times[static_cast<std::size_t>(static_cast<double>(times.size() - 1) * 0.99)];
    const double worst = times.back();
    const long rssScrolled = statusKb("VmRSS:");
    // VmHWM is the highest value so far and does not fall, so it has to be read before the sorts
    // to tell their buffers apart.
    const long peakBeforeSort = statusKb("VmHWM:");

    // The sorter alone on a second list of the same records, then the header
    // click on the shown list: both sort unsorted records by name.
    double sorterMs = 0;
    bool sorted = false;
    {
        // The block frees the twin before the page sorts, and the timer restarts only after that,
        // so neither its memory nor its cleanup burdens the second sort.
        TVLM twin(inMem, kFoundRecSize, temp);
        fill(twin, n);
        t.restart();
        sorted = twin.dllSort(skNameAsc);
        sorterMs = t.nsecsElapsed() / 1e6;
    }
    t.restart();
    page.sortByColumn(2);
    const double sortMs = t.nsecsElapsed() / 1e6;

    std::printf("records            %lld (%lld in memory, %d rows on a page)\n", static_cast<long long>(n),
                static_cast<long long>(inMem), pageRows);
    std::printf("show list          %.2f ms\n", showMs);
    std::printf(
        "scroll per page    avg %.3f ms, p99 %.3f ms, worst %.3f ms over %zu pages (pages read %lld)\n", avg,
        p99, worst, times.size(), static_cast<long long>(page.model()->pagesRead()));
    // The ratio shows what the page adds: 1200 ms against 1000 ms gives 1.20, a fifth on top of
    // the sorter.
    std::printf("sort by name       %.0f ms through the page, %.0f ms sorter alone%s (ratio %.2f)\n", sortMs,
                sorterMs, sorted ? "" : " FAILED", sortMs / sorterMs);
    std::printf(
        "memory (RSS)       filled %ld KB, before show %ld KB, shown %ld KB, after scrolling %ld KB\n",
        rssFilled, rssBeforeShow, rssShown, rssScrolled);
    // The second figure is read here, after both sorts, so it also covers the twin list's records
    // in memory.
    std::printf("peak memory        %ld KB before sorting, %ld KB with the sorter's buffers\n",
                peakBeforeSort, statusKb("VmHWM:"));

    // Selections: every other row selected (as "all except newest" leaves a
    // list of pairs), then "Invert selections" twice, walk and grid update.
    FileOpsMenu& ops = *page.fileOps();
    RowSelection every(page.model()->rowCount());
    // No two selected rows touch, so they cannot be joined into longer runs: a million rows give
    // 500,000 separate ones.
    for (std::int64_t i = 0; i < every.rowCount(); i += 2) every.setSelected(i, true);
    t.restart();
    ops.setGridSelection(every);
    const double alternateMs = t.nsecsElapsed() / 1e6;
    t.restart();
    // Two inversions lead back to the start: of five rows, 0, 2, 4 become 1, 3 and then 0, 2, 4
    // again. The row count printed below is taken after the second.
    ops.invertSelection();
    const double invertMs = t.nsecsElapsed() / 1e6;
    t.restart();
    ops.invertSelection();
    const double invertBackMs = t.nsecsElapsed() / 1e6;
    std::printf("selections         every other row %.0f ms, invert %.0f ms, invert back %.0f ms (%s rows)\n",
                alternateMs, invertMs, invertBackMs, page.counterText(ListCounter::SelFiles).toUtf8().constData());

    // Ctrl+A takes only the rows that can be selected, and the counter that a
    // key release refreshes counts only those: both read every record.
    t.restart();
    page.grid()->selectAll();
    const double selectAllMs = t.nsecsElapsed() / 1e6;
    t.restart();
    page.refreshSelCount();
    const double countMs = t.nsecsElapsed() / 1e6;
    // Timed apart from the first count, and printed with three decimals, to show the cost of a
    // repeat with nothing changed.
    t.restart();
    page.refreshSelCount();  // the next key release, the selection unchanged
    const double againMs = t.nsecsElapsed() / 1e6;
    std::printf("select all         Ctrl+A %.0f ms, counter after it %.0f ms, at the next release %.3f ms (%s rows)\n",
                selectAllMs, countMs, againMs, page.counterText(ListCounter::SelFiles).toUtf8().constData());
    return 0;
}
