#pragma once
// TfrmProgMini: the small progress window of long operations on the found-files
// list (sorting, selecting): a caption ("Selecting Files:" at first), a running
// count or a percentage, and "&Cancel". Work that runs on another thread reports
// through a MiniProgress, which the window reads a few times a second on the
// GUI thread; "&Cancel" sets its stop flag, which the work polls.
#include <QDialog>

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/filelist/file_op_view.h"
#include "gui/progress/work_aside.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace pgr::gui {

// Shared between the work (any thread) and the window (GUI thread).
struct MiniProgress {
    std::atomic<std::int64_t> count{-1};  // >= 0: shown as the counter
    std::atomic<int> percent{-1};         // 0..100: shown on the bar; < 0: no bar
    std::atomic<bool> stop{false};        // set by "&Cancel"
};

// A list operation's view that another thread may call: the counter and the
// percentage go to a MiniProgress (status texts are the caller's to show).
class MiniProgressView : public FileOpView {
  public:
    explicit MiniProgressView(MiniProgress& p) : p_(p) {}
    void setStatus(std::string_view) override {}
    // 0 (the work's "clear the bar" at its end) keeps the last value: the
    // window closes with the work.
    void setPercent(int percent) override {
        if (percent > 0) p_.percent.store(percent, std::memory_order_relaxed);
    }
    void setCounter(std::int64_t n) override { p_.count.store(n, std::memory_order_relaxed); }

  private:
    MiniProgress& p_;
};

// runOffTheGuiThread (work_aside.h) for work that polls progress.stop.
void runOffTheGuiThread(MiniProgress& progress, const std::function<void()>& work);

class TfrmProgMini : public QDialog {
    Q_OBJECT
  public:
    explicit TfrmProgMini(QWidget* owner = nullptr);
    ~TfrmProgMini() override;

    // The text before the counter.
    void setCaption(const QString& text);
    QString caption() const;
    // Shows n in the counter.
    void setCounter(std::int64_t n);
    QString counterText() const;
    // Shows the bar at percent (0..100); a value below 0 hides it.
    void setProgress(int percent);
    int progress() const;
    // The routine "&Cancel" calls; an empty one keeps the current handler.
    void setCancelHandler(std::function<void()> handler);
    // Reads p's count and percent until the window is closed or follows
    // another; "&Cancel" then also sets p.stop. p must outlive the window's
    // use of it (the window stops reading when it closes).
    void follow(MiniProgress* p);
    // Reads the followed progress now (the timer does so every 100 ms).
    void refresh();
    bool cancelled() const { return cancelled_; }
    QPushButton* cancelButton() const { return btnCancel_; }

  protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void cancel();

    QLabel* lCaption_;
    QLabel* lCounter_;
    QProgressBar* bar_;
    QPushButton* btnCancel_;
    QTimer* timer_;
    std::function<void()> cancel_;
    MiniProgress* followed_ = nullptr;
    bool cancelled_ = false;
};

}  // namespace pgr::gui
