/*
 * Builds the two modal questions of the file operations and returns the user's choice. Both
 * dialogs get their buttons from addButtons, which writes the choice into the dialog's own answer_
 * and closes it. The ask functions create a dialog on the stack, run it and read answer_
 * afterwards. Since answer_ starts as Cancel, a dialog closed without a button press needs no
 * handling of its own.
 */
#include "gui/filelist/question_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/host/qt_host.h"

namespace pgr::gui {

namespace {

// The five buttons in a row; each sets the answer and closes the dialog.
template <class Answer>
void addButtons(QDialog* d, QVBoxLayout* top, Answer& answer, Answer yes, Answer yesAll, Answer no, Answer noAll,
                Answer cancel) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    struct B {
        const char* name;
        const char* caption;
        Answer value;
    };
    // The marked letters Y, A, N and O all differ, so each shortcut reaches one button.
    for (const B& b : {B{"btnYes", "&Yes", yes}, B{"btnYesAll", "Yes to &All", yesAll}, B{"btnNo", "&No", no},
                       B{"btnNoAll", "N&o to All", noAll}, B{"btnCancel", "Cancel", cancel}}) {
        auto* button = new QPushButton(QString::fromLatin1(b.caption), d);
        button->setObjectName(QString::fromLatin1(b.name));
        const Answer value = b.value;
        // answer is held by reference and must live as long as the dialog, which it does as a
        // member of it. value is a copy, because b lasts for one pass of the loop only.
        QObject::connect(button, &QPushButton::clicked, d, [d, &answer, value, cancel] {
            answer = value;
            // No is an answer like Yes and accepts the dialog; only Cancel rejects it, as Esc
            // does.
            if (value == cancel)
                d->reject();
            else
                d->accept();
        });
        row->addWidget(button);
        // Enter answers Yes unless the focus has moved to another button.
        if (value == yes) button->setDefault(true);
    }
    top->addLayout(row);
}

// name may be null for fixed text that nobody looks up by object name. The text can be selected
// with the mouse, so a path can be copied from the dialog.
QLabel* label(const QString& text, const char* name, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

}  // namespace

TfrmYesNoAll::TfrmYesNoAll(const QString& question, const QString& path, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmYesNoAll"));
    setWindowTitle(QStringLiteral("Confirm"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(label(question, "lText1", this));
    auto* p = label(path, "lText2", this);
    p->setWordWrap(true);
    QFont f = p->font();
    f.setBold(true);
    p->setFont(f);
    top->addWidget(p);
    addButtons(this, top, answer_, YesNoAll::Yes, YesNoAll::YesToAll, YesNoAll::No, YesNoAll::NoToAll,
               YesNoAll::Cancel);
}

// source and target arrive as finished text and are shown one above the other for comparison.
TfrmFileInfo::TfrmFileInfo(const QString& fileName, const QString& source, const QString& target, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("frmFileInfo"));
    setWindowTitle(QStringLiteral("Confirm File Replace"));
    auto* top = new QVBoxLayout(this);
    top->addWidget(
        label(QStringLiteral("File with the same name exists in the target directory, do you want to overwrite it?"),
              nullptr, this));
    auto* name = label(fileName, "lFile", this);
    QFont f = name->font();
    f.setBold(true);
    name->setFont(f);
    top->addWidget(name);
    auto* grid = new QGridLayout;
    grid->addWidget(label(QStringLiteral("File details in source directory:"), nullptr, this), 0, 0);
    grid->addWidget(label(source, "lSource", this), 0, 1);
    grid->addWidget(label(QStringLiteral("File details in target directory:"), nullptr, this), 1, 0);
    grid->addWidget(label(target, "lDest", this), 1, 1);
    top->addLayout(grid);
    addButtons(this, top, answer_, OverwriteAnswer::Yes, OverwriteAnswer::YesToAll, OverwriteAnswer::No,
               OverwriteAnswer::NoToAll, OverwriteAnswer::Cancel);
}

// Call it on the GUI thread, as it creates widgets. exec() blocks until the dialog closes, while
// events go on being handled.
YesNoAll askYesNoAll(QWidget* parent, std::string_view question, std::string_view path) {
    TfrmYesNoAll d(fromBytes(question), fromBytes(path), parent);
    d.exec();
    return d.answer();
}

// Works like askYesNoAll and has the same need for the GUI thread.
OverwriteAnswer askOverwrite(QWidget* parent, std::string_view fileName, std::string_view source,
                             std::string_view target) {
    TfrmFileInfo d(fromBytes(fileName), fromBytes(source), fromBytes(target), parent);
    d.exec();
    return d.answer();
}

}  // namespace pgr::gui
