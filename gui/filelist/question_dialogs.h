#pragma once
// The questions of the file operations: TfrmYesNoAll (a file with the
// system, read-only or hidden attribute is about to be deleted) and
// TfrmFileInfo (a file of the same name exists in the target folder). Both
// answer with Yes, Yes to All, No, No to All or Cancel (also Esc).
#include <QDialog>

#include "core/host/host.h"

class QLabel;

namespace pgr::gui {

class TfrmYesNoAll : public QDialog {
    Q_OBJECT
  public:
    TfrmYesNoAll(const QString& question, const QString& path, QWidget* parent = nullptr);
    YesNoAll answer() const { return answer_; }

  private:
    YesNoAll answer_ = YesNoAll::Cancel;
};

class TfrmFileInfo : public QDialog {
    Q_OBJECT
  public:
    TfrmFileInfo(const QString& fileName, const QString& source, const QString& target, QWidget* parent = nullptr);
    OverwriteAnswer answer() const { return answer_; }

  private:
    OverwriteAnswer answer_ = OverwriteAnswer::Cancel;
};

// Shows the dialog modally and returns the answer (Cancel when it was closed).
YesNoAll askYesNoAll(QWidget* parent, std::string_view question, std::string_view path);
OverwriteAnswer askOverwrite(QWidget* parent, std::string_view fileName, std::string_view source,
                             std::string_view target);

}  // namespace pgr::gui
