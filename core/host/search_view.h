#pragma once
// What a search function shows of itself in a front end: the progress window
// while it walks, and the found-files page or the "nothing found" outcome at
// its end. The GUI implements it with its windows, the command line with a
// progress line and its output, the tests with a recording fake.
//
// Threads: every method except postToMainThread is called on the main thread.
// The ProgressSink handed out by openProgress is called from worker and
// coordinator threads too; its methods must never wait for the main thread
// (queue the call and return), since the main thread may be waiting for those
// threads to end.
#include <functional>
#include <string_view>
#include <string>
#include <vector>

#include "core/host/host.h"
#include "core/base/request_records.h"

namespace pgr {

class ThdlFileList;

class SearchView {
  public:
    virtual ~SearchView() = default;

    // Hides the "Found Files" page and the main window and opens the progress
    // window for the function appState names, its bar at 0, its compare label,
    // file bar and "Main Window" button hidden, "Stop" shown. The sink stays
    // valid until closeProgress or until the function that opened it is freed,
    // whichever comes first; null when the front end shows no progress at all.
    virtual ProgressSink* openProgress(AppState appState) = 0;
    // Closes the progress window (nothing when none is open). The function
    // that holds the sink lets go of it first: it stops, and its threads end,
    // so no thread can call the sink once the window frees it.
    void closeProgress();
    // The function that took the sink of openProgress names the routine that
    // lets go of it (stop, wait for its threads, forget the sink); owner
    // identifies the function, which withdraws when it is freed first.
    void setProgressUser(const void* owner, std::function<void()> letGo);
    void clearProgressUser(const void* owner);

    // The list handler now holds the finished result list (it may be empty);
    // the found-files grid shows it. The handler lives as long as the function.
    virtual void showList(ThdlFileList& handler) = 0;
    // Shows the main window with the "Found Files" page visible and active and
    // the handler's counter labels (lFoundFiles, lTotalSize, lDelFiles,
    // lDelSize, lSelFiles and, for a text search, lFoundText).
    virtual void showFoundFiles(const ThdlFileList& handler) = 0;
    // The search ended without a list to show: the text ("No files found.",
    // "No text found.", or why the search failed) goes to the progress
    // window's info label and status bar; "Main Window" is shown, "Stop"
    // hidden, the folders counter shown as "Searched Directories:".
    virtual void showOutcome(std::string_view text) = 0;
    // Before showOutcome: the folders that could not be read, "path: reason"
    // each (the first that were kept), for the window to list on request.
    virtual void listUnreadableFolders(const std::vector<std::string>& /*lines*/) {}

    // Queues fn to run on the main thread and returns at once; callable from
    // any thread. This is how the end of a threaded search reaches the main
    // thread: the coordinator never waits for the main thread, so the main
    // thread may always stop a search and wait for its threads to end.
    virtual void postToMainThread(std::function<void()> fn) = 0;

    // The function has ended: its finish has run, or it ended early after
    // telling the user why. Main thread, once per function.
    virtual void searchEnded() {}

  protected:
    // Closes the window and frees its sink (nothing when none is open); no
    // thread uses the sink any more.
    virtual void closeProgressWindow() = 0;

  private:
    const void* progressUser_ = nullptr;
    std::function<void()> letGo_;
};

}  // namespace pgr
