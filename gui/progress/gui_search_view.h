#pragma once
// The search view of the window program: the progress window while a search
// walks, the found-files page when it has ended.
#include <memory>

#include "core/host/search_view.h"
#include "core/platform/numfmt.h"

class QWidget;

namespace pgr::gui {

class FoundFilesPage;
class MainWindowHooks;
class QtProgressSink;
class TfrmProgress;

class GuiSearchView : public SearchView {
  public:
    GuiSearchView(MainWindowHooks& hooks, FoundFilesPage& page);
    ~GuiSearchView() override;

    ProgressSink* openProgress(AppState appState) override;
    void showList(ThdlFileList& handler) override;
    void showFoundFiles(const ThdlFileList& handler) override;
    void showOutcome(std::string_view text) override;
    void listUnreadableFolders(const std::vector<std::string>& lines) override;
    void postToMainThread(std::function<void()> fn) override;
    void searchEnded() override {
        if (searchEnded_) searchEnded_();
    }
    // Who learns that the function has ended (the owner of the busy state).
    void setSearchEndedHandler(std::function<void()> fn) { searchEnded_ = std::move(fn); }
    // Who learns that a progress window opened (the window) or closed (null).
    void setProgressWindowHandler(std::function<void(QWidget*)> fn) { progressWindowShown_ = std::move(fn); }

    void setSeparators(const NumberSeparators& seps) { seps_ = seps; }
    // Whether the list of the last text search holds its found lines (it then
    // cannot be sorted).
    void setTextLinesShown(bool shown) { textLinesShown_ = shown; }
    // The progress window now open, or null.
    TfrmProgress* progressWindow() const;

  protected:
    void closeProgressWindow() override;

  private:
    MainWindowHooks& hooks_;
    FoundFilesPage& page_;
    NumberSeparators seps_;
    bool textLinesShown_ = true;
    std::unique_ptr<QtProgressSink> sink_;
    bool runStopped_ = false;  // Stop was pressed in the progress window of the last run
    std::function<void()> searchEnded_;
    std::function<void(QWidget*)> progressWindowShown_;
};

}  // namespace pgr::gui
