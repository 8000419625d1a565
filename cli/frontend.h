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

// The output while a search runs: the search's threads write found entries
// to it as the main thread draws the progress line and messages go to the
// error stream. The error stream is tied to the output (a write there first
// flushes the output), which would flush the output's buffer behind the
// writers' back; so for the run the error stream is untied, the writers hold
// lock() around each write, and the view flushes the output under the same
// lock before each redraw, so found entries still appear as the line moves.
class SharedOutput {
  public:
    SharedOutput(std::ostream& out, std::ostream& err) : out_(out), err_(err), tie_(err.tie(nullptr)) {}
    ~SharedOutput() { err_.tie(tie_); }
    SharedOutput(const SharedOutput&) = delete;
    SharedOutput& operator=(const SharedOutput&) = delete;

    std::mutex& lock() { return lock_; }
    void flush() {
        std::lock_guard hold(lock_);
        out_.flush();
    }

  private:
    std::ostream& out_;
    std::ostream& err_;
    std::ostream* tie_;
    std::mutex lock_;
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
    // The output the search's threads write to while it runs (nullptr: none);
    // idle() flushes it before it redraws.
    void shareOutput(SharedOutput* shared) { shared_ = shared; }

    ThdlFileList* handler() const { return handler_; }
    bool foundFilesShown() const { return foundFilesShown_; }
    const std::string& outcome() const { return outcome_; }

  private:
    std::ostream& err_;
    PostedCalls& calls_;
    bool withProgress_;
    bool open_ = false;
    SharedOutput* shared_ = nullptr;
    CliProgress progress_;
    ThdlFileList* handler_ = nullptr;
    bool foundFilesShown_ = false;
    std::string outcome_;
};

}  // namespace pgr::cli
