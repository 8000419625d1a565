#pragma once
// Hands the main window's Search buttons their functions: which function each
// appState makes.
namespace pgr::gui {

class SearchController;

// Makes TFind for Search Files, TSame for Find Duplicate Files and TText for
// Search Text (with the document filters found at start).
void attachSearchFunctions(SearchController& searches);

// Whether the build has the function of appState (1 to 4, or 6).
bool searchFunctionAvailable(int appState);

}  // namespace pgr::gui
