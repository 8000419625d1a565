/*
 * Edits the text criterion of a search: what to look for, as plain text, hex codes or a regular
 * expression, and how to match and show it. The constructor fills the controls from the given
 * records, applies the rules between them and connects the signals afterwards. While the dialog is
 * open, applyFastRule() and applyRegexRule() keep apart options that do not go together.
 * acceptText() checks the input in turn and then builds two fresh records that replace par_ and
 * regex_ together; an early return leaves both, and ok_, untouched.
 */
#include "gui/dialogs/text_dialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/platform/text.h"
#include "core/text/regex.h"
#include "gui/host/qt_host.h"

namespace pgr::gui {

// Emptiness is tested on the record's field, not on s, which for hex codes already ends in "
// (Hex)" and so is not empty.
QString textLabel(const TTextPar& par) {
    QString s = par.isHex ? fromBytes(getFixedText(par.hexDigits)) + QStringLiteral(" (Hex)")
                          : fromBytes(getFixedText(par.searchText));
    if (getFixedText(par.isHex ? par.hexDigits : par.searchText).empty())
        s = QStringLiteral("* click on change to enter text *");
    return s;
}

namespace {
QLabel* note(const QString& text) {
    auto* l = new QLabel(text);
    l->setIndent(22);
    QFont f = l->font();
    f.setItalic(true);
    l->setFont(f);
    return l;
}
QLineEdit* countEdit() {
    auto* e = new QLineEdit;
    e->setMaxLength(1);
    e->setValidator(new QIntValidator(0, 9, e));
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00")) + 16);
    return e;
}
}  // namespace

TfrmText::TfrmText(Host& host, const TTextPar& par, QWidget* parent)
    : TfrmText(host, par, TTextRegexPar{}, parent) {}

TfrmText::TfrmText(Host& host, const TTextPar& par, const TTextRegexPar& regex, QWidget* parent)
    : QDialog(parent), host_(host), par_(par), regex_(regex) {
    setWindowTitle(QStringLiteral("Text Search"));
    setObjectName(QStringLiteral("TfrmText"));
    edText = new QLineEdit;
    edText->setMaxLength(kMaxSearchText);
    cbHex = new QCheckBox(QStringLiteral("Hex codes"));
    cbHex->setToolTip(QStringLiteral("Select this option if you want to enter hex codes"));
    cbCase = new QCheckBox(QStringLiteral("Match case"));
    cbCase->setToolTip(QStringLiteral("Perform a case-sensitive search"));
    cbFast = new QCheckBox(QStringLiteral("Fast Text Search"));
    cbWord = new QCheckBox(QStringLiteral("Whole words only"));
    cbRegex = new QCheckBox(QStringLiteral("Regular expression"));
    cbRegex->setObjectName(QStringLiteral("cbRegex"));
    cbRegex->setToolTip(QStringLiteral("The text is a regular expression (PCRE2 syntax); a match lies within one line"));
    cbOne = new QCheckBox(QStringLiteral("First occurrence in each file only"));
    cbOne->setToolTip(QStringLiteral("Stop search within a file as soon as text is found, makes searches faster."));
    cbLine = new QCheckBox(QStringLiteral("Show found line"));
    cbBefore = new QCheckBox(QStringLiteral("Lines shown before text location (max. 9)"));
    cbAfter = new QCheckBox(QStringLiteral("Lines shown after text location (max. 9)"));
    edBefore = countEdit();
    edAfter = countEdit();
    cbLineNr = new QCheckBox(QStringLiteral("Show line number"));
    cbLineNr->setToolTip(QStringLiteral("Shows line numbers, may not be accurate for non-text files."));
    btnCont = new QPushButton(QStringLiteral("O&K"));
    btnCont->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("Can&cel"));

    auto* lay = new QVBoxLayout(this);
    auto* textLbl = new QLabel(QStringLiteral("&Text to be searched:"));
    textLbl->setBuddy(edText);
    lay->addWidget(textLbl);
    lay->addWidget(edText);
    auto* row1 = new QHBoxLayout;
    row1->addWidget(cbHex);
    row1->addWidget(cbCase);
    row1->addStretch();
    lay->addLayout(row1);
    lay->addWidget(cbFast);
    lay->addWidget(note(QStringLiteral("Fastest search. Some of the other options will not be available.")));
    auto* wordRow = new QHBoxLayout;
    wordRow->addWidget(cbWord);
    wordRow->addWidget(cbRegex);
    wordRow->addStretch();
    lay->addLayout(wordRow);
    lay->addWidget(cbOne);
    lay->addWidget(note(QStringLiteral("This option will make searches faster.")));
    lay->addWidget(cbLine);
    auto* grid = new QGridLayout;
    grid->addWidget(cbBefore, 0, 0);
    grid->addWidget(edBefore, 0, 1);
    grid->addWidget(cbAfter, 1, 0);
    grid->addWidget(edAfter, 1, 1);
    grid->setColumnStretch(2, 1);
    lay->addLayout(grid);
    lay->addWidget(cbLineNr);
    lay->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnCont);
    buttons->addWidget(btnCancel);
    lay->addLayout(buttons);

    // Showing: the controls from the record.
    cbHex->setChecked(par.isHex != 0);
    edText->setText(fromBytes(par.isHex ? getFixedText(par.hexDigits) : getFixedText(par.searchText)));
    cbWord->setChecked(par.wholeWords != 0);
    cbOne->setChecked(par.firstOnly != 0);
    cbLine->setChecked(par.showLine != 0);
    cbLineNr->setChecked(par.showLineNr != 0);
    cbCase->setChecked(par.matchCase != 0);
    cbFast->setChecked(par.fastSearch != 0);
    const std::string pattern = regexPatternOf(par, regex);
    cbRegex->setChecked(!pattern.empty());
    if (!pattern.empty()) {
        // The limit is raised first, because setText() cuts at the current maximum length and a
        // pattern may exceed kMaxSearchText.
        edText->setMaxLength(static_cast<int>(kRegexPatternMax));
        edText->setText(fromBytes(pattern));
    }
    // The stored count is shown if the option is on or the count is not 0; otherwise 1 is offered.
    // An unused 3 thus stays 3, while an unused 0 becomes 1.
    edBefore->setText(QString::number(par.useLinesBefore || par.linesBefore ? par.linesBefore : 1));
    edAfter->setText(QString::number(par.useLinesAfter || par.linesAfter ? par.linesAfter : 1));
    cbBefore->setChecked(par.useLinesBefore != 0);
    cbAfter->setChecked(par.useLinesAfter != 0);
    // The order matters: without fast search applyFastRule() enables "Hex codes" outright, and
    // applyRegexRule() then takes that back if a regular expression is ticked.
    applyFastRule(true);
    applyRegexRule();
    cbLineNr->setEnabled(!cbFast->isChecked() && cbLine->isChecked());

    // The signals are connected only now, so that loading the record could not set off these rules
    // halfway, such as the line number box ticking its line box.
    connect(cbFast, &QCheckBox::toggled, this, [this] {
        applyFastRule(false);
        applyRegexRule();
    });
    connect(cbRegex, &QCheckBox::toggled, this, [this] {
        applyRegexRule();
        markBadPattern(false);
    });
    connect(cbHex, &QCheckBox::toggled, this, [this] { applyRegexRule(); });
    connect(edText, &QLineEdit::textEdited, this, [this] { markBadPattern(false); });
    // A line number needs a shown line: this handler removes the number with the line, and the
    // next one brings the line with the number. They cannot chase each other, since toggled fires
    // only on a real change.
    connect(cbLine, &QCheckBox::toggled, this, [this](bool on) {
        cbLineNr->setEnabled(on && !cbFast->isChecked());
        if (!on) cbLineNr->setChecked(false);
    });
    connect(cbLineNr, &QCheckBox::toggled, this, [this](bool on) {
        if (on) cbLine->setChecked(true);
    });
    connect(edBefore, &QLineEdit::textEdited, this, [this] { countEdited(edBefore, cbBefore); });
    connect(edAfter, &QLineEdit::textEdited, this, [this] { countEdited(edAfter, cbAfter); });
    connect(btnCont, &QPushButton::clicked, this, &TfrmText::acceptText);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    edText->setFocus();
}

// Fast search works on whole mapped files, so the line and word options do
// not apply to it. On showing, the one-hit option goes too; ticking "Fast
// Text Search" in the open dialog leaves that choice to the user.
void TfrmText::applyFastRule(bool fromShow) {
    const bool fast = cbFast->isChecked();
    // "Match case" and "Regular expression" are not in the list, so both can be combined with fast
    // search. The ticks taken away are not remembered: turning fast search off opens the boxes
    // again but leaves them unticked.
    QCheckBox* boxes[] = {cbHex, cbWord, cbLineNr, cbLine, cbBefore, cbAfter};
    for (QCheckBox* b : boxes) {
        if (fast) b->setChecked(false);
        b->setEnabled(!fast);
    }
    edBefore->setEnabled(!fast);
    edAfter->setEnabled(!fast);
    if (fromShow) {
        if (fast) cbOne->setChecked(false);
        cbOne->setEnabled(!fast);
    } else {
        cbOne->setEnabled(true);
    }
    // The loop has just enabled the line number box along with the rest; here it is tied back to
    // its line box.
    if (!fast) cbLineNr->setEnabled(cbLine->isChecked());
}

// Hex codes are bytes, never a pattern: the two exclude each other. A
// pattern may be longer than a text (the settings keep it whole).
void TfrmText::applyRegexRule() {
    const bool fast = cbFast->isChecked();
    cbRegex->setEnabled(!cbHex->isChecked());
    cbHex->setEnabled(!fast && !cbRegex->isChecked());
    // Lowering the limit also shortens what is already in the box: unticking "Regular expression"
    // cuts a long pattern to kMaxSearchText characters.
    edText->setMaxLength(cbRegex->isChecked() ? static_cast<int>(kRegexPatternMax) : kMaxSearchText);
}

// The state is kept in a property as well as in the colours, so it can be read from the widget. An
// empty style sheet gives back the normal look.
void TfrmText::markBadPattern(bool bad) {
    edText->setProperty("badPattern", bad);
    edText->setStyleSheet(bad ? QStringLiteral("QLineEdit { background: #ffd6d6; border: 1px solid #c00000; }")
                              : QString());
}

// Follows the typing: a count of 1 to 9 ticks the option, while 0 or an emptied box unticks it.
// setText() does not lead here, as textEdited reports only the user's own edits.
void TfrmText::countEdited(QLineEdit* edit, QCheckBox* box) {
    box->setChecked(edit->text().toInt() > 0);
}

// Each refusal shows a message, puts the focus on the field concerned and returns with the dialog
// still open. A line count is checked only if its option is ticked.
void TfrmText::acceptText() {
    const QString text = edText->text();
    if (text.isEmpty()) {
        host_.errorBox(messageText(Msg::EnterText));
        edText->setFocus();
        return;
    }
    const int before = edBefore->text().toInt();
    const int after = edAfter->text().toInt();
    if (cbBefore->isChecked() && before < 1) {
        host_.errorBox(messageText(Msg::EnterLineCount));
        edBefore->setFocus();
        return;
    }
    if (cbAfter->isChecked() && after < 1) {
        host_.errorBox(messageText(Msg::EnterLineCount));
        edAfter->setFocus();
        return;
    }
    QString digits;
    if (cbHex->isChecked()) {
        // Only the ends are trimmed: a blank between the digits is an error to point at.
        int lead = 0;
        while (lead < text.size() && text[lead].isSpace()) ++lead;
        // lead turns an index in the trimmed digits into one in the box: for "  4G" lead is 2, the
        // G is at index 1, and the character at position 3 gets selected.
        digits = text.trimmed().toUpper();
        static const QString hex = QStringLiteral("0123456789ABCDEF");
        for (int i = 0; i < digits.size(); ++i) {
            if (!hex.contains(digits[i])) {
                host_.errorBox(messageText(Msg::InvalidHexChar));
                edText->setFocus();
                edText->setSelection(lead + i, 1);
                return;
            }
        }
        if (digits.size() % 2 != 0) {
            host_.errorBox(messageText(Msg::HexTextLength));
            edText->setFocus();
            return;
        }
    }
    const std::string bytes = toBytes(text);
    TTextRegexPar regex{};
    if (cbRegex->isChecked()) {
        // A pattern that does not compile is refused here, before any run,
        // with where it goes wrong.
        RegexError bad;
        // This compile is only a trial, run with the chosen case and word settings; what the
        // dialog keeps is the pattern's text.
        if (!TRegexSet::compile({bytes}, !cbCase->isChecked(), cbWord->isChecked(), &bad)) {
            markBadPattern(true);
            host_.errorBox("Invalid regular expression: " + bad.message + " (at offset " +
                           std::to_string(bad.offset) + ")");
            edText->setFocus();
            // The offset counts bytes; the box counts characters.
            edText->setCursorPosition(fromBytes(std::string_view(bytes).substr(0, bad.offset)).size());
            return;
        }
        regex.isRegex = 1;
        setFixedText(regex.pattern, bytes);
    }
    TTextPar p{};
    // A regular expression is copied here too. The length is read back from the field, so it
    // describes what the record holds rather than what was typed.
    setFixedText(p.searchText, bytes);
    p.searchLen = static_cast<std::uint8_t>(getFixedText(p.searchText).size());
    p.isHex = cbHex->isChecked();
    p.wholeWords = cbWord->isChecked();
    p.useLinesBefore = cbBefore->isChecked();
    p.useLinesAfter = cbAfter->isChecked();
    p.linesBefore = static_cast<std::uint8_t>(std::clamp(before, 0, 9));
    p.linesAfter = static_cast<std::uint8_t>(std::clamp(after, 0, 9));
    p.firstOnly = cbOne->isChecked();
    p.showLine = cbLine->isChecked();
    p.showLineNr = cbLineNr->isChecked();
    p.matchCase = cbCase->isChecked();
    p.fastSearch = cbFast->isChecked();
    if (p.isHex) {
        const std::string d = toBytes(digits);
        // searchText still holds the typed digits at this point, so it is cleared before the bytes
        // go in. "4A0D" gives n = 2, the bytes 0x4A and 0x0D, a closing 0 and a searchLen of 2,
        // while the digits themselves are kept in hexDigits.
        std::memset(p.searchText, 0, sizeof p.searchText);
        setFixedText(p.hexDigits, d);
        const std::size_t n = d.size() / 2;
        for (std::size_t i = 0; i < n; ++i)
            p.searchText[i] = static_cast<char>(std::stoi(d.substr(2 * i, 2), nullptr, 16));
        p.searchText[n] = '\0';
        // Counted from the pairs, because 00 is a valid pair and a length found by looking for the
        // terminator would end there.
        p.searchLen = static_cast<std::uint8_t>(n);
    }
    par_ = p;
    // Without the regular expression option this is an empty record, which clears a pattern left
    // from before.
    regex_ = regex;
    ok_ = true;
    accept();
}

}  // namespace pgr::gui
