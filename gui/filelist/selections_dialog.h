#pragma once
// "Selections": selects the entries whose name and/or folder match wildcard
// patterns; the dialog stays open so that selections can be added up.
#include <QDialog>

#include <functional>

#include "core/filelist/selections.h"
#include "core/host/host.h"
#include "gui/progress/prog_mini.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pgr::gui {

class OpStatusBar;

// The selection runs on a thread of its own; the caller keeps the grid from
// reading the list while the dialog is open.
class TfrmSelections : public QDialog {
    Q_OBJECT
  public:
    // sel is read and changed; changed() is called after each selection so
    // the grid shows it. currentRow: -1 when none.
    TfrmSelections(TVLM& store, RowSelection& sel, std::int64_t currentRow, Host& host,
                   std::function<void()> changed, QWidget* parent = nullptr);
    ~TfrmSelections() override;
    QLineEdit* edFile() const { return edFile_; }
    QLineEdit* edPath() const { return edPath_; }
    QCheckBox* keepSelections() const { return cbKeepSel_; }
    QLabel* selectionsLabel() const { return lSelections_; }
    void applySelection();
    bool running() const { return running_; }
    QPushButton* selectButton() const { return btnSelect_; }

  protected:
    void reject() override;

  private:
    TVLM& store_;
    RowSelection& sel_;
    Host& host_;
    std::function<void()> changed_;
    QLineEdit* edFile_;
    QLineEdit* edPath_;
    QCheckBox* cbKeepSel_;
    QLabel* lSelections_;
    QPushButton* btnSelect_;
    QPushButton* btnClose_;
    OpStatusBar* status_;
    bool running_ = false;
    MiniProgress progress_;  // its stop flag is "&STOP"
};

}  // namespace pgr::gui
