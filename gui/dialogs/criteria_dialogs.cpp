/*
 * Runs the two dialogs that edit the size part and the date part of an extended request. A caller
 * cuts a block out of the TExtPar, gives it to the constructor, and after OK takes block() and
 * writes it back if okFlag() is set. Both dialogs share the helpers in the unnamed namespace:
 * three mode buttons, two of which open a group of inputs, and an OK button that leads to
 * acceptCriterion(). That method checks the fields of the chosen mode, builds a new block and only
 * then replaces block_, so a refused entry leaves it as it was.
 */
#include "gui/dialogs/criteria_dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstring>

#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/platform/datetime.h"
#include "core/search/criteria.h"
#include "gui/dialogs/day_count.h"
#include "gui/host/qt_host.h"

namespace pgr::gui {

// Copies the 29 bytes from sizeMode through sizeHighUnit in one piece. This works only while
// TSizeBlock has the same packed field order as that stretch of TExtPar. The static_asserts in the
// header pin the block's offsets and the length of the stretch, so a new field has to go into
// both.
TSizeBlock sizeBlockOf(const TExtPar& par) {
    TSizeBlock b;
    std::memcpy(&b, reinterpret_cast<const char*>(&par) + offsetof(TExtPar, sizeMode), sizeof b);
    return b;
}
void setSizeBlock(TExtPar& par, const TSizeBlock& b) {
    std::memcpy(reinterpret_cast<char*>(&par) + offsetof(TExtPar, sizeMode), &b, sizeof b);
}
TDateBlock dateBlockOf(const TExtPar& par) {
    TDateBlock b;
    std::memcpy(&b, reinterpret_cast<const char*>(&par) + offsetof(TExtPar, dateMode), sizeof b);
    return b;
}
void setDateBlock(TExtPar& par, const TDateBlock& b) {
    std::memcpy(reinterpret_cast<char*>(&par) + offsetof(TExtPar, dateMode), &b, sizeof b);
}

// value is written only on success, so the caller's start value stands when the text is empty,
// negative, not a number or too large for 64 bits.
bool parseSizeText(const QString& text, std::int64_t& value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    if (!ok || v < 0) return false;
    value = v;
    return true;
}

namespace {

void boldWhenChecked(QRadioButton* rb) {
    QFont f = rb->font();
    f.setBold(rb->isChecked());
    rb->setFont(f);
}

QLineEdit* sizeEdit() {
    // Eighteen digits at most keep an accepted number below the signed 64-bit limit of about 9.2 *
    // 10^18. The validator does not stop the user from emptying the box, so parseSizeText() can
    // still fail later.
    auto* e = new QLineEdit(QStringLiteral("0"));
    // Sizes are 64-bit: 2 GiB and more must be accepted.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,18}")), e));
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("000000000000")) + 12);
    return e;
}

QComboBox* unitBox() {
    auto* c = new QComboBox;
    // The row index is what acceptCriterion() stores as the unit, and unitIndex() turns a stored
    // unit back into a row, so changing the order would change the meaning of existing requests.
    c->addItems({QStringLiteral("Bytes"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")});
    return c;
}

// A unit code past suGB has no row and is shown as row 0, Bytes.
int unitIndex(std::uint8_t u) { return u <= suGB ? u : 0; }

// The choices of a specific value: three comparisons in a column, the value's
// two edits beside the middle one.
QGroupBox* specificGroup(QRadioButton* first, QRadioButton* middle, QRadioButton* last, QWidget* value,
                         QWidget* unit) {
    // The three buttons become children of this group box, which makes them exclusive among
    // themselves and independent of the mode buttons outside it.
    auto* g = new QGroupBox;
    auto* lay = new QGridLayout(g);
    lay->addWidget(first, 0, 0);
    lay->addWidget(middle, 1, 0);
    lay->addWidget(last, 2, 0);
    lay->addWidget(value, 1, 1);
    lay->addWidget(unit, 1, 2);
    lay->setColumnStretch(3, 1);
    return g;
}

// "between" from and "and" to, each as a value and its unit.
QGroupBox* rangeGroup(QWidget* from, QWidget* fromUnit, QWidget* to, QWidget* toUnit) {
    auto* g = new QGroupBox;
    auto* lay = new QGridLayout(g);
    lay->addWidget(new QLabel(QStringLiteral("between")), 0, 0);
    lay->addWidget(from, 0, 1);
    lay->addWidget(fromUnit, 0, 2);
    lay->addWidget(new QLabel(QStringLiteral("and")), 1, 0);
    lay->addWidget(to, 1, 1);
    lay->addWidget(toUnit, 1, 2);
    lay->setColumnStretch(3, 1);
    return g;
}

// The three modes of a criterion, each radio above the group it enables.
QVBoxLayout* modeLayout(QDialog* d, QRadioButton* specific, QGroupBox* specificGrp, QRadioButton* range,
                        QGroupBox* rangeGrp, QRadioButton* ignore) {
    auto* modes = new QButtonGroup(d);
    modes->addButton(specific);
    modes->addButton(range);
    modes->addButton(ignore);
    auto* lay = new QVBoxLayout(d);
    lay->addWidget(specific);
    lay->addWidget(specificGrp);
    lay->addWidget(range);
    lay->addWidget(rangeGrp);
    lay->addWidget(ignore);
    return lay;
}

// The chosen mode shown in bold, and only its group open for input.
void showMode(QRadioButton* specific, QGroupBox* specificGrp, QRadioButton* range, QGroupBox* rangeGrp,
              QRadioButton* ignore) {
    // A change of mode makes toggled fire twice, for the button going off and for the one going
    // on. The whole state is set anew from isChecked() each time, so the last call leaves it
    // right.
    for (QRadioButton* rb : {specific, range, ignore}) boldWhenChecked(rb);
    specificGrp->setEnabled(specific->isChecked());
    rangeGrp->setEnabled(range->isChecked());
}

// Ignore is the answer when neither button is checked. checkMode() is the counterpart and sends an
// unknown mode to Ignore as well.
std::uint8_t modeOf(const QRadioButton* specific, const QRadioButton* range) {
    return specific->isChecked() ? cmSpecific : range->isChecked() ? cmRange : cmIgnore;
}

void checkMode(std::uint8_t mode, QRadioButton* specific, QRadioButton* range, QRadioButton* ignore) {
    (mode == cmSpecific ? specific : mode == cmRange ? range : ignore)->setChecked(true);
}

// Cancel is wired here, but OK is handed back unwired through the reference, because each dialog
// has to run its own checks before it may close.
QHBoxLayout* okCancel(QDialog* d, QPushButton*& ok) {
    auto* row = new QHBoxLayout;
    ok = new QPushButton(QStringLiteral("&OK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Can&cel"));
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

}  // namespace

TfrmFileSize::TfrmFileSize(Host& host, const TSizeBlock& block, QWidget* parent)
    : QDialog(parent), host_(host), block_(block) {
    setWindowTitle(QStringLiteral("File size"));
    setObjectName(QStringLiteral("TfrmFileSize"));
    rbSpecific = new QRadioButton(QStringLiteral("Specific file size"));
    rbRange = new QRadioButton(QStringLiteral("File size range"));
    rbIgnore = new QRadioButton(QStringLiteral("Ignore file size"));
    rbLarger = new QRadioButton(QStringLiteral("larger"));
    rbEqual = new QRadioButton(QStringLiteral("equal"));
    rbSmaller = new QRadioButton(QStringLiteral("smaller"));
    edSize = sizeEdit();
    comSize = unitBox();
    rbSizeGrp = specificGroup(rbLarger, rbEqual, rbSmaller, edSize, comSize);
    edfromSize = sizeEdit();
    edToSize = sizeEdit();
    fromSizeType = unitBox();
    toSizeType = unitBox();
    grpRange = rangeGroup(edfromSize, fromSizeType, edToSize, toSizeType);

    QPushButton* ok = nullptr;
    auto* lay = modeLayout(this, rbSpecific, rbSizeGrp, rbRange, grpRange, rbIgnore);
    lay->addStretch();
    lay->addLayout(okCancel(this, ok));
    rbEqual->setChecked(true);
    for (QRadioButton* rb : {rbSpecific, rbRange, rbIgnore})
        connect(rb, &QRadioButton::toggled, this, &TfrmFileSize::enableByMode);
    connect(ok, &QPushButton::clicked, this, &TfrmFileSize::acceptCriterion);
    showBlock();
}

void TfrmFileSize::showBlock() {
    const TSizeBlock& b = block_;
    checkMode(b.mode, rbSpecific, rbRange, rbIgnore);
    edSize->setText(QString::number(b.size));
    comSize->setCurrentIndex(unitIndex(b.unit));
    (b.compare == scLarger ? rbLarger : b.compare == scSmaller ? rbSmaller : rbEqual)->setChecked(true);
    edfromSize->setText(QString::number(b.low));
    edToSize->setText(QString::number(b.high));
    fromSizeType->setCurrentIndex(unitIndex(b.lowUnit));
    toSizeType->setCurrentIndex(unitIndex(b.highUnit));
    enableByMode();
}

void TfrmFileSize::enableByMode() { showMode(rbSpecific, rbSizeGrp, rbRange, grpRange, rbIgnore); }

// Only the chosen mode is checked, but the fields of all modes are stored, so numbers typed for
// another mode survive. A box that did not parse counts as 0 in the checks, and the block keeps
// its former number for it.
void TfrmFileSize::acceptCriterion() {
    std::int64_t size = 0, low = 0, high = 0;
    const bool okSize = parseSizeText(edSize->text(), size);
    const bool okLow = parseSizeText(edfromSize->text(), low);
    const bool okHigh = parseSizeText(edToSize->text(), high);
    if (rbSpecific->isChecked()) {
        if (!okSize) size = 0;
        // No file is smaller than 0 bytes, so this pair could match nothing; "larger" or "equal"
        // with 0 passes.
        if (size == 0 && rbSmaller->isChecked()) {
            host_.errorBox(messageText(Msg::SizeBelowZero));
            edSize->setFocus();
            return;
        }
    }
    if (rbRange->isChecked()) {
        if (!okLow) low = 0;
        if (!okHigh) high = 0;
        // The bounds are compared in bytes because their units can differ: 1 MB to 900 KB is
        // refused although 900 is the greater number. Equal bounds pass.
        if (getBytes(toSizeType->currentIndex(), high, host_) <
            getBytes(fromSizeType->currentIndex(), low, host_)) {
            host_.errorBox(messageText(Msg::SizeRangeOrder));
            edToSize->setFocus();
            return;
        }
    }
    TSizeBlock b = block_;
    b.mode = modeOf(rbSpecific, rbRange);
    if (okSize) b.size = size;
    if (okLow) b.low = low;
    if (okHigh) b.high = high;
    b.unit = static_cast<std::uint8_t>(comSize->currentIndex());
    b.lowUnit = static_cast<std::uint8_t>(fromSizeType->currentIndex());
    b.highUnit = static_cast<std::uint8_t>(toSizeType->currentIndex());
    // The comparison code is derived from the button's caption, so the captions set in the
    // constructor are also input to getCompareType() and cannot be reworded on their own.
    const QRadioButton* cmp = rbLarger->isChecked() ? rbLarger : rbSmaller->isChecked() ? rbSmaller : rbEqual;
    b.compare = static_cast<std::uint8_t>(getCompareType(toBytes(cmp->text()), host_));
    block_ = b;
    ok_ = true;
    accept();
}

TfrmFileDate::TfrmFileDate(Host& host, const TDateBlock& block, QWidget* parent)
    : QDialog(parent), host_(host), block_(block) {
    setWindowTitle(QStringLiteral("File Modification Date & Time"));
    setObjectName(QStringLiteral("TfrmFileDate"));
    rbSpecific = new QRadioButton(QStringLiteral("Specific file modification date/time"));
    rbRange = new QRadioButton(QStringLiteral("File modification date/time range"));
    rbIgnore = new QRadioButton(QStringLiteral("Ignore file modification date"));
    auto dateEdit = [] {
        auto* d = new QDateEdit;
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        return d;
    };
    auto timeEdit = [] {
        auto* t = new QTimeEdit;
        t->setDisplayFormat(QStringLiteral("HH:mm"));
        return t;
    };
    rbAfter = new QRadioButton(QStringLiteral("after"));
    rbEquals = new QRadioButton(QStringLiteral("equals"));
    rbBefore = new QRadioButton(QStringLiteral("before"));
    dtSpecific = dateEdit();
    edTime = timeEdit();
    rbDateGrp = specificGroup(rbAfter, rbEquals, rbBefore, dtSpecific, edTime);
    dtFrom = dateEdit();
    dtTo = dateEdit();
    edTimeFrom = timeEdit();
    edTimeTo = timeEdit();
    grpRange = rangeGroup(dtFrom, edTimeFrom, dtTo, edTimeTo);
    QPushButton* ok = nullptr;
    auto* lay = modeLayout(this, rbSpecific, rbDateGrp, rbRange, grpRange, rbIgnore);
    lay->addWidget(new QLabel(QStringLiteral("Tip: Leave file time 00:00 if you want to ignore it.")));
    lay->addWidget(new QLabel(QStringLiteral("Time format is 00-24 (e.g. 22:30 is 10:30pm)")));
    lay->addStretch();
    lay->addLayout(okCancel(this, ok));
    rbEquals->setChecked(true);
    for (QRadioButton* rb : {rbSpecific, rbRange, rbIgnore})
        connect(rb, &QRadioButton::toggled, this, &TfrmFileDate::enableByMode);
    connect(ok, &QPushButton::clicked, this, &TfrmFileDate::acceptCriterion);
    showBlock();
}

// Works on block_ itself, not on a copy: in Ignore mode the dates are replaced before the user has
// done anything. After Cancel, block() may thus differ from what was passed in, and only okFlag()
// tells whether to use it.
void TfrmFileDate::showBlock() {
    TDateBlock& b = block_;
    if (b.mode == cmIgnore) {
        // An unused criterion starts from today rather than from 1899.
        const double now = nowDayCount();
        b.date = b.rangeStartDate = b.rangeEndDate = now;
        b.rangeStartTime = b.rangeEndTime = 0;
    }
    checkMode(b.mode, rbSpecific, rbRange, rbIgnore);
    (b.compare == dcAfter ? rbAfter : b.compare == dcBefore ? rbBefore : rbEquals)->setChecked(true);
    // Date and time of day are held as separate numbers. The date picker takes only the whole
    // days, so the fraction that comes with the current time is dropped: 45000.75 shows as
    // 15.03.2023.
    dtSpecific->setDate(dayCountToDate(b.date));
    edTime->setTime(dayCountToTime(b.time));
    dtFrom->setDate(dayCountToDate(b.rangeStartDate));
    dtTo->setDate(dayCountToDate(b.rangeEndDate));
    edTimeFrom->setTime(dayCountToTime(b.rangeStartTime));
    edTimeTo->setTime(dayCountToTime(b.rangeEndTime));
    enableByMode();
}

void TfrmFileDate::enableByMode() { showMode(rbSpecific, rbDateGrp, rbRange, grpRange, rbIgnore); }

void TfrmFileDate::acceptCriterion() {
    // Each bound is its day count plus the time as a fraction of a day, so 22:30 adds 0.9375.
    // Within one day, 22:30 to 08:00 is then refused (0.9375 against 0.3333), while equal bounds
    // pass.
    const double start = dateToDayCount(dtFrom->date()) + timeToDayFraction(edTimeFrom->time());
    const double end = dateToDayCount(dtTo->date()) + timeToDayFraction(edTimeTo->time());
    if (rbRange->isChecked() && end < start) {
        host_.errorBox(messageText(Msg::DateRangeOrder));
        dtFrom->setFocus();
        return;
    }
    // Every field is overwritten from the widgets, whatever the mode. Dates stored under Ignore do
    // not last, though: showBlock() puts today in their place when a dialog next opens on that
    // block.
    TDateBlock b = block_;
    b.mode = modeOf(rbSpecific, rbRange);
    b.date = dateToDayCount(dtSpecific->date());
    b.time = timeToDayFraction(edTime->time());
    const QRadioButton* cmp = rbAfter->isChecked() ? rbAfter : rbBefore->isChecked() ? rbBefore : rbEquals;
    b.compare = static_cast<std::uint8_t>(getCompareType2(toBytes(cmp->text()), host_));
    b.rangeStartDate = dateToDayCount(dtFrom->date());
    b.rangeEndDate = dateToDayCount(dtTo->date());
    b.rangeStartTime = timeToDayFraction(edTimeFrom->time());
    b.rangeEndTime = timeToDayFraction(edTimeTo->time());
    block_ = b;
    ok_ = true;
    accept();
}

}  // namespace pgr::gui
