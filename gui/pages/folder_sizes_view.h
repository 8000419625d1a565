#pragma once
// "Folder Sizes": where the space of a folder went. A tree of its folders,
// largest first, with size, share of the parent (a bar), files and last
// change, beside the treemap of the folder selected there; both fill in
// while the walk runs on threads of its own, and the small progress window's
// Stop ends it with what was read. The tree's pop-up menu opens a folder,
// shows it in the file manager, copies its path, or moves it to the Trash or
// deletes it after asking.
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <ctime>
#include <functional>
#include <vector>
#include <memory>
#include <string>
#include <thread>

#include "core/disks/folder_sizes.h"
#include "core/disks/size_snapshots.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QTreeView;

namespace pgr {
class DesktopServices;
class Host;
}  // namespace pgr

namespace pgr::gui {

class TfrmProgMini;
struct MiniProgress;
class TFolderSizesModel;
class TTreemapView;

class TFolderSizesView : public QWidget {
    Q_OBJECT
  public:
    explicit TFolderSizesView(Host& host, QWidget* parent = nullptr);
    // Stops a walk still running and waits for its threads.
    ~TFolderSizesView() override;

    // The desktop the pop-up menu's actions use (may stay null: they then do nothing).
    void setDesktop(DesktopServices* desktop) { desktop_ = desktop; }
    // Where each finished walk is kept as a snapshot, and how many of a
    // folder stay (asked at each walk); an empty folder keeps none.
    void setSnapshots(std::string folder, std::function<int()> keep) {
        snapshotDir_ = std::move(folder);
        keep_ = std::move(keep);
    }
    // "Compare with": the snapshots of the folder before this walk, newest
    // first after "(none)"; the newest is chosen when a walk ends.
    QComboBox* compareBox() const { return cbCompare_; }
    // Compares the tree with the snapshot at position i of compareBox (0: none).
    void compareWith(int i);
    // The time a walk is taken at (seconds since 1970); tests set their own.
    std::function<std::int64_t()> clock = [] { return static_cast<std::int64_t>(std::time(nullptr)); };

    // Walks folder (a walk still running is stopped first) and shows it.
    void start(const std::string& folder);
    void stop();
    bool running() const { return thread_.joinable() && !run_->ended.load(); }
    const FolderNode* rootNode() const;
    // The folder selected in the tree (null: none).
    const FolderNode* selectedFolder() const;
    void selectFolder(const FolderNode* folder);

    // The pop-up menu's actions on a folder of the tree.
    void openFolder(const FolderNode* f);
    void showInFileManager(const FolderNode* f);
    void copyPath(const FolderNode* f);
    // Asks, checks the folder is still the one measured, then moves it to
    // the Trash or deletes its tree; true when it is gone.
    bool trashFolder(const FolderNode* f);
    bool deleteFolder(const FolderNode* f);

    QTreeView* tree() const { return tree_; }
    TTreemapView* map() const { return map_; }
    TFolderSizesModel* model() const { return model_; }
    TfrmProgMini* progressWindow() const;
    QLabel* caption() const { return caption_; }

  signals:
    // The walk has ended (finished or stopped).
    void walkEnded();

  private:
    void tick();
    void ended();
    void showPopup(const QPoint& pos);
    void folderChosen(const FolderNode* f);
    void updateCaption();
    void fillCompareBox();
    // A folder of the walk, not its root, still the very folder measured.
    bool stillThere(const FolderNode* f, std::string& why) const;
    void forget(const FolderNode* f);

    Host& host_;
    DesktopServices* desktop_ = nullptr;
    QLabel* caption_;
    QComboBox* cbCompare_;
    std::vector<SnapshotFile> snapshotList_;
    std::string snapshotDir_;
    std::function<int()> keep_;
    QSplitter* split_;
    QTreeView* tree_;
    TFolderSizesModel* model_;
    TTreemapView* map_;
    QMenu* popup_;
    QAction* actTrash_;
    QAction* actDelete_;
    QTimer* timer_;
    QPointer<TfrmProgMini> progress_;
    std::unique_ptr<MiniProgress> mini_;

    std::unique_ptr<TFolderSizes> walk_;
    // What the walk's thread tells: it has ended, and whether it read everything.
    struct RunState {
        std::atomic<bool> ended{true};
        std::atomic<bool> whole{false};
        std::int64_t takenAt = 0;
        std::string saveError;  // written by the walk's thread before `ended`
    };
    std::shared_ptr<RunState> run_ = std::make_shared<RunState>();
    std::thread thread_;
    bool fromMap_ = false;  // the selection comes from a click in the map
};

}  // namespace pgr::gui
