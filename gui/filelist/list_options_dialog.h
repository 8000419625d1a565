#pragma once
// "File list options": the list's font, the size format, the two colours of
// duplicate groups and the colour of selected rows.
#include <QDialog>
#include <QFont>

#include "core/base/options.h"

class QLabel;
class QRadioButton;
class QToolButton;

namespace pgr::gui {

// A colour drop-down: a few colours, "Automatic" (the default) and "More Colors...".
class ColorSelector : public QWidget {
    Q_OBJECT
  public:
    ColorSelector(const QString& caption, QColor automatic, QWidget* parent = nullptr);
    QColor color() const { return color_; }
    void setColor(const QColor& c);

  private:
    QToolButton* button_;
    QColor color_;
    QColor automatic_;
};

class TfrmListOpt : public QDialog {
    Q_OBJECT
  public:
    // Shows options as they are; the list's columns use listFont now.
    TfrmListOpt(const TListOptions& options, const QFont& listFont, QWidget* parent = nullptr);

    bool saved() const { return saved_; }
    // The choices written into options (font name cut to "Arial" past 200
    // characters, size 0 as 8); call only after a save.
    void applyTo(TListOptions& options) const;

    void setChosenFont(const QFont& f);
    QFont chosenFont() const { return font_; }
    QString fontText() const;
    QRadioButton* bytesButton() const { return rbBytes_; }
    QRadioButton* shortButton() const { return rbShort_; }
    ColorSelector* groupColor1() const { return colorGrp1_; }
    ColorSelector* groupColor2() const { return colorGrp2_; }
    ColorSelector* selColor() const { return colorSelLines_; }
    void save();

  private:
    void change();

    QFont font_;
    QLabel* lFont_;
    QRadioButton* rbBytes_;
    QRadioButton* rbShort_;
    ColorSelector* colorGrp1_;
    ColorSelector* colorGrp2_;
    ColorSelector* colorSelLines_;
    bool saved_ = false;
};

}  // namespace pgr::gui
