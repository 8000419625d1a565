// Saving and printing the found-files list.
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include "core/filelist/list_export.h"
#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/store/vlm.h"
#include "gui/filelist/found_files_model.h"
#include "gui/filelist/found_files_page.h"
#include "gui/filelist/found_files_view.h"
#include "gui/progress/main_window_hooks.h"

namespace pgr::gui {
namespace {

// Qt keeps override cursors on a stack, so each set needs exactly one restore. The destructor
// gives it on every way out of a scope, and copying is ruled out because a copy would restore a
// second time.
class WaitCursor {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

void FoundFilesPage::saveList() {
    if (!model_->hasList()) return;
    QFileDialog dlg(hooks_.mainWindowWidget(), QStringLiteral("Save List"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    // The place of a filter in this list, counted from 1, is the filterIndex that the methods
    // below work with.
    for (const char* f : kSaveListFilters) filters << QString::fromLatin1(f);
    dlg.setNameFilters(filters);
    // A name typed without an extension gets the chosen type's.
    dlg.setDefaultSuffix(listTypeExtension(1));
    // Keeps the default suffix in step with the chosen type. An unknown filter gives indexOf -1,
    // thus index 0, which falls to "txt".
    QObject::connect(&dlg, &QFileDialog::filterSelected, &dlg, [&dlg, filters](const QString& f) {
        dlg.setDefaultSuffix(listTypeExtension(static_cast<int>(filters.indexOf(f)) + 1));
    });
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
    const int filterIndex = static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1;
    saveListAs(dlg.selectedFiles().constFirst(), filterIndex);
}

// Any index other than 1 and 2 gives "txt", which includes the tab-separated type 4.
QString listTypeExtension(int filterIndex) {
    switch (filterIndex) {
        case 1:
            return QStringLiteral("html");
        case 2:
            return QStringLiteral("csv");
        default:
            return QStringLiteral("txt");
    }
}

// Only the last part of the path is searched, so a dot in a folder's name does not count. With
// type 2, "list" becomes "list.csv" and ".list" becomes ".list.csv", while "list.txt" stays as it
// is.
QString withListTypeExtension(const QString& path, int filterIndex) {
    const QString name = QFileInfo(path).fileName();
    // A leading dot names a hidden file, not an extension.
    if (name.lastIndexOf(QLatin1Char('.')) > 0) return path;
    return path + QLatin1Char('.') + listTypeExtension(filterIndex);
}

// Returns whether the list was written. Apart from the case of no list, failures are reported to
// the user here, so a caller need not show them again.
bool FoundFilesPage::saveListAs(const QString& chosenPath, int filterIndex) {
    if (!model_->hasList()) return false;
    const QString path = withListTypeExtension(chosenPath, filterIndex);
    WaitCursor wait;
    TVLM& list = *model_->list();
    const std::string file = path.toStdString();
    std::string error;
    // When how holds no format it also compares unequal to Html below; exportList is then skipped,
    // error stays empty and the plain "not saved" message appears.
    const auto how = exportForFileName(file);
    // A web page shows the list as the grid does; comma, tab and text files
    // are read by programs: exact bytes, ISO 8601 times, "archive::entry".
    const bool forPrograms = filterIndex == 2 || filterIndex == 4 || how != ListExport::Html;
    const ListTextFormat format = forPrograms ? machineReadableFormat() : model_->textFormat();
    // For types 2 and 4 the chosen type wins over the file name: "list.html" saved as type 2 is
    // still comma-separated text. For the other types the name decides through exportForFileName.
    if (filterIndex == 2 || filterIndex == 4) {
        const bool ok =
            saveListText(file, list, model_->funcKind(), format, filterIndex == 2 ? ',' : '\t', error);
        if (ok)
            hooks_.showSavedFile(path);
        else
            hooks_.host().errorBox(error);
        return ok;
    }
    // Judged by the write itself: an old file of that name is kept when the new
    // one cannot be written, so its mere existence proves nothing.
    const bool ok = how && exportList(file, list, format, *how, error);
    if (ok) {
        hooks_.showSavedFile(path);
        hooks_.host().plainMessage(Msg::FileSaved);
    } else if (error.empty()) {
        hooks_.host().errorMessage(Msg::FileNotSaved);
    } else {
        hooks_.host().errorBox(std::string(messageText(Msg::FileNotSaved)) + "\n" + error);
    }
    return ok;
}

void FoundFilesPage::printList() {
    if (!model_->hasList()) return;
    if (!confirmPrintSize()) return;
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog so that it opens in landscape; printListTo sets it again, so the
    // layout below can count on it.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dlg(&printer, hooks_.mainWindowWidget());
    if (dlg.exec() != QDialog::Accepted) return;
    printListTo(printer);
}

// True means go on. Up to 1000 rows pass without a question, from 1001 the user decides; with no
// list there is nothing to ask, and the print methods return early by themselves.
bool FoundFilesPage::confirmPrintSize() {
    return !model_->hasList() || model_->list()->getCount() <= 1000 ||
           hooks_.host().confirm(kPrintManyQuestion);
}

// Returns the number of pages, or 0 when there is no list or the printer cannot be started.
int FoundFilesPage::printListTo(QPrinter& printer) {
    if (!model_->hasList()) return 0;
    WaitCursor wait;
    // Must come before begin() and before the page is measured, as width and height follow from
    // it.
    printer.setPageOrientation(QPageLayout::Landscape);
    QPainter p;
    if (!p.begin(&printer)) return 0;
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    p.setFont(font);
    // Metrics made for the printer, not the screen, so that text sizes are in the same pixels as
    // the page.
    const QFontMetrics fm(font, &printer);
    // Only the size is used: the painter's origin is already the corner of the printable area.
    const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
    const int width = page.width();
    const int lineH = fm.height() + fm.height() / 3;
    const int titleH = lineH * 2;
    const int footH = lineH * 2;
    // The final 1 taken off is the header row. A page 4800 high with lines of 100 gives (4800 -
    // 200 - 200) / 100 - 1 = 43 rows. The lower bound of 1 keeps the next division from dividing
    // by zero on a tiny page.
    const int rowsPerPage = std::max(1, (page.height() - titleH - footH) / lineH - 1);
    const std::int64_t rows = model_->list()->getCount();
    // Rounds up: 100 rows at 43 a page give (100 + 42) / 43 = 3 pages. An empty list still prints
    // one page with its headers.
    const std::int64_t pages = std::max<std::int64_t>(1, (rows + rowsPerPage - 1) / rowsPerPage);

    // Columns 2 to 6 in the grid's proportions, fitted to the page width.
    std::array<int, 6> x{};
    // x holds the left edges of the five columns and, last, the right end of the table. The fifth
    // column takes what the percentages and their rounding leave over, and width - 1 keeps its
    // border on the page.
    int used = 0;
    for (int c = 0; c < 4; ++c) {
        x[static_cast<std::size_t>(c)] = used;
        used += width * kColPercent[static_cast<std::size_t>(c)] / 100;
    }
    x[4] = used;
    x[5] = width - 1;
    const std::array<Qt::Alignment, 5> align = {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight,
                                                Qt::AlignHCenter, Qt::AlignHCenter};
    const int pad = fm.averageCharWidth() / 2;
    // Draws one framed cell. The text is elided to the width between the two pads, so it stays
    // clear of the border.
    const auto cell = [&](int left, int right, int top, const QString& text, Qt::Alignment a) {
        const QRect r(left, top, right - left, lineH);
        p.drawRect(r);
        p.drawText(r.adjusted(pad, 0, -pad, 0), int(a | Qt::AlignVCenter),
                   fm.elidedText(text, Qt::ElideRight, r.width() - 2 * pad));
    };

    const ListTextFormat format = model_->textFormat();
    ListRow row;
    // Runs on across the pages; the loop over i only limits how many rows one page takes.
    std::int64_t next = 0;
    for (std::int64_t pg = 1; pg <= pages; ++pg) {
        // begin() has already opened the first page, so a new one is needed only from the second
        // on.
        if (pg > 1) printer.newPage();
        p.drawText(QRect(0, 0, width, titleH), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("Pelagrin"));
        int y = titleH;
        for (int c = 0; c < 5; ++c)
            cell(x[static_cast<std::size_t>(c)], x[static_cast<std::size_t>(c) + 1], y,
                 QString::fromLatin1(kListHeaders[static_cast<std::size_t>(c) + 2]),
                 align[static_cast<std::size_t>(c)]);
        y += lineH;
        for (int i = 0; i < rowsPerPage && next < rows; ++i, ++next, y += lineH) {
            // An unreadable row leaves a blank line: continue still advances i, next and y, which
            // keeps the rows in step with the page count worked out above.
            if (!readListRow(*model_->list(), next, row)) continue;
            // A matching line of a text search has no columns and gets one cell across the whole
            // table.
            if (model_->funcKind() == FuncKind::Text && row.isTextLine()) {
                cell(x[0], x[5], y, QString::fromStdString(row.line), Qt::AlignLeft);
                continue;
            }
            const auto cells = rowCells(row, format);
            for (int c = 0; c < 5; ++c)
                cell(x[static_cast<std::size_t>(c)], x[static_cast<std::size_t>(c) + 1], y,
                     QString::fromStdString(cells[static_cast<std::size_t>(c)]),
                     align[static_cast<std::size_t>(c)]);
        }
        p.drawText(QRect(0, page.height() - footH, width, footH), Qt::AlignHCenter | Qt::AlignBottom,
                   QStringLiteral("%1/%2").arg(pg).arg(pages));
    }
    p.end();
    return static_cast<int>(pages);
}

}  // namespace pgr::gui
