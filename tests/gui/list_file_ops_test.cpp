// The list's pop-up menu acting on real files: a duplicate search on a small
// tree, "Select in each group all except newest file", "Delete..." to the
// Trash (a Trash below a data folder of the test's own), and the files on
// disk afterwards; then the other commands and their keys.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "core/config/tini.h"
#include "core/dups/same.h"
#include "core/filelist/copy_history.h"
#include "core/search/func.h"
#include "core/search/request.h"
#include "gui/filelist/copy_dialog.h"
#include "gui/filelist/delete_dialog.h"
#include "gui/filelist/file_ops_menu.h"
#include "gui/filelist/found_files_model.h"
#include "gui/filelist/found_files_page.h"
#include "gui/filelist/found_files_view.h"
#include "gui/filelist/link_dialog.h"
#include "gui/filelist/rename_dialog.h"
#include "gui/host/qt_host.h"
#include "gui/progress/gui_search_view.h"
#include "list_fake_hooks.h"
#include "temp_dir.h"

using namespace pgr;
using namespace pgr::gui;
using pgr::test::FakeHooks;

namespace {

// The fake main window, but with the program's own desktop services, so
// "Delete..." really moves files to the Trash.
class TrashHooks : public FakeHooks {
  public:
    DesktopServices& desktop() override { return qtDesktop; }
    gui::QtDesktop qtDesktop;
};

using pgr::test::exists;

// Looks the action up by object name, not by caption, and returns null when no action of the
// page's menu has that name.
QAction* action(FoundFilesPage& page, const char* name) {
    for (QAction* a : page.popupMenu()->actions())
        if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
}

}  // namespace

// Each test starts from the same five files in two groups, made by init(). searchDuplicates()
// fills the page through the view, then a test triggers menu actions by name. execDialog is
// replaced by a lambda that plays the user, so no modal dialog waits for input, and the results
// are checked in the host's texts, in the list and on disk.
class ListFileOpsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<TrashHooks> hooks;
    // tree holds the files searched, spill serves as temp and data path, sem holds the folder
    // whose path goes into FuncEnv, and xdg takes the place of the user's data home.
    std::unique_ptr<test::TempDir> tree, spill, sem, xdg;
    std::unique_ptr<FoundFilesPage> page;
    std::unique_ptr<GuiSearchView> view;
    TSearchLists lists{};
    TEasyPar easy{};
    TExtPar ext{};
    std::unique_ptr<FuncEnv> env;
    std::unique_ptr<TFunc> func;
    // The value before the test, put back by cleanup().
    QByteArray oldXdg;

    // The times are set after the content, since writing would stamp the file with the current
    // time. The newest and oldest selections rest on these whole seconds.
    void file(const std::string& rel, const std::string& content, time_t mtime) {
        tree->writeFile(rel, content);
        const timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, tree->at(rel).c_str(), times, 0);
    }

    // Switches on exactly one of the two criteria, content by default, and comes back once the
    // search has finished. Calling it again replaces env and func, so a test can search twice.
    void searchDuplicates(bool byNameOnly = false) {
        setFixedText(easy.mask, "*");
        easy.sameContent = byNameOnly ? 0 : 1;
        easy.sameFilename = byNameOnly ? 1 : 0;
        setEntryText(lists.searchDirList.folders, 0, tree->path());
        // The files lie in a/, b/ and c/, none directly in the tree's root, so the one folder
        // entry has to include its subfolders.
        lists.searchDirList.subdirFlags[0] = 1;
        // Static, so it outlives this call, as env and func do.
        static NumberSeparators seps;
        env = std::make_unique<FuncEnv>(FuncEnv{hooks->host(), *view, hooks->options_, hooks->settings, lists,
                                                nullptr, nullptr, seps, {}, sem->at("sem/")});
        func = std::make_unique<TSame>(*env, true, &ext, &easy);
        func->Go();
        // Handles events while it waits, up to 10 seconds. On a timeout it records the failure and
        // returns from this helper only; the calling test goes on.
        QTRY_VERIFY_WITH_TIMEOUT(func->isFinished(), 10000);
    }

  private slots:
    void init() {
        hooks = std::make_unique<TrashHooks>();
        hooks->app = AppState::FindDuplicates;
        hooks->options_.optMultiThread = 0;
        tree = std::make_unique<test::TempDir>();
        spill = std::make_unique<test::TempDir>();
        sem = std::make_unique<test::TempDir>();
        xdg = std::make_unique<test::TempDir>();
        // The folder must exist before a search, because searchDuplicates() passes its path to
        // FuncEnv.
        sem->mkdir("sem");
        oldXdg = qgetenv("XDG_DATA_HOME");
        // Has to be set before anything is deleted: the Trash is looked for below this folder, so
        // the test files land there and not in the Trash of whoever runs the test.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(xdg->path()));
        hooks->settings.tempPath = spill->path();
        hooks->settings.dataPath = spill->path();
        page = std::make_unique<FoundFilesPage>(*hooks);
        // Fixes how numbers and dates are written, whatever the locale of the machine.
        page->model()->setLocale(QLocale::c());
        view = std::make_unique<GuiSearchView>(*hooks, *page);
        lists = TSearchLists{};
        // Qt Test runs all test methods on one object, so the criteria of the test before would
        // otherwise still be set here.
        std::memset(&easy, 0, sizeof easy);
        std::memset(&ext, 0, sizeof ext);
        // Three copies, c/ the newest; two more, a/ the newest.
        file("a/movie.dat", "the same long content", 1000);
        file("b/movie.dat", "the same long content", 2000);
        file("c/movie (1).dat", "the same long content", 3000);
        file("a/notes.txt", "notes", 5000);
        file("b/notes-copy.txt", "notes", 4000);
    }
    // Takes things down in the reverse of their making: the list is cleared while all parts still
    // exist, func goes before the env it was built on, and view before the page it writes to. The
    // hooks stay until the next init() replaces them, when nothing built on them is left.
    void cleanup() {
        page->clearList();
        view->closeProgress();
        func.reset();
        env.reset();
        view.reset();
        page.reset();
        qputenv("XDG_DATA_HOME", oldXdg);
    }

    void allExceptNewestThenDeleteToTheTrash() {
        searchDuplicates();
        QCOMPARE(page->model()->rowCount(), 5);
        page->prepareListPage();
        QAction* grpNew = action(*page, "selGrpNew");
        QVERIFY(grpNew && grpNew->isVisible());
        grpNew->trigger();
        // Five files in two groups, less the newest of each: 5 - 2 = 3, namely a/movie.dat,
        // b/movie.dat and b/notes-copy.txt.
        QCOMPARE(page->counterText(ListCounter::SelFiles), QStringLiteral("3"));

        int dialogs = 0;
        // Returns 0, as for a cancelled dialog, if another dialog opens or the Trash box is not
        // ticked from the start. Nothing is deleted then, and the checks further down fail.
        page->fileOps()->execDialog = [&](QDialog& d) {
            ++dialogs;
            auto* del = qobject_cast<TfrmDelFIles*>(&d);
            if (!del) return 0;
            auto* recycle = d.findChild<QCheckBox*>(QStringLiteral("cbRecycle"));
            if (!recycle || !recycle->isChecked() || recycle->text() != QLatin1String("Move deleted files to the Trash"))
                return 0;
            d.findChild<QPushButton*>(QStringLiteral("btnDelete"))->click();
            return d.result();
        };
        QAction* del = action(*page, "popDelete");
        QVERIFY(del);
        QCOMPARE(del->shortcut(), QKeySequence(Qt::Key_Delete));
        del->trigger();
        QCOMPARE(dialogs, 1);
        QCOMPARE(hooks->hostFake.texts("info"), std::vector<std::string>{"Deleted files: 3"});

        // On disk: the newest of each group stays, the others are in the Trash.
        QVERIFY(exists(tree->at("c/movie (1).dat")));
        QVERIFY(exists(tree->at("a/notes.txt")));
        QVERIFY(!exists(tree->at("a/movie.dat")));
        QVERIFY(!exists(tree->at("b/movie.dat")));
        QVERIFY(!exists(tree->at("b/notes-copy.txt")));
        QCOMPARE(xdg->readFile("Trash/files/notes-copy.txt"), std::string("notes"));
        QVERIFY(exists(xdg->at("Trash/files/movie.dat")));
        // Two of the deleted files are both called movie.dat. The second to arrive gets a number
        // in its name, and its .trashinfo file has to carry the same new name.
        QVERIFY(exists(xdg->at("Trash/files/movie.2.dat")));
        QVERIFY(exists(xdg->at("Trash/info/movie.2.dat.trashinfo")));

        // In the list: deleted rows are silver and cannot be selected; counters grew.
        int deletedRows = 0;
        for (int r = 0; r < page->model()->rowCount(); ++r) {
            ListRow row;
            QVERIFY(page->model()->rowRecord(r, row));
            // Deleted files keep their rows, and only the entry kind changes. So the loop still
            // walks all five rows and should meet three deleted ones.
            if (row.rec.entryKind != kEntryDeleted) continue;
            ++deletedRows;
            QVERIFY(!page->model()->canSelectRow(r));
            QCOMPARE(page->model()->rowColor(row), QColor::fromRgb(0xC0, 0xC0, 0xC0));
        }
        QCOMPARE(deletedRows, 3);
        QCOMPARE(page->counterText(ListCounter::DelFiles), QStringLiteral("3"));
        QCOMPARE(page->counterText(ListCounter::SelFiles), QStringLiteral("0"));
        // The counter and the grid's own selection are separate, so both are checked.
        QVERIFY(page->grid()->selectionModel()->selectedRows().isEmpty());
    }

    // Opens the dialog twice with the same selection: first the question is answered No and the
    // files must stay as they were, then it is left to the host's default answer and the links are
    // made.
    void allExceptNewestThenReplaceWithSymbolicLinks() {
        searchDuplicates();
        page->prepareListPage();
        action(*page, "selGrpNew")->trigger();
        QCOMPARE(page->counterText(ListCounter::SelFiles), QStringLiteral("3"));
        QString toReplace, freed, question;
        page->fileOps()->execDialog = [&](QDialog& d) {
            auto* links = qobject_cast<TfrmLinkFiles*>(&d);
            if (!links) return 0;
            toReplace = d.findChild<QLabel*>(QStringLiteral("lToReplace"))->text();
            freed = d.findChild<QLabel*>(QStringLiteral("lSpaceFreed"))->text();
            auto* absolute = d.findChild<QCheckBox*>(QStringLiteral("cbAbsolute"));
            if (absolute->isEnabled()) return 0;  // only for symbolic links
            d.findChild<QRadioButton*>(QStringLiteral("rbSymbolic"))->click();
            if (!absolute->isEnabled()) return 0;
            // Read before Replace is clicked, while the choices are those the host is about to ask
            // about. It is compared with the recorded question below.
            question = links->question();
            d.findChild<QPushButton*>(QStringLiteral("btnReplace"))->click();
            return d.result();
        };
        // Answered No: nothing changes.
        hooks->hostFake.confirmAnswers = {false};
        action(*page, "popLink")->trigger();
        QCOMPARE(toReplace, QStringLiteral("3 in 2 groups"));
        // The two older movie files have 21 bytes each and the older notes file has 5: 21 + 21 + 5
        // = 47.
        QCOMPARE(freed, QStringLiteral("up to 47 bytes"));
        QCOMPARE(hooks->hostFake.texts("confirm"), std::vector<std::string>{question.toStdString()});
        QVERIFY(question.contains(QStringLiteral("Replace 3 files with symbolic links to the copies")));
        struct stat st {};
        // lstat does not follow links, so this shows that the path itself is still a regular file.
        // stat would say the same of a link to one.
        QVERIFY(::lstat(tree->at("a/movie.dat").c_str(), &st) == 0 && S_ISREG(st.st_mode));
        QVERIFY(hooks->hostFake.texts("info").empty());

        // Drops the recorded texts of the refused run, so that the info texts below come from the
        // second run alone.
        hooks->hostFake.clear();
        action(*page, "popLink")->trigger();
        const std::vector<std::string> info = hooks->hostFake.texts("info");
        QCOMPARE(info.size(), std::size_t{1});
        // Compares the beginning only, as the notice may go on after this sentence.
        QVERIFY2(info[0].rfind("3 files were replaced with symbolic links; space freed: 47 bytes.", 0) == 0, info[0].c_str());
        char buf[256];
        for (const char* rel : {"a/movie.dat", "b/movie.dat"}) {
            // readlink adds no terminating zero, so the string is built from the returned length.
            // A failure gives -1, which becomes an empty string and fails the comparison.
            const ssize_t n = ::readlink(tree->at(rel).c_str(), buf, sizeof buf);
            // A relative link is resolved from the folder it lies in: from a/ or b/ one level up,
            // then down into c/, where the newest copy was kept.
            QCOMPARE(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), std::string("../c/movie (1).dat"));
        }
        // Reads through the new link, so the text comes from a/notes.txt, the newer of the two.
        QCOMPARE(tree->readFile("b/notes-copy.txt"), std::string("notes"));
        QVERIFY(::lstat(tree->at("b/notes-copy.txt").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
        QVERIFY(::lstat(tree->at("c/movie (1).dat").c_str(), &st) == 0 && S_ISREG(st.st_mode));
        QCOMPARE(page->counterText(ListCounter::SelFiles), QStringLiteral("0"));
    }

    void groupsByNameOnlyAskOnceMoreNamingTheRisk() {
        // Two README.md that share only their name.
        file("p1/README.md", "first project", 1000);
        file("p2/README.md", "second project, another text", 2000);
        searchDuplicates(true);
        page->prepareListPage();
        action(*page, "selGrpNew")->trigger();
        page->fileOps()->execDialog = [&](QDialog& d) {
            if (qobject_cast<TfrmDelFIles*>(&d)) d.findChild<QPushButton*>(QStringLiteral("btnDelete"))->click();
            return d.result();
        };
        // No comes first, since after Yes the file is gone. The older p1 copy is the selected one:
        // it exists after No (!false) and is missing after Yes (!true), while p2 stays in both
        // rounds.
        for (const bool yes : {false, true}) {
            hooks->hostFake.clear();
            hooks->hostFake.confirmAnswers = {yes};
            action(*page, "popDelete")->trigger();
            QCOMPARE(hooks->hostFake.texts("confirm"), std::vector<std::string>{kAskNameOnlyGroups});
            QCOMPARE(exists(tree->at("p1/README.md")), !yes);
            QVERIFY(exists(tree->at("p2/README.md")));
        }
        // A list by content asks no such question.
        page->clearList();
        searchDuplicates(false);
        page->prepareListPage();
        action(*page, "selGrpNew")->trigger();
        // Forgets the questions asked in the loop above, so the empty list below speaks of this
        // delete only.
        hooks->hostFake.clear();
        action(*page, "popDelete")->trigger();
        QCOMPARE(hooks->hostFake.texts("confirm"), std::vector<std::string>{});
        QVERIFY(!exists(tree->at("a/movie.dat")));
    }

    void menuItemsInOrderAndNothingSelectedRefused() {
        searchDuplicates();
        page->prepareListPage();
        QStringList captions;
        // Separators are skipped, so they may move without failing the test, but a changed caption
        // or order fails it.
        for (QAction* a : page->popupMenu()->actions())
            if (!a->isSeparator()) captions << a->text();
        const QStringList want = {"Select in each group all except newest file",
                                  "Select in each group all except oldest file",
                                  "Select all Files in Folder",
                                  "Select all Files NOT in Folder",
                                  "Invert selections",
                                  "More Selections...",
                                  "Open/Run",
                                  "Copy...",
                                  "Move...",
                                  "Delete...",
                                  "Replace with Links...",
                                  "Rename...",
                                  "Properties...",
                                  "Open Directory in File Manager",
                                  "List Options...",
                                  "Save List...",
                                  "Print List..."};
        QCOMPARE(captions, want);
        int dialogs = 0;
        // The comma counts the dialog and then returns 0. The count has to stay at 0, because the
        // refusal must come before a dialog opens.
        page->fileOps()->execDialog = [&](QDialog&) { return ++dialogs, 0; };
        for (const char* name : {"popDelete", "popCopy", "popMove", "popLink"}) action(*page, name)->trigger();
        QCOMPARE(dialogs, 0);
        // One error for each of the four commands; the parentheses make a vector of four equal
        // strings.
        QCOMPARE(hooks->hostFake.texts("error"), std::vector<std::string>(4, "Please select at least one file."));
    }

    void invertFolderSelectionsAndKeys() {
        searchDuplicates();
        page->prepareListPage();
        page->grid()->setCurrentIndex(page->model()->index(0, 2));
        // Clearing the selection leaves the current index in place, so the command still has a
        // current row while nothing is selected.
        page->grid()->clearSelection();
        action(*page, "selInFolder")->trigger();
        const int inFolder = page->counterText(ListCounter::SelFiles).toInt();
        QVERIFY(inFolder >= 1);
        action(*page, "selInvert")->trigger();
        // The folder of row 0 is not assumed: a/ and b/ hold two files each, c/ holds one. With
        // two selected, inverting must give 5 - 2 = 3, with one it must give 4.
        QCOMPARE(page->counterText(ListCounter::SelFiles).toInt(), 5 - inFolder);

        // F2 on the grid opens "Rename" for the current row.
        page->show();
        page->grid()->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        int renames = 0;
        // The dialog is gone before "file renamed." is shown over the list.
        std::vector<bool> dialogShownAtNotice;
        page->fileOps()->execDialog = [&](QDialog& d) {
            if (auto* r = qobject_cast<TfrmRename*>(&d)) {
                ++renames;
                r->show();
                // Called when the host shows a text, to note whether the dialog is still on screen
                // at that moment.
                hooks->hostFake.onShown = [&](const std::string& kind, const std::string&) {
                    if (kind == "info") dialogShownAtNotice.push_back(r->isVisible());
                };
                r->edFile()->setText(QStringLiteral("renamed.dat"));
                r->renameFiles();
                // The callback refers to r, which ends with this block, so it must be removed
                // before the host shows anything else.
                hooks->hostFake.onShown = nullptr;
            }
            return d.result();
        };
        ListRow before;
        QVERIFY(page->model()->rowRecord(0, before));
        // Kept now, because the rename changes the record of this row in place and the old path
        // could not be built from it afterwards.
        const std::string oldPath = recordPath(before.rec);
        QTest::keyClick(page->grid(), Qt::Key_F2);
        QCOMPARE(renames, 1);
        // One entry, false: exactly one notice was shown, and the dialog was hidden by then.
        QCOMPARE(dialogShownAtNotice, std::vector<bool>{false});
        ListRow after;
        QVERIFY(page->model()->rowRecord(0, after));
        QCOMPARE(QString::fromStdString(std::string(getShortString(after.rec.name, kNameCapacity))),
                 QStringLiteral("renamed.dat"));
        QVERIFY(!exists(oldPath));
        QVERIFY(exists(recordPath(after.rec)));
    }

    void copyTheSelectedFilesFlat() {
        searchDuplicates();
        page->prepareListPage();
        // Keeps the oldest of each group, a/movie.dat and b/notes-copy.txt. That leaves
        // b/movie.dat, c/movie (1).dat and a/notes.txt, three different names that fit into one
        // folder without a clash.
        action(*page, "selGrpOld")->trigger();
        test::TempDir target;
        page->fileOps()->execDialog = [&](QDialog& d) {
            auto* c = qobject_cast<TfrmCopyFiles*>(&d);
            if (!c) return 0;
            c->targetBox()->setEditText(QString::fromStdString(target.path()));
            auto* keep = d.findChild<QCheckBox*>(QStringLiteral("cbKeepFolders"));
            // Without the source folders all three files land directly in the target, which is
            // where the checks below look.
            keep->setChecked(false);
            c->copyFiles();
            return d.result();
        };
        action(*page, "popCopy")->trigger();
        QVERIFY(exists(target.at("movie.dat")));
        QVERIFY(exists(target.at("movie (1).dat")));
        QVERIFY(exists(target.at("notes.txt")));
        QCOMPARE(hooks->hostFake.texts("info"), std::vector<std::string>{"Files copied: 3"});
        QVERIFY(exists(tree->at("b/movie.dat")));  // copying leaves the sources
    }

    void theTargetBoxOffersItsHistoryButNeverCompletesTypedText() {
        // Typed text stays as typed: a completion in place would make Copy
        // use a folder the user never chose.
        tree->mkdir("work/target");
        // Begins with the same "wo" that is typed below, so a completion would have something to
        // offer, both from the history and from the disk.
        const std::string worked = tree->at("work/target/");
        {
            // The inner block ends this TIni before a second one opens the same file, so the
            // dialog's history has to come from what was stored.
            TIni ini(spill->at("store.cfg"), hooks->hostFake);
            TCopyHistory h;
            h.addTargetToHistory(worked);
            QVERIFY(h.save(ini));
        }
        TIni ini(spill->at("store.cfg"), hooks->hostFake);
        test::TestList l;
        l.add(test::listRec(kEntryFile, "a", tree->at("a/"), 1));
        TfrmCopyFiles d(true, *l.list, {0}, hooks->hostFake, &ini, spill->path(), NumberSeparators{});
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QComboBox* box = d.targetBox();
        QCOMPARE(box->count(), 1);
        QCOMPARE(box->itemText(0), QString::fromStdString(worked));
        // Empties the edit line first, so that the typed text is all it holds.
        box->setEditText(QString());
        const QString typed = QString::fromStdString(tree->at("wo"));
        QTest::keyClicks(box->lineEdit(), typed);
        QCOMPARE(box->currentText(), typed);
        // A completion in place adds the rest of the text as a selection, so no selection means
        // nothing was added.
        QVERIFY(!box->lineEdit()->hasSelectedText());
        // Copying there asks to create the typed folder; the history's exists.
        hooks->hostFake.confirmAnswers = {false};
        d.copyFiles();
        QCOMPARE(hooks->hostFake.texts("confirm"),
                 std::vector<std::string>{"Target folder does not exist, create it?"});
        d.close();
    }
};

QTEST_MAIN(ListFileOpsTest)
#include "list_file_ops_test.moc"
