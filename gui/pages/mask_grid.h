#pragma once
// A mask grid of the extended page ("Search Files" or "Exclude Files"): one
// editable "Filename" column of 100 rows.
#include <QTableWidget>

namespace pgr::gui {

inline constexpr int kMaskGridRows = 100;

class MaskGrid : public QTableWidget {
    Q_OBJECT
  public:
    // exclusions: the grid refuses masks that would exclude every file.
    MaskGrid(bool exclusions, QWidget* parent = nullptr);

    // The non-blank rows, trimmed, in row order.
    QStringList masks() const;
    // Empties the grid to its 100 rows and fills them from row 0.
    void setMasks(const QStringList& list);
    void removeSelectedRows();

    // What a mask matches, for the tooltips of every mask field.
    static QString maskToolTip();

    // Whether an exclude mask is refused: one of its ";" pieces holds "*" and
    // matches "*" or "*.*".
    static bool excludesEverything(const QString& mask);

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    void applyEdit(QTableWidgetItem* it);
    void fillRows();

    bool exclusions_;
    bool updating_ = false;
};

}  // namespace pgr::gui
