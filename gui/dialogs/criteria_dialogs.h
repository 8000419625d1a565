#pragma once
// "File size" and "File Modification Date & Time": each edits its block of the
// extended request (the fields from sizeMode to sizeHighUnit, from dateMode to
// rangeEndTime). The host copies the block in and, on OK, back.
#include <QDialog>

#include "core/base/request_records.h"

class QButtonGroup;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTimeEdit;

namespace pgr {
class Host;
}

namespace pgr::gui {

#pragma pack(push, 1)
struct TSizeBlock {
    std::uint8_t mode;
    std::int64_t size;
    std::uint8_t compare;
    std::uint8_t unit;
    std::int64_t low, high;
    std::uint8_t lowUnit, highUnit;
};
struct TDateBlock {
    std::uint8_t mode;
    std::uint8_t compare;
    double date, time, rangeStartDate, rangeEndDate, rangeStartTime, rangeEndTime;
};
#pragma pack(pop)
static_assert(sizeof(TSizeBlock) == 29);
static_assert(offsetof(TSizeBlock, size) == 1 && offsetof(TSizeBlock, compare) == 9);
static_assert(offsetof(TSizeBlock, unit) == 10 && offsetof(TSizeBlock, low) == 11);
static_assert(offsetof(TSizeBlock, high) == 19 && offsetof(TSizeBlock, lowUnit) == 27);
static_assert(offsetof(TSizeBlock, highUnit) == 28);
static_assert(sizeof(TDateBlock) == 50);
static_assert(offsetof(TDateBlock, compare) == 1 && offsetof(TDateBlock, date) == 2);
static_assert(offsetof(TDateBlock, time) == 10 && offsetof(TDateBlock, rangeStartDate) == 18);
static_assert(offsetof(TDateBlock, rangeEndDate) == 26 && offsetof(TDateBlock, rangeStartTime) == 34);
static_assert(offsetof(TDateBlock, rangeEndTime) == 42);
static_assert(offsetof(TExtPar, sizeHighUnit) - offsetof(TExtPar, sizeMode) + 1 == sizeof(TSizeBlock));
static_assert(offsetof(TExtPar, textPar) - offsetof(TExtPar, dateMode) == sizeof(TDateBlock));

TSizeBlock sizeBlockOf(const TExtPar& par);
void setSizeBlock(TExtPar& par, const TSizeBlock& b);
TDateBlock dateBlockOf(const TExtPar& par);
void setDateBlock(TExtPar& par, const TDateBlock& b);

class TfrmFileSize : public QDialog {
    Q_OBJECT
public:
    TfrmFileSize(Host& host, const TSizeBlock& block, QWidget* parent = nullptr);
    bool okFlag() const { return ok_; }
    const TSizeBlock& block() const { return block_; }

    QRadioButton *rbSpecific, *rbRange, *rbIgnore;
    QRadioButton *rbLarger, *rbEqual, *rbSmaller;  // the items of rbSizeGrp
    QLineEdit *edSize, *edfromSize, *edToSize;
    QComboBox *comSize, *fromSizeType, *toSizeType;
    QGroupBox *rbSizeGrp, *grpRange;

public slots:
  void acceptCriterion();

private:
    void enableByMode();
    void showBlock();

    Host& host_;
    TSizeBlock block_;
    bool ok_ = false;
};

class TfrmFileDate : public QDialog {
    Q_OBJECT
public:
    TfrmFileDate(Host& host, const TDateBlock& block, QWidget* parent = nullptr);
    bool okFlag() const { return ok_; }
    const TDateBlock& block() const { return block_; }

    QRadioButton *rbSpecific, *rbRange, *rbIgnore;
    QRadioButton *rbAfter, *rbEquals, *rbBefore;  // the items of rbDateGrp
    QDateEdit *dtSpecific, *dtFrom, *dtTo;
    QTimeEdit *edTime, *edTimeFrom, *edTimeTo;
    QGroupBox *rbDateGrp, *grpRange;

public slots:
  void acceptCriterion();

private:
    void enableByMode();
    void showBlock();

    Host& host_;
    TDateBlock block_;
    bool ok_ = false;
};

// A size text as the edits take it: decimal digits only, 64 bits wide; false
// for anything else.
bool parseSizeText(const QString& text, std::int64_t& value);

}  // namespace pgr::gui
