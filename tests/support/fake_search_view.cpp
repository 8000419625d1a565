#include "fake_search_view.h"

namespace pgr::test {

ProgressSink* FakeSearchView::openProgress(AppState appState) {
    opened.push_back(appState);
    progress = std::make_shared<FakeProgress>();
    progressOpen = true;
    return progress.get();
}

void FakeSearchView::closeProgress() {
    ++closed;
    progressOpen = false;
}

void FakeSearchView::showList(ThdlFileList& handler) {
    shownList = &handler;
}

void FakeSearchView::showFoundFiles(const ThdlFileList& h) {
    pages.push_back(
        {h.lFoundFiles(), h.lTotalSize(), h.lDelFiles(), h.lDelSize(), h.lSelFiles(), h.lFoundText()});
}

void FakeSearchView::showOutcome(std::string_view text) {
    outcomes.emplace_back(text);
}

bool FakeSearchView::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        posted.waitAndRun(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace pgr::test
