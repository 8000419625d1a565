/*
 * Builds the program's objects in the order they depend on each other, with a splash window up
 * while the context is created. Each later object keeps references to earlier ones, so the order
 * here and the order of destruction belong together.
 */
#include "gui/app/start_up.h"

#include <QApplication>

#include "gui/app/app_context.h"
#include "gui/app/main_window.h"
#include "gui/app/search_functions.h"
#include "gui/app/splash.h"
#include "gui/dialogs/about_dialogs.h"
#include "gui/host/qt_host.h"
#include "gui/app/search_controller.h"

namespace pgr::gui {

// The context, the desktop and the host follow as members, after the window that refers to them.
Program::~Program() {
    // The searches' owner frees the function and lets go of the window before it goes.
    searches.reset();
    window.reset();
}

std::unique_ptr<Program> startProgram(const QStringList& args, const ProgramSettingsSources& sources,
                                      std::function<int(QDialog&)> execDialog) {
    if (!execDialog) execDialog = [](QDialog& d) { return d.exec(); };
    auto p = std::make_unique<Program>();
    QApplication::setApplicationName(QStringLiteral("Pelagrin"));
    QApplication::setApplicationDisplayName(QStringLiteral("Pelagrin"));
    TfrmSplash splash;
    splash.show();
    // No event loop runs yet, so the splash gets its chance to paint here, before the context is
    // built.
    QApplication::processEvents();
    p->host = std::make_unique<QtHost>(&splash);
    p->desktop = std::make_unique<QtDesktop>();
    p->ctx = AppContext::create(sources, *p->host);
    splash.hide();
    if (p->ctx->options->optStartNotice) {
        TfrmDupWarning notice;
        execDialog(notice);
        p->ctx->storeStartNotice(notice.showAgain(), *p->host);
    }
    p->window = std::make_unique<TfrmMain>(*p->ctx, *p->host, *p->desktop, args);
    p->window->execDialog = execDialog;
    // The host's parent was the splash, a local that is destroyed on return, so it must be changed
    // before then.
    p->host->setParentWindow(p->window.get());
    p->searches = std::make_unique<SearchController>(*p->window, *p->ctx, *p->host, *p->desktop);
    attachSearchFunctions(*p->searches);
    return p;
}

}  // namespace pgr::gui
