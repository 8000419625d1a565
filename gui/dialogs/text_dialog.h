#pragma once
// "Text Search": edits the text-search parameters of a request record.
#include <QDialog>

#include "core/base/request_records.h"
#include "core/pages/stored_pages.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace pgr {
class Host;
}

namespace pgr::gui {

inline constexpr int kMaxSearchText = 60;

class TfrmText : public QDialog {
    Q_OBJECT
public:
    TfrmText(Host& host, const TTextPar& par, QWidget* parent = nullptr);
    // regex: whether the text is a regular expression, and its whole pattern.
    TfrmText(Host& host, const TTextPar& par, const TTextRegexPar& regex, QWidget* parent = nullptr);

    bool okFlag() const { return ok_; }
    // The parameters OK filled; only meaningful when okFlag().
    const TTextPar& textPar() const { return par_; }
    // "Regular expression" and the whole pattern, as OK filled them.
    const TTextRegexPar& textRegex() const { return regex_; }

    // The controls, named as the dialog names them (tests drive them).
    QLineEdit* edText;
    QCheckBox *cbHex, *cbCase, *cbFast, *cbWord, *cbRegex, *cbOne, *cbLine, *cbBefore, *cbAfter, *cbLineNr;
    QLineEdit *edBefore, *edAfter;
    QPushButton *btnCont, *btnCancel;

public slots:
  void acceptText();

private:
    void applyFastRule(bool fromShow);
    void countEdited(QLineEdit* edit, QCheckBox* box);
    void applyRegexRule();
    // Marks the text box as holding a bad pattern (until it is edited).
    void markBadPattern(bool bad);

    Host& host_;
    TTextPar par_{};
    TTextRegexPar regex_{};
    bool ok_ = false;
};

// The text label of a page for these parameters: the hex digits and " (Hex)",
// the text, or "* click on change to enter text *" when there is none.
QString textLabel(const TTextPar& par);

}  // namespace pgr::gui
