#pragma once
// The progress sink of the GUI: worker and coordinator threads call it, and
// every call reaches the progress window on the GUI thread in the order it was
// made (one queued call each, all through one receiver). A call never waits for
// the GUI thread. Rows are numbered under the progress lock in the calling
// thread, so no more than 1,000 are queued and none after Stop.
#include <QObject>
#include <QPointer>

#include <memory>

#include "core/host/host.h"
#include "gui/progress/progress_window.h"

namespace pgr::gui {

class QtProgressSink : public ProgressSink {
  public:
    // Made on the GUI thread; window may go away before the sink (calls are
    // then dropped). Free the sink on the GUI thread once no thread calls it.
    explicit QtProgressSink(TfrmProgress* window);
    ~QtProgressSink() override;
    QtProgressSink(const QtProgressSink&) = delete;
    QtProgressSink& operator=(const QtProgressSink&) = delete;

    void setFoundCount(std::int64_t n) override;
    void setFolderCount(std::int64_t n) override;
    void setFoundText(std::int64_t n) override;
    void setProgress(int value) override;
    void setStatus(std::string_view text) override;
    void setInfo(std::string_view text) override;
    void setFolder(std::string_view folder) override;
    void setFileProgress(int value) override;
    void setCompareSize(std::string_view text) override;
    void setSearchText(std::string_view text) override;
    void addFoundRow(std::string_view name, std::string_view folder, std::string_view innerPath,
                     bool inArchive, std::int64_t size) override;
    std::int64_t lastFoundCountShown() const override;

    TfrmProgress* window() const { return window_.data(); }
    // The found rows handed on to the window (at most kShownFoundRows; later
    // ones are never queued). Any thread.
    int rowsHandedOn() const;

  private:
    template <class F>
    void post(F&& fn);

    std::unique_ptr<QObject> receiver_;
    QPointer<TfrmProgress> window_;  // read on the GUI thread only
    std::shared_ptr<ProgressShared> shared_;
};

}  // namespace pgr::gui
