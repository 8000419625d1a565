#pragma once
// A recording fake of the search functions' view: the progress window is a
// FakeProgress, the found-files page and the outcome are recorded, and calls
// posted to the main thread wait in a queue the test runs. As in the window
// program, the sink a function gets from openProgress is freed at
// closeProgress (the record of what it showed stays).
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/hdl_file_list.h"
#include "core/host/posted_calls.h"
#include "core/host/search_view.h"
#include "fake_host.h"

namespace pgr::test {

class FakeSearchView : public SearchView {
  public:
    ProgressSink* openProgress(AppState appState) override;
    void showList(ThdlFileList& handler) override;
    void showFoundFiles(const ThdlFileList& handler) override;
    void showOutcome(std::string_view text) override;
    void listUnreadableFolders(const std::vector<std::string>& lines) override { unreadable = lines; }
    void postToMainThread(std::function<void()> fn) override { posted.post(std::move(fn)); }

    // Runs posted calls until pred() holds or the time is up; true when it holds.
    bool runUntil(const std::function<bool()>& pred,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(20000));

    // Labels as showFoundFiles saw them.
    struct Page {
        std::string lFoundFiles, lTotalSize, lDelFiles, lDelSize, lSelFiles, lFoundText;
    };

    // Main thread only (the functions call the view there).
    std::vector<AppState> opened;
    int closed = 0;
    bool progressOpen = false;
    ThdlFileList* shownList = nullptr;
    std::vector<Page> pages;
    std::vector<std::string> outcomes;
    std::vector<std::string> unreadable;  // as listUnreadableFolders was given them
    PostedCalls posted;
    // What the progress window of the last openProgress showed; kept after it closes.
    std::shared_ptr<FakeProgress> progress = std::make_shared<FakeProgress>();

  protected:
    void closeProgressWindow() override;

  private:
    std::unique_ptr<ProgressSink> sink_;  // handed out by openProgress, freed by closeProgress
};

}  // namespace pgr::test
