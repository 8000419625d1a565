/*
 * Deletes the selected rows of a found-files list one at a time and tallies what happened. For a
 * file, run copies the record, checks that the path still names the file that was found, settles
 * the attribute questions, deletes in the chosen mode and looks again whether the path is gone
 * before it counts the file. Records are marked deleted in the store and not removed, so the row
 * numbers in rows_ stay valid. cancel_ is cleared when a run starts, then read before each row and
 * during overwriting.
 */
#include "core/filelist/delete_files.h"

#include <unistd.h>

#include <cstring>
#include <map>

#include "core/filelist/found_check.h"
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

}  // namespace

std::string deleteSummary(const DeleteTally& t) {
    std::string s = std::string(messageText(Msg::DeletedFilesLabel)) + " " + std::to_string(t.deleted);
    // Reasons with a zero count get no line. Vanished and declined entries are left out of the
    // summary altogether.
    auto line = [&s](std::int64_t n, const char* one, const char* many) {
        if (n > 0) s += "\n" + std::to_string(n) + (n == 1 ? one : many);
    };
    line(t.noTrash, " file could not be moved to the Trash and was not deleted.",
         " files could not be moved to the Trash and were not deleted.");
    line(t.changed, " file was not deleted: it changed since the search.",
         " files were not deleted: they changed since the search.");
    line(t.refused, " file was not overwritten: a link, a file with other hard links or a special file.",
         " files were not overwritten: links, files with other hard links or special files.");
    line(t.failed, " file could not be deleted.", " files could not be deleted.");
    line(t.interrupted, " file was partly overwritten and not deleted: Cancel stopped it.",
         " files were partly overwritten and not deleted: Cancel stopped them.");
    line(t.skipped,
         " entry was passed over: entries inside archives, folders that are not empty (or without \"Remove "
         "empty folders\") and names cut to fit the list are never deleted.",
         " entries were passed over: entries inside archives, folders that are not empty (or without \"Remove "
         "empty folders\") and names cut to fit the list are never deleted.");
    return s;
}

bool removeEmptyFolder(const std::string& folder, const TDeleteFiles::TrashFn* trash) {
    const std::string f = withoutSlash(folder);
    // An empty path and the root are refused before anything is touched.
    if (f.empty() || f == "/" || !isFolderEmpty(f)) return false;
    if (trash && *trash) {
        std::string err;
        return (*trash)(f, err);
    }
    // rmdir itself fails on a folder with contents, so a file that appears after the check above
    // is not lost.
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
    // Two passes: count the selected deletable files of each group, then the members each of those
    // groups still has. Records already marked deleted are not members, so if one of three copies
    // went earlier and the other two are selected, 2 >= 2 brings up the question.
    std::map<std::int32_t, std::int64_t> selectedPerGroup;
    std::vector<unsigned char> rec;
    for (std::int64_t row : rows_) {
        if (!readRecord(store_, row, rec)) continue;
        const TFoundFileRec r = headOf(rec);
        const std::int32_t group = r.groupNo;  // a copy: the record's field is not aligned
        // Cut names are left out because run never deletes them; such a file still counts as a
        // member that stays.
        if (r.entryKind == kEntryFile && group > 0 && !r.truncated) ++selectedPerGroup[group];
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
    // Each attribute has its own standing answers: Yes to All for read-only files does not answer
    // for hidden ones.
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
        // A skipped, declined or vanished entry is not counted as deleted, so it keeps this false.
        allDone_ = t.deleted == selected;
        return t;
    };
    // Returns without finish, so a declined run shows no summary and leaves the dialog totals
    // alone.
    if (options.duplicateList && !confirmWholeGroups()) {
        t.lastCopiesDeclined = true;
        running_ = false;
        return t;
    }

    std::vector<unsigned char> rec;
    auto progress = [&] {
        view_.setCounter(t.deleted);
        // The bar follows deletions, not rows visited: 2 deleted out of 8 selected shows 25,
        // however many were passed over.
        view_.setPercent(selected > 0 ? static_cast<int>(t.deleted * 100 / selected) : 0);
    };
    for (std::int64_t k = 0; k < selected; ++k) {
        // Lets a press of Cancel arrive before the next row is started.
        host_.processEvents();
        if (cancel_) {
            t.cancelled = true;
            break;
        }
        const std::int64_t index = rows_[static_cast<std::size_t>(k)];
        if (!readRecord(store_, index, rec)) continue;
        const TFoundFileRec r = headOf(rec);
        // A cut name could match a different file, so the path is not even looked up.
        if (r.truncated) {
            ++t.skipped;
            continue;
        }
        if (r.entryKind == kEntryFolder) {
            const std::string folder = withoutSlash(entryFolder(r));
            if (options.removeEmptyFolders && removeFolder(folder, options.mode)) {
                ++t.deleted;
                t.size += r.size;
                dialogSize_ += r.size;
                markDeleted(index, rec);
                progress();
            } else {
                ++t.skipped;
            }
            continue;
        }
        // Besides archive entries this catches rows that an earlier run marked deleted.
        if (r.entryKind != kEntryFile) {
            ++t.skipped;
            continue;
        }
        const std::string name = entryName(r);
        const std::string path = entryFolder(r) + name;
        view_.setStatus(name);
        // Without a recorded identity the check falls back on size and modification time.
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
        // Standing refusals come before any question: after No to All for read-only files, a file
        // that is both system and read-only is declined without the system question.
        if ((isHidden && !isSystem && !isReadOnly && hidden.noAll) || (isSystem && system.noAll) ||
            (isReadOnly && readOnly.noAll)) {
            ++t.declined;
            continue;
        }
        Asked asked = Asked::Go;
        if (isSystem) asked = ask(kAskSystem, path, system);
        // Each further question needs a Go from the one before, so a No for the system attribute
        // ends the matter for this file.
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

        bool reported = false;
        std::string why;
        switch (options.mode) {
            case DeleteMode::Trash:
                // An empty std::function throws when called, so it is tested first; a missing
                // trash then counts as a failure to move the file.
                reported = trash_ && trash_(path, why);
                if (!reported) {
                    ++t.noTrash;
                    if (why.empty()) why = "no trash";
                }
                break;
            case DeleteMode::Secure: {
                // Cancel is seen after each block: a large file is not
                // overwritten to its end first.
                const SecureDeleteResult res = secureDeleteFile(
                    path,
                    [this](int) {
                        // Handling events here is what lets Cancel set cancel_ during the
                        // overwriting; the last argument reads it.
                        host_.processEvents();
                        return true;
                    },
                    kSecurePasses, [this] { return !cancel_; });
                reported = res == SecureDeleteResult::Deleted;
                if (res == SecureDeleteResult::Cancelled) {
                    ++t.interrupted;
                    t.cancelled = true;
                    why = "overwriting cancelled, partly overwritten and not deleted";
                } else if (res == SecureDeleteResult::NotRegular || res == SecureDeleteResult::HardLinked) {
                    ++t.refused;
                    why = res == SecureDeleteResult::HardLinked ? "has other hard links, not overwritten"
                                                                : "not a regular file, not overwritten";
                } else if (!reported) {
                    ++t.failed;
                    why = "could not be overwritten";
                }
                break;
            }
            case DeleteMode::Plain:
                reported = deleteFileForced(path);
                if (!reported) {
                    ++t.failed;
                    // errno has to be read before another call can change it.
                    why = strerrorText(errno);
                }
                break;
        }
        // The disk has the last word. A file counts only when deletion was reported and the path
        // is gone, but an entry whose path is gone is marked even if the deletion reported a
        // failure.
        const bool gone = !identityOf(path).exists;
        if (reported && gone) {
            ++t.deleted;
            t.size += r.size;
            dialogSize_ += r.size;
        } else if (!why.empty()) {
            t.problems.push_back(path + ": " + why);
        }
        if (gone) markDeleted(index, rec);
        // Tried after each file that went: in a folder holding three selected files and nothing
        // else, the first two attempts find it not empty and the third removes it. These folders
        // are not added to the tally.
        if (options.removeEmptyFolders && gone) removeFolder(entryFolder(r), options.mode);
        progress();
        // Leaves the loop only now, so that the partly overwritten file has been entered in the
        // problems.
        if (t.interrupted > 0) break;
    }
    return finish();
}

}  // namespace pgr
