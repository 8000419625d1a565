/*
 * Carries one search from its progress window to its results. Opening puts the window and its sink
 * in the main window's place; showing the found files fills the page's counters and notes, closes
 * the progress window and then brings the main window back. An outcome text goes to the progress
 * window, or to a message box when none is open. A stop is kept in runStopped_, so it can still be
 * told once the window that held the flag is gone.
 */
#include "gui/progress/gui_search_view.h"

#include <QCoreApplication>
#include <QStringList>

#include "core/base/hdl_file_list.h"
#include "core/search/func.h"
#include "gui/filelist/found_files_page.h"
#include "gui/progress/main_window_hooks.h"
#include "gui/progress/progress_sink.h"

namespace pgr::gui {
namespace {

QString qs(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

GuiSearchView::GuiSearchView(MainWindowHooks& hooks, FoundFilesPage& page) : hooks_(hooks), page_(page) {}

// Closing happens here and not in the base class: once this destructor has ended, a virtual call
// no longer reaches closeProgressWindow below.
GuiSearchView::~GuiSearchView() {
    closeProgress();
}

TfrmProgress* GuiSearchView::progressWindow() const {
    return sink_ ? sink_->window() : nullptr;
}

ProgressSink* GuiSearchView::openProgress(AppState) {
    closeProgress();
    // Cleared only after the earlier window is closed, because closeProgressWindow carries that
    // window's stop flag into it.
    runStopped_ = false;
    hooks_.hideMainWindow();
    auto* w = new TfrmProgress(hooks_);
    // The window is freed through deleteLater, by closeProgressWindow or by its own closeEvent, so
    // closing must not delete it as well.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    w->setSeparators(seps_);
    sink_ = std::make_unique<QtProgressSink>(w);
    if (progressWindowShown_) progressWindowShown_(w);
    w->show();
    QCoreApplication::processEvents();
    return sink_.get();
}

void GuiSearchView::closeProgressWindow() {
    if (!sink_) return;
    if (TfrmProgress* w = sink_->window()) {
        runStopped_ = runStopped_ || w->shared()->stopped.load();
        w->hide();
        w->deleteLater();
    }
    sink_.reset();
    if (progressWindowShown_) progressWindowShown_(nullptr);
}

void GuiSearchView::showList(ThdlFileList& handler) {
    page_.showFileList(handler.list(), handler.funcKind(), textLinesShown_);
    page_.setGroupsByNameOnly(handler.groupsByNameOnly());
}

void GuiSearchView::showFoundFiles(const ThdlFileList& handler) {
    page_.setTrustedGroups(handler.counters().trustedGroups);
    page_.setCounterText(ListCounter::FoundFiles, qs(handler.lFoundFiles()));
    page_.setCounterText(ListCounter::TotalSize, qs(handler.lTotalSize()));
    page_.setCounterText(ListCounter::DelFiles, qs(handler.lDelFiles()));
    page_.setCounterText(ListCounter::DelSize, qs(handler.lDelSize()));
    page_.setCounterText(ListCounter::SelFiles, qs(handler.lSelFiles()));
    if (handler.showsFoundText()) page_.setCounterText(ListCounter::FoundText, qs(handler.lFoundText()));
    QStringList notes;
    // A list cut short by Stop says so above it, so nobody takes it for all there is.
    const TfrmProgress* w = progressWindow();
    // The stop may be in either place: kept from a window already closed, or still in the open
    // one, which closeProgress further down has yet to close.
    if (runStopped_ || (w != nullptr && w->shared()->stopped.load()))
        notes << QStringLiteral("Stopped: the list holds what was found before Stop.");
    const TListCounters& c = handler.counters();
    if (const std::string more = outcomeNotes(c.unreadEntries, c.notSearched, c.rawDocuments); !more.empty())
        notes << qs(more);
    page_.setOutcomeNote(notes.join(QLatin1Char('\n')));
    closeProgress();
    hooks_.showMainWindow();
    hooks_.showFoundFilesPage();
    page_.prepareListPage();
}

void GuiSearchView::showOutcome(std::string_view text) {
    if (TfrmProgress* w = progressWindow()) {
        w->showOutcome(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    } else {
        hooks_.showMainWindow();
        hooks_.host().infoBox(text);
    }
}

void GuiSearchView::listUnreadableFolders(const std::vector<std::string>& lines) {
    QStringList list;
    for (const std::string& l : lines) list << QString::fromStdString(l);
    if (TfrmProgress* w = progressWindow()) w->setUnreadableFolders(list);
}

// Queued even when the caller is on the main thread: fn runs from later event processing, not
// inside this call.
void GuiSearchView::postToMainThread(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace pgr::gui
