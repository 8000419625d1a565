#pragma once
// The start-up sequence shared by the program and its tests.
#include <QStringList>
#include <functional>

class QDialog;
#include <memory>

#include "core/config/program_settings.h"

namespace pgr::gui {

class SearchController;
struct AppContext;
class TfrmMain;
class QtHost;
class QtDesktop;

struct Program {
    std::unique_ptr<QtHost> host;
    std::unique_ptr<QtDesktop> desktop;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<TfrmMain> window;
    // The Search buttons' functions, their progress window and the "Found
    // Files" page; goes before the window it works on.
    std::unique_ptr<SearchController> searches;
    ~Program();
};

// Splash, settings, store, options, drive list, the start notice when the
// options ask for it, then the main window (not yet shown) with its search
// functions.
// execDialog runs the start notice (and becomes the window's dialog runner);
// tests pass one that does not block.
std::unique_ptr<Program> startProgram(const QStringList& args, const ProgramSettingsSources& sources,
                                      std::function<int(QDialog&)> execDialog = {});

}  // namespace pgr::gui
