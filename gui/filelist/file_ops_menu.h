#pragma once
// The list commands that act on files, in the found-files page's pop-up menu:
// the six selection commands, "Copy...", "Move...", "Delete..." (Del),
// "Replace with Links..." (duplicate lists) and "Rename..." (F2). The grid's selection is copied into the core's row
// selection for each command and back after it.
#include <QObject>

#include <cstdint>
#include <functional>

#include "core/filelist/row_selection.h"

class QAction;
class QDialog;

namespace pgr {
class TVLM;
}  // namespace pgr

namespace pgr::gui {

class FoundFilesPage;
class MainWindowHooks;
class TfrmLinkFiles;
class TfrmProgMini;

class FileOpsMenu : public QObject {
    Q_OBJECT
  public:
    FileOpsMenu(FoundFilesPage& page, MainWindowHooks& hooks);

    // The grid's selection, and back (only selectable rows are selected).
    RowSelection gridSelection() const;
    void setGridSelection(const RowSelection& sel);

    void selectGroupsExcept(bool newest);
    void selectByFolder(bool inFolder, bool keep);
    void invertSelection();
    void moreSelections();
    void copyMoveSelected(bool copyMode);
    void deleteSelected();
    void linkSelected();
    void renameEntry(int row);

    // Deleted files and bytes of the list shown (0 for a new list).
    std::int64_t deletedFiles() const { return delFiles_; }
    std::int64_t deletedSize() const { return delSize_; }

    // The small progress window of the selection under way, or null (none
    // runs, or the list is small enough to go without one).
    TfrmProgMini* selectionWindow() const { return selectionWindow_; }
    // The "Replace with Links" dialog while it is open, else null.
    TfrmLinkFiles* linkDialog() const { return linkDialog_; }

    // Runs the commands' modal dialogs; tests replace it.
    std::function<int(QDialog&)> execDialog;

  private:
    template <class Fn>
    void runSelection(std::int64_t threshold, Fn fn);
    void showDeletedCounters();
    // Keeps the grid from reading the list while another thread uses it; the
    // rows on screen stay painted.
    void freezeGrid();
    void forgetOldList();

    FoundFilesPage& page_;
    MainWindowHooks& hooks_;
    const TVLM* countedList_ = nullptr;
    std::int64_t delFiles_ = 0, delSize_ = 0;
    bool selecting_ = false;
    TfrmProgMini* selectionWindow_ = nullptr;
    TfrmLinkFiles* linkDialog_ = nullptr;
};

}  // namespace pgr::gui
