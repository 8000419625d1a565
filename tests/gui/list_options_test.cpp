// The list options dialog and what saving it does to the list.
#include <QRadioButton>
#include <QTest>

#include "core/platform/text.h"
#include "gui/filelist/found_files_model.h"
#include "gui/filelist/found_files_page.h"
#include "gui/filelist/found_files_view.h"
#include "gui/filelist/list_options_dialog.h"
#include "list_fake_hooks.h"

using namespace pgr;
using namespace pgr::gui;
using pgr::test::FakeHooks;
using pgr::test::listRec;
using pgr::test::TestList;

// Each test gets its own hooks and page. execDialog stands for the user: the lambda works on the
// dialog and returns 1 for saved or 0 for cancelled, which showListOptions() passes on as true or
// false.
class ListOptionsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<FakeHooks> hooks;
    std::unique_ptr<FoundFilesPage> page;

  private slots:
    void init() {
        hooks = std::make_unique<FakeHooks>();
        page = std::make_unique<FoundFilesPage>(*hooks);
    }
    // The page was built on the hooks, so it goes first; the next init() replaces the hooks.
    void cleanup() { page.reset(); }

    void dialogShowsTheOptions() {
        hooks->listOptions_.shortSizes = 0;
        // Stored colours have red in the lowest byte, as in a Windows COLORREF, so 0x000000FF is
        // pure red and not blue.
        hooks->listOptions_.grpColor1 = 0x000000FF;
        TfrmListOpt dlg(hooks->listOptions_, QFont(QStringLiteral("Arial"), 9));
        QVERIFY(dlg.bytesButton()->isChecked());
        QCOMPARE(dlg.groupColor1()->color(), QColor(Qt::red));
        // Checks the size only, as the family shown can depend on the fonts installed.
        QVERIFY(dlg.fontText().endsWith(QStringLiteral(" 9")));
    }

    void saveAppliesAndStores() {
        TestList l;
        l.add(listRec(kEntryFile, "a", "/", 102400));
        hooks->listOptions_.shortSizes = 1;
        page->showFileList(l.list.get(), FuncKind::Same);
        // Asks the model anew at each call, so the same row can be compared before and after the
        // options change.
        const auto sizeText = [&] {
            return page->model()
                ->data(page->model()->index(0, col(ListColumn::Size)), Qt::DisplayRole)
                .toString();
        };
        // 102400 / 1024 = 100, shown with one decimal. With sizes in bytes the same row reads
        // 102,400 below.
        QCOMPARE(sizeText(), QStringLiteral("100.0 KB"));
        page->execDialog = [](QDialog& d) {
            auto& dlg = static_cast<TfrmListOpt&>(d);
            dlg.bytesButton()->setChecked(true);
            QFont f(QStringLiteral("DejaVu Sans"), 11);
            f.setBold(true);
            dlg.setChosenFont(f);
            dlg.groupColor2()->setColor(Qt::green);
            dlg.selColor()->setColor(Qt::yellow);
            dlg.save();
            return 1;
        };
        QVERIFY(page->showListOptions());
        QCOMPARE(hooks->listOptionSaves, 1);
        QCOMPARE(hooks->listOptions_.shortSizes, 0);
        QCOMPARE(hooks->listOptions_.fontSize, 11);
        // Bold alone is stored as 1.
        QCOMPARE(hooks->listOptions_.fontStyle, 1);
        QCOMPARE(std::string(getFixedText(hooks->listOptions_.fontName)), std::string("DejaVu Sans"));
        QCOMPARE(hooks->listOptions_.grpColor2, winFromColor(Qt::green));
        QCOMPARE(sizeText(), QStringLiteral("102,400"));
        // The new group colour shows at the next paint: group -1 is odd.
        QCOMPARE(page->model()
                     ->data(page->model()->index(0, col(ListColumn::Name)), Qt::BackgroundRole)
                     .value<QColor>(),
                 QColor(Qt::green));
        QCOMPARE(page->grid()->palette().color(QPalette::Highlight), QColor(Qt::yellow));
        QCOMPARE(page->grid()->font().pointSize(), 11);
    }

    void cancelLeavesTheFontAlone() {
        hooks->listOptions_.fontSize = 8;
        // Gives the grid its 8 point font first, so the last check can tell a kept font from one
        // that was never set.
        page->applyListOptions();
        page->execDialog = [](QDialog& d) {
            static_cast<TfrmListOpt&>(d).setChosenFont(QFont(QStringLiteral("DejaVu Serif"), 14));
            d.reject();
            return 0;
        };
        QVERIFY(!page->showListOptions());
        QCOMPARE(hooks->listOptionSaves, 0);
        // The 14 points chosen in the dialog reach neither the options nor the grid, and no store
        // is tried.
        QCOMPARE(hooks->listOptions_.fontSize, 8);
        QCOMPARE(page->grid()->font().pointSize(), 8);
    }

    void aFailedStoreIsReported() {
        hooks->saveWorks = false;
        page->execDialog = [](QDialog& d) {
            static_cast<TfrmListOpt&>(d).save();
            return 1;
        };
        // Still true, as the dialog itself was saved; the failed store shows only as an error text
        // of the host.
        QVERIFY(page->showListOptions());
        QCOMPARE(hooks->hostFake.texts("error"),
                 (std::vector<std::string>{"Error in saveOptions (listOpt)"}));
    }

    void aVeryLongFontNameBecomesArial() {
        TfrmListOpt dlg(hooks->listOptions_, QFont(QStringLiteral("Arial"), 8));
        // A family name of 210 letters at size 0: the name is replaced as a whole, not cut short,
        // and the size must still come out above 0.
        dlg.setChosenFont(QFont(QString(210, QLatin1Char('F')), 0));
        dlg.save();
        TListOptions o = hooks->listOptions_;
        // Writes the dialog's choices into a separate copy, so they can be checked without a page.
        dlg.applyTo(o);
        QCOMPARE(std::string(getFixedText(o.fontName)), std::string("Arial"));
        QVERIFY(o.fontSize > 0);
    }
};

// Supplies main() with the application object that the widgets need before they are created.
QTEST_MAIN(ListOptionsTest)
#include "list_options_test.moc"
