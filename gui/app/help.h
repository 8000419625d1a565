#pragma once
// The help pages: HTML written for this program, kept in the program's
// resources and put into the data folder's "help/" when first opened, so the
// default browser can show them.
#include <QString>
#include <string>

namespace pgr {
class DesktopServices;
}

namespace pgr::gui {

// Help contexts of the windows and pages.
enum HelpContext : int {
    hcContents = 0,
    hcMainWindow = 1,
    hcPager = 10040,
    hcSearchParameters = 10041,
    hcExtParameters = 10042,
    hcFoundFiles = 10043,
    hcOptions = 10047,
};

// The page of a context ("index.html" for an unknown one).
QString helpPageOf(int context);
// Writes the help pages into helpFolder (made when missing) unless they are
// there already; false when the folder cannot be written.
bool installHelp(const QString& helpFolder);
// Installs the pages below dataPath and opens the context's page; false when
// that could not be done.
bool openHelp(int context, const std::string& dataPath, DesktopServices& desktop);

}  // namespace pgr::gui
