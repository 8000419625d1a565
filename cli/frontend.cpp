/*
 * Writes messages and a one-line progress display to stderr, and carries calls from worker threads
 * over to the main thread. A worker posts its call and waits; the main thread runs it between
 * redraws of the line. Messages and progress share one stream, so a hook runs before a main-thread
 * message to let the line be erased first.
 */
#include "cli/frontend.h"

#include <future>

namespace pgr::cli {

CliHost::CliHost(std::ostream& err, PostedCalls& calls)
    : err_(err), calls_(calls), mainThread_(std::this_thread::get_id()) {}

void CliHost::write(std::string_view text) {
    std::lock_guard lock(writeLock_);
    // Skipped on other threads, because the progress line's drawing state is not locked and
    // belongs to the main thread. The hook runs with writeLock_ held, so it must not write a
    // message itself.
    if (beforeWrite_ && std::this_thread::get_id() == mainThread_) beforeWrite_();
    std::string_view t = text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
    err_ << "pelagrin-cli: " << t << '\n';
    err_.flush();
}

void CliHost::errorBox(std::string_view text) {
    errors_.fetch_add(1);
    write(text);
}

void CliHost::messageBox(std::string_view text) {
    write(text);
}

void CliHost::infoBox(std::string_view text) {
    write(text);
}

bool CliHost::confirm(std::string_view text) {
    write(std::string(text) + " - answered no");
    return false;
}

YesNoAll CliHost::askYesNoAll(std::string_view question, std::string_view path) {
    write(std::string(question) + " " + std::string(path) + " - answered no");
    return YesNoAll::No;
}

OverwriteAnswer CliHost::askOverwrite(std::string_view fileName, std::string_view, std::string_view) {
    write("File with the same name exists in the target directory: " + std::string(fileName) + " - answered no");
    return OverwriteAnswer::No;
}

void CliHost::runOnMainThread(const std::function<void()>& fn) {
    // Posting from the main thread would block it waiting for a call that only it can run.
    if (std::this_thread::get_id() == mainThread_) {
        fn();
        return;
    }
    std::promise<void> done;
    auto f = done.get_future();
    // Capturing by reference works because f.get() keeps this frame alive until the call has
    // finished; it also rethrows what fn threw. The main thread must be running its posted calls
    // meanwhile, or the wait does not end.
    calls_.post([&] {
        try {
            fn();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    f.get();
}

void CliHost::processEvents() {
    if (std::this_thread::get_id() != mainThread_) return;
    calls_.runPending();
    if (idle_) idle_();
}

void CliProgress::setStatus(std::string_view text) {
    std::lock_guard lock(statusLock_);
    status_ = std::string(text);
}

std::string CliProgress::line() const {
    std::string status;
    {
        std::lock_guard lock(statusLock_);
        status = status_;
    }
    std::string s = status.empty() ? std::string("Searching") : status;
    s += "  found " + std::to_string(found_.load(std::memory_order_relaxed));
    s += "  folders " + std::to_string(folders_.load(std::memory_order_relaxed));
    return s;
}

void CliProgress::draw(std::ostream& err, bool force) {
    const auto now = std::chrono::steady_clock::now();
    // Limits unforced redraws to one per 100 ms; drawn_ is false after clear, so the next draw is
    // immediate.
    if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    drawn_ = true;
    shown_.store(found_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    // Carriage return and "erase to end of line": the line is redrawn in place.
    err << '\r' << line() << "\x1b[K";
    err.flush();
}

void CliProgress::clear(std::ostream& err) {
    if (!drawn_) return;
    err << "\r\x1b[K";
    err.flush();
    drawn_ = false;
}

ProgressSink* CliSearchView::openProgress(AppState) {
    if (!withProgress_) return nullptr;
    open_ = true;
    progress_.draw(err_, true);
    return &progress_;
}

void CliSearchView::closeProgressWindow() {
    if (open_) progress_.clear(err_);
    open_ = false;
}

void CliSearchView::idle() {
    if (!open_) return;
    if (shared_) shared_->flush();
    progress_.draw(err_);
}

}  // namespace pgr::cli
