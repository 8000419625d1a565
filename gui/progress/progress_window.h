#pragma once
// TfrmProgress: the window a search shows while it walks, with its counts,
// status bar, the first 1,000 found files, "Stop" and "Main Window".
// Both live on the GUI thread; QtProgressSink (progress_sink.h) brings the
// calls of worker threads to them.
#include <QDialog>
#include <QElapsedTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/host/host.h"
#include "core/platform/numfmt.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTableWidget;
class QTimer;

namespace pgr::gui {

class MainWindowHooks;

// State shared by the window and its sink: the progress lock, the stopped
// flag, the number of rows handed to the grid and the last count shown.
struct ProgressShared {
    std::mutex lock;
    std::atomic<bool> stopped{false};
    int rowsTaken = 0;  // under lock
    std::atomic<std::int64_t> lastFoundCountShown{0};
};

class TfrmProgress : public QWidget {
    Q_OBJECT
  public:
    // Laid out for the main window's current function and the options.
    explicit TfrmProgress(MainWindowHooks& hooks, QWidget* parent = nullptr);
    ~TfrmProgress() override;

    const std::shared_ptr<ProgressShared>& shared() const { return shared_; }
    void setSeparators(const NumberSeparators& seps) { seps_ = seps; }

    // The operations of the progress sink, on the GUI thread.
    void setFoundCount(std::int64_t n);
    void setFolderCount(std::int64_t n);
    void setFoundText(std::int64_t n);
    void setProgress(int value);
    void setStatus(const QString& text);
    void setInfo(const QString& text);
    // The folder being read, shortened in its middle to the window's width.
    void setFolder(const QString& folder);
    void setFileProgress(int value);
    void setCompareSize(const QString& text);
    void setSearchText(const QString& text);
    // A row already counted under the progress lock (QtProgressSink does that).
    void addFoundRow(const QString& name, const QString& folder, const QString& innerPath, bool inArchive,
                     std::int64_t size);
    // The search ended with nothing to list: text in the info label and the
    // status bar, "Stop" hidden, "Main Window" shown.
    void showOutcome(const QString& text);
    // The folders that could not be read ("path: reason" each): the outcome
    // then offers "Show", which lists them in a window of their own.
    void setUnreadableFolders(const QStringList& lines) { unreadable_ = lines; }
    // "Show": the list of unreadable folders (a window that stays beside this one).
    void showUnreadableFolders();

    void btnStopClick();
    void btnContClick();
    // A click on a header sorts only full grids and never by "Size".
    bool gridCanSort(int column) const;

    QPushButton* stopButton() const { return btnStop_; }
    QPushButton* contButton() const { return btnCont_; }
    QTableWidget* grid() const { return grid_; }
    QString foundFilesText() const;
    QString folderCountText() const;
    QString foundTextText() const;
    QString statusText() const;
    QString infoText() const;
    // The folder being read (whole); empty once the run has ended.
    QString folderText() const { return folder_; }
    QString showProgressText() const;
    int progressValue() const;
    bool progressShown() const;
    // No percentage is known: the bar moves to and fro.
    bool progressBusy() const;
    // The time since the window opened ("0:07", "1:02:03"), frozen at the outcome.
    QString elapsedText() const;
    bool elapsedRunning() const;
    static QString elapsedText(qint64 milliseconds);
    bool filePanelShown() const;
    int rowsShown() const;

  signals:
    // The window has closed and is about to be freed.
    void closed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void build();
    void timerStopTimer();
    void showElapsed();
    void showFolder();
    // What "Main Window" does before the window goes: the main window and
    // the function's pages come back.
    void backToTheFunction();

    MainWindowHooks& hooks_;
    std::shared_ptr<ProgressShared> shared_ = std::make_shared<ProgressShared>();
    NumberSeparators seps_;
    QPushButton* btnStop_ = nullptr;
    QPushButton* btnCont_ = nullptr;
    QLabel* lInfo_ = nullptr;
    QLabel* ltFoundFiles_ = nullptr;
    QLabel* lFoundFiles_ = nullptr;
    QLabel* ltSearchedDir_ = nullptr;
    QLabel* lSearchedDir_ = nullptr;
    QLabel* ltText_ = nullptr;
    QLabel* lText_ = nullptr;
    QLabel* ltFoundText_ = nullptr;
    QLabel* lFoundText_ = nullptr;
    QLabel* lShowProgress_ = nullptr;
    QLabel* lShowUnreadable_ = nullptr;
    QStringList unreadable_;
    QLabel* lFolder_ = nullptr;
    QString folder_;
    QLabel* ltCompare_ = nullptr;
    QProgressBar* progressFile_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* statusText_ = nullptr;
    QProgressBar* statusProgress_ = nullptr;
    QWidget* filePanel_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QTimer* timerStop_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QTimer* elapsedTick_ = nullptr;
    QElapsedTimer clock_;
    int rowCounter_ = 0;
    bool outcomeShown_ = false;  // the run has ended: its texts no longer change
    bool closing_ = false;
};


}  // namespace pgr::gui
