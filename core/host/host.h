#pragma once
// How the core reaches the user. The core never shows anything itself: each
// front end (GUI, command line, tests) implements these interfaces.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/host/messages.h"
#include "core/platform/trash.h"

namespace pgr {

// Answers of the questions asked while deleting, copying or moving: the
// buttons Yes, Yes to All, No, No to All and Cancel.
enum class YesNoAll { Yes, YesToAll, No, NoToAll, Cancel };
enum class OverwriteAnswer { Yes, No, YesToAll, NoToAll, Cancel };

// Message boxes and the main-thread services. Calls come from the main thread
// unless a method says otherwise.
class Host {
public:
    virtual ~Host() = default;

    // Error box with one OK button, by message number (text from the message
    // table, already formatted by the caller when it has placeholders) or text.
    virtual void errorBox(std::string_view text) = 0;
    void errorMessage(Msg messageNo);
    // Plain message box.
    virtual void messageBox(std::string_view text) = 0;
    void plainMessage(Msg messageNo);
    // Information box with one OK button.
    virtual void infoBox(std::string_view text) = 0;
    // Yes/No confirmation; true for Yes.
    virtual bool confirm(std::string_view text) = 0;
    // A question about one file (the delete loop): the question, and the
    // file's full path shown below it.
    virtual YesNoAll askYesNoAll(std::string_view question, std::string_view path) = 0;
    // The overwrite question of the copy and move loops: the file's name and
    // the size and date texts of the source and of the existing target.
    virtual OverwriteAnswer askOverwrite(std::string_view fileName, std::string_view sourceDetails,
                                         std::string_view targetDetails) = 0;

    // Runs fn on the main thread and waits for it; safe to call from any thread,
    // and runs fn at once when already on the main thread.
    virtual void runOnMainThread(const std::function<void()>& fn) = 0;
    // Lets pending events run, for long loops on the main thread that must stay
    // responsive (Stop and Cancel buttons).
    virtual void processEvents() = 0;
};

// The progress window lists the first this many found files; later ones are
// neither handed to it nor queued for it.
inline constexpr int kShownFoundRows = 1000;

// The operations of the progress window. Worker and coordinator threads call
// these; an implementation delivers them to its window in the order they were
// made. All methods may be called from any thread.
class ProgressSink {
public:
    virtual ~ProgressSink() = default;

    virtual void setFoundCount(std::int64_t n) = 0;
    virtual void setFolderCount(std::int64_t n) = 0;
    virtual void setFoundText(std::int64_t n) = 0;
    // value > 0 shows that percentage; value <= 0 clears the progress panel.
    virtual void setProgress(int value) = 0;
    virtual void setStatus(std::string_view text) = 0;
    virtual void setInfo(std::string_view text) = 0;
    virtual void setFileProgress(int value) = 0;
    virtual void setCompareSize(std::string_view text) = 0;
    virtual void setSearchText(std::string_view text) = 0;
    // One row of the found-files grid (the first kShownFoundRows hits only).
    virtual void addFoundRow(std::string_view name, std::string_view folder, std::string_view innerPath,
                             bool inArchive, std::int64_t size) = 0;
    // The folder the walk reads now, at most about every 0.1 s (a front end
    // that shows no folder ignores it).
    virtual void setFolder(std::string_view /*folder*/) {}
    // The last found count shown (read by the coordinator to thin updates).
    virtual std::int64_t lastFoundCountShown() const = 0;
};

// Desktop services a list operation asks of the user's desktop.
class DesktopServices {
public:
    virtual ~DesktopServices() = default;
    // Moves a file or folder to the trash; false (with errorText set) when it
    // cannot go there; such a file is then not deleted at all.
    virtual bool moveToTrash(const TrashItem& item, std::string& errorText) = 0;
    // Opens with the user's default application; never through a shell.
    virtual bool openWithDefault(const std::string& path) = 0;
    // Shows a folder, or an item selected in its folder, in the file manager.
    virtual bool showFolder(const std::string& folder) = 0;
    virtual bool showItem(const std::string& path) = 0;
    virtual bool showProperties(const std::string& path) = 0;
};

}  // namespace pgr
