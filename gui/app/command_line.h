#pragma once
// The window program's command line: what it opens at its first show, and the
// texts of --help and --version (printed before any window exists, so they
// work without a display).
#include <QString>
#include <QStringList>
#include <functional>

#include "core/base/request_records.h"

namespace pgr::gui {

struct StartCommand {
    AppState state = AppState::None;  // None: the start view
    QStringList folders;              // ticked on the quick page, with their subfolders
    bool needsFolder = false;         // the form names a folder; none given is message 62
};

// The forms, in order:
//   /search|/text|/duplicate FOLDER  (the switch in any case) that function on FOLDER;
//   --search|--text|--duplicates [FOLDER...]  that function, on the folders when given;
//   FOLDER...                        (what a file manager passes) Search Files on them.
// The last form is taken when the first argument exists (exists(path));
// anything else opens the start view.
StartCommand parseStartCommand(const QStringList& args, const std::function<bool(const QString&)>& exists);

// What main() does before the window program starts: the text to print for
// "--help"/"-h" or "--version" as the first argument, else empty.
QString startInfoText(const QStringList& args);
QString windowProgramHelp();

}  // namespace pgr::gui
