// Every view at the window's smallest size and maximised: no caption or
// button is squeezed below the room its text needs, and the smallest window
// still holds the view's layout.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTabWidget>
#include <QtTest>

#include "gui/app/product_picture.h"
#include "gui/filelist/found_files_page.h"
#include "gui/pages/options_page.h"
#include "list_fake_hooks.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;

class ShellLayout : public QObject {
    Q_OBJECT
  private slots:
    void nothingIsSqueezed_data();
    void nothingIsSqueezed();
    void foundFilesPageIsNotSqueezed_data();
    void foundFilesPageIsNotSqueezed();
    void productNameIsDrawnWhole();
};

namespace {

constexpr int kOptionsView = 100;

// The smallest window holds the layout, and no visible caption or button is
// narrower than its text needs.
void checkNothingSqueezed(QWidget& win) {
    QVERIFY2(win.minimumSizeHint().width() <= 652 && win.minimumSizeHint().height() <= 492,
             qPrintable(QStringLiteral("needs %1x%2")
                            .arg(win.minimumSizeHint().width())
                            .arg(win.minimumSizeHint().height())));
    for (QWidget* w : win.findChildren<QWidget*>()) {
        if (!w->isVisible()) continue;
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap() && l->pixmap().isNull()) text = l->text();
        // A label that gives way on purpose (a long path) shows its whole text as a tip.
        if (text.isEmpty() || w->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored) continue;
        const int needs = w->minimumSizeHint().width();
        QVERIFY2(
            w->width() >= needs,
            qPrintable(QStringLiteral("\"%1\" is %2 wide, needs %3").arg(text).arg(w->width()).arg(needs)));
        // Whatever lies beyond the window's edge cannot be read either.
        const QRect inWindow(w->mapTo(&win, QPoint(0, 0)), w->size());
        QVERIFY2(win.rect().contains(inWindow),
                 qPrintable(QStringLiteral("\"%1\" lies outside the window").arg(text)));
    }
}

}  // namespace

void ShellLayout::nothingIsSqueezed_data() {
    QTest::addColumn<int>("state");  // 0 the start view
    QTest::addColumn<int>("tab");
    QTest::addColumn<QSize>("size");
    for (QSize size : {QSize(652, 492), QSize(1600, 1000)}) {
        const QString at = QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
        QTest::newRow(qPrintable(QStringLiteral("start view") + at)) << 0 << 0 << size;
        for (auto [name, st] :
             {std::pair{"files", AppState::SearchFiles}, std::pair{"text", AppState::SearchText},
              std::pair{"dups", AppState::FindDuplicates}})
            for (int tab : {0, 1})
                QTest::newRow(qPrintable(QString::fromLatin1(name) +
                                         (tab ? QStringLiteral(" extended") : QStringLiteral(" quick")) + at))
                    << int(st) << tab << size;
        QTest::newRow(qPrintable(QStringLiteral("dups by set") + at)) << int(AppState::DupSet) << 0 << size;
        QTest::newRow(qPrintable(QStringLiteral("disks overview") + at)) << int(AppState::DisksOverview) << 0
                                                                          << size;
        // Options, on each of its three sub-pages.
        for (int sub : {0, 1, 2})
            QTest::newRow(qPrintable(QStringLiteral("options %1").arg(sub) + at)) << kOptionsView << sub << size;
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
    if (AppState(state) == AppState::DupSet) s.win->showDupSetFunction();
    if (AppState(state) == AppState::DisksOverview) s.win->mainBtnDiskClick();
    if (state == kOptionsView) {
        s.win->mainBtnOptionsClick();
        s.win->pgOptions()->showSubPage(tab);
    } else if (state >= 1 && state <= 3) {
        s.win->pgMain()->setCurrentIndex(tab);
    }
    s.win->resize(size);
    s.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.win.get()));
    QApplication::processEvents();
    checkNothingSqueezed(*s.win);
}

void ShellLayout::foundFilesPageIsNotSqueezed_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QSize>("size");
    for (QSize size : {QSize(652, 492), QSize(1600, 1000)}) {
        const QString at = QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
        for (auto [name, kind] :
             {std::pair{"files", FuncKind::Find}, std::pair{"largest files", FuncKind::FindLarge},
              std::pair{"text", FuncKind::Text}, std::pair{"dups", FuncKind::Same},
              std::pair{"dups by set", FuncKind::DupSet}})
            QTest::newRow(qPrintable(QString::fromLatin1(name) + at)) << int(kind) << size;
    }
}

// The list page of each kind in the main window, with counters as large as
// a big search makes them.
void ShellLayout::foundFilesPageIsNotSqueezed() {
    QFETCH(int, kind);
    QFETCH(QSize, size);
    const auto k = FuncKind(kind);
    pgr::test::FakeHooks hooks;
    pgr::test::TestList list(k == FuncKind::Text ? kFoundTextRecSize : kFoundRecSize);
    for (int g = 1; g <= 3; ++g) {
        const bool dups = k == FuncKind::Same || k == FuncKind::DupSet;
        const auto file = pgr::test::listRec(kEntryFile, "file" + std::to_string(g) + ".txt",
                                             "/home/user/docs/", 1000 * g, 0x20, dups ? g : -1);
        list.add(file);
        if (k == FuncKind::Text) list.addLine(file, "12: a line with the text", 0x000000C0);
    }
    pgr::test::Shell s;  // after the list and hooks: the window frees the page first
    auto* page = new FoundFilesPage(hooks);
    page->showFileList(list.list.get(), k, true);
    s.win->mainBtnSearchClick();
    s.win->setFoundFilesPage(page);
    s.win->pgMain()->setCurrentWidget(page);
    page->prepareListPage();
    for (int c = 0; c < kListCounterCount; ++c)
        page->setCounterText(ListCounter(c), c == int(ListCounter::TotalSize) ||
                                                     c == int(ListCounter::DupSize) ||
                                                     c == int(ListCounter::DelSize)
                                                 ? QStringLiteral("10239 bytes")
                                                 : QStringLiteral("9,999,999"));
    s.win->resize(size);
    s.win->show();
    QVERIFY(QTest::qWaitForWindowExposed(s.win.get()));
    QApplication::processEvents();
    QVERIFY(page->isVisible());
    // For a person to look at: the window as the test saw it.
    QDir().mkpath(QStringLiteral(PGR_SCREENSHOT_DIR));
    s.win->grab().save(
        QStringLiteral(PGR_SCREENSHOT_DIR "/found_files_%1.png")
            .arg(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))));
    checkNothingSqueezed(*s.win);
    // A maximised window made small again lays the counters out anew.
    if (size.width() > 652) {
        s.win->resize(652, 492);
        QApplication::processEvents();
        checkNothingSqueezed(*s.win);
    }
}

// A name cut at the picture's edge leaves drawn pixels in its last column.
void ShellLayout::productNameIsDrawnWhole() {
    // The start view's size, the About box's and a small one.
    for (QSize size : {QSize(360, 180), QSize(320, 160), QSize(240, 120)}) {
        const QImage img = productPicture(size).toImage();
        for (int y = 0; y < img.height(); ++y)
            QVERIFY2(qAlpha(img.pixel(img.width() - 1, y)) == 0, qPrintable(QStringLiteral("row %1").arg(y)));
    }
}

QTEST_MAIN(ShellLayout)
#include "shell_layout_test.moc"
