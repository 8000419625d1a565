#pragma once
// The help pages: HTML written for this program, kept in the program's
// resources and put into the data folder's "help/" when first opened, so the
// default browser can show them. Where the desktop has no browser for HTML,
// the program shows them in a help window of its own.
#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace pgr {
class DesktopServices;
}

namespace pgr::gui {

// Help contexts of the windows and pages.
enum HelpContext : int {
    hcContents = 0,
    hcMainWindow = 1,
    hcPager = 10040,
    hcDupSet = 10041,
    hcSearchParameters = 10048,
    hcExtParameters = 10042,
    hcFoundFiles = 10043,
    hcOptions = 10045,
    hcOptionsSubPager = 10047,
};

// The page of a context ("index.html" for an unknown one).
QString helpPageOf(int context);
// The names of every help page and file the program carries.
QStringList helpFileNames();
// Writes the help pages into helpFolder (made when missing) unless they are
// there already; false when the folder cannot be written or the program
// carries no pages.
bool installHelp(const QString& helpFolder);
// Whether the desktop has a program registered for HTML pages. Asked once
// (through xdg-mime, with a time limit); tests replace the question.
bool desktopHasBrowser();
void setBrowserCheck(std::function<bool()> check);
// Installs the pages below dataPath and opens the context's page: in the
// desktop's browser when it has one and it starts, else in the help window.
// False only when the pages could not be written.
bool openHelp(int context, const std::string& dataPath, DesktopServices& desktop);
// The program's own help window (one for the program; null while none was opened).
QWidget* helpWindow();

}  // namespace pgr::gui
