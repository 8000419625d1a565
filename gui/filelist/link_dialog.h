#pragma once
// "Replace with Links": replaces the selected files of a duplicates list with
// hard links, symbolic links or copy-on-write clones of the copy each group
// keeps. The window says what each kind does and how much space the run
// frees at most, asks once, then runs the core's loop off the GUI thread
// with the small progress window and its Cancel; the loop ends with its
// summary in words. The caller keeps the grid from reading the list meanwhile.
#include <QDialog>

#include <memory>

#include "core/filelist/link_files.h"
#include "gui/progress/prog_mini.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace pgr::gui {

class TfrmLinkFiles : public QDialog {
    Q_OBJECT
  public:
    TfrmLinkFiles(TVLM& store, std::vector<std::int64_t> rows, Host& host, const NumberSeparators& seps,
                  QWidget* parent = nullptr);
    ~TfrmLinkFiles() override;

    const TLinkFiles& linker() const { return *links_; }
    // A press of "&Replace".
    void btnReplaceClick();
    // The small progress window while a run goes on, else null.
    TfrmProgMini* progressWindow() const { return progress_; }
    // The question asked before a run (of the kind chosen now).
    QString question() const;

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

  private:
    LinkKind kind() const;
    void showKind();

    // What the loop shows reaches the small progress window through these.
    MiniProgress miniProgress_;
    MiniProgressView miniView_{miniProgress_};
    std::unique_ptr<TLinkFiles> links_;
    Host& host_;
    NumberSeparators seps_;
    TLinkFiles::Preview preview_;
    QRadioButton* rbHard_;
    QRadioButton* rbSymbolic_;
    QRadioButton* rbClone_;
    QCheckBox* cbAbsolute_;
    QLabel* lNote_;
    QPushButton* btnReplace_;
    QPushButton* btnCancel_;
    TfrmProgMini* progress_ = nullptr;
};

}  // namespace pgr::gui
