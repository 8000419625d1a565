#include "gui/filelist/op_status_bar.h"

#include <QLabel>
#include <QProgressBar>

#include "gui/host/qt_host.h"

namespace pgr {

OpStatusBar::OpStatusBar(QLabel* counter, QWidget* parent)
    : QStatusBar(parent), text_(new QLabel(this)), bar_(new QProgressBar(this)), counter_(counter) {
    setObjectName(QStringLiteral("statusBar"));
    setSizeGripEnabled(false);
    text_->setMinimumWidth(250);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    addWidget(text_, 1);
    addPermanentWidget(bar_);
}

void OpStatusBar::setStatus(std::string_view text) { text_->setText(gui::fromBytes(text)); }

void OpStatusBar::setPercent(int percent) {
    bar_->setValue(percent);
    bar_->setTextVisible(percent > 0);
}

void OpStatusBar::setCounter(std::int64_t n) {
    if (counter_) counter_->setText(QString::number(n));
}

QString OpStatusBar::statusText() const { return text_->text(); }
int OpStatusBar::percent() const { return bar_->value(); }

}  // namespace pgr
