#pragma once
// The extended page "Ext.Parameters": masks, folders, exclusions, attributes,
// size and date criteria, and the "Save/Load Parameters" panel.
#include <QWidget>
#include <memory>

#include "core/pages/param_sets.h"
#include "core/pages/stored_pages.h"
#include "core/base/request_records.h"

class QComboBox;
class QLabel;
class QPushButton;
class QGroupBox;
class QCheckBox;

namespace pgr {
class Host;
}  // namespace pgr

namespace pgr::gui {

class FolderGrid;
class MaskGrid;
class DupBoxes;
class TextBox;

class TpgExtended : public QWidget {
    Q_OBJECT
  public:
    TpgExtended(Host& host, QWidget* parent = nullptr);

    // Copies masks, folders, attribute and duplicate boxes into the record;
    // size, date and text parameters are the dialogs' and stay.
    void SaveExtPar(TExtPar& par);
    void showExtPar(const TExtPar& par);
    // "Restore default entries": page and criteria defaults.
    void setExtDefaults(TExtPar& par);
    // What the page shows, as the page model holds it, and back.
    ExtPage page() const;
    void showPage(const ExtPage& pg);
    // After the page was saved into its record: the duplicate boxes as the save left them.
    void pageSaved(const ExtPage& pg);
    void setFunction(AppState state);
    void showCriteria(const TExtPar& par);
    void showTextLabel(const TTextPar& par);

    // The panel: the set files live in dataPath; the record is the one the page edits.
    void setParamSets(const std::string& dataPath, DateTimeFormats formats);
    void loadParamNames();
    void saveSearchParam(TExtPar& par, AppState state);
    void loadParams(TExtPar& par, AppState state);
    void deleteSearchPar();
    TParamSets* paramSets() { return sets_.get(); }

    // The two folder lists of the page.
    enum class Folders { Search, Excluded };
    // Adds folders chosen in the folder dialog to a list.
    void addFolders(Folders list, const QStringList& folders);
    // "&Search" enabled or not; tip says why not (empty when it is).
    void setSearchAllowed(bool allowed, const QString& tip);

  signals:
    void searchRequested();
    // "Change..." of the text, the size and the date criteria.
    void textRequested();
    void sizeRequested();
    void dateRequested();
    // "Add..." beside a folder list: the owner asks for folders (addFolders).
    void foldersWanted(pgr::gui::TpgExtended::Folders list);
    // "Restore default entries", "Save Parameters", "Load Parameters": the
    // owner calls setExtDefaults, saveSearchParam, loadParams with its record.
    void restoreRequested();
    void saveParamsRequested();
    void loadParamsRequested();
    void helpRequested();

  private:
    MaskGrid *extFiles, *extExclFiles;
    FolderGrid *extPaths, *extExclPaths;
    QPushButton *btnRem1, *btnRem2, *btnAdd1, *btnRemove1, *btnAdd2, *btnRemove2;
    QGroupBox *grpAttr, *grpSize, *grpDate;
    QCheckBox *cbArchive, *cbRdOnly, *cbHidden, *cbSystem;
    QLabel *lSize1, *lSize2, *lDate1, *lDate2;
    QPushButton *btnSize, *btnDate;
    DupBoxes* grpSameExt;
    TextBox* grpTextExt;
    QComboBox* parNames;
    QPushButton *btnSavePar, *btnLoadPar, *btnDelPar;
    QPushButton *btnRestore, *btnSearchExt, *btnHelpExt;

    void refreshAttrCaption();
    Host& host_;
    // Lists the sets' names sorted, current selected (the first when empty).
    void showParamNames(const QString& current);
    std::unique_ptr<TParamSets> sets_;
};

// The criteria labels: {first, second}.
std::pair<QString, QString> sizeCriterionText(const TExtPar& par, Host& host);
std::pair<QString, QString> dateCriterionText(const TExtPar& par);

}  // namespace pgr::gui
