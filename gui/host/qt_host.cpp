/*
 * Carries the core's messages, questions and desktop requests over to Qt. Boxes, dialogs and
 * QtDesktop's requests to open or show something pass through runOnGuiThread, which holds the
 * caller until the GUI thread is done; that is why the lambdas may capture locals by reference and
 * write the answer into them. Requests to the file manager go over the session D-Bus first and
 * fall back to plain Qt when no proper reply comes.
 */
#include "gui/host/qt_host.h"

#include "core/platform/trash.h"
#include "gui/filelist/question_dialogs.h"

#include <QApplication>
#include <algorithm>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QUrl>

namespace pgr::gui {

// The size is settled before the position, because the move is worked out from the frame as it is
// after shrinking. With an available area 1040 high and a title bar of 30, the window itself may
// be at most 1010 high.
void keepInsideScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    // The frame is known once the window manager has framed the window.
    const QSize frame = window.frameGeometry().size() - window.geometry().size();
    // Stays at least 1 by 1 even if the frame alone is larger than the area.
    const QSize room = (area.size() - frame).expandedTo(QSize(1, 1));
    // The minimum has to come down first, since resize() does not go below it.
    if (window.minimumWidth() > room.width() || window.minimumHeight() > room.height())
        window.setMinimumSize(window.minimumSize().boundedTo(room));
    if (window.width() > room.width() || window.height() > room.height())
        window.resize(window.size().boundedTo(room));
    const QRect outer = window.frameGeometry();
    // QRect::right() is left + width - 1, hence the + 1. The inner max keeps the upper bound from
    // falling under the lower one, which std::clamp does not allow. In an area from 0 to 1919 a
    // window 800 wide may start at 1120 at most.
    const int x = std::clamp(outer.x(), area.left(), std::max(area.left(), area.right() + 1 - outer.width()));
    const int y = std::clamp(outer.y(), area.top(), std::max(area.top(), area.bottom() + 1 - outer.height()));
    if (x != outer.x() || y != outer.y()) window.move(x, y);
}

QString fromBytes(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string toBytes(const QString& s) { return s.toUtf8().toStdString(); }

// The GUI thread must be free to handle events: if it were itself waiting for the calling thread,
// both would wait forever.
void runOnGuiThread(const std::function<void()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to one's own thread would deadlock, so here fn is called directly.
    // This also lets calls nest.
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        fn();
        return;
    }
    // Blocking is safe here only because the caller is not the GUI thread.
    QMetaObject::invokeMethod(app, [&fn] { fn(); }, Qt::BlockingQueuedConnection);
}

namespace {

// The box is built inside the lambda because widgets may only be made and used on the GUI thread.
// The caller waits, so text stays valid meanwhile.
int showBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, std::string_view text,
            QMessageBox::StandardButtons buttons) {
    int result = QMessageBox::NoButton;
    runOnGuiThread([&] {
        QMessageBox box(icon, title, fromBytes(text), buttons, parent);
        result = box.exec();
    });
    return result;
}

}  // namespace

void QtHost::errorBox(std::string_view text) {
    showBox(parent_, QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok);
}

void QtHost::messageBox(std::string_view text) {
    showBox(parent_, QMessageBox::NoIcon, QStringLiteral("Pelagrin"), text, QMessageBox::Ok);
}

void QtHost::infoBox(std::string_view text) {
    showBox(parent_, QMessageBox::Information, QStringLiteral("Information"), text, QMessageBox::Ok);
}

// Closing the box without choosing Yes counts as a no.
bool QtHost::confirm(std::string_view text) {
    return showBox(parent_, QMessageBox::Question, QStringLiteral("Confirm"), text,
                   QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// The gui:: is needed, as the member of the same name hides the free function. Cancel is the
// answer until the dialog gives another.
YesNoAll QtHost::askYesNoAll(std::string_view question, std::string_view path) {
    YesNoAll a = YesNoAll::Cancel;
    runOnGuiThread([&] { a = gui::askYesNoAll(parent_, question, path); });
    return a;
}

OverwriteAnswer QtHost::askOverwrite(std::string_view fileName, std::string_view sourceDetails,
                                     std::string_view targetDetails) {
    OverwriteAnswer a = OverwriteAnswer::Cancel;
    runOnGuiThread([&] { a = gui::askOverwrite(parent_, fileName, sourceDetails, targetDetails); });
    return a;
}

void QtHost::runOnMainThread(const std::function<void()>& fn) { runOnGuiThread(fn); }

void QtHost::processEvents() {
    // Only the GUI thread may run its own event loop.
    if (QCoreApplication::instance() != nullptr && QThread::currentThread() == qApp->thread())
        QCoreApplication::processEvents();
}

bool QtDesktop::moveToTrash(const TrashItem& item, std::string& errorText) {
    // The one trash of both front ends (the command line links no Qt).
    return pgr::moveToTrash(item, userTrashPlaces(), errorText);
}

// fromLocalFile escapes characters such as # and %, which would otherwise be read as parts of a
// URL.
bool QtDesktop::openWithDefault(const std::string& path) {
    bool ok = false;
    runOnGuiThread([&] { ok = QDesktopServices::openUrl(QUrl::fromLocalFile(fromBytes(path))); });
    return ok;
}

namespace {

// One call of the file manager's D-Bus service; false when no file manager answers.
bool fileManagerCall(const QString& method, const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage msg = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    // The service's methods take a list of URIs and a startup id, so one path is sent as a list of
    // one.
    msg << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks for at most three seconds; a timeout or a missing service comes back as an error
    // message, which counts as false.
    const QDBusMessage reply = bus.call(msg, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace

// Has no box to fall back on, so that a caller can show its own text on false, as the disks page
// does.
bool fileManagerProperties(const QString& path) {
    return fileManagerCall(QStringLiteral("ShowItemProperties"), path);
}

bool QtDesktop::showFolder(const std::string& folder) {
    bool ok = false;
    runOnGuiThread([&] {
        const QString p = fromBytes(folder);
        ok = fileManagerCall(QStringLiteral("ShowFolders"), p) || QDesktopServices::openUrl(QUrl::fromLocalFile(p));
    });
    return ok;
}

// The fallback opens the folder that holds the item, without pointing the item out.
bool QtDesktop::showItem(const std::string& path) {
    bool ok = false;
    runOnGuiThread([&] {
        const QString p = fromBytes(path);
        ok = fileManagerCall(QStringLiteral("ShowItems"), p) ||
             QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(p).absolutePath()));
    });
    return ok;
}

bool QtDesktop::showProperties(const std::string& path) {
    bool ok = false;
    runOnGuiThread([&] {
        const QString p = fromBytes(path);
        ok = fileManagerCall(QStringLiteral("ShowItemProperties"), p);
        if (!ok) {
            // Without a file manager the essentials are shown in a box of our own.
            const QFileInfo fi(p);
            // Nothing to show for a path that does not exist; ok stays false.
            if (!fi.exists()) return;
            QMessageBox::information(nullptr, QStringLiteral("Properties"),
                                     QStringLiteral("%1\n\nFolder: %2\nSize: %3 bytes\nModified: %4")
                                         .arg(fi.fileName(), fi.absolutePath())
                                         .arg(fi.size())
                                         .arg(fi.lastModified().toString(Qt::ISODate)));
            ok = true;
        }
    });
    return ok;
}

}  // namespace pgr::gui
