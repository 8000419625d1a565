/*
 * Turns the arguments, without the program name, into the function and folders to open first, or
 * into text to print. The first argument alone picks the form, tried in a fixed order: slash
 * switches, double-dash switches, then an existing path. A list that fits none leaves the command
 * at its defaults.
 */
#include "gui/app/command_line.h"

namespace pgr::gui {

StartCommand parseStartCommand(const QStringList& args, const std::function<bool(const QString&)>& exists) {
    StartCommand cmd;
    if (args.isEmpty()) return cmd;
    const QString first = args.front();
    // Lowered for the slash switches only: "/TEXT" is accepted, while "--TEXT" matches nothing
    // below and gives the start view.
    const QString sw = first.toLower();
    if (sw == QLatin1String("/search") || sw == QLatin1String("/text") || sw == QLatin1String("/duplicate")) {
        cmd.state = sw == QLatin1String("/search") ? AppState::SearchFiles
                    : sw == QLatin1String("/text") ? AppState::SearchText
                                                   : AppState::FindDuplicates;
        cmd.needsFolder = true;
        // Only parameter 2 counts in this form.
        if (args.size() >= 2) cmd.folders << args[1];
        return cmd;
    }
    if (first == QLatin1String("--search") || first == QLatin1String("--text") ||
        first == QLatin1String("--duplicates")) {
        cmd.state = first == QLatin1String("--search") ? AppState::SearchFiles
                    : first == QLatin1String("--text") ? AppState::SearchText
                                                       : AppState::FindDuplicates;
        // mid(1) is empty when the switch stands alone, and needsFolder stays false, so "--text"
        // without folders is a complete command.
        cmd.folders = args.mid(1);
        return cmd;
    }
    // The dash test keeps a mistyped switch such as "--serch" from being opened as a folder, even
    // if that name exists. Only the first path is checked: for "/a /b" with /a present, both go
    // into folders.
    if (!first.startsWith(QLatin1Char('-')) && exists(first)) {
        cmd.state = AppState::SearchFiles;
        cmd.folders = args;
        cmd.needsFolder = true;
    }
    return cmd;
}

QString windowProgramHelp() {
    return QStringLiteral(
        "usage: pelagrin [FOLDER...]\n"
        "       pelagrin /search|/text|/duplicate FOLDER\n"
        "       pelagrin --search|--text|--duplicates [FOLDER...]\n"
        "Search files, search text inside files and find duplicate files.\n"
        "\n"
        "  FOLDER...              open Search Files with these folders ticked, with their subfolders\n"
        "  /search FOLDER         open Search Files with only FOLDER ticked (the switch in any case)\n"
        "  /text FOLDER           open Search Text with only FOLDER ticked, and its text dialog\n"
        "  /duplicate FOLDER      open Find Duplicate Files with only FOLDER ticked\n"
        "  --search [FOLDER...]   open Search Files (on the folders, when given)\n"
        "  --text [FOLDER...]     open Search Text and its text dialog (on the folders, when given)\n"
        "  --duplicates [FOLDER...]  open Find Duplicate Files (on the folders, when given)\n"
        "  -h, --help             show this help\n"
        "  --version              show the version\n"
        "\n"
        "Nothing is searched until Search is pressed. The command-line program is pelagrin-cli.\n");
}

QString startInfoText(const QStringList& args) {
    if (args.isEmpty()) return {};
    // Looks at the first argument only: "--search --help" gives no text here, and
    // parseStartCommand would take "--help" as a folder.
    if (args.front() == QLatin1String("--help") || args.front() == QLatin1String("-h")) return windowProgramHelp();
    if (args.front() == QLatin1String("--version"))
        return QStringLiteral("pelagrin " PGR_VERSION_TEXT "\n");
    return {};
}

}  // namespace pgr::gui
