// Every view at the window's smallest size and maximised: no caption or
// button is squeezed below the room its text needs, and the smallest window
// still holds the view's layout.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QtTest>

#include "gui/app/product_picture.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;

class ShellLayout : public QObject {
    Q_OBJECT
  private slots:
    void nothingIsSqueezed_data();
    void nothingIsSqueezed();
    void productNameIsDrawnWhole();
};

void ShellLayout::nothingIsSqueezed_data() {
    QTest::addColumn<int>("state");  // 0 the start view
    QTest::addColumn<int>("tab");
    QTest::addColumn<QSize>("size");
    for (QSize size : {QSize(652, 492), QSize(1600, 1000)}) {
        const QString at = QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
        QTest::newRow(qPrintable(QStringLiteral("start view") + at)) << 0 << 0 << size;
        for (auto [name, st] : {std::pair{"files", AppState::SearchFiles}, std::pair{"text", AppState::SearchText},
                                std::pair{"dups", AppState::FindDuplicates}})
            for (int tab : {0, 1})
                QTest::newRow(qPrintable(QString::fromLatin1(name) + (tab ? QStringLiteral(" extended")
                                                                          : QStringLiteral(" quick")) + at))
                    << int(st) << tab << size;
    }
}

void ShellLayout::nothingIsSqueezed() {
    QFETCH(int, state);
    QFETCH(int, tab);
    QFETCH(QSize, size);
    pgr::test::Shell s;
    if (AppState(state) == AppState::SearchFiles) s.win->mainBtnSearchClick();
    if (AppState(state) == AppState::SearchText) s.win->mainBtnTextClick();
    if (AppState(state) == AppState::FindDuplicates) s.win->mainBtnSameClick();
    if (state != 0) s.win->pgMain()->setCurrentIndex(tab);
    s.win->resize(size);
    s.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.win.get()));
    QApplication::processEvents();
    QVERIFY2(s.win->minimumSizeHint().width() <= 652 && s.win->minimumSizeHint().height() <= 492,
             qPrintable(QStringLiteral("needs %1x%2")
                            .arg(s.win->minimumSizeHint().width())
                            .arg(s.win->minimumSizeHint().height())));
    for (QWidget* w : s.win->findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && l->pixmap().isNull()) text = l->text();
        // A label that gives way on purpose (a long path) shows its whole text as a tip.
        if (text.isEmpty() || w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;
        const int needs = w->minimumSizeHint().width();
        QVERIFY2(w->width() >= needs,
                 qPrintable(QStringLiteral("\"%1\" is %2 wide, needs %3").arg(text).arg(w->width()).arg(needs)));
    }
}

// A name cut at the picture's edge leaves drawn pixels in its last column.
void ShellLayout::productNameIsDrawnWhole() {
    for (QSize size : {QSize(360, 180), QSize(240, 120)}) {
        const QImage img = productPicture(size).toImage();
        for (int y = 0; y < img.height(); ++y)
            QVERIFY2(qAlpha(img.pixel(img.width() - 1, y)) == 0, qPrintable(QStringLiteral("row %1").arg(y)));
    }
}

QTEST_MAIN(ShellLayout)
#include "shell_layout_test.moc"
