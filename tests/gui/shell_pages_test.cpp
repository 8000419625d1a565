// The folder-grid and mask-grid rules and the named parameter sets.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "core/pages/param_sets.h"
#include "core/host/messages.h"
#include "gui/host/qt_host.h"
#include "gui/pages/ext_page.h"
#include "gui/pages/folder_grid.h"
#include "gui/pages/mask_grid.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;
using pgr::test::RecordingHost;

// The grids are tested on their own with a host that records messages instead of showing them. The
// parameter sets need the page and its data folder, so those tests run in a whole Shell.
class ShellPages : public QObject {
    Q_OBJECT
  private slots:
    void gridTakesAtMost100Folders();
    void gridPathsAreExactText();
    void dropOf120FoldersAdds100();
    void checkBoxRules();
    void replaceKeepsGridUnique();
    void excludeMasksThatMatchEverythingAreRefused_data();
    void excludeMasksThatMatchEverythingAreRefused();
    void namedSetsSaveLoadDelete();
    void loadingAVanishedSetKeepsThePage();
};

static const std::string kMsg0 = "Max. number of Drives/folders reached (100)";

// Offers 120 folders to an empty grid: the first 100 go in, the rest are dropped.
void ShellPages::gridTakesAtMost100Folders() {
    RecordingHost host;
    FolderGrid grid(host, false);
    QStringList paths;
    // Padding to three digits makes text order equal number order, so the rows kept are exactly
    // /f000 to /f099 even though the grid sorts them.
    for (int i = 0; i < 120; ++i) paths << QStringLiteral("/f%1").arg(i, 3, 10, QLatin1Char('0'));
    QCOMPARE(grid.addFolderList(paths), 100);
    QCOMPARE(grid.folderCount(), 100);
    // One message for the whole list, not one for each of the 20 folders left out.
    QCOMPARE(host.errors, std::vector<std::string>{kMsg0});
    const auto rows = grid.folders();
    QCOMPARE(rows.front().path, QStringLiteral("/f000/"));
    QCOMPARE(rows.back().path, QStringLiteral("/f099/"));
}

// A path is completed with a slash before it is compared, so "/data/Tmp" and "/data/Tmp/" are the
// same row. Case counts here, so "/data/tmp" is another folder.
void ShellPages::gridPathsAreExactText() {
    RecordingHost host;
    FolderGrid grid(host, false);
    QVERIFY(grid.addFolderRow(QStringLiteral("/data/Tmp"), true));
    QVERIFY(!grid.addFolderRow(QStringLiteral("/data/Tmp/"), true));
    QVERIFY(grid.addFolderRow(QStringLiteral("/data/tmp"), true));
    QVERIFY(grid.addFolderRow(QStringLiteral("/a"), true));
    QCOMPARE(grid.folderCount(), 3);
    QCOMPARE(grid.folders().front().path, QStringLiteral("/a/"));  // sorted
    // An empty grid is one empty row, with no check boxes.
    FolderGrid empty(host, true);
    QCOMPARE(empty.rowCount(), 1);
    QVERIFY(!(empty.item(0, FolderGrid::colUse)->flags() & Qt::ItemIsUserCheckable));
}

// The same limit reached through drag and drop, with real folders that the temporary directory
// removes at the end.
void ShellPages::dropOf120FoldersAdds100() {
    RecordingHost host;
    QTemporaryDir dir;
    QList<QUrl> urls;
    for (int i = 0; i < 120; ++i) {
        const QString p = dir.path() + QStringLiteral("/d%1").arg(i, 3, 10, QLatin1Char('0'));
        QVERIFY(QDir().mkpath(p));
        urls << QUrl::fromLocalFile(p);
    }
    FolderGrid grid(host, false);
    // The grid is never shown, so it is given a size that holds the drop point (10, 10).
    grid.resize(400, 300);
    QMimeData md;
    md.setUrls(urls);
    // The events keep a pointer to the mime data and do not own it, so md must outlive both. The
    // drop is built first but sent second.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &md, Qt::LeftButton, Qt::NoModifier);
    // Sent to the viewport, which is where a scroll area receives drag events; the enter event
    // goes first, as in a real drag.
    QApplication::sendEvent(grid.viewport(), &enter);
    QApplication::sendEvent(grid.viewport(), &drop);
    QCOMPARE(grid.folderCount(), 100);
    QCOMPARE(host.errors, std::vector<std::string>{kMsg0});
}

void ShellPages::checkBoxRules() {
    RecordingHost host;
    FolderGrid grid(host, false);
    // Each entry is the path, "Search" and "Subdir.". The second has "Subdir." set while "Search"
    // is off, the case in which its box must not be offered.
    grid.setFolders({{QStringLiteral("/a/"), true, true}, {QStringLiteral("/b/"), false, true}});
    auto* subA = grid.item(0, FolderGrid::colSubdir);
    auto* subB = grid.item(1, FolderGrid::colSubdir);
    QVERIFY(subA->flags() & Qt::ItemIsUserCheckable);
    QVERIFY(!(subB->flags() & Qt::ItemIsUserCheckable));  // "Subdir." only while "Search" is ticked
    QCOMPARE(grid.item(1, FolderGrid::colPath)->foreground().color(), QColor(0xC0, 0xC0, 0xC0));
    grid.item(0, FolderGrid::colUse)->setCheckState(Qt::Unchecked);
    QVERIFY(!(grid.item(0, FolderGrid::colSubdir)->flags() & Qt::ItemIsUserCheckable));
    QCOMPARE(grid.item(0, FolderGrid::colPath)->foreground().color(), QColor(0xC0, 0xC0, 0xC0));
    grid.item(0, FolderGrid::colUse)->setCheckState(Qt::Checked);
    // No brush of its own means the path is drawn in the normal colour again, so the grey was
    // removed and not merely replaced.
    QVERIFY(grid.item(0, FolderGrid::colPath)->foreground().style() == Qt::NoBrush);
    grid.selectRow(0);
    QTest::keyClick(&grid, Qt::Key_Delete);
    QCOMPARE(grid.folderCount(), 1);
}

void ShellPages::replaceKeepsGridUnique() {
    RecordingHost host;
    FolderGrid grid(host, false);
    grid.setFolders({{QStringLiteral("/b/"), false, false}, {QStringLiteral("/c/"), true, true}});
    // Stands in for the folder dialog, so the double click below finishes without a user.
    grid.chooseFolder = [](const QString&) { return QStringLiteral("/a"); };
    // Row 1 is "/c/". Its replacement "/a/" keeps both flags of that row and sorts to the front,
    // while "/b/" keeps its own.
    emit grid.cellDoubleClicked(1, FolderGrid::colPath);
    QCOMPARE(grid.folders(), (std::vector<GridFolder>{{QStringLiteral("/a/"), true, true},
                                                      {QStringLiteral("/b/"), false, false}}));
    // Row 0 is "/a/" by now, and "/B" meets the existing "/b/". Replacing ignores case, unlike
    // adding a row, which takes "/data/tmp" beside "/data/Tmp".
    QVERIFY(!grid.replaceFolderRow(0, QStringLiteral("/B")));  // held already, ignoring case
}

// "kept" is the text left in the cell after editing: empty for a refused mask, otherwise the mask
// without its outer blanks.
void ShellPages::excludeMasksThatMatchEverythingAreRefused_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("kept");
    QTest::newRow("star") << "*"
                          << "";
    QTest::newRow("star dot star") << " *.* "
                                   << "";
    QTest::newRow("two stars") << "**"
                               << "";
    QTest::newRow("extension") << "*.tmp"
                               << "*.tmp";
    QTest::newRow("no star") << "core"
                             << "core";
    QTest::newRow("trimmed") << "  *.bak "
                             << "*.bak";
}

void ShellPages::excludeMasksThatMatchEverythingAreRefused() {
    QFETCH(QString, mask);
    QFETCH(QString, kept);
    MaskGrid grid(true);
    // Setting the text makes the grid check it at once, so the cell can be read back on the next
    // line.
    grid.item(0, 0)->setText(mask);
    QCOMPARE(grid.item(0, 0)->text(), kept);
    // The refusal holds for exclusion grids only; in an include grid "*" is an ordinary mask and
    // stays.
    MaskGrid include(false);
    include.item(0, 0)->setText(QStringLiteral("*"));
    QCOMPARE(include.masks(), QStringList{QStringLiteral("*")});
}

// Takes three sets through saving, deleting, reuse of a file number, loading and the error cases.
// The steps share one data folder, so later file names depend on earlier ones.
void ShellPages::namedSetsSaveLoadDelete() {
    pgr::test::Shell s;
    s.win->show();
    s.win->mainBtnSearchClick();
    s.win->pgMain()->setCurrentIndex(1);
    TpgExtended* ext = s.win->pgExtended();
    ext->setParamSets(s.dataPath(), DateTimeFormats{"%Y-%m-%d", "%H:%M:%S", "AM", "PM"});
    // The page's controls a person uses here.
    auto* masks = pgr::test::child<MaskGrid>(ext, "extFiles");
    auto* folders = pgr::test::child<FolderGrid>(ext, "extPaths");
    auto* names = pgr::test::child<QComboBox>(ext, "parNames");
    auto* save = pgr::test::child<QPushButton>(ext, "btnSavePar");
    auto* load = pgr::test::child<QPushButton>(ext, "btnLoadPar");
    auto* remove = pgr::test::child<QPushButton>(ext, "btnDelPar");
    QTemporaryDir folder;
    // The grid stores folders with a trailing slash, so the path is brought to that form before it
    // is compared after loading.
    const QString path = withTrailingSlash(folder.path());
    for (const char* name : {"one", "two", "three"}) {
        masks->setMasks({QString::fromLatin1(name) + QStringLiteral(".txt")});
        // The two flags differ on purpose, so a load that swapped or lost one would show.
        folders->setFolders({{path, true, false}});
        names->setEditText(QString::fromLatin1(name));
        save->click();
    }
    QCOMPARE(s.host.messages, std::vector<std::string>(3, std::string(messageText(Msg::ParamsSaved))));
    const QDir data(QString::fromStdString(s.dataPath()));
    // Three numbered files, counted from 000 in the order of saving, and pgrPar.ini beside them.
    for (const char* f : {"paramfile_000.ini", "paramfile_001.ini", "paramfile_002.ini", "pgrPar.ini"})
        QVERIFY2(data.exists(QString::fromLatin1(f)), f);
    // Deleting the second frees its number for the next new set.
    names->setEditText(QStringLiteral("TWO"));
    // The set was saved as "two", so finding it as "TWO" shows that names are matched without
    // regard to case.
    remove->click();
    QCOMPARE(s.host.questions, std::vector<std::string>{"Delete?"});
    QVERIFY(!data.exists(QStringLiteral("paramfile_001.ini")));
    names->setEditText(QStringLiteral("four"));
    save->click();
    QVERIFY(data.exists(QStringLiteral("paramfile_001.ini")));
    // Loading a set brings back its mask, its folder and both flags, and clears the text.
    setFixedText(s.ctx->ext->textPar.searchText, "left over");
    // The page is emptied first, so what stands there after loading can only have come from the
    // file.
    masks->setMasks({});
    folders->setFolders({});
    s.host.clear();
    names->setEditText(QStringLiteral("one"));
    load->click();
    QCOMPARE(s.host.messages, std::vector<std::string>{std::string(messageText(Msg::ParamsLoaded))});
    QCOMPARE(masks->masks(), QStringList{QStringLiteral("one.txt")});
    QCOMPARE(folders->folders(), (std::vector<GridFolder>{{path, true, false}}));
    QCOMPARE(s.ctx->ext->textPar.searchText[0], '\0');
    // The error cases of the panel.
    s.host.clear();
    // An empty name and an unknown one give different errors, and the comparison below expects
    // them in this order.
    names->setEditText(QString());
    save->click();
    names->setEditText(QStringLiteral("nothing"));
    load->click();
    QCOMPARE(s.host.errors, (std::vector<std::string>{std::string(messageText(Msg::EnterName)),
                                                      std::string(messageText(Msg::ParamNameMissing))}));
    // The names come back at the next start, sorted.
    TParamSets again(s.dataPath(), s.host, DateTimeFormats{});
    again.loadParamNames();
    // "one", "three" and "four" remain. "four" took over number 1, so 0 to 2 are in use and the
    // next free number is 3.
    QCOMPARE(int(again.names().size()), 3);
    QCOMPARE(again.nextParamFileNumber(), 3);
}

// The name is still in the list while its file is gone, so the failure appears only when the set
// is read.
void ShellPages::loadingAVanishedSetKeepsThePage() {
    pgr::test::Shell s;
    s.win->show();
    s.win->mainBtnSearchClick();
    s.win->pgMain()->setCurrentIndex(1);
    TpgExtended* ext = s.win->pgExtended();
    // The page's controls a person uses here.
    auto* masks = pgr::test::child<MaskGrid>(ext, "extFiles");
    auto* folders = pgr::test::child<FolderGrid>(ext, "extPaths");
    auto* names = pgr::test::child<QComboBox>(ext, "parNames");
    auto* save = pgr::test::child<QPushButton>(ext, "btnSavePar");
    auto* load = pgr::test::child<QPushButton>(ext, "btnLoadPar");
    names->setEditText(QStringLiteral("gone"));
    save->click();
    // The data path already ends in a slash, so the file name is appended directly. Checking the
    // result makes sure the file existed and is really gone.
    QVERIFY(QFile::remove(QString::fromStdString(s.dataPath()) + QStringLiteral("paramfile_000.ini")));
    s.host.clear();
    // Taken after the save and before the load, so any change found below was made by the failed
    // load.
    const QStringList before = masks->masks();
    const int count = folders->folderCount();
    load->click();
    // Nothing was loaded: the page stays as it was, and the user is told why.
    QVERIFY(s.host.messages.empty());
    QCOMPARE(s.host.errors.size(), std::size_t{1});
    // The message must name the file, so the user learns which one could not be read.
    QVERIFY(s.host.errors[0].find("paramfile_000.ini") != std::string::npos);
    QCOMPARE(masks->masks(), before);
    QCOMPARE(folders->folderCount(), count);
}

QTEST_MAIN(ShellPages)
#include "shell_pages_test.moc"
