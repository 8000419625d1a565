// "List Options..." of the found-files page.
#include "core/host/host.h"
#include "gui/filelist/found_files_model.h"
#include "gui/filelist/found_files_page.h"
#include "gui/filelist/found_files_view.h"
#include "gui/filelist/list_options_dialog.h"
#include "gui/progress/main_window_hooks.h"

namespace pgr::gui {

// Returns true once the choices are in force, even when storing them failed: they go into the live
// options first, and a failed write only shows an error.
bool FoundFilesPage::showListOptions() {
    TfrmListOpt dlg(hooks_.listOptions(), view_->font(), hooks_.mainWindowWidget());
    // When set, execDialog runs the dialog in place of exec().
    if (execDialog)
        execDialog(dlg);
    else
        dlg.exec();
    if (!dlg.saved()) return false;
    dlg.applyTo(hooks_.listOptions());
    applyListOptions();
    if (!hooks_.saveListOptions()) hooks_.host().errorBox("Error in saveOptions (listOpt)");
    view_->viewport()->update();
    return true;
}

}  // namespace pgr::gui
