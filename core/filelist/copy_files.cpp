/*
 * Copies or moves the selected rows of a found-files list into a target folder, extracting archive
 * entries to a temporary folder of the run first. run() settles the target, then for each row
 * works out source and destination, holds a plain file and checks it against its record, asks
 * about an existing destination through askExisting, and only then acts. A plain file that was
 * moved gets its record in the store rewritten to the new place. Cancelling, a full disk or a
 * destination folder that cannot be made ends the loop early, but the cleanup after it still runs.
 */
#include "core/filelist/copy_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "core/filelist/found_check.h"
#include "core/platform/file_hold.h"
#include "core/host/messages.h"
#include "core/platform/datetime.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/file_ops.h"
#include "core/platform/paths.h"
#include "core/platform/tempfiles.h"
#include "core/platform/text.h"
#include "core/base/size_text.h"
#include "core/store/vlm.h"

namespace pgr {

namespace {

// The last component of an archive entry's path; empty when it is no name
// a file may have, so an entry never lands outside the target folder.
std::string entryFileName(std::string_view entryPath) {
    // Both kinds of slash cut, so "docs\a.txt" gives "a.txt", while "docs/" leaves an empty name
    // and is refused.
    std::size_t cut = entryPath.find_last_of("/\\");
    std::string_view name = cut == std::string_view::npos ? entryPath : entryPath.substr(cut + 1);
    if (name.empty() || name == "." || name == "..") return {};
    return std::string(name);
}

// The key of a file by the place it is reached at: its real folder and name.
std::string realKey(const std::string& folder, const std::string& name) {
    char buf[4096];
    // Only the folder is resolved, not the name, so the key can be made even when the file itself
    // is already gone. If the folder cannot be resolved the path as written serves as key, and two
    // paths to one file then no longer match.
    if (!::realpath(withoutSlash(folder).c_str(), buf)) return folder + name;
    return std::string(buf) + "/" + name;
}

}  // namespace

// Size, date and time as one line for the overwrite question; a fixed error text takes its place
// when stat fails.
std::string MyGetFileInfoStr(const std::string& path, const NumberSeparators& seps, const DateTimeFormats& f) {
    struct stat st {};
    if (sys::stat(path.c_str(), &st) != 0) return kFileInfoError;
    const double day = timeToDayCount(st.st_mtim);
    return sizeToText(false, st.st_size, seps) + " - " + formatDayMonthYear(day, f) + " " + formatTimeText(day, f);
}

CopyModeTexts copyModeTexts(bool copyMode) {
    if (copyMode)
        return {"Copy Files",
                "All selected files will be copied to the folder below. If you do not want to keep the directory "
                "structure of the selected files, deselect the checkbox below.",
                "Files copied:", "Files not copied:", "&Copy"};
    return {"Move Files",
            "All selected files will be moved to the folder below. If you do not want to keep the directory "
            "structure of the selected files, deselect the checkbox below.",
            "Files moved:", "Files not moved:", "&Move"};
}

TCopyFiles::TCopyFiles(bool copyMode, TVLM& store, std::vector<std::int64_t> rows, Host& host, FileOpView& view,
                       TCopyHistory& history, ExtractEntryFn extract, std::string tempPath)
    : copyMode_(copyMode),
      store_(store),
      rows_(std::move(rows)),
      host_(host),
      view_(view),
      history_(history),
      extract_(std::move(extract)),
      tempPath_(std::move(tempPath)) {}

// Decides about a destination that exists. An answer for all files is remembered in the members,
// so the host is not asked again until run() resets them; a plain Yes or No holds for this file
// only.
TCopyFiles::Decision TCopyFiles::askExisting(const std::string& source, const std::string& dest,
                                             const CopyRunOptions& o) {
    if (!overwriteDecided_) {
        const std::size_t slash = dest.rfind('/');
        const std::string name = slash == std::string::npos ? dest : dest.substr(slash + 1);
        switch (host_.askOverwrite(name, MyGetFileInfoStr(source, o.seps, o.dateFormats),
                                   MyGetFileInfoStr(dest, o.seps, o.dateFormats))) {
            case OverwriteAnswer::Cancel: return Decision::Cancel;
            case OverwriteAnswer::No: return Decision::Skip;
            case OverwriteAnswer::NoToAll: noToAll_ = true, overwriteDecided_ = true; break;
            case OverwriteAnswer::YesToAll: yesToAll_ = true, overwriteDecided_ = true; break;
            case OverwriteAnswer::Yes: return Decision::Go;
        }
    }
    // Reached after an answer for all, given just now or at an earlier file. Once that is decided,
    // anything but noToAll_ means yes.
    return noToAll_ ? Decision::Skip : Decision::Go;
}

CopyTally TCopyFiles::run(const CopyRunOptions& o) {
    CopyTally t;
    const std::string text(trimBlanks(o.targetText));
    if (text.empty()) {
        host_.errorMessage(Msg::EnterTargetFolder);
        return t;
    }
    const std::string target = withSlash(text);
    history_.addTargetToHistory(target);
    struct stat st {};
    // Any failure of stat leads to the question, and declining it returns with started still
    // false, as do the other early returns here.
    if (sys::stat(target.c_str(), &st) != 0) {
        if (!host_.confirm(messageText(Msg::CreateTargetFolder))) return t;
        if (makeFolders(target, 0777) != 0) {
            host_.errorMessage(Msg::CannotCreateTarget);
            return t;
        }
    }
    if (!canWriteTempFolder(target)) {
        host_.errorMessage(Msg::TargetNotWritable);
        return t;
    }

    t.started = true;
    running_ = true;
    cancel_ = false;
    // Answers for all belong to one run; without this reset a second run would overwrite or skip
    // without asking.
    overwriteDecided_ = yesToAll_ = noToAll_ = false;
    done_ = 0;
    const std::int64_t selected = selectedCount();
    std::string extractFolder;  // this run's own, made at the first archive entry
    std::set<std::string> moved;  // real places of the files this run moved
    // Handed to the copy and move calls as their callback: it lets the window handle events and
    // returns false once cancel_ is set.
    const auto tick = [this] {
        host_.processEvents();
        return !cancel_;
    };

    std::vector<unsigned char> bytes;
    FileHold held;
    for (std::int64_t k = 0; k < selected; ++k) {
        host_.processEvents();
        const std::int64_t index = rows_[static_cast<std::size_t>(k)];
        const unsigned char* p = store_.getItem(index);
        // A row without a record enters no tally, yet it still counts in notDone_ at the end.
        if (!p) continue;
        // All recSize() bytes are kept, not just the part that fits TFoundFileRec, so that writing
        // the record back after a move preserves whatever follows that part.
        bytes.assign(p, p + store_.recSize());
        TFoundFileRec rec;
        std::memcpy(&rec, bytes.data(), sizeof rec);
        if (rec.entryKind != kEntryFile && rec.entryKind != kEntryArchive) {
            ++t.skipped;
            continue;
        }
        const bool archive = rec.entryKind == kEntryArchive;
        const std::string folder = foundFolder(rec), name = foundName(rec);
        std::string source = folder + name;
        std::string dest = target + name;
        std::string destFolder = target;
        if (o.keepFolders) {
            // With target "/t/" and folder "/home/a/" the pieces "/t" and "/home/a" join to
            // "/t/home/a/".
            destFolder = withSlash(withoutSlash(target) + withoutSlash(pathWithoutDrive(folder)));
            dest = destFolder + name;
        }
        // The file itself, by whatever path (with the structure kept below /,
        // or through a link): nothing to do, and nothing to ask.
        if (isSameFile(source, dest)) {
            ++t.skipped;
            continue;
        }
        // Ends the whole run rather than this row; the row is added to neither failed nor skipped.
        if (o.keepFolders && makeFolders(destFolder, 0777) != 0) {
            host_.errorMessage(Msg::CannotCreateTarget);
            break;
        }
        host_.processEvents();
        if (cancel_) {
            t.cancelled = true;
            break;
        }
        const std::string key = archive ? std::string() : realKey(folder, name);
        std::string extracted;
        if (archive) {
            const std::string fileName = entryFileName(foundEntryPath(rec));
            if (fileName.empty()) {
                ++t.skipped;
                continue;
            }
            // Made once and shared by all entries of the run, with access for the owner only. If
            // mkdir fails the name is cleared, so the next entry tries again with a new one.
            if (extractFolder.empty()) {
                extractFolder = withSlash(tempPath_) + "PGRcopy-" + uniqueHex() + "/";
                if (sys::mkdir(extractFolder.c_str(), 0700) != 0) extractFolder.clear();
            }
            // The order matters: extract_ is called only when there is a folder and a function to
            // call. Its result is accepted only if the file lies directly in this run's folder.
            if (extractFolder.empty() || !extract_ || !extract_(rec, extractFolder, extracted) ||
                folderOf(extracted) != extractFolder) {
                if (!extracted.empty()) deleteFileForced(extracted);
                ++t.failed;
                continue;
            }
            source = extracted;
            dest = destFolder + fileName;
        } else {
            // Held from the check to the act, so the file copied or moved is the
            // file checked (and a FIFO in its place is never opened blocking).
            const FileHold::Status status =
                held.take(source, copyMode_ ? FileHold::Lock::None : FileHold::Lock::Exclusive);
            // Two rows can reach one file through a linked folder: the first moves it, the second
            // finds it gone but its key in moved. The second is passed over without an error and
            // without entering a tally.
            if (status == FileHold::Status::Gone && !copyMode_ && moved.count(key)) {
                // The same file reached by a second path, moved already: done once.
                continue;
            }
            const std::optional<FileIdentity> found = foundIdentity(store_, index);
            if (status == FileHold::Status::Gone) {
                ++t.failed;
                host_.infoBox(source + ": " + copyStatusText(kCopyCannotOpenSource));
                continue;
            }
            // Three findings count as changed: no regular file, a path that no longer leads to the
            // same file, or a held file that does not match its record. The record check runs only
            // when the hold succeeded.
            const bool other = status == FileHold::Status::NotRegular ||
                               status == FileHold::Status::Moved ||
                               (status == FileHold::Status::Held &&
                                checkHeldFile(rec, held, found ? &*found : nullptr) != FoundState::Same);
            if (other) {
                ++t.changed;
                host_.infoBox(source + ": " + copyStatusText(kCopySourceChanged));
                continue;
            }
            // Any other refusal to hold the file counts as failed, not changed, and is shown with
            // the text of its own status.
            if (status != FileHold::Status::Held) {
                ++t.failed;
                host_.infoBox(source + ": " + holdStatusText(status));
                continue;
            }
        }
        const std::size_t slash = source.rfind('/');
        view_.setStatus(slash == std::string::npos ? source : source.substr(slash + 1));
        struct stat dst {};
        bool replace = false;
        // lstat does not follow links, so a dangling link at the destination also counts as
        // existing and is asked about.
        if (sys::lstat(dest.c_str(), &dst) == 0) {
            const Decision d = askExisting(source, dest, o);
            if (d == Decision::Cancel) {
                // The removal after the copy is not reached from here, so the extracted file is
                // deleted before leaving; the skip below does the same.
                if (!extracted.empty()) deleteFileForced(extracted);
                t.cancelled = true;
                break;
            }
            if (d == Decision::Skip) {
                if (!extracted.empty()) deleteFileForced(extracted);
                ++t.skipped;
                continue;
            }
            replace = true;
        }
        MoveNotKept notKept;
        // An archive entry is copied in move mode too: only its extracted file is at hand, and the
        // archive keeps the entry.
        const int status = archive     ? copyFileData(source, dest, replace, tick)
                           : copyMode_ ? copyHeldFile(held, dest, replace, tick)
                                       : moveHeldFile(held, dest, replace, tick, &notKept);
        held.release();
        if (!extracted.empty()) deleteFileForced(extracted);
        // An entry comes out of the run's own folder with the owner's bits only:
        // its copy gets the bits any new file of the user gets.
        if (status == kCopyOk && archive) sys::chmod(dest.c_str(), newFileMode());
        if (status == kCopyOk) {
            ++done_;
            ++t.done;
            view_.setCounter(done_);
            // Only finished files advance the bar: 3 done of 8 selected shows 37, however many
            // were skipped or failed in between.
            view_.setPercent(selected > 0 ? static_cast<int>(done_ * 100 / selected) : 0);
            if (!copyMode_ && !archive) {
                // Moved to another file system as a copy that could not be
                // given all of the file's own (a move by a user other than
                // its owner): said, since a rename would have kept it.
                if (notKept.any()) {
                    ++t.notAllKept;
                    host_.infoBox(dest + ": moved, but its " + moveNotKeptText(notKept) +
                                  " could not be kept (the new file is a copy made by this user)");
                }
                moved.insert(key);
                // The list must name the file where it now lies. Only the front of bytes is
                // overwritten, then the full record goes back under the same index.
                setFoundNames(rec, folderOf(dest), name);
                std::memcpy(bytes.data(), &rec, sizeof rec);
                store_.setItem(index, bytes.data());
                // Across file systems the move made a new file (another inode):
                // a later delete or rename must expect that one.
                setFoundIdentity(store_, index, dest);
            }
            host_.processEvents();
        } else if (status == kCopyDiskFull) {
            // A full disk ends the run, while the other failures below are reported and the loop
            // goes on with the next row.
            ++t.failed;
            t.diskFull = true;
            host_.errorMessage(Msg::DiskFull);
            break;
        } else if (status == kCopyCancelled) {
            t.cancelled = true;
            break;
        } else {
            ++t.failed;
            // With these two statuses the source is still there and a copy exists as well, so the
            // message names both paths.
            const bool bothExist = status == kMoveSourceKept || status == kMoveSourceChanged;
            host_.infoBox(source + ": " + copyStatusText(status) + (bothExist ? " (the copy: " + dest + ")" : ""));
        }
    }
    // The loop is left by break and never by return, so this runs after a cancelled or failed run
    // too and takes any leftover extracted files with it.
    if (!extractFolder.empty()) deleteTree(extractFolder);
    view_.setPercent(0);
    view_.setStatus({});
    running_ = false;
    // Covers everything not finished, whatever the reason: 10 selected with 7 done, 1 failed, 1
    // skipped and 1 never reached gives 3.
    notDone_ = selected - done_;
    host_.infoBox(std::string(copyModeTexts(copyMode_).doneCaption) + " " + std::to_string(done_));
    // A single skipped row is enough to make this false.
    allDone_ = done_ == selected;
    return t;
}

}  // namespace pgr
