#pragma once
// "Directories": a drive list and a folder tree with check boxes; returns the
// ticked folders.
#include <QDialog>

class QComboBox;
class QTreeView;

namespace pgr {
class TDriveList;
}

namespace pgr::gui {

class CheckableDirModel;

class TfrmSelDir : public QDialog {
    Q_OBJECT
public:
    // drives: the program's drive list (the combo box lists them; only ready
    // drives can be chosen as the tree's root). startFolder: the tree's first root.
    TfrmSelDir(const TDriveList& drives, const QString& startFolder, QWidget* parent = nullptr);
    ~TfrmSelDir() override;

    bool okFlag() const { return ok_; }
    // The ticked folders, each ending in "/", in the order they were ticked.
    QStringList selectedFolders() const;
    QString rootFolder() const;
    void setChecked(const QString& folder, bool on);
    // Points the tree at the drive of the combo box's row, when that drive is ready.
    void chooseDrive(int index);

    QComboBox* cbDrives;
    QTreeView* chkDirList;

private:
    const TDriveList& drives_;
    CheckableDirModel* model_;
    bool ok_ = false;
};

}  // namespace pgr::gui
