#pragma once
// "Delete Files": deletes the selected entries of the list to the trash, by
// overwriting them first, or plainly, and can remove folders left empty. The
// work is the core's delete loop; this window sets its options, shows its
// progress and lets Cancel stop it after the current file (within it while
// the file is overwritten). The loop runs off the GUI thread; the caller
// keeps the grid from reading the list meanwhile.
#include <QDialog>

#include <memory>

#include "core/filelist/delete_files.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace pgr::gui {

class OpStatusBar;

inline constexpr const char* kAskNameOnlyGroups =
    "These duplicate groups were found by name only: their content was not compared, so the selected files "
    "may hold data that no other file has. Delete them anyway?";

class TfrmDelFIles : public QDialog {
    Q_OBJECT
  public:
    // rows: the selected rows in row order; duplicateList: a duplicates list
    // (a run that takes a whole group asks first).
    TfrmDelFIles(TVLM& store, std::vector<std::int64_t> rows, bool duplicateList, Host& host,
                 TDeleteFiles::TrashFn trash, QWidget* parent = nullptr);
    ~TfrmDelFIles() override;

    const TDeleteFiles& deleter() const { return *del_; }
    // The duplicate groups share only a name: Delete asks once more, naming
    // the risk (kAskNameOnlyGroups), before anything is deleted.
    void setGroupsByNameOnly(bool on) { groupsByNameOnly_ = on; }
    // A press of "&Delete".
    void btnDeleteClick();

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void setRunning(bool on);
    // The sentence over the selection and whether Delete has anything to do.
    void showPreCount();

    OpStatusBar* status_;
    std::unique_ptr<TDeleteFiles> del_;
    bool duplicateList_;
    bool groupsByNameOnly_ = false;
    Host& host_;
    QLabel* lSelFiles_;
    QLabel* lWillDelete_;
    DeletePreCount pre_;
    QLabel* labelDeleted_;
    QCheckBox* cbRecycle_;
    QCheckBox* cbDelEmpty_;
    QCheckBox* cbSecureDel_;
    QPushButton* btnDelete_;
    QPushButton* btnCancel_;
};

}  // namespace pgr::gui
