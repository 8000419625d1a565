#pragma once
// The status bar of the file-operation dialogs: the file at work in the
// first panel, a percentage bar in the second; the running count goes to a
// label of the dialog. The operation may run on another thread: what it
// shows then reaches the bar through the GUI thread's event queue.
#include <QStatusBar>

#include "core/filelist/file_op_view.h"

class QLabel;
class QProgressBar;

namespace pgr::gui {

class OpStatusBar : public QStatusBar, public FileOpView {
    Q_OBJECT
  public:
    // counter: the dialog's label that shows the running count (may be null).
    explicit OpStatusBar(QLabel* counter, QWidget* parent = nullptr);
    void setStatus(std::string_view text) override;
    void setPercent(int percent) override;
    void setCounter(std::int64_t n) override;
    QString statusText() const;
    int percent() const;

  private:
    QLabel* text_;
    QProgressBar* bar_;
    QLabel* counter_;
};

}  // namespace pgr::gui
