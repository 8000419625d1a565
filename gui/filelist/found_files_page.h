#pragma once
// The "Found Files" page: the grid over the result list of the function that
// ran last, its counters, the font buttons and the pop-up menu with the list
// commands (open, file manager, properties, list options, save, print). The
// file operations add their own items to popupMenu().
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>

#include "core/base/request_records.h"
#include "core/store/sorter.h"

class QDialog;
class QLabel;
class QMenu;
class QAction;
class QPrinter;
class QToolButton;

namespace pgr {
class TVLM;
struct NumberSeparators;
}  // namespace pgr

namespace pgr::gui {

class CounterPanel;
class FileOpsMenu;
class FoundFilesModel;
class FoundFilesView;
class MainWindowHooks;
class TfrmProgMini;

enum class ListCounter {
    FoundFiles,
    TotalSize,
    DupGroups,
    DupFiles,
    DupSize,
    FoundText,
    DelFiles,
    DelSize,
    SelFiles
};
inline constexpr int kListCounterCount = 9;

// The save dialog's filters, index 1 to 4 in this order.
inline constexpr const char* kSaveListFilters[4] = {"Web-page (*.html)", "CSV (comma delimited) (*.csv)",
                                                    "Textfile (*.txt)", "TAB delimited (*.txt)"};
inline constexpr const char* kPrintManyQuestion =
    "This will produce a lot of pages, are you sure you want to print the list?";

// The extension of save-dialog type 1..4 ("html", "csv", "txt", "txt").
QString listTypeExtension(int filterIndex);
// path itself when its file name has an extension (the extension decides the
// format); otherwise path with the chosen type's extension added.
QString withListTypeExtension(const QString& path, int filterIndex);

class FoundFilesPage : public QWidget {
    Q_OBJECT
  public:
    // Sort-direction flags per sortable column (File, Folder, Size, Modified,
    // Attrib.): 1 means the next sort of that column is ascending.
    using SortDirFlags = std::array<int, 5>;
    // Width percentages of File, Folder, Size, Modified (Attrib. takes the rest).
    static constexpr std::array<int, 4> kColPercent = {20, 40, 14, 18};
    static constexpr int kMinFontSize = 6;
    static constexpr int kMaxFontSize = 15;

    explicit FoundFilesPage(MainWindowHooks& hooks, QWidget* parent = nullptr);
    ~FoundFilesPage() override;

    // The finished list of a function (not owned; null: no list). A text
    // search whose found lines are in the list (textLinesShown) cannot be sorted.
    void showFileList(TVLM* list, FuncKind kind, bool textLinesShown = true);
    // The duplicate list shown groups files by name only (showFileList clears it).
    void setGroupsByNameOnly(bool on) { groupsByNameOnly_ = on; }
    bool groupsByNameOnly() const { return groupsByNameOnly_; }
    // The list's duplicate groups rest on trusted cached fingerprints (false
    // again with every new list): files are compared before they are deleted.
    void setTrustedGroups(bool trusted) { trustedGroups_ = trusted; }
    bool trustedGroups() const { return trustedGroups_; }
    // The function and its list are gone: the grid shows nothing.
    void clearList();
    // Run whenever the page is shown: counters laid out for the kind, sort
    // directions reset, selection cleared, columns fitted.
    void prepareListPage();

    // What the run that made the list has to say beside it (archive entries
    // it could not read); empty: nothing, and the line is hidden. A new or
    // cleared list starts without one.
    void setOutcomeNote(const QString& text);
    QString outcomeNote() const;

    void setCounterText(ListCounter c, const QString& text);
    QString counterText(ListCounter c) const;
    // Whether the counter (caption and value) is shown on the page.
    bool counterShown(ListCounter c) const;

    void setSeparators(const NumberSeparators& seps);
    void fitColumns();
    // Sorts by a header click on column (2..6); false when the list may not be
    // sorted, the user said No, or the sort failed (order then unchanged).
    bool sortByColumn(int column);
    const SortDirFlags& sortDirFlags() const { return sortDirFlags_; }

    void openEntry(int row);
    void openEntryFolder(int row);
    void showEntryProperties(int row);
    void refreshSelCount();

    void fontPlus();
    void fontMinus();
    // Gives the list options' font to the grid and its selection colour.
    void applyListOptions();

    // "Save List...": the dialog, then saveListAs.
    void saveList();
    // Writes path as filter index 1..4 asks (see the save dialog); a name
    // without an extension first gets the chosen type's (withListTypeExtension).
    // True when saved.
    bool saveListAs(const QString& path, int filterIndex);
    // "Print List...": confirmPrintSize, the print dialog, then printListTo.
    void printList();
    // Asks before printing more than 1,000 entries; false when the user says No.
    bool confirmPrintSize();
    // Prints every row onto printer (landscape, fitted to the page width).
    // The number of pages printed.
    int printListTo(QPrinter& printer);
    // "List Options...": true when the user saved new options.
    bool showListOptions();

    // Runs the page's modal dialogs (list options); tests replace it.
    std::function<int(QDialog&)> execDialog;

    FoundFilesModel* model() const { return model_; }
    FoundFilesView* grid() const { return view_; }
    QMenu* popupMenu() const { return pop1_; }
    // The commands that act on files (selections, copy, move, delete, rename).
    FileOpsMenu* fileOps() const { return fileOps_; }
    QToolButton* fontPlusButton() const { return btnFontPlus_; }
    QToolButton* fontMinusButton() const { return btnFontMinus_; }
    // The current data row, or -1.
    int currentRow() const;

    // The small progress window of the sort under way, or null.
    TfrmProgMini* sortWindow() const { return sortWindow_; }

  private:
    // Sorts list by kind on a worker thread while the window stays live.
    bool sortOffTheGuiThread(TVLM& list, TSortKind kind);
    // The status bar says that the desktop opened nothing for path.
    void noteNotOpened(const std::string& path);
    // False, with a word in the status bar, when path is too long to hand to a desktop program.
    bool reachableByDesktop(const std::string& path);
    void buildCounters();
    void layoutCounters();
    void mergeTextRows();
    void showPopup(const QPoint& globalPos);
    void setFontSize(int size);

    MainWindowHooks& hooks_;
    FoundFilesModel* model_;
    FoundFilesView* view_;
    QMenu* pop1_;
    FileOpsMenu* fileOps_ = nullptr;
    QToolButton* btnFontPlus_;
    QToolButton* btnFontMinus_;
    CounterPanel* counterPanel_ = nullptr;
    QLabel* lOutcome_ = nullptr;
    std::array<QLabel*, kListCounterCount> captions_{};
    std::array<QLabel*, kListCounterCount> values_{};
    SortDirFlags sortDirFlags_{1, 1, 1, 1, 1};
    bool trustedGroups_ = false;
    bool textLinesShown_ = true;
    bool groupsByNameOnly_ = false;
    TfrmProgMini* sortWindow_ = nullptr;  // the small window of the sort under way
};

}  // namespace pgr::gui
