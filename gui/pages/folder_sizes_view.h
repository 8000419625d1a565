#pragma once
// "Folder Sizes": where the space of a folder went. A tree of its folders,
// largest first, with size, share of the parent (a bar), files and last
// change, beside the treemap of the folder selected there; both fill in
// while the walk runs on threads of its own, and the small progress window's
// Stop ends it with what was read. The tree's pop-up menu opens a folder,
// shows it in the file manager, copies its path, or moves it to the Trash or
// deletes it after asking.
#include <QWidget>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "core/disks/folder_sizes.h"

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QTreeView;

namespace pgr {
class DesktopServices;
class Host;
class TfrmProgMini;
struct MiniProgress;
}  // namespace pgr

namespace pgr::gui {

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
    TfrmProgMini* progressWindow() const { return progress_; }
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
    // A folder of the walk, not its root, still the very folder measured.
    bool stillThere(const FolderNode* f, std::string& why) const;
    void forget(const FolderNode* f);

    Host& host_;
    DesktopServices* desktop_ = nullptr;
    QLabel* caption_;
    QSplitter* split_;
    QTreeView* tree_;
    TFolderSizesModel* model_;
    TTreemapView* map_;
    QMenu* popup_;
    QAction* actTrash_;
    QAction* actDelete_;
    QTimer* timer_;
    TfrmProgMini* progress_ = nullptr;
    std::unique_ptr<MiniProgress> mini_;

    std::unique_ptr<TFolderSizes> walk_;
    // What the walk's thread tells: it has ended, and whether it read everything.
    struct RunState {
        std::atomic<bool> ended{true};
        std::atomic<bool> whole{false};
    };
    std::shared_ptr<RunState> run_ = std::make_shared<RunState>();
    std::thread thread_;
    bool fromMap_ = false;  // the selection comes from a click in the map
};

}  // namespace pgr::gui
