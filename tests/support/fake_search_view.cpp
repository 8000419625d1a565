/*
 * Records what a search shows and lets the test's thread play the main thread. openProgress makes
 * a fresh record and a sink that forwards to it. Closing the window frees the sink alone, so the
 * record can still be read afterwards.
 */
#include "fake_search_view.h"

namespace pgr::test {
namespace {

// The sink of one progress window: hands every call on to the record.
class ForwardingSink : public ProgressSink {
  public:
    explicit ForwardingSink(std::shared_ptr<FakeProgress> to) : to_(std::move(to)) {}
    void setFoundCount(std::int64_t n) override { to_->setFoundCount(n); }
    void setFolderCount(std::int64_t n) override { to_->setFolderCount(n); }
    void setFoundText(std::int64_t n) override { to_->setFoundText(n); }
    void setProgress(int value) override { to_->setProgress(value); }
    void setStatus(std::string_view text) override { to_->setStatus(text); }
    void setInfo(std::string_view text) override { to_->setInfo(text); }
    void setFolder(std::string_view folder) override { to_->setFolder(folder); }
    void setFileProgress(int value) override { to_->setFileProgress(value); }
    void setCompareSize(std::string_view text) override { to_->setCompareSize(text); }
    void setSearchText(std::string_view text) override { to_->setSearchText(text); }
    void addFoundRow(std::string_view name, std::string_view folder, std::string_view innerPath,
                     bool inArchive, std::int64_t size) override {
        to_->addFoundRow(name, folder, innerPath, inArchive, size);
    }
    std::int64_t lastFoundCountShown() const override { return to_->lastFoundCountShown(); }

  private:
    // Shared with the view's progress member, which is why the record outlives the sink.
    std::shared_ptr<FakeProgress> to_;
};

}  // namespace

ProgressSink* FakeSearchView::openProgress(AppState appState) {
    closeProgress();
    opened.push_back(appState);
    // A test that still holds the previous pointer keeps the earlier window's record, and the new
    // counts start from zero.
    progress = std::make_shared<FakeProgress>();
    sink_ = std::make_unique<ForwardingSink>(progress);
    progressOpen = true;
    return sink_.get();
}

void FakeSearchView::closeProgressWindow() {
    // With no sink there is no window to close, so a second close in a row does not raise closed.
    if (!sink_) return;
    ++closed;
    progressOpen = false;
    sink_.reset();
}

void FakeSearchView::showList(ThdlFileList& handler) {
    shownList = &handler;
}

void FakeSearchView::showFoundFiles(const ThdlFileList& h) {
    // A page owns its strings, so later changes to the handler's labels leave it as it was.
    pages.push_back(
        {h.lFoundFiles(), h.lTotalSize(), h.lDelFiles(), h.lDelSize(), h.lSelFiles(), h.lFoundText()});
}

void FakeSearchView::showOutcome(std::string_view text) {
    outcomes.emplace_back(text);
}

bool FakeSearchView::runUntil(const std::function<bool()>& pred, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before the clock, so one that already holds gives true even with a
    // limit of 0. The clock is read only between rounds, so a slow posted call can overrun the
    // limit.
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        posted.waitAndRun(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace pgr::test
