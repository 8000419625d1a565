#pragma once
// Small pieces shared by both parameter pages.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <vector>

class QAbstractButton;
class QTableWidget;

#include "core/pages/stored_pages.h"

namespace pgr::gui {

struct GridFolder;

// A folder grid's rows as the page model holds them, and back.
std::vector<FolderRow> folderRows(const std::vector<GridFolder>& rows);
std::vector<GridFolder> gridFolders(const std::vector<FolderRow>& rows);
std::vector<std::string> maskList(const QStringList& masks);
QStringList maskStrings(const std::vector<std::string>& masks);

// Removes the selected rows of a grid, or its current row when none is
// selected; the highest first, so the lower row numbers stay valid.
void removeChosenRows(QTableWidget& grid);

// Enter (or the keypad's Enter) pressed in any field of page that does not
// take the key itself (a line edit, a check box, a grid that is not editing a
// cell) clicks button, as a dialog's default button would.
void clickOnEnter(QWidget* page, QAbstractButton* button);

// An option box whose caption is bold while it is ticked.
QCheckBox* optionBox(const QString& caption, QWidget* parent = nullptr);
void setBold(QWidget* w, bool bold);

// "Duplicate Files": "Same Content" and "Same Filename" never both off;
// "Ignore File extension" only with "Same Filename".
class DupBoxes : public QGroupBox {
    Q_OBJECT
  public:
    explicit DupBoxes(QWidget* parent = nullptr);
    void set(bool content, bool name, bool ignoreExt);
    QCheckBox *cbSameContent, *cbSameName, *cbIgnoreExt;
    QLabel* textSame;  // the explanation, hidden whenever the pages are switched
};

// "Text to be searched": the text label and its "Change..." button.
class TextBox : public QGroupBox {
    Q_OBJECT
  public:
    explicit TextBox(QWidget* parent = nullptr);
    QLabel* lText;
    QPushButton* btnText;
};

}  // namespace pgr::gui
