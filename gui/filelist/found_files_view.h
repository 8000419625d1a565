#pragma once
// The grid of the found-files page: whole rows, several separate rows
// selectable, read-only. A click on a row that cannot be selected (a text line,
// a deleted entry) leaves the selection as it was; so does a right click,
// which only makes its row current.
#include <QTableView>

#include <functional>

namespace pgr::gui {

class FoundFilesView : public QTableView {
    Q_OBJECT
  public:
    explicit FoundFilesView(QWidget* parent = nullptr);

    // The selection becomes the rows for which selected(row) is true, in whole rows.
    void selectRows(const std::function<bool(int)>& selected);
    // Ctrl+A: every row that can be selected, never a deleted entry or a text line.
    void selectAll() override;

  signals:
    // Ctrl+M or Ctrl+keypad minus: the pop-up menu at the mouse cursor.
    void popupRequested();
    void resized();
    // Mouse or key released: the selected-files counter may be refreshed.
    void inputReleased();

  protected:
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace pgr::gui
