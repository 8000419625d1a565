#pragma once
// "About Pelagrin" and the start-up notice about deleting duplicate files.
#include <QDialog>

class QCheckBox;

namespace pgr::gui {

inline constexpr const char* kVersionText = "5.1";

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAbout(QWidget* parent = nullptr);
};

class TfrmDupWarning : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDupWarning(QWidget* parent = nullptr);
    // The new value of the start-notice option: off once "Don't show again" is ticked.
    bool showAgain() const { return showAgain_; }
    QCheckBox* cbDupWarning;

public slots:
  void acceptNote();

protected:
    void reject() override;  // Escape and the window manager's close answer as OK does

private:
    bool showAgain_ = true;
};

}  // namespace pgr::gui
