// Pictures of the progress window, the found-files list of each kind and the
// list options dialog, written to the build folder's screenshots/ to look at.
#include <QComboBox>
#include <QDir>
#include <QTest>

#include <algorithm>
#include <map>

#include "core/base/archive_handoff.h"
#include "gui/filelist/found_files_model.h"
#include "gui/filelist/found_files_page.h"
#include "gui/filelist/found_files_view.h"
#include "gui/filelist/copy_dialog.h"
#include "gui/filelist/delete_dialog.h"
#include "gui/filelist/list_options_dialog.h"
#include "gui/filelist/question_dialogs.h"
#include "gui/filelist/rename_dialog.h"
#include "gui/filelist/selections_dialog.h"
#include "gui/progress/progress_sink.h"
#include "gui/progress/progress_window.h"
#include "core/text/text_scan.h"
#include "dark_palette.h"
#include "gui/host/palette_colors.h"
#include "list_fake_hooks.h"

using namespace pgr;
using namespace pgr::gui;
using pgr::test::FakeHooks;
using pgr::test::listRec;
using pgr::test::TestList;

namespace {

// QVERIFY returns from this function only, so a failed save marks the test as failed while the
// caller goes on to its next picture. The folder is made on each call because QPixmap::save does
// not create missing folders.
void save(QWidget& w, const char* name) {
    QDir().mkpath(QStringLiteral(PGR_SCREENSHOT_DIR));
    const QString path = QStringLiteral(PGR_SCREENSHOT_DIR "/%1.png").arg(QString::fromLatin1(name));
    QVERIFY(w.grab().save(path));
}

// The contrast of a cell's text against its background, from the pixels the
// grid painted: the background is the cell's commonest colour, the text its
// colour farthest from it.
double renderedContrast(const QImage& image, const QRect& cell) {
    // Every pixel is tallied by exact colour. Antialiased edges add in-between shades, which is
    // why the text colour is sought by contrast and not by count.
    std::map<QRgb, int> counts;
    // QRect::bottom() and right() name the last row and column inside the rectangle, hence the
    // inclusive comparisons.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    // The strict comparison means that on a tie the colour that comes first in the map, the lowest
    // QRgb value, stays the background.
    for (const auto& [rgb, n] : counts)
        if (n > most) most = n, background = rgb;
    // Starting from 1.0, the ratio of a colour to itself, gives a cell of one flat colour a
    // defined result.
    double best = 1.0;
    for (const auto& [rgb, n] : counts) best = std::max(best, gui::contrastRatio(QColor(rgb), QColor(background)));
    return best;
}

}  // namespace

// Qt Test runs the private slots one after another on a single object. Lists go through shoot(),
// which builds a page, saves its picture and can measure the Name cells; dialogs are shown without
// exec(), so none of them waits for a user. Pictures are only saved, not compared with a
// reference: a test fails when a window is not exposed, a file cannot be written or a measured
// cell reads poorly.
class ListScreenshotTest : public QObject {
    Q_OBJECT

  private:
    // One set of hooks serves all the slots, so an option set in one test, such as
    // optShowFoundFiles in progressWindow(), stays set for those after it.
    std::unique_ptr<FakeHooks> hooks = std::make_unique<FakeHooks>();

    // Shows the list as the window shows it; checks, for each row given, that
    // the text of its Name cell reads against its background.
    void shoot(TestList& l, FuncKind kind, const char* name, const std::vector<int>& contrastRows = {}) {
        FoundFilesPage page(*hooks);
        // A fixed locale keeps numbers and dates in the pictures the same on each machine.
        page.model()->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        page.resize(900, 420);
        page.showFileList(l.list.get(), kind, true);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.prepareListPage();
        page.setCounterText(ListCounter::FoundFiles, QString::number(l.list->getCount()));
        page.setCounterText(ListCounter::TotalSize, QStringLiteral("12.3 KB"));
        // The picture is to show a selection too, so each list passed in needs at least two rows.
        page.grid()->selectRow(1);
        page.refreshSelCount();
        // Runs the event loop briefly so that pending layout and paint events are handled before
        // the grab.
        QTest::qWait(20);
        save(page, name);
        // The viewport is grabbed and not the page, because visualRect() gives viewport
        // coordinates; in a picture of the whole page the cells would be offset by whatever
        // surrounds the grid.
        const QImage shown = page.grid()->viewport()->grab().toImage();
        for (int row : contrastRows) {
            // Clipping to the image keeps the pixel reads in range. A row scrolled out of view
            // leaves an empty rectangle, which the next check reports.
            const QRect cell = page.grid()->visualRect(page.model()->index(row, col(ListColumn::Name)))
                                   .intersected(shown.rect());
            QVERIFY(!cell.isEmpty());
            // One pixel is trimmed from each side so that a grid line or cell border is not taken
            // for the text colour.
            const double ratio = renderedContrast(shown, cell.adjusted(1, 1, -1, -1));
            QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 row %2: contrast %3")
                                                  .arg(QString::fromLatin1(name)).arg(row).arg(ratio)));
        }
    }

  private slots:
    void progressWindow() {
        hooks->options_.optShowFoundFiles = 1;
        TfrmProgress w(*hooks);
        // The sink writes into the window and is declared after it, so it is destroyed first.
        QtProgressSink sink(&w);
        for (int i = 0; i < 40; ++i)
            sink.addFoundRow("report-" + std::to_string(i) + ".txt", "/home/user/docs/", "", false,
                             1000 * i + 7);
        sink.addFoundRow("DOCS.ZIP", "/home/user/", "docs/readme.txt", true, 20480);
        // The counter is set separately from the rows: 40 reports from the loop plus the one
        // archive entry make 41.
        sink.setFoundCount(41);
        sink.setFolderCount(12);
        sink.setStatus("Searching Files...");
        sink.setProgress(35);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(20);
        save(w, "progress_window");
        // The same window is pictured again, now with the outcome text, after the rows added
        // above.
        w.showOutcome(QStringLiteral("No files found."));
        QTest::qWait(20);
        save(w, "progress_nothing_found");
    }

    void listOfEachKind() {
        {
            TestList l;
            l.add(listRec(kEntryFile, "budget 2023.xlsx", "/home/user/docs/", 48213, 0x20));
            l.add(listRec(kEntryFile, "notes.txt", "/home/user/", 912, 0x21));
            l.add(listRec(kEntryFolder, "", "/home/user/docs/old/", 0, 0x10));
            // An archive entry travels inside the file record as a raw block: b is zeroed, given
            // its path, and its first archiveEntryBlockSize bytes are copied over a.archiveEntry
            // before the record is added.
            TFoundFileRec a = listRec(kEntryArchive, "pack.zip", "/home/user/", 2048000);
            TArchiveEntryRec b{};
            setShortString(b.entryPath, 255, "docs/readme.txt");
            std::memcpy(a.archiveEntry, &b, archiveEntryBlockSize);
            l.add(a);
            l.add(listRec(kEntryDeleted, "gone.tmp", "/tmp/", 10, 0x20));
            l.add(listRec(kEntryFile, ".profile", "/home/user/", 807, 0x26));
            shoot(l, FuncKind::Find, "list_search_files");
            shoot(l, FuncKind::FindLarge, "list_largest_files");
        }
        {
            TestList l;
            // Four groups of three give 12 rows, with one size per group from 100000 to 400000.
            // Only g = 2, k = 2 is a deleted entry, which is row (2 - 1) * 3 + 2 = 5.
            for (int g = 1; g <= 4; ++g)
                for (int k = 0; k < 3; ++k)
                    l.add(listRec(k == 2 && g == 2 ? kEntryDeleted : kEntryFile,
                                  "copy" + std::to_string(k) + ".jpg",
                                  "/photos/set" + std::to_string(k) + "/", 100000 * g, 0x20, g));
            shoot(l, FuncKind::Same, "list_duplicates");
            shoot(l, FuncKind::DupSet, "list_duplicates_by_set");
        }
        {
            // Found lines need the larger text record, so the list is built with that record size.
            // Each file is followed by its two lines, giving nine rows.
            TestList l(kFoundTextRecSize);
            for (int f = 0; f < 3; ++f) {
                const auto file =
                    listRec(kEntryFile, "source" + std::to_string(f) + ".cpp", "/src/", 4000 + f, 0x20);
                l.add(file);
                l.addLine(file, "12: int main() { return search(); }", 0x000000C0);
                l.addLine(file, "40: // search the tree again", 0x00008000);
            }
            shoot(l, FuncKind::Text, "list_search_text");
        }
    }

    // A dark desktop theme: group bands, deleted rows and found lines take
    // colours that read on it (the program's defaults follow the palette).
    void listsInADarkPalette() {
        // The palette belongs to the whole application, so it is kept here and put back at the
        // end.
        const QPalette light = QApplication::palette();
        QApplication::setPalette(test::darkPalette());
        {
            TestList l;
            for (int g = 1; g <= 3; ++g)
                for (int k = 0; k < 2; ++k)
                    l.add(listRec(k == 1 && g == 3 ? kEntryDeleted : kEntryFile,
                                  "holiday photo " + std::to_string(k) + ".jpg", "/photos/set/", 100000 * g, 0x20, g));
            // Rows come in pairs: 0, 2 and 4 start the three groups and 5 is the deleted entry (g
            // = 3, k = 1). Row 1 is left out, being the one shoot() selects.
            shoot(l, FuncKind::Same, "list_duplicates_dark", {0, 2, 4, 5});
        }
        {
            TestList l(kFoundTextRecSize);
            const auto file = listRec(kEntryFile, "source.cpp", "/src/", 4000, 0x20);
            l.add(file);
            l.addLine(file, "11: // the tree is searched below", kContextLineColor);
            l.addLine(file, "12: int main() { return search(); }", kFoundLineColor);
            l.addLine(file, "13: // and listed", kContextLineColor);
            // Row 0 is the file, 1 and 3 are context lines and 2 is the found line. Row 1 is
            // measured while selected.
            shoot(l, FuncKind::Text, "list_search_text_dark", {0, 1, 2, 3});
        }
        // Reached even when a contrast check fails, since that returns from shoot() alone; without
        // it the later dialogs would be drawn dark.
        QApplication::setPalette(light);
    }

    void fileOperationDialogs() {
        TestList l;
        l.add(listRec(kEntryFile, "holiday.mkv", "/home/user/videos/", 734003200, 0x20, 1));
        l.add(listRec(kEntryFile, "holiday (1).mkv", "/home/user/videos/", 734003200, 0x20, 1));
        // Each dialog is a local of its own block, so it is gone before the next one is shown.
        auto shot = [](QWidget& w, const char* name) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTest::qWait(20);
            save(w, name);
        };
        {
            TfrmDelFIles d(*l.list, {0, 1}, true, hooks->hostFake, {});
            shot(d, "dialog_delete_files");
        }
        // One dialog class serves both operations; the flag picks copy or move, and the file name
        // follows it.
        for (bool copy : {true, false}) {
            TfrmCopyFiles d(copy, *l.list, {0, 1}, hooks->hostFake, nullptr, "/tmp/", NumberSeparators{});
            d.targetBox()->addItem(QStringLiteral("/media/backup/"));
            d.targetBox()->setEditText(QStringLiteral("/media/backup/"));
            shot(d, copy ? "dialog_copy_files" : "dialog_move_files");
        }
        {
            TfrmRename d(listRec(kEntryFile, "holiday (1).mkv", "/home/user/videos/", 1), hooks->hostFake);
            shot(d, "dialog_rename");
        }
        {
            // The selection is sized to the list's row count and declared before the dialog, so it
            // outlives it.
            RowSelection sel(l.list->getCount());
            TfrmSelections d(*l.list, sel, 0, hooks->hostFake, {});
            shot(d, "dialog_selections");
        }
        {
            TfrmYesNoAll d(QStringLiteral("This file has the read-only attribute set, do you want to delete it?"),
                           QStringLiteral("/home/user/videos/holiday (1).mkv"));
            shot(d, "dialog_yes_no_all");
        }
        {
            TfrmFileInfo d(QStringLiteral("holiday.mkv"), QStringLiteral("700.0 MB - 21/12/2026 03:00"),
                           QStringLiteral("699.9 MB - 01/06/2025 18:12"));
            shot(d, "dialog_file_info");
        }
    }

    void listOptionsDialog() {
        TfrmListOpt dlg(hooks->listOptions_, QFont(QStringLiteral("Arial"), 8));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        save(dlg, "list_options");
    }
};

// Supplies main() with a QApplication. The moc output is included below because the Q_OBJECT class
// is defined in a .cpp file.
QTEST_MAIN(ListScreenshotTest)
#include "list_screenshot_test.moc"
