// The window program: starts up with its splash window, then runs the main
// window's event loop until it closes.
#include <QApplication>
#include <cstdio>

#include "core/platform/file.h"
#include "core/platform/process_limits.h"
#include "core/platform/text.h"
#include "gui/app/command_line.h"
#include "gui/app/main_window.h"
#include "gui/app/start_up.h"

int main(int argc, char** argv) {
    // --help and --version are answered before the application connects to a display.
    QStringList raw;
    for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    const QString info = pgr::gui::startInfoText(raw);
    if (!info.isEmpty()) {
        const QByteArray text = info.toLocal8Bit();
        return std::fwrite(text.data(), 1, static_cast<std::size_t>(text.size()), stdout) ==
                           static_cast<std::size_t>(text.size()) && std::fflush(stdout) == 0
                   ? 0
                   : 1;
    }
    pgr::ignoreFileSizeSignal();
    // A walk on many threads, and a folder deep below, hold many descriptors.
    pgr::raiseOpenFileLimit();
    QApplication app(argc, argv);
    pgr::initUserLocale();
    QStringList args = QApplication::arguments();
    args.removeFirst();
    auto program = pgr::gui::startProgram(args, pgr::defaultSettingsSources());
    program->window->show();
    return QApplication::exec();
}
