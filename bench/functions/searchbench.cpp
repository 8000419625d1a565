// Runs a search function the way a front end without windows does: Go, run the
// posted calls until it has finished, then read the list. Prints the number of
// hits (or, with --print, every path) so the figures can be checked against
// the peer tools.
//   searchbench search [--single] [--print] [--rss] MASK FOLDER...
// --rss also prints the peak resident memory in KiB (to check that a list of
// a million hits stays within ItemsInMem records plus buffers).
//   searchbench largest N FOLDER
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/base/options.h"
#include "core/config/program_settings.h"
#include "core/disks/drive_list.h"
#include "core/base/hdl_file_list.h"
#include "core/host/posted_calls.h"
#include "core/platform/delete.h"
#include "core/platform/text.h"
#include "core/search/find_large.h"
#include "core/search/func.h"

using namespace pgr;

namespace {

// Messages go to stderr so that stdout carries only results. Questions are answered No or Cancel
// at once, so a run never waits for a user.
class BenchHost : public Host {
  public:
    void errorBox(std::string_view t) override { std::cerr << "error: " << t << "\n"; }
    void messageBox(std::string_view t) override { std::cerr << t << "\n"; }
    void infoBox(std::string_view t) override { std::cerr << t << "\n"; }
    bool confirm(std::string_view) override { return false; }
    YesNoAll askYesNoAll(std::string_view, std::string_view) override { return YesNoAll::Cancel; }
    OverwriteAnswer askOverwrite(std::string_view, std::string_view, std::string_view) override {
        return OverwriteAnswer::Cancel;
    }
    void runOnMainThread(const std::function<void()>& fn) override { fn(); }
    void processEvents() override {}
};

// Only postToMainThread does real work: it queues the call in calls, and the loop in main runs it.
// No progress sink is handed out and the display calls do nothing, so drawing adds no time.
class BenchView : public SearchView {
  public:
    ProgressSink* openProgress(AppState) override { return nullptr; }
    void closeProgressWindow() override {}
    void showList(ThdlFileList&) override {}
    void showFoundFiles(const ThdlFileList&) override {}
    void showOutcome(std::string_view) override {}
    void postToMainThread(std::function<void()> fn) override { calls.post(std::move(fn)); }
    PostedCalls calls;
};

int usage() {
    std::cerr << "usage: searchbench search [--single] [--print] [--rss] MASK FOLDER...\n"
                 "       searchbench largest N FOLDER\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3) return usage();
    const std::string cmd = args[0];
    bool single = false, print = false, rss = false;
    std::size_t i = 1;
    // Options end at the first argument without a leading "--". For "search --print *.txt /data"
    // the loop stops with i = 2, at the mask; an option written after the mask would be taken as a
    // folder.
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        if (args[i] == "--single")
            single = true;
        else if (args[i] == "--print")
            print = true;
        else if (args[i] == "--rss")
            rss = true;
        else
            return usage();
    }
    // The first size check also counts options, so "search --print *.txt" passes it with three
    // arguments. Here 3 - 2 = 1 is left, and the missing folder is noticed.
    if (args.size() - i < 2) return usage();
    const std::string first = args[i++];

    const char* tmpBase = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmpBase && *tmpBase ? tmpBase : "/tmp") + "/searchbench-XXXXXX";
    // mkdtemp replaces the X characters in place, so from here on tmpl holds the name of the
    // folder really created, which deleteTree needs at the end. An empty TMPDIR counts as unset.
    if (!::mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    ProgramSettings settings;
    settings.tempPath = tmpl + "/";
    settings.dataPath = settings.tempPath;

    TOptionsRec options;
    // All options start as zero, so the run does not depend on saved or default settings; only the
    // threading choice is then set.
    std::memset(&options, 0, sizeof options);
    options.optMultiThread = single ? 0 : 1;
    TSearchLists lists{};
    TEasyPar easy{};
    TExtPar ext{};
    // For "largest" the first operand is the count N, read further down with atoi, so the mask has
    // to be "*".
    setFixedText(easy.mask, cmd == "search" ? first : "*");
    // i goes on through the arguments while k starts at 0, so a folder and its subfolder flag
    // share one index.
    for (std::size_t k = 0; i < args.size(); ++i, ++k) {
        setEntryText(lists.searchDirList.folders, k, args[i]);
        lists.searchDirList.subdirFlags[k] = 1;
    }
    TDriveList drives;
    buildDriveList(drives);
    BenchHost host;
    BenchView view;
    const FuncEnv env{host, view, options, settings, lists, &drives, nullptr, NumberSeparators{}, {}, {}};

    // found lives outside the block because f is destroyed at its end, before deleteTree removes
    // the temporary folder.
    std::int64_t found = 0;
    {
        std::unique_ptr<TFunc> f;
        if (cmd == "search")
            f = std::make_unique<TFind>(env, true, &ext, &easy);
        else if (cmd == "largest")
            f = std::make_unique<TFindLarge>(env, true, std::atoi(first.c_str()), &ext, easy);
        else
            return usage();
        f->Go();
        while (!f->isFinished()) view.calls.waitAndRun(std::chrono::milliseconds(20));
        found = f->counters().found;
        // Read only after the loop has seen isFinished; a null list prints nothing.
        if (print && f->resultList()) {
            TVLM& l = *f->resultList();
            for (std::int64_t k = 0; k < l.getCount(); ++k) {
                TFoundFileRec r;
                std::memcpy(&r, l.getItem(k), sizeof r);
                // No separator is written, so the path relies on the folder text ending in a
                // slash.
                std::cout << getShortString(r.folder, 255) << getShortString(r.name, 200) << "\n";
            }
        }
    }
    deleteTree(tmpl);
    // With --print the count is left out, so that stdout has one line per path, ready to compare.
    if (!print) std::cout << found << "\n";
    if (rss) {
        struct rusage ru {};
        ::getrusage(RUSAGE_SELF, &ru);
        std::cout << "peak RSS " << ru.ru_maxrss << " KiB\n";
    }
    return 0;
}
