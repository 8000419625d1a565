/*
 * Builds the frameless white start-up window with picture, version and wait text, and centres it
 * on the primary screen.
 */
#include "gui/app/splash.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include "gui/app/product_picture.h"
#include "gui/dialogs/about_dialogs.h"

namespace pgr::gui {

TfrmSplash::TfrmSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("TfrmSplash"));
    setFixedSize(379, 188);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // The labels need no parent here: adding them to the layout makes the window their owner.
    auto* pic = new QLabel;
    pic->setPixmap(productPicture(QSize(250, 120)));
    auto* version = new QLabel(QString::fromLatin1(kVersionText));
    version->setObjectName(QStringLiteral("version"));
    auto* text = new QLabel(QStringLiteral("Reading disk details, please wait...."));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(pic, 0, Qt::AlignHCenter);
    lay->addWidget(version, 0, Qt::AlignRight);
    lay->addWidget(text, 0, Qt::AlignHCenter);
    setStyleSheet(QStringLiteral("TfrmSplash { border: 1px solid #1f4e79; }"));
    // There may be no primary screen. With 1920 x 1080 available at the origin, the centres are
    // (959, 539) and (189, 93), so the window moves to (770, 446).
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

}  // namespace pgr::gui
