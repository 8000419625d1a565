#pragma once
// "Copy Files" / "Move Files": copies or moves the selected entries into one
// target folder, flat or keeping their folders. The work is the core's copy
// loop; this window holds the target and its history ("copyFiles").
#include <QDialog>

#include <memory>

#include "core/filelist/copy_files.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace pgr {
class TIni;
}  // namespace pgr

namespace pgr::gui {

class OpStatusBar;

class TfrmCopyFiles : public QDialog {
    Q_OBJECT
  public:
    // ini: the settings store holding the history (may be null: no history kept).
    TfrmCopyFiles(bool copyMode, TVLM& store, std::vector<std::int64_t> rows, Host& host, TIni* ini,
                  std::string tempPath, NumberSeparators seps, QWidget* parent = nullptr);
    ~TfrmCopyFiles() override;

    const TCopyFiles& copier() const { return *copy_; }
    const TCopyHistory& history() const { return history_; }
    QComboBox* targetBox() const { return edPath_; }
    // A press of "&Copy" / "&Move".
    void copyFiles();

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;

  private:
    void fillHistory();

    Host& host_;
    TIni* ini_;
    NumberSeparators seps_;
    TCopyHistory history_;
    OpStatusBar* status_;
    std::unique_ptr<TCopyFiles> copy_;
    QComboBox* edPath_;
    QToolButton* btnAdd1_;
    QCheckBox* cbKeepFolders_;
    QLabel* lSelFiles_;
    QLabel* labelCopied_;
    QLabel* labelNotCopied_;
    QPushButton* btnCopy_;
    QPushButton* btnCancel_;
    bool saved_ = false;
};

}  // namespace pgr::gui
