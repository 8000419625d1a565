// "System Information" of the start view with fixture folders: the labels,
// sizes measured aside, the question before emptying, message 59, and the
// 24 hours the temporary folder keeps.
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include "gui/pages/sys_panel.h"
#include "shell_support.h"

using namespace pgr;
using namespace pgr::gui;

namespace {

// Checks the system information panel against small cache and temporary folders whose sizes and
// file ages are known. Panel fills them through writeFile, which also sets each file's time back,
// and then shows the widget with a recording host and desktop. Measuring and emptying finish
// through the event loop, so a test calls settled() before it reads a size or looks for deleted
// files.
void writeFile(const QString& path, const QByteArray& data, qint64 secondsAgo) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
    f.close();
    // The time is set after the file is closed, because a late write would move it back to now.
    const std::time_t t = std::time(nullptr) - secondsAgo;
    struct timespec times[2] = {{t, 0}, {t, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The cache holds 1000 + 24 = 1024 bytes and the temporary folder 100 + 200 = 300; old.txt is
// seven days old, the other files one minute. The panel is declared after the host and desktop it
// refers to, so it is destroyed before them.
struct Panel {
    QTemporaryDir dir;
    pgr::test::RecordingHost host;
    pgr::test::RecordingDesktop desktop;
    std::unique_ptr<TsysPanel> panel;
    QString cache, temp;
    explicit Panel(bool withCache = true) {
        cache = dir.filePath(QStringLiteral("cache/"));
        temp = dir.filePath(QStringLiteral("tmp/"));
        QDir().mkpath(cache);
        QDir().mkpath(temp);
        writeFile(cache + QStringLiteral("a.bin"), QByteArray(1000, 'a'), 60);
        writeFile(cache + QStringLiteral("sub/b.bin"), QByteArray(24, 'b'), 60);
        writeFile(temp + QStringLiteral("recent.txt"), QByteArray(100, 'r'), 60);
        writeFile(temp + QStringLiteral("old.txt"), QByteArray(200, 'o'), 7 * 24 * 3600);
        SystemFolders f;
        f.osText = "Debian GNU/Linux 13 (trixie), kernel 6.12.0";
        f.programsDir = "/usr/";
        f.librariesDir = "/usr/lib/";
        // Left empty when withCache is false, which the panel must show as not available even
        // though the folder exists on disk.
        if (withCache) f.cacheDir = cache.toStdString();
        f.tempDir = temp.toStdString();
        panel = std::make_unique<TsysPanel>(host, desktop, f,
                                            WorkingFolderNames{"PGR-lock.tmp", "PGRRun-", ""});
        panel->seps = NumberSeparators{",", "."};
        panel->showSystemInfo();  // again, with the separators
        panel->resize(900, 200);
        panel->show();
    }
    // Waits (on events, never a fixed sleep) until no measurement or emptying runs.
    bool settled() {
        // At most 500 turns of 10 ms, about five seconds; the result is false if the panel is
        // still busy then.
        for (int i = 0; i < 500 && panel->busy(); ++i) QTest::qWait(10);
        return !panel->busy();
    }
};

}  // namespace

class ShellSysPanel : public QObject {
    Q_OBJECT
  private slots:
    void labelsAndSizes() {
        Panel p;
        QVERIFY(p.settled());
        QCOMPARE(p.panel->lOSWin->text(), QStringLiteral("Debian GNU/Linux 13 (trixie), kernel 6.12.0"));
        QCOMPARE(p.panel->lWinDir->text(), QStringLiteral("/usr/"));
        QVERIFY2(p.panel->lCache->text().endsWith(QStringLiteral(" - (1024 bytes)")),
                 qPrintable(p.panel->lCache->text()));
        QCOMPARE(p.panel->sizeText(false), QStringLiteral("1024 bytes"));
        QCOMPARE(p.panel->sizeText(true), QStringLiteral("300 bytes"));
        p.panel->btnTemp->click();
        QCOMPARE(p.desktop.shown, std::vector<std::string>{p.temp.toStdString()});
    }

    void aMissingFolderIsNotAvailable() {
        Panel p(false);
        QVERIFY(p.settled());
        QCOMPARE(p.panel->lCache->text(), QStringLiteral("* not available *"));
        QVERIFY(!p.panel->btnCache->isEnabled());
        QVERIFY(!p.panel->btnEmpty1->isEnabled());
        QVERIFY(p.panel->btnEmpty2->isEnabled());
    }

    void aLongFolderIsShortenedToTheLabel() {
        Panel p;
        QVERIFY(p.settled());
        p.panel->resize(300, 200);
        QApplication::processEvents();
        QVERIFY(p.panel->lTemp->text().contains(QChar(0x2026)));
        QCOMPARE(p.panel->lTemp->toolTip(), p.temp);
    }

    void answeringNoDeletesNothing() {
        Panel p;
        QVERIFY(p.settled());
        p.host.answers = {false};
        p.panel->btnEmpty1->click();
        QCOMPARE(p.host.questions, std::vector<std::string>{"Delete all files in: \r" + p.cache.toStdString() +
                                                           "\rThey are deleted for good, not moved to the Trash."});
        // Deleting would run aside, so a check straight after the click could pass too early.
        QVERIFY(p.settled());
        QVERIFY(QFile::exists(p.cache + QStringLiteral("a.bin")));
        QVERIFY(p.host.infos.empty());
    }

    void emptyingReportsAndRefreshes_data() {
        QTest::addColumn<bool>("temp");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("sizeAfter");
        // Both cache files go, though they are only a minute old: the age rule applies to the
        // temporary folder alone.
        QTest::newRow("cache") << false << QStringLiteral("Deleted files: 2, size: 1024 bytes")
                               << QStringLiteral("0 bytes");
        // The temporary folder keeps what changed in the last 24 hours.
        QTest::newRow("temp") << true << QStringLiteral("Deleted files: 1, size: 200 bytes")
                              << QStringLiteral("100 bytes");
    }
    void emptyingReportsAndRefreshes() {
        QFETCH(bool, temp);
        QFETCH(QString, message);
        QFETCH(QString, sizeAfter);
        Panel p;
        QVERIFY(p.settled());
        // The spy exists before the click, so the signal cannot be missed. No answer is queued, so
        // the host confirms with Yes.
        QSignalSpy emptied(p.panel.get(), &TsysPanel::emptied);
        (temp ? p.panel->btnEmpty2 : p.panel->btnEmpty1)->click();
        QVERIFY(emptied.wait(5000));
        QCOMPARE(p.host.infos.size(), std::size_t{1});
        QCOMPARE(QString::fromStdString(p.host.infos[0]), message);
        // The panel measures again after emptying, and sizeText is right only once that has ended.
        QVERIFY(p.settled());
        QCOMPARE(p.panel->sizeText(temp), sizeAfter);
        QCOMPARE(QFile::exists(p.temp + QStringLiteral("recent.txt")), true);
        QCOMPARE(QFile::exists(p.temp + QStringLiteral("old.txt")), !temp);
        QCOMPARE(QDir(p.cache).exists(), true);  // the folder itself stays
    }
};

QTEST_MAIN(ShellSysPanel)
#include "shell_syspanel_test.moc"
