// Validation of the size, date and text dialogs.
#include <QCheckBox>
#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QDateEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimeEdit>
#include <QtTest>

#include "core/host/messages.h"
#include "gui/dialogs/criteria_dialogs.h"
#include "gui/dialogs/folder_dialog.h"
#include "gui/dialogs/day_count.h"
#include "gui/dialogs/text_dialog.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;
using pgr::test::RecordingHost;

namespace {
// The message a table row expects, as the table's int column holds it.
int msg(Msg m) {
    // The row tables store messages as int, and the tests cast the number back to Msg before they
    // ask messageText() for the wording.
    return static_cast<int>(m);
}
// Shares the column with the msg() values, so it must differ from every Msg a row uses.
constexpr int kAccepted = -1;  // the dialog accepts: no message
}  // namespace

// QtTest runs the private slots and takes a slot named X_data as the row table of X, so the two
// names must stay matched. A test with a table runs once per row, each time with a new host and a
// new dialog.
class ShellDialogs : public QObject {
    Q_OBJECT
  private slots:
    void folderDialogTakesSeveralFolders();
    void sizeDialog_data();
    void sizeDialog();
    void dateDialogRange_data();
    void dateDialogRange();
    void dateDialogIgnoreStartsToday();
    void textDialogValidation_data();
    void textDialogValidation();
    void textDialogHexDecoding();
    void textDialogOptionRules();
    void textDialogRegularExpression();
};

// Qt's own folder dialog (the desktop's may take one folder): two folders
// selected in its list come back together, each ending in "/"; the places
// beside the list are the ones given; a cancelled dialog chose nothing.
void ShellDialogs::folderDialogTakesSeveralFolders() {
    // Three folders for two choices: the third shows that an unselected neighbour is not returned.
    QTemporaryDir dir;
    for (const char* d : {"a", "b", "c"}) QVERIFY(QDir(dir.path()).mkdir(QString::fromLatin1(d)));
    FolderDialog dlg(nullptr, dir.path(), {dir.path(), QStringLiteral("/")});
    // The test reaches into the widgets of Qt's own dialog; a native one would have no child named
    // "listView" to find.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    QCOMPARE(dlg.sidebarUrls(), (QList<QUrl>{QUrl::fromLocalFile(dir.path()), QUrl::fromLocalFile(QStringLiteral("/"))}));
    dlg.show();
    auto* list = dlg.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(list != nullptr);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    // The file system model fills from another thread, so the rows are waited for before any index
    // is looked up.
    QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 3);
    // Finds a folder by its shown name, so the test does not depend on sort order; an invalid
    // index means it is not listed.
    auto indexOf = [&](const QString& name) {
        for (int r = 0; r < 3; ++r)
            if (list->model()->index(r, 0, list->rootIndex()).data().toString() == name)
                return list->model()->index(r, 0, list->rootIndex());
        return QModelIndex();
    };
    const QModelIndex a = indexOf(QStringLiteral("a")), b = indexOf(QStringLiteral("b"));
    QVERIFY(a.isValid() && b.isValid());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(a).center());
    // With extended selection a plain click would replace "a" by "b"; Control adds "b" to it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, list->visualRect(b).center());
    QPushButton* add = nullptr;
    for (QPushButton* p : dlg.findChildren<QPushButton*>())
        if (p->text() == QStringLiteral("&Add")) add = p;
    QVERIFY(add != nullptr && add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.chosenFolders(), (QStringList{dir.path() + QStringLiteral("/a/"), dir.path() + QStringLiteral("/b/")}));
    // The same dialog is shown again after it accepted two folders, so an empty result means the
    // earlier choice was dropped on Escape.
    dlg.show();
    QTest::keyClick(&dlg, Qt::Key_Escape);
    QVERIFY(dlg.chosenFolders().isEmpty());
}

void ShellDialogs::sizeDialog_data() {
    QTest::addColumn<bool>("range");
    QTest::addColumn<QString>("a");
    QTest::addColumn<int>("ua");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("ub");
    QTest::addColumn<int>("cmpItem");  // 0 larger, 1 equal, 2 smaller
    QTest::addColumn<int>("message");
    // No file is smaller than 0 bytes, so this criterion is refused, while "equal to 0" in the
    // next row finds empty files and is accepted.
    QTest::newRow("0 bytes smaller") << false << "0" << 0 << "" << 0 << 2 << msg(Msg::SizeBelowZero);
    QTest::newRow("0 bytes equal") << false << "0" << 0 << "" << 0 << 1 << kAccepted;
    // 3 * 1073741824, above the signed 32-bit limit of 2147483647, so the size has to survive in
    // 64 bits.
    QTest::newRow("3 GiB larger") << false << "3221225472" << 0 << "" << 0 << 0 << kAccepted;
    // The units count by 1024: 1 MB is 1048576 bytes and 1000 KB is 1024000, so the range runs
    // backwards. With units of 1000 both ends would be equal, and this row and the next could not
    // differ.
    QTest::newRow("1 MB to 1000 KB") << true << "1" << 2 << "1000" << 1 << 0 << msg(Msg::SizeRangeOrder);
    QTest::newRow("1000 KB to 1 MB") << true << "1000" << 1 << "1" << 2 << 0 << kAccepted;
    QTest::newRow("2 GB to 5 GB") << true << "2" << 3 << "5" << 3 << 0 << kAccepted;
}

void ShellDialogs::sizeDialog() {
    QFETCH(bool, range);
    QFETCH(QString, a);
    QFETCH(int, ua);
    QFETCH(QString, b);
    QFETCH(int, ub);
    QFETCH(int, cmpItem);
    QFETCH(int, message);
    RecordingHost host;
    TSizeBlock block{};
    TfrmFileSize dlg(host, block);
    // A zeroed block opens as "ignore", so the choice below is a real change of the radio buttons.
    QVERIFY(dlg.rbIgnore->isChecked());
    (range ? dlg.rbRange : dlg.rbSpecific)->setChecked(true);
    QVERIFY(dlg.grpRange->isEnabled() == range);
    if (range) {
        dlg.edfromSize->setText(a);
        dlg.fromSizeType->setCurrentIndex(ua);
        dlg.edToSize->setText(b);
        dlg.toSizeType->setCurrentIndex(ub);
    } else {
        dlg.edSize->setText(a);
        dlg.comSize->setCurrentIndex(ua);
        // In the order of the cmpItem column; the codes array further down must keep the same
        // order.
        QRadioButton* items[] = {dlg.rbLarger, dlg.rbEqual, dlg.rbSmaller};
        items[cmpItem]->setChecked(true);
    }
    dlg.acceptCriterion();
    if (message != kAccepted) {
        // Comparing the whole list also proves that the refusal gave one message and not several.
        QCOMPARE(host.errors, std::vector<std::string>{std::string(messageText(static_cast<Msg>(message)))});
        QVERIFY(!dlg.okFlag());
        return;
    }
    QVERIFY(host.errors.empty());
    QVERIFY(dlg.okFlag());
    const TSizeBlock& out = dlg.block();
    QCOMPARE(int(out.mode), range ? 2 : 1);
    if (range) {
        // Copies: the packed fields cannot be bound to references.
        const qint64 low = out.low, high = out.high;
        // The record keeps the number as typed, with its unit beside it: "1000" with unit 1 gives
        // low 1000 and lowUnit 1, not 1024000.
        QCOMPARE(low, a.toLongLong());
        QCOMPARE(high, b.toLongLong());
        QCOMPARE(int(out.lowUnit), ua);
        QCOMPARE(int(out.highUnit), ub);
    } else {
        const qint64 size = out.size;
        QCOMPARE(size, a.toLongLong());
        const int codes[] = {scLarger, scEquals, scSmaller};
        QCOMPARE(int(out.compare), codes[cmpItem]);
    }
}

void ShellDialogs::dateDialogRange_data() {
    QTest::addColumn<QTime>("from");
    QTest::addColumn<QTime>("to");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("end before start") << QTime(10, 0) << QTime(9, 0) << false;
    QTest::newRow("equal") << QTime(10, 0) << QTime(10, 0) << true;
}

void ShellDialogs::dateDialogRange() {
    QFETCH(QTime, from);
    QFETCH(QTime, to);
    QFETCH(bool, accepted);
    RecordingHost host;
    TDateBlock block{};
    TfrmFileDate dlg(host, block);
    dlg.rbRange->setChecked(true);
    // Both ends lie on the same day, so the times alone decide the order.
    dlg.dtFrom->setDate(QDate(2024, 5, 1));
    dlg.dtTo->setDate(QDate(2024, 5, 1));
    dlg.edTimeFrom->setTime(from);
    dlg.edTimeTo->setTime(to);
    dlg.acceptCriterion();
    QCOMPARE(dlg.okFlag(), accepted);
    QCOMPARE(host.errors.empty(), accepted);
    if (!accepted)
        QCOMPARE(host.errors.front(), std::string(messageText(Msg::DateRangeOrder)));
    else {
        // The date field holds the day count alone; the 10:00 start must not be added to it as a
        // fraction of a day.
        const double start = dlg.block().rangeStartDate;
        QCOMPARE(start, dateToDayCount(QDate(2024, 5, 1)));
    }
}

void ShellDialogs::dateDialogIgnoreStartsToday() {
    RecordingHost host;
    TDateBlock block{};
    // A time left in a block whose mode is still zero: the dialog must show 0:00 and not this
    // value.
    block.rangeStartTime = 0.5;
    TfrmFileDate dlg(host, block);
    const QDate today = QDate::currentDate();
    QCOMPARE(dlg.dtSpecific->date(), today);
    QCOMPARE(dlg.dtFrom->date(), today);
    QCOMPARE(dlg.dtTo->date(), today);
    QCOMPARE(dlg.edTimeFrom->time(), QTime(0, 0));
    QCOMPARE(dlg.edTimeTo->time(), QTime(0, 0));
    QVERIFY(!dlg.rbDateGrp->isEnabled() && !dlg.grpRange->isEnabled());
}

void ShellDialogs::textDialogValidation_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<bool>("before");
    QTest::addColumn<QString>("beforeCount");
    QTest::addColumn<int>("message");
    QTest::addColumn<int>("selStart");
    // A selStart of -1 means the selection is not checked for that row.
    QTest::newRow("empty") << "" << false << false << "1" << msg(Msg::EnterText) << -1;
    // The count is refused because its box is ticked; the text itself would pass.
    QTest::newRow("lines before 0") << "abc" << false << true << "0" << msg(Msg::EnterLineCount) << -1;
    // Position 3 counts in the text as typed, leading blank included: blank, 4, 8, then the
    // offending blank.
    QTest::newRow("hex with inner space")
        << " 48 65 6C" << true << false << "1" << msg(Msg::InvalidHexChar) << 3;
    QTest::newRow("hex letter") << "4G" << true << false << "1" << msg(Msg::InvalidHexChar) << 1;
    // Three digits make one byte and a half, so the length is refused although every character is
    // valid.
    QTest::newRow("hex odd") << "0A0" << true << false << "1" << msg(Msg::HexTextLength) << -1;
    // Blanks at the ends are dropped before the check, which leaves six digits, or three bytes.
    QTest::newRow("hex trimmed ends") << "  48656C  " << true << false << "1" << kAccepted << -1;
    QTest::newRow("plain") << "needle" << false << true << "3" << kAccepted << -1;
}

void ShellDialogs::textDialogValidation() {
    QFETCH(QString, text);
    QFETCH(bool, hex);
    QFETCH(bool, before);
    QFETCH(QString, beforeCount);
    QFETCH(int, message);
    QFETCH(int, selStart);
    RecordingHost host;
    TTextPar par{};
    TfrmText dlg(host, par);
    QCOMPARE(dlg.edText->maxLength(), 60);
    dlg.edText->setText(text);
    dlg.cbHex->setChecked(hex);
    dlg.cbBefore->setChecked(before);
    dlg.edBefore->setText(beforeCount);
    dlg.acceptText();
    if (message == kAccepted) {
        QVERIFY(host.errors.empty());
        QVERIFY(dlg.okFlag());
        return;
    }
    QCOMPARE(host.errors, std::vector<std::string>{std::string(messageText(static_cast<Msg>(message)))});
    QVERIFY(!dlg.okFlag());
    // The selection starts at the offending character, so the user sees which one to correct.
    if (selStart >= 0) QCOMPARE(dlg.edText->selectionStart(), selStart);
}

void ShellDialogs::textDialogHexDecoding() {
    RecordingHost host;
    TTextPar par{};
    TfrmText dlg(host, par);
    dlg.cbHex->setChecked(true);
    dlg.edText->setText(QStringLiteral("00ff"));
    dlg.acceptText();
    QVERIFY(dlg.okFlag());
    const TTextPar& out = dlg.textPar();
    // The length must be stored apart from the text: the first byte is 0 and would end a C string
    // at once.
    QCOMPARE(int(out.searchLen), 2);
    QCOMPARE(static_cast<unsigned char>(out.searchText[0]), 0u);
    // Plain char may be signed, and byte FF would then compare as -1.
    QCOMPARE(static_cast<unsigned char>(out.searchText[1]), 255u);
    QCOMPARE(QByteArray(out.hexDigits), QByteArray("00FF"));
    QCOMPARE(textLabel(out), QStringLiteral("00FF (Hex)"));
    QCOMPARE(textLabel(TTextPar{}), QStringLiteral("* click on change to enter text *"));
}

void ShellDialogs::textDialogOptionRules() {
    RecordingHost host;
    TTextPar par{};
    TfrmText dlg(host, par);
    dlg.cbLineNr->setEnabled(true);
    dlg.cbLine->setChecked(true);
    dlg.cbLineNr->setChecked(true);
    // Asking for line numbers must not take back the tick for lines.
    QVERIFY(dlg.cbLine->isChecked());
    // Typing a count ticks its box; zero unticks it.
    QTest::keyClicks(dlg.edAfter, QStringLiteral(""));
    dlg.edAfter->clear();
    // Typed as keys because QLineEdit emits textEdited for user edits but not for setText().
    QTest::keyClicks(dlg.edAfter, QStringLiteral("4"));
    QVERIFY(dlg.cbAfter->isChecked());
    // Without clearing, the next key would make "40", which is not zero.
    dlg.edAfter->clear();
    QTest::keyClicks(dlg.edAfter, QStringLiteral("0"));
    QVERIFY(!dlg.cbAfter->isChecked());
    // Ticking fast search in the open dialog leaves "first occurrence" usable.
    dlg.cbOne->setChecked(true);
    dlg.cbFast->setChecked(true);
    QVERIFY(dlg.cbOne->isEnabled() && dlg.cbOne->isChecked());
    // Fast search also unticks cbLine, which was ticked above.
    QVERIFY(!dlg.cbWord->isEnabled() && !dlg.cbLine->isChecked() && !dlg.edBefore->isEnabled());
    // Opened with saved fast mode, it is disabled and unticked.
    TTextPar fast{};
    fast.fastSearch = 1;
    fast.firstOnly = 1;
    TfrmText dlg2(host, fast);
    QVERIFY(!dlg2.cbOne->isEnabled() && !dlg2.cbOne->isChecked());
}

void ShellDialogs::textDialogRegularExpression() {
    RecordingHost host;
    TfrmText dlg(host, TTextPar{});
    // Hex codes and a pattern exclude each other.
    dlg.cbHex->setChecked(true);
    QVERIFY(!dlg.cbRegex->isEnabled());
    dlg.cbHex->setChecked(false);
    dlg.cbRegex->setChecked(true);
    QVERIFY(!dlg.cbHex->isEnabled());
    // A bad pattern is refused with PCRE2's message; the box is marked at
    // the place, until it is edited.
    const QString bad = QStringLiteral("caf\u00e9 (unclosed");
    dlg.edText->setText(bad);
    dlg.acceptText();
    QVERIFY(!dlg.okFlag());
    QCOMPARE(host.errors.size(), std::size_t{1});
    QVERIFY2(host.errors[0].find("missing closing parenthesis") != std::string::npos, host.errors[0].c_str());
    // The offset counts UTF-8 bytes: the pattern has 14 characters, but the accented letter takes
    // two bytes, so its end is at 15. The cursor check below expects 14, so the offset must be
    // converted to characters before the cursor is placed.
    QVERIFY(host.errors[0].find("(at offset 15)") != std::string::npos);
    QVERIFY(dlg.edText->property("badPattern").toBool());
    QCOMPARE(dlg.edText->cursorPosition(), bad.size());
    // The cursor stands at the end, so the key closes the group there; the edit alone removes the
    // mark, without another acceptText().
    QTest::keyClicks(dlg.edText, QStringLiteral(")"));
    QVERIFY(!dlg.edText->property("badPattern").toBool());
    // A pattern longer than the text field is kept whole beside the record.
    const std::string longPattern = "^(" + std::string(70, 'a') + "|b+)$";
    dlg.edText->setText(QString::fromStdString(longPattern));
    // The pattern has 2 + 70 + 5 = 77 characters. The box stops at 60 for plain text, so this
    // holds only if ticking cbRegex lifted that limit.
    QCOMPARE(dlg.edText->text().size(), qsizetype(longPattern.size()));
    dlg.acceptText();
    QVERIFY(dlg.okFlag());
    QCOMPARE(int(dlg.textRegex().isRegex), 1);
    QCOMPARE(std::string(dlg.textRegex().pattern), longPattern);
    // The fixed text field keeps the first 60 characters only, so the full pattern has to be taken
    // from textRegex(), as regexPatternOf() does below.
    QCOMPARE(std::string(dlg.textPar().searchText), longPattern.substr(0, 60));
    QCOMPARE(regexPatternOf(dlg.textPar(), dlg.textRegex()), longPattern);
    // Shown again from both, the box holds the whole pattern.
    TfrmText again(host, dlg.textPar(), dlg.textRegex());
    // The record passed in carries the pattern mode too, so the tick comes back with the text.
    QVERIFY(again.cbRegex->isChecked());
    QCOMPARE(again.edText->text().toStdString(), longPattern);
}

QTEST_MAIN(ShellDialogs)
#include "shell_dialogs_test.moc"
