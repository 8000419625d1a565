#pragma once
// Hands the main window's Search buttons to the search runner: which function
// each appState makes, the function that ran last, and freeing it.
namespace pgr {
class SearchRunner;
}

namespace pgr::gui {

class TfrmMain;

// Makes TFind for Search Files, TSame for Find Duplicate Files and TText for
// Search Text (with the document filters found at start), puts the runner's "Found
// Files" page under the window's control and lets the window free the
// function. The runner must outlive its use by the window.
void attachSearchFunctions(TfrmMain& frm, SearchRunner& runner);

// Whether the build has the function of appState (1 to 4, or 6).
bool searchFunctionAvailable(int appState);

}  // namespace pgr::gui
