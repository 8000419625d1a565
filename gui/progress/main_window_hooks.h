#pragma once
// What the progress window, the found-files page and the list dialogs need of
// the main window. The main window implements it; the tests implement it with
// a small fake, so these windows can be driven without the whole program.
// Every method is called on the GUI thread.
#include <QString>

#include "core/base/options.h"
#include "core/config/program_settings.h"
#include "core/base/request_records.h"

class QWidget;

namespace pgr {
class Host;
class TIni;
class DesktopServices;
}  // namespace pgr

namespace pgr::gui {

class MainWindowHooks {
  public:
    virtual ~MainWindowHooks() = default;

    // The main window itself: owner of dialogs and of the small progress window.
    // May be null in tests (dialogs are then top-level).
    virtual QWidget* mainWindowWidget() = 0;
    virtual void hideMainWindow() = 0;
    virtual void showMainWindow() = 0;
    // Makes the "Found Files" page the visible and active page of the pager.
    virtual void showFoundFilesPage() = 0;
    // Shows the current function's parameter pages again (after "Main Window").
    virtual void showFunctionPages() = 0;
    // The main window's current function.
    virtual AppState appState() const = 0;

    // Asks the function that ran last to stop (its `stop`, and for a duplicate
    // search its own stop step). Never waits for its threads.
    virtual void stopCurrentSearch() = 0;
    // Whether the function that ran last walks on worker threads; Stop then
    // acts through a 100 ms timer so the click returns to the event loop first.
    virtual bool currentSearchThreaded() const = 0;

    // The options record and the technical settings ("sortWarningSize").
    virtual const TOptionsRec& options() const = 0;
    virtual const ProgramSettings& programSettings() const = 0;
    // The program's one copy of the list options; the found-files page reads
    // it when it paints and changes it ("+"/"-", the list options dialog).
    virtual TListOptions& listOptions() = 0;
    // Stores the list options under "ListOptions" in the settings store;
    // false when they could not be stored (the caller tells the user).
    virtual bool saveListOptions() = 0;
    // The settings store (the copy dialog keeps its target folders there);
    // null when there is none.
    virtual TIni* settingsStore() { return nullptr; }

    // Message boxes, questions and the desktop (open, file manager, properties).
    virtual Host& host() = 0;
    virtual DesktopServices& desktop() = 0;

    // Text panel of the main window's status bar.
    virtual void setStatusText(const QString& text) = 0;
    // A list was saved: the status bar says where, with a way to open the file.
    virtual void showSavedFile(const QString& path) { setStatusText(savedFileText(path)); }
    static QString savedFileText(const QString& path) { return QStringLiteral("List saved to %1.").arg(path); }
    // Whether the tray icon is shown: only then does a minimised window
    // leave just the icon (else nothing would bring it back).
    virtual bool trayIconShown() const = 0;
};

}  // namespace pgr::gui
