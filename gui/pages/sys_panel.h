#pragma once
// "System Information" of the start view: the operating system, the system's
// program and library folders, the user's cache folder and the temporary
// folder, each with "Open"; the last two with their sizes and "Empty".
// Sizes are measured and folders emptied on a thread of their own, so a slow
// or hung file system never freezes the window.
#include <QGroupBox>
#include <functional>
#include <memory>
#include <string>

#include "core/disks/system_folders.h"
#include "core/platform/numfmt.h"
#include "core/platform/system_info.h"

class QLabel;
class QPushButton;

namespace pgr {
class Host;
class DesktopServices;
}  // namespace pgr

namespace pgr::gui {

class TsysPanel : public QGroupBox {
    Q_OBJECT
  public:
    TsysPanel(Host& host, DesktopServices& desktop, SystemFolders folders, WorkingFolderNames names,
              QWidget* parent = nullptr);
    ~TsysPanel() override;

    // Fills the labels and measures the two folders again.
    void showSystemInfo();
    // "Empty" of the cache (false) or the temporary folder (true): asks, then
    // empties on a thread; message 59 and fresh sizes once done.
    void emptyFolder(bool temp);
    // Whether a measurement or an emptying is under way.
    bool busy() const;
    // The size text shown for the cache (false) or the temporary folder (true).
    QString sizeText(bool temp) const;
    // The clock of the 24-hour limit and the separators of size texts; tests set them.
    std::function<std::time_t()> now;
    NumberSeparators seps;

    QLabel *lOSWin, *lWinDir, *lSysDir, *lCache, *lTemp;
    QPushButton *btnWinDir, *btnSysDir, *btnCache, *btnTemp, *btnEmpty1, *btnEmpty2;

  signals:
    // A folder's size is known (or the emptying ended and its sizes are).
    void sizesShown();
    void emptied(qint64 files, qint64 bytes);

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    struct Shared;
    void measure();
    void showFolderLabels();
    void setFolderLabel(QLabel* label, const std::string& folder, const QString& size);

    Host& host_;
    DesktopServices& desktop_;
    SystemFolders folders_;
    WorkingFolderNames names_;
    QString cacheSize_, tempSize_;
    int pending_ = 0;   // measurements running
    bool emptying_ = false;
    std::shared_ptr<Shared> shared_;
};

}  // namespace pgr::gui
