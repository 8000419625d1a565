/*
 * Lays out two dialogs with fixed texts directly in code. The first shows a picture, the product
 * name and the version, and only needs closing. The second also carries an answer: on OK and on
 * reject() alike, the state of its check box goes into showAgain_ before the dialog ends, so a
 * caller reads showAgain() afterwards.
 */
#include "gui/dialogs/about_dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/app/product_picture.h"

namespace pgr::gui {

TfrmAbout::TfrmAbout(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Pelagrin"));
    setObjectName(QStringLiteral("TfrmAbout"));
    // The widgets are made without a parent. Adding them to a layout installed on the dialog makes
    // the dialog their owner, so nothing is deleted here.
    auto* pic = new QLabel;
    pic->setPixmap(productPicture(QSize(320, 160)));
    auto* version = new QLabel(QStringLiteral("Version %1").arg(QLatin1String(kVersionText)));
    version->setObjectName(QStringLiteral("version"));
    auto* name = new QLabel(QStringLiteral("Pelagrin  2004-2026"));
    name->setObjectName(QStringLiteral("PgmName"));
    QFont f = name->font();
    f.setBold(true);
    // Relative to the desktop's own font: 10 pt becomes 13 pt.
    f.setPointSizeF(f.pointSizeF() * 1.3);
    name->setFont(f);
    auto* info = new QLabel(QStringLiteral("Search files, search text, find duplicate files\nand see your disks."));
    auto* ok = new QPushButton(QStringLiteral("&OK"));
    ok->setDefault(true);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(pic, 0, Qt::AlignHCenter);
    lay->addWidget(name, 0, Qt::AlignHCenter);
    lay->addWidget(version, 0, Qt::AlignHCenter);
    lay->addWidget(info, 0, Qt::AlignHCenter);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addStretch();
    lay->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

TfrmDupWarning::TfrmDupWarning(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Pelagrin"));
    setObjectName(QStringLiteral("TfrmDupWarning"));
    // With CustomizeWindowHint only the hints named here are asked for, so the title bar gets a
    // title but no close button; Escape still arrives at reject().
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* text = new QLabel(QStringLiteral(
        "<p align=\"center\"><b>NOTE on Find Duplicate File function and file deletions:</b></p>"
        "<p>Please note that although Pelagrin can find duplicate files either by content and/or name, it has "
        "no means of determining which files can be safely deleted, moved or renamed without any negative "
        "impact. As a safety measure it is recommended that you backup files first before deleting them.</p>"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::RichText);
    text->setFixedWidth(420);
    cbDupWarning = new QCheckBox(QStringLiteral("Don't show again"));
    auto* ok = new QPushButton(QStringLiteral("&OK"));
    ok->setDefault(true);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(text);
    auto* row = new QHBoxLayout;
    row->addWidget(cbDupWarning);
    row->addStretch();
    row->addWidget(ok);
    lay->addLayout(row);
    lay->setSizeConstraint(QLayout::SetFixedSize);
    connect(ok, &QPushButton::clicked, this, &TfrmDupWarning::acceptNote);
}

// The box is read before accept(), because accept() ends the dialog and a caller waiting for that
// goes on to ask showAgain().
void TfrmDupWarning::acceptNote() {
    showAgain_ = !cbDupWarning->isChecked();
    accept();
}

void TfrmDupWarning::reject() {
    showAgain_ = !cbDupWarning->isChecked();
    QDialog::reject();
}

}  // namespace pgr::gui
