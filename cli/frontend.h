#pragma once
// The command line's side of the core's interfaces: messages go to stderr and
// every question is answered "no" (a script cannot answer, and "no" never
// changes a file); the progress window is one line on stderr, drawn only when
// stderr is a terminal; the end of a threaded search reaches the main thread
// through a queue of posted calls that the main thread runs while it waits.
#include <atomic>
#include <chrono>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "core/host/host.h"
#include "core/host/posted_calls.h"
#include "core/host/search_view.h"

namespace pgr::cli {

class CliHost final : public Host {
  public:
    // Messages are written to err prefixed with "pelagrin-cli: ". The thread
    // that makes the host is the main thread.
    CliHost(std::ostream& err, PostedCalls& calls);

    void errorBox(std::string_view text) override;
    void messageBox(std::string_view text) override;
    void infoBox(std::string_view text) override;
    bool confirm(std::string_view text) override;
    YesNoAll askYesNoAll(std::string_view question, std::string_view path) override;
    OverwriteAnswer askOverwrite(std::string_view fileName, std::string_view sourceDetails,
                                 std::string_view targetDetails) override;
    void runOnMainThread(const std::function<void()>& fn) override;
    void processEvents() override;

    // Called by processEvents on the main thread (the progress line's redraw).
    void setIdleHook(std::function<void()> fn) { idle_ = std::move(fn); }
    // Called on the main thread before a message is written (erases the progress line).
    void setBeforeWriteHook(std::function<void()> fn) { beforeWrite_ = std::move(fn); }
    // True once an error box was shown: the command then ends with status 2.
    bool errorShown() const { return errors_.load() > 0; }

  private:
    void write(std::string_view text);

    std::ostream& err_;
    PostedCalls& calls_;
    std::thread::id mainThread_;
    std::mutex writeLock_;
    std::atomic<int> errors_{0};
    std::function<void()> idle_, beforeWrite_;
};

// The progress window's figures, set from any thread and drawn on the main
// thread as one line "status  found N  folders M".
class CliProgress final : public ProgressSink {
  public:
    void setFoundCount(std::int64_t n) override { found_.store(n, std::memory_order_relaxed); }
    void setFolderCount(std::int64_t n) override { folders_.store(n, std::memory_order_relaxed); }
    void setFoundText(std::int64_t n) override { foundText_.store(n, std::memory_order_relaxed); }
    void setProgress(int) override {}
    void setStatus(std::string_view text) override;
    void setInfo(std::string_view) override {}
    void setFileProgress(int) override {}
    void setCompareSize(std::string_view) override {}
    void setSearchText(std::string_view) override {}
    void addFoundRow(std::string_view, std::string_view, std::string_view, bool, std::int64_t) override {}
    std::int64_t lastFoundCountShown() const override { return shown_.load(std::memory_order_relaxed); }

    // The line as it would be drawn now.
    std::string line() const;
    // Redraws the line on err when at least 100 ms passed since the last draw
    // (always with force); clear erases it.
    void draw(std::ostream& err, bool force = false);
    void clear(std::ostream& err);

  private:
    std::atomic<std::int64_t> found_{0}, folders_{0}, foundText_{0}, shown_{0};
    mutable std::mutex statusLock_;
    std::string status_;
    std::chrono::steady_clock::time_point lastDraw_{};
    bool drawn_ = false;
};

// The search view of the command line. showList keeps the handler; the
// command writes the list after the function has finished.
class CliSearchView final : public SearchView {
  public:
    // withProgress: stderr is a terminal, so a progress line may be drawn there.
    CliSearchView(std::ostream& err, PostedCalls& calls, bool withProgress)
        : err_(err), calls_(calls), withProgress_(withProgress) {}

    ProgressSink* openProgress(AppState appState) override;
    void closeProgressWindow() override;
    void showList(ThdlFileList& handler) override { handler_ = &handler; }
    void showFoundFiles(const ThdlFileList&) override { foundFilesShown_ = true; }
    void showOutcome(std::string_view text) override { outcome_ = std::string(text); }
    void postToMainThread(std::function<void()> fn) override { calls_.post(std::move(fn)); }

    // Runs the posted calls (and redraws the progress line) until done() holds.
    template <class Pred>
    void runUntil(Pred done) {
        while (!done()) {
            calls_.waitAndRun(std::chrono::milliseconds(50));
            idle();
        }
    }
    // Main thread: redraws the progress line when one is open.
    void idle();
    // Main thread: erases the progress line until its next redraw.
    void eraseLine() { progress_.clear(err_); }

    ThdlFileList* handler() const { return handler_; }
    bool foundFilesShown() const { return foundFilesShown_; }
    const std::string& outcome() const { return outcome_; }

  private:
    std::ostream& err_;
    PostedCalls& calls_;
    bool withProgress_;
    bool open_ = false;
    CliProgress progress_;
    ThdlFileList* handler_ = nullptr;
    bool foundFilesShown_ = false;
    std::string outcome_;
};

}  // namespace pgr::cli
