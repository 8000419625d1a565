#include "core/filelist/delete_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "core/filelist/found_check.h"
#include "core/filelist/kept_copies.h"
#include "core/host/messages.h"
#include "core/platform/attributes.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/file_ops.h"
#include "core/platform/paths.h"
#include "core/platform/text.h"
#include "core/platform/secure_delete.h"
#include "core/base/found_file_rec.h"
#include "core/store/vlm.h"

namespace pgr {

namespace {

// Copies the head out with memcpy because the bytes need not be aligned for the struct. The buffer
// must hold at least sizeof(TFoundFileRec) bytes.
TFoundFileRec headOf(const std::vector<unsigned char>& bytes) {
    TFoundFileRec r;
    std::memcpy(&r, bytes.data(), sizeof r);
    return r;
}

// Takes the whole record of recSize bytes, so that markDeleted can write back whatever follows the
// head unchanged.
bool readRecord(TVLM& store, std::int64_t index, std::vector<unsigned char>& out) {
    const unsigned char* p = store.getItem(index);
    if (!p) return false;
    out.assign(p, p + store.recSize());
    return true;
}

// Archive entries count as remaining copies although a run never deletes them. With two files and
// one archive entry in a group, selecting both files gives 2 against 3 members, and no question is
// asked.
bool counted(std::uint8_t kind) { return kind == kEntryFile || kind == kEntryArchive; }

// What a run does with an entry of the list, before it looks at the file.
enum class Turn { AlreadyDeleted, Folder, InArchive, File, Other };

Turn turnOf(const TFoundFileRec& r) {
    if (r.entryKind == kEntryDeleted) return Turn::AlreadyDeleted;
    if (r.entryKind == kEntryFolder) return Turn::Folder;
    if (r.entryKind == kEntryArchive) return Turn::InArchive;
    if (r.entryKind == kEntryFile) return Turn::File;
    return Turn::Other;
}

}  // namespace

std::string deleteSummary(const DeleteTally& t) {
    std::string s = std::string(messageText(Msg::DeletedFilesLabel)) + " " + std::to_string(t.deleted);
    auto line = [&s](std::int64_t n, const char* one, const char* many) {
        if (n > 0) s += "\n" + std::to_string(n) + (n == 1 ? one : many);
    };
    line(t.noTrash, " file could not be moved to the Trash and was not deleted.",
         " files could not be moved to the Trash and were not deleted.");
    line(t.changed, " file was not deleted: it changed since the search.",
         " files were not deleted: they changed since the search.");
    line(t.refused, " file was not overwritten: a link, a file with other hard links or a special file.",
         " files were not overwritten: links, files with other hard links or special files.");
    line(t.keptChanged,
         " file was not deleted: the copy kept of its group changed since the search or is in use by another run.",
         " files were not deleted: the copies kept of their groups changed since the search or are in use by "
         "another run.");
    line(t.unheld, " file was not deleted: it is in use by another run or could not be opened to be locked.",
         " files were not deleted: they are in use by another run or could not be opened to be locked.");
    line(t.failed, " file could not be deleted.", " files could not be deleted.");
    line(t.interrupted, " file was partly overwritten and not deleted: Cancel stopped it.",
         " files were partly overwritten and not deleted: Cancel stopped them.");
    line(t.alreadyDeleted, " was deleted already.", " were deleted already.");
    line(t.inArchives, " entry inside an archive was passed over: such entries are never deleted.",
         " entries inside archives were passed over: such entries are never deleted.");
    line(t.foldersOff, " folder was passed over: \"Remove empty folders\" is off.",
         " folders were passed over: \"Remove empty folders\" is off.");
    line(t.foldersKept, " folder was not removed: it is not empty or could not be removed.",
         " folders were not removed: they are not empty or could not be removed.");
    line(t.skipped, " entry was passed over: it is not a file.", " entries were passed over: they are not files.");
    return s;
}

std::string deletePreCountText(const DeletePreCount& c, bool removeFolders) {
    const std::int64_t will = c.willDelete(removeFolders);
    if (c.files == c.selected) return "All selected files will be deleted.";
    std::string s = std::to_string(c.selected) + " selected";
    auto part = [&s](std::int64_t n, const char* one, const char* many) {
        if (n > 0) s += ", " + std::to_string(n) + (n == 1 ? one : many);
    };
    part(c.inArchives, " inside an archive", " inside archives");
    part(c.alreadyDeleted, " deleted already", " deleted already");
    if (!removeFolders)
        part(c.folders, " folder (\"Remove empty folders\" is off)", " folders (\"Remove empty folders\" is off)");
    part(c.other, " not a file", " not files");
    return s + ": " + (will == 0 ? std::string("none") : std::to_string(will)) + " will be deleted.";
}

DeletePreCount TDeleteFiles::preCount() const {
    DeletePreCount c;
    c.selected = selectedCount();
    std::vector<unsigned char> rec;
    for (const std::int64_t index : rows_) {
        if (!readRecord(store_, index, rec)) {
            ++c.other;
            continue;
        }
        switch (turnOf(headOf(rec))) {
            case Turn::AlreadyDeleted: ++c.alreadyDeleted; break;
            case Turn::Folder: ++c.folders; break;
            case Turn::InArchive: ++c.inArchives; break;
            case Turn::File: ++c.files; break;
            case Turn::Other: ++c.other; break;
        }
    }
    return c;
}

bool removeEmptyFolder(const std::string& folder, const TDeleteFiles::TrashFn* trash) {
    const std::string f = withoutSlash(folder);
    if (f.empty() || f == "/") return false;
    // Only a real folder: the path of a linked folder is a link, which is
    // never removed (nor sent to the Trash) in its place.
    struct stat before {}, after {};
    if (sys::lstat(f.c_str(), &before) != 0 || !S_ISDIR(before.st_mode) || !isFolderEmpty(f)) return false;
    if (sys::lstat(f.c_str(), &after) != 0 || after.st_dev != before.st_dev || after.st_ino != before.st_ino)
        return false;
    if (trash && *trash) {
        std::string err;
        return (*trash)(f, err);
    }
    return sys::rmdir(f.c_str()) == 0;
}

// The store, host and view are held by reference and must outlive this object.
TDeleteFiles::TDeleteFiles(TVLM& store, std::vector<std::int64_t> rows, Host& host, FileOpView& view, TrashFn trash)
    : store_(store), rows_(std::move(rows)), host_(host), view_(view), trash_(std::move(trash)) {}

// A standing Yes to All answers without asking the host. A standing No to All is only recorded
// here; run tests it before it asks.
TDeleteFiles::Asked TDeleteFiles::ask(const char* question, const std::string& path, Answers& a) {
    if (a.yesAll) return Asked::Go;
    switch (host_.askYesNoAll(question, path)) {
        case YesNoAll::Yes: return Asked::Go;
        case YesNoAll::YesToAll: a.yesAll = true; return Asked::Go;
        case YesNoAll::No: return Asked::Skip;
        case YesNoAll::NoToAll: a.noAll = true; return Asked::Skip;
        case YesNoAll::Cancel: break;
    }
    return Asked::Cancel;
}

// Changes the kind in both the caller's buffer and the store; the other fields keep their values.
void TDeleteFiles::markDeleted(std::int64_t index, std::vector<unsigned char>& rec) {
    TFoundFileRec r = headOf(rec);
    r.entryKind = kEntryDeleted;
    std::memcpy(rec.data(), &r, sizeof r);
    store_.setItem(index, rec.data());
}

bool TDeleteFiles::removeFolder(const std::string& folder, DeleteMode mode) {
    return removeEmptyFolder(folder, mode == DeleteMode::Trash ? &trash_ : nullptr);
}

// Whether some duplicate group would lose every member it still has; asks
// once when so. True to go on.
bool TDeleteFiles::confirmWholeGroups() {
    std::map<std::int32_t, std::int64_t> selectedPerGroup;
    std::vector<unsigned char> rec;
    for (std::int64_t row : rows_) {
        if (!readRecord(store_, row, rec)) continue;
        const TFoundFileRec r = headOf(rec);
        const std::int32_t group = r.groupNo;  // a copy: the record's field is not aligned
        if (r.entryKind == kEntryFile && group > 0) ++selectedPerGroup[group];
    }
    if (selectedPerGroup.empty()) return true;
    std::map<std::int32_t, std::int64_t> members;
    const std::int64_t n = store_.getCount();
    for (std::int64_t i = 0; i < n; ++i) {
        const unsigned char* p = store_.getItem(i);
        if (!p) continue;
        TFoundFileRec r;
        std::memcpy(&r, p, sizeof r);
        const std::int32_t group = r.groupNo;
        if (counted(r.entryKind) && selectedPerGroup.count(group)) ++members[group];
    }
    for (const auto& [group, sel] : selectedPerGroup)
        if (sel >= members[group]) return host_.confirm(kAskLastCopies);
    return true;
}

DeleteTally TDeleteFiles::run(const DeleteRunOptions& options) {
    DeleteTally t;
    running_ = true;
    cancel_ = false;
    allDone_ = false;
    Answers system, readOnly, hidden;
    if (options.attributeAnswer) {
        const bool yes = *options.attributeAnswer == YesNoAll::YesToAll || *options.attributeAnswer == YesNoAll::Yes;
        system.yesAll = readOnly.yesAll = hidden.yesAll = yes;
        system.noAll = readOnly.noAll = hidden.noAll = !yes;
    }
    const auto selected = selectedCount();
    auto finish = [&] {
        view_.setPercent(0);
        view_.setStatus({});
        running_ = false;
        dialogCount_ += t.deleted;
        view_.setCounter(t.deleted);
        if (options.showSummary) host_.infoBox(deleteSummary(t));
        if (t.deleted > 0) deletedSomething_ = true;
        allDone_ = t.deleted == selected;
        return t;
    };
    if (options.duplicateList && !confirmWholeGroups()) {
        t.lastCopiesDeclined = true;
        running_ = false;
        return t;
    }

    const std::map<std::int32_t, std::vector<std::int64_t>> kept = keptMembersOf(store_, rows_);
    FileHold keptHold;
    std::int32_t keptGroup = 0;
    bool keptHeld = false;
    std::int64_t keptIndex = -1;

    std::vector<unsigned char> rec;
    auto progress = [&] {
        view_.setCounter(t.deleted);
        view_.setPercent(selected > 0 ? static_cast<int>(t.deleted * 100 / selected) : 0);
    };
    for (std::int64_t k = 0; k < selected; ++k) {
        host_.processEvents();
        if (cancel_) {
            t.cancelled = true;
            break;
        }
        const std::int64_t index = rows_[static_cast<std::size_t>(k)];
        if (!readRecord(store_, index, rec)) continue;
        const TFoundFileRec r = headOf(rec);
        const Turn turn = turnOf(r);
        if (turn == Turn::AlreadyDeleted) {
            ++t.alreadyDeleted;
            continue;
        }
        if (turn == Turn::Folder) {
            const std::string folder = withoutSlash(foundFolder(r));
            if (!options.removeEmptyFolders) {
                ++t.foldersOff;
            } else if (removeFolder(folder, options.mode)) {
                ++t.deleted;
                t.size += r.size;
                dialogSize_ += r.size;
                markDeleted(index, rec);
                progress();
            } else {
                ++t.foldersKept;
            }
            continue;
        }
        if (turn == Turn::InArchive) {
            ++t.inArchives;
            continue;
        }
        if (turn == Turn::Other) {
            ++t.skipped;
            continue;
        }
        const std::string name = foundName(r);
        const std::string path = foundFolder(r) + name;
        view_.setStatus(name);
        const std::optional<FileIdentity> found = foundIdentity(store_, index);
        const FoundState state = checkFoundFile(r, path, found ? &*found : nullptr);
        if (state == FoundState::Gone) {
            // Also the second path of a file this run already deleted.
            markDeleted(index, rec);
            ++t.vanished;
            continue;
        }
        if (state == FoundState::Changed) {
            ++t.changed;
            t.problems.push_back(path + ": not the file that was found any more");
            continue;
        }
        const bool isSystem = (r.attributes & faSystem) != 0;
        const bool isReadOnly = (r.attributes & faReadOnly) != 0;
        const bool isHidden = (r.attributes & faHidden) != 0;
        if ((isHidden && !isSystem && !isReadOnly && hidden.noAll) || (isSystem && system.noAll) ||
            (isReadOnly && readOnly.noAll)) {
            ++t.declined;
            continue;
        }
        Asked asked = Asked::Go;
        if (isSystem) asked = ask(kAskSystem, path, system);
        if (asked == Asked::Go && isReadOnly) asked = ask(kAskReadOnly, path, readOnly);
        if (asked == Asked::Go && isHidden) asked = ask(kAskHidden, path, hidden);
        if (asked == Asked::Cancel) {
            t.cancelled = true;
            break;
        }
        if (asked == Asked::Skip) {
            ++t.declined;
            continue;
        }

        // Its group's kept copy is held (shared) for as long as the group is
        // acted on, so that no other run deletes it meanwhile, and it must be
        // the file found: else this copy may be the last one of the content.
        const std::int32_t group = r.groupNo;
        const auto keptOf = group > 0 ? kept.find(group) : kept.end();
        const bool mustKeep = keptOf != kept.end();
        if (mustKeep && keptGroup != group) {
            keptHold.release();
            keptGroup = group;
            keptHeld = holdKeptCopy(store_, keptOf->second, keptHold, keptIndex);
        }
        if (mustKeep && !keptHeld) {
            ++t.keptChanged;
            t.problems.push_back(path + ": no kept copy of its group is still the file found "
                                        "(changed, gone, or in use by another run)");
            continue;
        }
        FileHold target;
        const FileHold::Status held = target.take(path, FileHold::Lock::Exclusive);
        if (held == FileHold::Status::Gone) {
            markDeleted(index, rec);
            ++t.vanished;
            continue;
        }
        const bool other = held == FileHold::Status::NotRegular || held == FileHold::Status::Moved;
        if (!other && held != FileHold::Status::Held) {
            ++t.unheld;
            t.problems.push_back(path + ": " + holdStatusText(held));
            continue;
        }
        if (other || checkHeldFile(r, target, found ? &*found : nullptr) != FoundState::Same) {
            ++t.changed;
            t.problems.push_back(path + ": not the file that was found any more");
            continue;
        }
        if (mustKeep && !keptCopyStillFound(store_, keptHold, keptIndex)) {
            keptHeld = false;
            ++t.keptChanged;
            t.problems.push_back(path + ": the kept copy of its group changed");
            continue;
        }

        bool reported = false;
        std::string why;
        switch (options.mode) {
            case DeleteMode::Trash:
                errno = 0;
                reported = trash_ && trash_(TrashItem(target), why);
                if (!reported && errno == ESTALE) {
                    ++t.changed;
                    why = "not the file that was found any more";
                } else if (!reported) {
                    ++t.noTrash;
                    if (why.empty()) why = "no trash";
                }
                break;
            case DeleteMode::Secure: {
                // Cancel is seen after each block: a large file is not
                // overwritten to its end first.
                const std::string oldName = target.name();
                const SecureDeleteResult res = secureDeleteHeld(
                    target,
                    [this](int) {
                        host_.processEvents();
                        return true;
                    },
                    kSecurePasses, [this] { return !cancel_; });
                reported = res == SecureDeleteResult::Deleted;
                const std::string leftAs =
                    target.held() && target.name() != oldName ? ", left as " + foundFolder(r) + target.name() : "";
                switch (res) {
                    case SecureDeleteResult::Deleted: break;
                    case SecureDeleteResult::Cancelled:
                        ++t.interrupted;
                        t.cancelled = true;
                        why = "overwriting cancelled, partly overwritten and not deleted" + leftAs;
                        break;
                    case SecureDeleteResult::NotRegular:
                    case SecureDeleteResult::HardLinked:
                        ++t.refused;
                        why = res == SecureDeleteResult::HardLinked ? "has other hard links, not overwritten"
                                                                    : "not a regular file, not overwritten";
                        break;
                    case SecureDeleteResult::Replaced:
                        ++t.changed;
                        why = "not the file that was found any more";
                        break;
                    case SecureDeleteResult::NotRemovable:
                        ++t.failed;
                        why = "cannot be removed from its folder (no write permission, or an immutable file), "
                              "not overwritten";
                        break;
                    case SecureDeleteResult::DiskFull:
                        ++t.failed;
                        why = std::string(messageText(Msg::DiskFull)) + " partly overwritten and not deleted" + leftAs;
                        break;
                    case SecureDeleteResult::Vanished:
                    case SecureDeleteResult::Failed:
                        ++t.failed;
                        why = "could not be overwritten" + leftAs;
                        break;
                }
                break;
            }
            case DeleteMode::Plain:
                reported = deleteHeldFile(target);
                if (!reported && errno == ESTALE) {
                    ++t.changed;
                    why = "not the file that was found any more";
                } else if (!reported) {
                    ++t.failed;
                    why = strerrorText(errno);
                }
                break;
        }
        target.release();
        const bool gone = reported || !identityOf(path).exists;
        if (reported) {
            ++t.deleted;
            t.size += r.size;
            dialogSize_ += r.size;
        } else if (!why.empty()) {
            t.problems.push_back(path + ": " + why);
        }
        if (gone) markDeleted(index, rec);
        if (options.removeEmptyFolders && gone) removeFolder(foundFolder(r), options.mode);
        progress();
        if (t.interrupted > 0) break;
    }
    return finish();
}

}  // namespace pgr
