#pragma once
// The start-up window shown while the drive list is built.
#include <QWidget>

namespace pgr::gui {

class TfrmSplash : public QWidget {
    Q_OBJECT
  public:
    explicit TfrmSplash(QWidget* parent = nullptr);
};

}  // namespace pgr::gui
