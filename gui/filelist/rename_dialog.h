#pragma once
// "Rename": a new name for the file of the current row in its folder, or a
// new full path on the same file system for a found folder. The rename never
// replaces an existing file or folder.
#include <QDialog>

#include <optional>

#include "core/base/found_file_rec.h"
#include "core/host/host.h"
#include "core/platform/file_ops.h"

class QLabel;
class QLineEdit;

namespace pgr::gui {

class TfrmRename : public QDialog {
    Q_OBJECT
  public:
    // found: the device and inode the search saw for the entry, if known.
    TfrmRename(const TFoundFileRec& rec, Host& host, std::optional<FileIdentity> found = std::nullopt,
               QWidget* parent = nullptr);
    bool renamed() const { return renamed_; }
    // The record with its new name or folder (after a rename).
    const TFoundFileRec& record() const { return rec_; }
    QLineEdit* edFile() const { return edFile_; }
    void renameFiles();

  private:
    TFoundFileRec rec_;
    Host& host_;
    std::optional<FileIdentity> found_;
    QLineEdit* edFile_;
    bool renamed_ = false;
};

}  // namespace pgr::gui
