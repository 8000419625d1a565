// The window program: starts up with its splash window, then runs the main
// window's event loop until it closes.
#include <QApplication>

#include "core/platform/text.h"
#include "gui/app/main_window.h"
#include "gui/app/start_up.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    pgr::initUserLocale();
    QStringList args = QApplication::arguments();
    args.removeFirst();
    auto program = pgr::gui::startProgram(args, pgr::defaultSettingsSources());
    program->window->show();
    return QApplication::exec();
}
