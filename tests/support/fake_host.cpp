/*
 * Stands in for the user's dialogs, the progress display and the desktop. A question is first
 * recorded and announced to the test's callback, then answered from a queue or by a default. The
 * progress fake overwrites single values but appends status texts, folders and rows, and hands out
 * copies. The desktop fake notes the paths it is given and answers by the flags the test has set.
 */
#include "fake_host.h"

#include <filesystem>

namespace pgr::test {

namespace {

// The next scripted answer, or the fallback once the script has run out.
template <class T>
T nextAnswer(std::deque<T>& answers, T fallback) {
    if (answers.empty()) return fallback;
    T a = answers.front();
    answers.pop_front();
    return a;
}

}  // namespace

void FakeHost::record(const char* kind, std::string_view text, std::string_view detail) {
    {
        std::lock_guard lock(mutex_);
        calls_.push_back({kind, std::string(text), std::string(detail)});
    }
    // Runs with the lock released: mutex_ is not recursive, so a callback that calls texts() or
    // clear() would block under it. It also runs before the answer is taken, so the callback can
    // still queue the answer to this very question.
    if (onShown) onShown(kind, std::string(text));
}

bool FakeHost::confirm(std::string_view text) {
    record("confirm", text);
    // Taken only after record() has returned, since record() locks the same mutex.
    std::lock_guard lock(mutex_);
    return nextAnswer(confirmAnswers, defaultConfirm);
}

YesNoAll FakeHost::askYesNoAll(std::string_view question, std::string_view path) {
    record("yesNoAll", question, path);
    std::lock_guard lock(mutex_);
    return nextAnswer(yesNoAllAnswers, YesNoAll::Yes);
}

OverwriteAnswer FakeHost::askOverwrite(std::string_view fileName, std::string_view sourceDetails,
                                       std::string_view targetDetails) {
    // Both details share one field: "10 KB" and "12 KB" are kept as "10 KB|12 KB".
    record("overwrite", fileName, std::string(sourceDetails) + "|" + std::string(targetDetails));
    std::lock_guard lock(mutex_);
    return nextAnswer(overwriteAnswers, OverwriteAnswer::Yes);
}

void FakeHost::runOnMainThread(const std::function<void()>& fn) {
    // Tests have no event loop: serialise the calls as a main thread would.
    std::lock_guard lock(mainThread_);
    // Runs on the calling thread with mainThread_ held, so fn must not call runOnMainThread again.
    // It may ask questions, as those lock the other mutex.
    fn();
}

std::vector<HostCall> FakeHost::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::string> FakeHost::texts(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& c : calls_)
        if (c.kind == kind) out.push_back(c.text);
    return out;
}

// Forgets the recorded calls alone; queued answers and processEventsCalls stay as they are.
void FakeHost::clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void FakeProgress::setFoundCount(std::int64_t n) {
    std::lock_guard lock(mutex_);
    s_.foundCount = n;
}
void FakeProgress::setFolderCount(std::int64_t n) {
    std::lock_guard lock(mutex_);
    s_.folderCount = n;
}
void FakeProgress::setFoundText(std::int64_t n) {
    std::lock_guard lock(mutex_);
    s_.foundText = n;
}
void FakeProgress::setProgress(int value) {
    std::lock_guard lock(mutex_);
    // Negative values are stored as 0, so -1 gives 0 and 40 stays 40; setFileProgress stores its
    // value unchanged.
    s_.progress = value > 0 ? value : 0;
}
void FakeProgress::setStatus(std::string_view text) {
    std::lock_guard lock(mutex_);
    s_.status = text;
    s_.statusHistory.emplace_back(text);
}
void FakeProgress::setInfo(std::string_view text) {
    std::lock_guard lock(mutex_);
    s_.info = text;
}
void FakeProgress::setFolder(std::string_view folder) {
    std::lock_guard lock(mutex_);
    s_.folders.emplace_back(folder);
}
void FakeProgress::setFileProgress(int value) {
    std::lock_guard lock(mutex_);
    s_.fileProgress = value;
}
void FakeProgress::setCompareSize(std::string_view text) {
    std::lock_guard lock(mutex_);
    s_.compareSize = text;
}
void FakeProgress::setSearchText(std::string_view text) {
    std::lock_guard lock(mutex_);
    s_.searchText = text;
}
void FakeProgress::addFoundRow(std::string_view name, std::string_view folder, std::string_view innerPath,
                               bool inArchive, std::int64_t size) {
    std::lock_guard lock(mutex_);
    // Every row offered is kept: the cap is the caller's to keep, and a test
    // sees when it is not kept.
    s_.rows.push_back({std::string(name), std::string(folder), std::string(innerPath), inArchive, size});
}
std::int64_t FakeProgress::lastFoundCountShown() const {
    std::lock_guard lock(mutex_);
    return s_.foundCount;
}
FakeProgress::State FakeProgress::state() const {
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so a test can read it while other threads go on reporting.
    return s_;
}

bool FakeDesktop::moveToTrash(const TrashItem& item, std::string& errorText) {
    const std::string& path = item.path;
    if (!trashWorks) {
        errorText = "trash not available";
        return false;
    }
    std::error_code ec;
    // Deletes for good, a folder with its contents. A path that does not exist is no error for
    // remove_all, so it is listed in trashed as well.
    std::filesystem::remove_all(path, ec);
    if (ec) {
        errorText = ec.message();
        return false;
    }
    trashed.push_back(path);
    return true;
}
bool FakeDesktop::openWithDefault(const std::string& path) {
    // Recorded before the answer, so a test sees the attempt even when opens is false.
    opened.push_back(path);
    return opens;
}
bool FakeDesktop::showFolder(const std::string& folder) {
    shownFolders.push_back(folder);
    return opens;
}
bool FakeDesktop::showItem(const std::string& path) {
    shownItems.push_back(path);
    return true;
}
bool FakeDesktop::showProperties(const std::string& path) {
    properties.push_back(path);
    return true;
}

}  // namespace pgr::test
