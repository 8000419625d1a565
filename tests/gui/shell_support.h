#pragma once
// What the window tests share: a host that records every box instead of
// showing it, a dialog runner that records and closes, and a program started
// on a temporary data folder.
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <deque>
#include <string>
#include <vector>

#include "core/config/program_settings.h"
#include "core/host/host.h"
#include "gui/app/app_context.h"
#include "gui/app/main_window.h"

namespace pgr::test {

// A control of a window, found by its name as a person finds it by its
// caption; a test whose control is gone stops here.
template <class T>
T* child(const QObject* parent, const char* name) {
    T* c = parent->findChild<T*>(QString::fromLatin1(name));
    if (c == nullptr) qFatal("no control named %s", name);
    return c;
}

class RecordingHost : public Host {
  public:
    std::vector<std::string> errors, messages, infos, questions;
    std::deque<bool> answers;  // confirm answers in order; Yes when none is left
    void errorBox(std::string_view t) override { errors.emplace_back(t); }
    void messageBox(std::string_view t) override { messages.emplace_back(t); }
    void infoBox(std::string_view t) override { infos.emplace_back(t); }
    bool confirm(std::string_view t) override {
        questions.emplace_back(t);
        if (answers.empty()) return true;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
    YesNoAll askYesNoAll(std::string_view, std::string_view) override { return YesNoAll::Cancel; }
    OverwriteAnswer askOverwrite(std::string_view, std::string_view, std::string_view) override {
        return OverwriteAnswer::Cancel;
    }
    void runOnMainThread(const std::function<void()>& fn) override { fn(); }
    void processEvents() override {}
    void clear() { errors.clear(), messages.clear(), infos.clear(), questions.clear(); }
};

class RecordingDesktop : public DesktopServices {
  public:
    std::vector<std::string> opened, shown;
    bool moveToTrash(const TrashItem&, std::string&) override { return false; }
    bool openWithDefault(const std::string& p) override { return opened.push_back(p), true; }
    bool showFolder(const std::string& p) override { return shown.push_back(p), true; }
    bool showItem(const std::string& p) override { return shown.push_back(p), true; }
    bool showProperties(const std::string&) override { return false; }
};

// Folders below one temporary folder: the data home, the program's folder, the temporary base.
inline ProgramSettingsSources sourcesIn(const QTemporaryDir& dir) {
    ProgramSettingsSources s;
    const std::string root = QDir(dir.path()).absolutePath().toStdString() + "/";
    QDir(dir.path()).mkpath(QStringLiteral("data"));
    QDir(dir.path()).mkpath(QStringLiteral("prog"));
    QDir(dir.path()).mkpath(QStringLiteral("tmp"));
    s.dataHome = root + "data/";
    s.programFolder = root + "prog/";
    s.tempBase = root + "tmp/";
    return s;
}

// A main window on its own temporary data folder with recording host and dialogs.
struct Shell {
    QTemporaryDir dir;
    RecordingHost host;
    RecordingDesktop desktop;
    std::unique_ptr<gui::AppContext> ctx;
    std::unique_ptr<gui::TfrmMain> win;
    std::vector<QString> dialogs;  // objectName of every dialog run
    int searches = 0;

    explicit Shell(QStringList args = {}) {
        ctx = gui::AppContext::create(sourcesIn(dir), host, std::chrono::milliseconds(500));
        win = std::make_unique<gui::TfrmMain>(*ctx, host, desktop, std::move(args));
        win->execDialog = [this](QDialog& d) {
            dialogs.push_back(d.objectName());
            return int(QDialog::Rejected);
        };
        QObject::connect(win.get(), &gui::TfrmMain::searchRequested,
                         [this](AppState, bool, const TSearchLists&) { ++searches; });
    }
    std::string dataPath() const { return ctx->settings.dataPath; }
};

}  // namespace pgr::test
