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

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace pgr {

// Shared between the work (any thread) and the window (GUI thread).
struct MiniProgress {
    std::atomic<std::int64_t> count{-1};  // >= 0: shown as the counter
    std::atomic<int> percent{-1};         // 0..100: shown on the bar; < 0: no bar
    std::atomic<bool> stop{false};        // set by "&Cancel"
};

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

}  // namespace pgr
