/*
 * Lets the user edit the list's font, size format and three colours, and hands the choices back as
 * list options. The widgets hold the pending state: the constructor fills them from the options
 * and font it is given, the font and colour pickers change them, and applyTo reads them out again.
 * The options passed to the constructor are only read, so a cancelled dialog leaves no trace.
 * Colours are QColor inside the dialog and pass through colorFromWin on the way in and
 * winFromColor on the way out.
 */
#include "gui/filelist/list_options_dialog.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/platform/text.h"
#include "gui/filelist/found_files_model.h"

namespace pgr::gui {
namespace {

QIcon swatch(const QColor& c) {
    QPixmap pm(16, 16);
    pm.fill(c);
    return QIcon(pm);
}

}  // namespace

// Each menu entry does nothing but call setColor, so color_ and the face of the button change
// together.
ColorSelector::ColorSelector(const QString& caption, QColor automatic, QWidget* parent)
    : QWidget(parent), button_(new QToolButton(this)), automatic_(automatic) {
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption, this);
    l->addWidget(label, 1);
    l->addWidget(button_);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setMinimumWidth(90);
    auto* menu = new QMenu(button_);
    menu->addAction(swatch(automatic_), QStringLiteral("Automatic"), this, [this] { setColor(automatic_); });
    menu->addSeparator();
    const QColor palette[] = {Qt::white,        QColor(0xF0F0F0), QColor(0xC0C0C0), QColor(0xFFFBF0),
                              QColor(0xC0DCC0), QColor(0xADD8E6), QColor(0xFFFFE0), QColor(0xFFE4E1),
                              QColor(0xE6E6FA), QColor(0x98FB98), QColor(0xFFDAB9), QColor(0xB0E0E6)};
    // The lambda copies c, because the palette array it refers to is gone once the constructor
    // returns.
    for (const QColor& c : palette) menu->addAction(swatch(c), c.name(), this, [this, c] { setColor(c); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("More Colors..."), this, [this] {
        const QColor c = QColorDialog::getColor(color_, this);
        // A cancelled colour dialog returns an invalid colour; the present choice then stays.
        if (c.isValid()) setColor(c);
    });
    button_->setMenu(menu);
    // Starting from the automatic colour gives color() a valid value even when the owner sets
    // none.
    setColor(automatic_);
}

void ColorSelector::setColor(const QColor& c) {
    color_ = c;
    button_->setIcon(swatch(c));
    button_->setText(c.name());
    // A tool button shows only its icon by default; this style brings the colour's name beside it.
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

TfrmListOpt::TfrmListOpt(const TListOptions& options, const QFont& listFont, QWidget* parent)
    : QDialog(parent), font_(listFont) {
    setWindowTitle(QStringLiteral("File list options"));
    setObjectName(QStringLiteral("frmListOpt"));
    auto* top = new QVBoxLayout(this);

    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(new QLabel(QStringLiteral("File List Font:"), this));
    lFont_ = new QLabel(this);
    lFont_->setObjectName(QStringLiteral("lFont"));
    fontRow->addWidget(lFont_, 1);
    auto* btnChange = new QPushButton(QStringLiteral("Cha&nge"), this);
    // Push buttons in a dialog are auto-default, which would let this one take the default role
    // from Save while it has the focus.
    btnChange->setAutoDefault(false);
    fontRow->addWidget(btnChange);
    top->addLayout(fontRow);

    auto* group = new QGroupBox(QStringLiteral("File Size"), this);
    group->setObjectName(QStringLiteral("rbGrpSize"));
    auto* gl = new QVBoxLayout(group);
    // The shared parent group makes the two buttons exclusive. Any shortSizes other than 1 checks
    // the bytes button, and applyTo then writes it back as 0.
    rbBytes_ = new QRadioButton(QStringLiteral("Show file size in bytes (e.g. 102,400)"), group);
    rbShort_ = new QRadioButton(QStringLiteral("Show short form file size (e.g. 100K)"), group);
    gl->addWidget(rbBytes_);
    gl->addWidget(rbShort_);
    (options.shortSizes == 1 ? rbShort_ : rbBytes_)->setChecked(true);
    top->addWidget(group);

    colorGrp1_ = new ColorSelector(QStringLiteral("Color 1 for duplicate files group"),
                                   colorFromWin(kDefaultGrpColor1), this);
    colorGrp2_ = new ColorSelector(QStringLiteral("Color 2 for duplicate files group"),
                                   colorFromWin(kDefaultGrpColor2), this);
    colorSelLines_ =
        new ColorSelector(QStringLiteral("Color of selected lines"), colorFromWin(kDefaultSelColor), this);
    // The selectors were built with the built-in defaults as their automatic colours; the current
    // colours are set separately, so "Automatic" leads back to the default and not to the colour
    // the dialog opened with.
    colorGrp1_->setColor(colorFromWin(options.grpColor1));
    colorGrp2_->setColor(colorFromWin(options.grpColor2));
    colorSelLines_->setColor(colorFromWin(options.selColor));
    top->addWidget(colorGrp1_);
    top->addWidget(colorGrp2_);
    top->addWidget(colorSelLines_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* btnSave = new QPushButton(QStringLiteral("&Save"), this);
    auto* btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnSave->setDefault(true);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    top->addLayout(buttons);

    connect(btnChange, &QPushButton::clicked, this, &TfrmListOpt::change);
    connect(btnSave, &QPushButton::clicked, this, &TfrmListOpt::save);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);  // Esc too
    lFont_->setText(fontText());
}

QString TfrmListOpt::fontText() const {
    return font_.family() + QLatin1Char(' ') + QString::number(font_.pointSize());
}

void TfrmListOpt::setChosenFont(const QFont& f) {
    font_ = f;
    lFont_->setText(fontText());
}

void TfrmListOpt::change() {
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, font_, this);
    if (ok) setChosenFont(f);
}

void TfrmListOpt::save() {
    // The caller learns of a save from this flag and needs no result from whatever ran the dialog.
    saved_ = true;
    accept();
}

// The reverse of the constructor: it writes the font, size format and colours and leaves the other
// fields of o as they are.
void TfrmListOpt::applyTo(TListOptions& o) const {
    o.shortSizes = rbShort_->isChecked() ? 1 : 0;
    const std::string name = font_.family().toStdString();
    // The limit counts UTF-8 bytes, so a name of 101 two-byte letters (202 bytes) is already over
    // it. Such a name is replaced as a whole, not shortened.
    setFixedText(o.fontName, name.size() > 200 ? std::string_view(kDefaultFontName) : std::string_view(name));
    // pointSize() is -1 for a font whose size was set in pixels, hence the fallback.
    o.fontSize = font_.pointSize() > 0 ? font_.pointSize() : 8;
    // One bit for each style, so that they combine: bold, italic and underlined together give 1 +
    // 2 + 4 = 7.
    o.fontStyle = static_cast<std::uint8_t>((font_.bold() ? 1 : 0) | (font_.italic() ? 2 : 0) |
                                            (font_.underline() ? 4 : 0) | (font_.strikeOut() ? 8 : 0));
    o.grpColor1 = winFromColor(colorGrp1_->color());
    o.grpColor2 = winFromColor(colorGrp2_->color());
    o.selColor = winFromColor(colorSelLines_->color());
}

}  // namespace pgr::gui
