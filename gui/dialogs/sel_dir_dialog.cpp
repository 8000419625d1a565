/*
 * Lets the user tick folders in a tree that can be pointed at different drives. The ticks are kept
 * in the model as a list of paths and not in the tree's nodes, so they survive a change of root
 * and can be set for folders the tree has not loaded. The dialog keeps a reference to the drive
 * list, which therefore has to outlive it.
 */
#include "gui/dialogs/sel_dir_dialog.h"

#include <QComboBox>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/disks/drive_list.h"
#include "gui/host/qt_host.h"
#include "gui/pages/folder_grid.h"

namespace pgr::gui {

// The file-system model of folders with a check box on each.
class CheckableDirModel : public QFileSystemModel {
public:
    using QFileSystemModel::QFileSystemModel;

    // Without this flag the view would draw the box but ignore clicks on it.
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QFileSystemModel::flags(index);
        if (index.column() == 0) f |= Qt::ItemIsUserCheckable;
        return f;
    }
    // Answers the check state from the path list. Folders that are not listed return Unchecked
    // instead of an empty value, because the view draws a box only when it gets a state.
    QVariant data(const QModelIndex& index, int role) const override {
        if (role == Qt::CheckStateRole && index.column() == 0)
            return checked_.contains(withTrailingSlash(filePath(index))) ? Qt::Checked : Qt::Unchecked;
        return QFileSystemModel::data(index, role);
    }
    // Handles ticks before the base class sees them, so they work although the model is read-only.
    // The dataChanged signal makes the view repaint the box.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::CheckStateRole || index.column() != 0) return QFileSystemModel::setData(index, value, role);
        setPathChecked(filePath(index), value.toInt() == Qt::Checked);
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    // Removing first keeps each path in the list once, and a folder ticked again moves to the end.
    // The trailing slash gives every path one spelling, so lookups in data() match. Parent and
    // child folders are not affected.
    void setPathChecked(const QString& path, bool on) {
        const QString p = withTrailingSlash(path);
        checked_.removeAll(p);
        if (on) checked_ << p;
    }
    QStringList checked_;
};

TfrmSelDir::TfrmSelDir(const TDriveList& drives, const QString& startFolder, QWidget* parent)
    : QDialog(parent), drives_(drives) {
    setWindowTitle(QStringLiteral("Directories"));
    setObjectName(QStringLiteral("TfrmSelDir"));
    resize(420, 460);
    cbDrives = new QComboBox;
    // Adds one row per drive in list order, because chooseDrive uses the row number as the index
    // into the same list.
    for (int i = 0; i < drives.getCount(); ++i) {
        const TmyDrive& d = drives.at(i);
        cbDrives->addItem(fromBytes(d.displayName.empty() ? d.driveName : d.displayName), fromBytes(d.driveName));
    }
    model_ = new CheckableDirModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    model_->setReadOnly(true);
    chkDirList = new QTreeView;
    chkDirList->setModel(model_);
    for (int c = 1; c < model_->columnCount(); ++c) chkDirList->hideColumn(c);
    chkDirList->header()->hide();
    const QString start = startFolder.isEmpty() ? QStringLiteral("/") : startFolder;
    // setRootPath only tells the model which folder to load and watch; the view moves when
    // setRootIndex is called, so both are needed.
    model_->setRootPath(start);
    chkDirList->setRootIndex(model_->index(start));

    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(cbDrives);
    lay->addWidget(chkDirList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    lay->addLayout(buttons);
    // activated is sent only when the user picks a row, not when code changes the current one.
    connect(cbDrives, &QComboBox::activated, this, &TfrmSelDir::chooseDrive);
    connect(ok, &QPushButton::clicked, this, [this] {
        ok_ = true;
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmSelDir::~TfrmSelDir() = default;

void TfrmSelDir::chooseDrive(int index) {
    // The range is checked against the list's present count, which need not be the count at the
    // time the rows were added.
    if (index < 0 || index >= drives_.getCount()) return;
    const TmyDrive& d = drives_.at(index);
    // A drive whose volume cannot be read (no medium, a dead share) keeps the tree where it is.
    if (!d.volumeInfoOk || d.rootPath.empty()) return;
    const QString root = fromBytes(d.rootPath);
    model_->setRootPath(root);
    chkDirList->setRootIndex(model_->index(root));
}

QString TfrmSelDir::rootFolder() const { return withTrailingSlash(model_->filePath(chkDirList->rootIndex())); }

// Includes ticks made under drives shown earlier, not just those below the current root.
QStringList TfrmSelDir::selectedFolders() const { return model_->checked_; }

void TfrmSelDir::setChecked(const QString& folder, bool on) { model_->setPathChecked(folder, on); }

}  // namespace pgr::gui
