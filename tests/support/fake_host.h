#pragma once
// Scripted fakes of the core's user interfaces: answers are queued in advance,
// every call is recorded, so dialog-driven loops run without a window.
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/host/host.h"

namespace pgr::test {

struct HostCall {
    std::string kind;  // "error", "message", "info", "confirm", "yesNoAll", "overwrite"
    std::string text;
    std::string detail;  // the path of a yesNoAll question; "source|target" details of an overwrite question
};

class FakeHost : public Host {
public:
    void errorBox(std::string_view text) override { record("error", text); }
    void messageBox(std::string_view text) override { record("message", text); }
    void infoBox(std::string_view text) override { record("info", text); }
    bool confirm(std::string_view text) override;
    // Recorded with the question (or the file name) as text.
    YesNoAll askYesNoAll(std::string_view question, std::string_view path) override;
    OverwriteAnswer askOverwrite(std::string_view fileName, std::string_view sourceDetails,
                                 std::string_view targetDetails) override;
    void runOnMainThread(const std::function<void()>& fn) override;
    void processEvents() override {
        ++processEventsCalls;
        if (onProcessEvents) onProcessEvents();
    }
    // Runs inside every processEvents, as a pending click would (a Stop button).
    std::function<void()> onProcessEvents;
    // Runs as each box or question is shown, with its kind and text.
    std::function<void(const std::string& kind, const std::string& text)> onShown;

    // Queued answers; when a queue is empty the default answer is used.
    std::deque<bool> confirmAnswers;
    std::deque<YesNoAll> yesNoAllAnswers;
    std::deque<OverwriteAnswer> overwriteAnswers;
    bool defaultConfirm = true;

    std::vector<HostCall> calls() const;
    // Texts of the calls of one kind, in order.
    std::vector<std::string> texts(const std::string& kind) const;
    void clear();
    int processEventsCalls = 0;

private:
    void record(const char* kind, std::string_view text, std::string_view detail = {});
    mutable std::mutex mutex_;
    std::mutex mainThread_;
    std::vector<HostCall> calls_;
};

class FakeProgress : public ProgressSink {
public:
    void setFoundCount(std::int64_t n) override;
    void setFolderCount(std::int64_t n) override;
    void setFoundText(std::int64_t n) override;
    void setProgress(int value) override;
    void setStatus(std::string_view text) override;
    void setInfo(std::string_view text) override;
    void setFolder(std::string_view folder) override;
    void setFileProgress(int value) override;
    void setCompareSize(std::string_view text) override;
    void setSearchText(std::string_view text) override;
    void addFoundRow(std::string_view name, std::string_view folder, std::string_view innerPath, bool inArchive,
                     std::int64_t size) override;
    std::int64_t lastFoundCountShown() const override;

    struct Row {
        std::string name, folder, innerPath;
        bool inArchive;
        std::int64_t size;
    };
    // Snapshot of everything received so far.
    struct State {
        std::int64_t foundCount = 0, folderCount = 0, foundText = 0;
        int progress = 0, fileProgress = 0;
        std::string status, info, compareSize, searchText;
        std::vector<Row> rows;
        std::vector<std::string> statusHistory;
        std::vector<std::string> folders;  // each folder shown, in order
    };
    State state() const;

private:
    mutable std::mutex mutex_;
    State s_;
};

class FakeDesktop : public DesktopServices {
public:
    bool moveToTrash(const TrashItem& item, std::string& errorText) override;
    bool openWithDefault(const std::string& path) override;
    bool showFolder(const std::string& folder) override;
    bool showItem(const std::string& path) override;
    bool showProperties(const std::string& path) override;

    bool trashWorks = true;  // when false, moveToTrash refuses every file
    bool opens = true;       // when false, no program opens a file or a folder
    std::vector<std::string> trashed, opened, shownFolders, shownItems, properties;
};

}  // namespace pgr::test
