#pragma once
// The Qt side of the core's host interfaces: message boxes, the main-thread
// services and the desktop services (trash, open, file manager).
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "core/host/host.h"

namespace pgr::gui {

// Message boxes parented to a window of the program. Every call may come from
// any thread: boxes are always shown on the GUI thread, the caller waiting.
class QtHost : public Host {
public:
    explicit QtHost(QWidget* parent = nullptr) : parent_(parent) {}
    void setParentWindow(QWidget* parent) { parent_ = parent; }

    void errorBox(std::string_view text) override;
    void messageBox(std::string_view text) override;
    void infoBox(std::string_view text) override;
    bool confirm(std::string_view text) override;
    YesNoAll askYesNoAll(std::string_view question, std::string_view path) override;
    OverwriteAnswer askOverwrite(std::string_view fileName, std::string_view sourceDetails,
                                 std::string_view targetDetails) override;
    void runOnMainThread(const std::function<void()>& fn) override;
    void processEvents() override;

private:
    QPointer<QWidget> parent_;
};

// Runs fn on the thread of the application object and waits for it; at once
// when already there. Without an application object fn runs on the caller.
void runOnGuiThread(const std::function<void()>& fn);

// The user's desktop through Qt and the freedesktop.org file-manager service.
class QtDesktop : public DesktopServices {
public:
    bool moveToTrash(const TrashItem& item, std::string& errorText) override;
    bool openWithDefault(const std::string& path) override;
    bool showFolder(const std::string& folder) override;
    bool showItem(const std::string& path) override;
    bool showProperties(const std::string& path) override;
};

// The file manager's properties window of path (its D-Bus service); false
// when no file manager answers.
bool fileManagerProperties(const QString& path);

// A QString of bytes that are the file system's own (UTF-8 in practice) and back.
// Fits a top-level window into the available area of its screen: a window
// (or a minimum size) larger than that area is shrunk to it, and the window
// is moved so that its frame lies inside. Where the platform places windows
// itself (Wayland) the move does nothing.
void keepInsideScreen(QWidget& window);

QString fromBytes(std::string_view s);
std::string toBytes(const QString& s);

}  // namespace pgr::gui
