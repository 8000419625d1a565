#pragma once
// The program's picture, drawn by the program itself so that it stays sharp at
// any size: a stack of disks under a magnifying glass, and the name.
#include <QIcon>
#include <QPixmap>

namespace pgr::gui {

QPixmap productPicture(QSize size);
// The window and tray icon: the disks and the glass without the name.
QIcon productIcon();

}  // namespace pgr::gui
