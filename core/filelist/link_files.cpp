/*
 * Replaces selected duplicates by links to, or clones of, one kept copy per group, and words the
 * result. A run first settles what each group keeps, asking the user about groups selected whole,
 * and only then touches files. For each row it checks the path, holds the group's kept copy
 * shared, holds the target exclusively, checks both again and calls replaceWithLink. Each outcome
 * adds to a tally that linkSummary turns into text. The kept hold and its keptHeld flag live
 * across rows, so consecutive rows of one group share one hold.
 */
#include "core/filelist/link_files.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "core/base/found_file_rec.h"
#include "core/base/size_text.h"
#include "core/base/whole_names.h"
#include "core/filelist/found_check.h"
#include "core/filelist/kept_copies.h"
#include "core/platform/file_hold.h"
#include "core/store/file_id.h"
#include "core/store/vlm.h"

namespace pgr {

namespace {

bool readHead(TVLM& store, std::int64_t index, TFoundFileRec& out) {
    // Copies the head out, so callers read an aligned record and do not depend on the list's
    // pointer after further list calls.
    const unsigned char* p = store.getItem(index);
    if (!p) return false;
    std::memcpy(&out, p, sizeof out);
    return true;
}

bool replaceable(const TFoundFileRec& r) {
    return r.entryKind == kEntryFile && r.groupNo > 0;
}

void markDeleted(TVLM& store, std::int64_t index) {
    const unsigned char* p = store.getItem(index);
    if (!p) return;
    // The whole record is written back with only its kind changed: the entry stays in the list,
    // and the row numbers held in rows_ and the kept maps stay valid.
    std::vector<unsigned char> rec(p, p + store.recSize());
    rec[offsetof(TFoundFileRec, entryKind)] = kEntryDeleted;
    store.setItem(index, rec.data());
}

}  // namespace

TLinkFiles::TLinkFiles(TVLM& store, std::vector<std::int64_t> rows, Host& host, FileOpView& view)
    : store_(store), rows_(std::move(rows)), host_(host), view_(view) {}

bool TLinkFiles::isSource(std::int64_t index) const {
    return fileIdAt(store_, index).sourceSet != 0;
}

// Counts from the list's records without checking the files, so one that has since vanished or
// changed is still included; run finds that out file by file.
TLinkFiles::Preview TLinkFiles::preview() const {
    Preview p;
    std::set<std::int32_t> groups;
    TFoundFileRec r;
    for (std::int64_t row : rows_) {
        if (!readHead(store_, row, r) || !replaceable(r) || isSource(row)) continue;
        ++p.files;
        p.bytes += r.size;
        // The braces make a copy, as insert takes a reference and the record's field is not
        // aligned.
        groups.insert(std::int32_t{r.groupNo});
    }
    p.groups = static_cast<std::int64_t>(groups.size());
    return p;
}

LinkTally TLinkFiles::run(const LinkRunOptions& options) {
    LinkTally t;
    running_ = true;
    cancel_ = false;
    const auto selected = selectedCount();

    // The copy each group keeps: its files that are not selected, SOURCE
    // files first. A group whose every file is selected keeps its first
    // one (a SOURCE file first) once the user agrees.
    std::map<std::int32_t, std::vector<std::int64_t>> kept = keptMembersOf(store_, rows_, true);
    auto sourceFirst = [this](std::vector<std::int64_t>& members) {
        // The partition is stable, so list order still decides among SOURCE files and among the
        // others. holdKeptCopy tries members from the front, which makes this order the order of
        // preference.
        std::stable_partition(members.begin(), members.end(), [this](std::int64_t i) { return isSource(i); });
    };
    for (auto& [group, members] : kept) sourceFirst(members);
    // A selected SOURCE file is never replaced, so it is its group's first
    // kept copy.
    TFoundFileRec r;
    std::map<std::int32_t, std::vector<std::int64_t>> selectedSources;
    for (std::int64_t row : rows_)
        if (readHead(store_, row, r) && replaceable(r) && isSource(row))
            selectedSources[std::int32_t{r.groupNo}].push_back(row);
    for (auto& [group, sources] : selectedSources) {
        // The lookup creates the entry when the whole group is selected. Such a group then has a
        // kept copy and is not among the whole groups below, so this must come before they are
        // collected.
        std::vector<std::int64_t>& members = kept[group];
        members.insert(members.begin(), sources.begin(), sources.end());
    }
    std::map<std::int32_t, std::vector<std::int64_t>> whole;
    for (std::int64_t row : rows_) {
        if (!readHead(store_, row, r) || !replaceable(r)) continue;
        const std::int32_t group = r.groupNo;  // a copy: the record's field is not aligned
        if (!kept.count(group)) whole[group].push_back(row);
    }
    std::set<std::int64_t> keptSelected;
    if (!whole.empty()) {
        // Asked once for all whole groups together, before any file is touched. A No ends the run
        // for the other groups too, without a summary box.
        if (!host_.confirm(kAskLinkWholeGroups)) {
            t.wholeGroupsDeclined = true;
            running_ = false;
            return t;
        }
        for (auto& [group, members] : whole) {
            // The front member becomes the only candidate. It is also remembered as selected, so
            // that the loop passes over it instead of replacing the copy the others link to.
            kept[group] = {members.front()};
            keptSelected.insert(members.front());
        }
    }

    // The callback reads cancel_ afresh at each call, so a cancel that arrives during a
    // replacement can be seen from inside replaceWithLink.
    const LinkHow how{options.kind, options.absolute, [this] { return !cancel_.load(); }};
    // Devices that refused a clone once. Later files on them are counted without another attempt,
    // so each device adds one folder to the summary, however many files it held back.
    std::set<dev_t> noCloneDevices;
    FileHold keptHold;
    std::int32_t keptGroup = 0;
    bool keptHeld = false;
    std::int64_t keptIndex = -1;
    std::int64_t done = 0;
    for (std::int64_t k = 0; k < selected; ++k) {
        // Events are handled before the flag is read, so a cancel they deliver stops the run
        // before the next file is begun.
        host_.processEvents();
        if (cancel_) {
            t.cancelled = true;
            break;
        }
        // Uses the rows finished before this one: four selected rows show 0, 25, 50 and 75.
        view_.setPercent(static_cast<int>(done * 100 / selected));
        ++done;
        const std::int64_t index = rows_[static_cast<std::size_t>(k)];
        // The record is read again for each row instead of being remembered from the passes above.
        // The tests that follow need only the list, so rows passed over by kind or role cost no
        // look at the disk.
        if (!readHead(store_, index, r)) continue;
        if (r.entryKind == kEntryDeleted) {
            ++t.alreadyDeleted;
            continue;
        }
        if (r.entryKind == kEntryArchive) {
            ++t.inArchives;
            continue;
        }
        if (!replaceable(r)) {
            ++t.skipped;
            continue;
        }
        if (keptSelected.count(index)) {
            ++t.keptSelected;
            continue;
        }
        if (isSource(index)) {
            ++t.sources;
            continue;
        }
        const std::string name = foundName(r);
        const std::string path = foundFolder(r) + name;
        view_.setStatus(name);
        const std::optional<FileIdentity> found = foundIdentity(store_, index);
        // A first look by path sorts out gone and changed files before anything is locked. It does
        // not settle the matter, since the file can change before it is held; the same comparison
        // is made on the held file below.
        const FoundState state = checkFoundFile(r, path, found ? &*found : nullptr);
        if (state == FoundState::Gone) {
            markDeleted(store_, index);
            ++t.vanished;
            continue;
        }
        if (state == FoundState::Changed) {
            ++t.changed;
            t.problems.push_back(path + ": not the file that was found any more");
            continue;
        }
        const std::int32_t group = r.groupNo;
        const auto keptOf = kept.find(group);
        if (keptOf == kept.end()) {
            // Only archive entries are kept: there is no file to link to.
            ++t.noKeptFile;
            continue;
        }
        // The hold is changed only when the group number changes. Starting from 0 forces a take
        // for the first file, since replaceable rows have numbers above 0. A failed take is
        // remembered as well: the group's next rows are counted as keptChanged without trying its
        // members again.
        if (keptGroup != group) {
            keptHold.release();
            keptGroup = group;
            keptHeld = holdKeptCopy(store_, keptOf->second, keptHold, keptIndex);
        }
        if (!keptHeld) {
            ++t.keptChanged;
            t.problems.push_back(path + ": no kept copy of its group is still the file found "
                                        "(changed, gone, or in use by another run)");
            continue;
        }
        FileHold target;
        // The target needs the exclusive lock because it is about to be replaced, while the kept
        // copy is only read and is held shared. It is taken after the kept copy, so a target with
        // nothing to link to is not locked at all.
        const FileHold::Status held = target.take(path, FileHold::Lock::Exclusive);
        if (held == FileHold::Status::Gone) {
            markDeleted(store_, index);
            ++t.vanished;
            continue;
        }
        // These two statuses mean that the name leads to something else now, so they count as
        // changed. Any other failure to hold counts as unheld, with its own reason text.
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
        // The kept copy may have been held since many files ago, and the target must not be given
        // up for a copy that has changed or lost its name. Clearing keptHeld leaves the rest of
        // the group alone, as the group number stays the same and no new hold is tried.
        if (!keptCopyStillFound(store_, keptHold, keptIndex)) {
            keptHeld = false;
            ++t.keptChanged;
            t.problems.push_back(path + ": the kept copy of its group changed");
            continue;
        }
        // Taken before the replacement, because the link count and size are needed afterwards to
        // work out the space freed.
        const FileIdentity before = target.identity();
        if (options.kind == LinkKind::Clone && noCloneDevices.count(before.dev)) {
            ++t.noClone;
            continue;
        }
        // Cleared first and copied straight after the call, since the list and string work in the
        // switch can overwrite errno before the message is built.
        errno = 0;
        const LinkResult res = replaceWithLink(keptHold, target, how);
        const int err = errno;
        switch (res) {
            case LinkResult::Linked:
                ++t.linked;
                // A name of a file with other hard links frees nothing.
                if (options.kind == LinkKind::Clone || before.links <= 1) t.freed += before.size;
                break;
            case LinkResult::SameFile: ++t.sameFile; break;
            case LinkResult::OtherFileSystem: ++t.otherFs; break;
            case LinkResult::LinkLimit: ++t.linkLimit; break;
            case LinkResult::NoClone:
                ++t.noClone;
                noCloneDevices.insert(before.dev);
                t.noCloneFolders.push_back(foundFolder(r));
                break;
            case LinkResult::Differs:
                ++t.differs;
                t.problems.push_back(path + ": " + linkResultText(res));
                break;
            case LinkResult::Replaced:
                ++t.changed;
                t.problems.push_back(path + ": " + linkResultText(res));
                break;
            case LinkResult::KeptMoved:
                ++t.keptChanged;
                // Stops further links to this copy: the group's remaining rows are counted as
                // keptChanged.
                keptHeld = false;
                t.problems.push_back(path + ": " + linkResultText(res));
                break;
            case LinkResult::Cancelled:
                // The break below leaves only the switch. The flag ends the loop after the counter
                // is updated, so files replaced earlier stay counted and the summary still
                // appears.
                t.cancelled = true;
                t.problems.push_back(path + ": " + linkResultText(res));
                break;
            case LinkResult::Failed:
                ++t.failed;
                t.problems.push_back(path + ": " + linkResultText(res) + " (" + std::strerror(err) + ")");
                break;
        }
        view_.setCounter(t.linked);
        if (t.cancelled) break;
    }
    view_.setPercent(0);
    view_.setStatus({});
    view_.setCounter(t.linked);
    // Cleared before the information box opens, so the run no longer counts as running while the
    // box is shown. A cancelled run comes through here too.
    running_ = false;
    if (t.linked > 0) linkedSomething_ = true;
    if (options.showSummary) host_.infoBox(linkSummary(t, options.kind, options.separators));
    return t;
}

std::string linkSummary(const LinkTally& t, LinkKind kind, const NumberSeparators& seps) {
    const char* what = kind == LinkKind::Hard       ? "hard links"
                       : kind == LinkKind::Symbolic ? "symbolic links"
                                                    : "clones sharing the kept copy's blocks";
    std::string s = (t.linked == 1 ? "1 file was replaced with " : std::to_string(t.linked) + " files were replaced with ");
    // One file takes the singular wording and any other count the plural, zero included: 1 with
    // Hard gives "1 file was replaced with a hard link", 3 gives "3 files were replaced with hard
    // links".
    s += t.linked == 1 && kind != LinkKind::Clone ? (kind == LinkKind::Hard ? "a hard link" : "a symbolic link")
         : t.linked == 1                          ? "a clone sharing the kept copy's blocks"
                                                  : what;
    s += "; space freed: ";
    std::string freed = sizeToText(false, t.freed, seps);
    // Drops leading spaces from the size text, which would leave a gap in the sentence.
    freed.erase(0, freed.find_first_not_of(' '));
    s += freed + ".";
    if (t.cancelled) s += "\nCancel stopped the run: the files not reached are as they were.";
    // A reason that did not occur adds no line. Both wordings start with a space because they
    // follow the number directly: 1 and 2 vanished files give "1 file was gone already." and "2
    // files were gone already."
    auto line = [&s](std::int64_t n, const char* one, const char* many) {
        if (n > 0) s += "\n" + std::to_string(n) + (n == 1 ? one : many);
    };
    line(t.vanished, " file was gone already.", " files were gone already.");
    line(t.changed, " file was left: it changed since the search.", " files were left: they changed since the search.");
    line(t.keptChanged,
         " file was left: the copy kept of its group changed since the search or is in use by another run.",
         " files were left: the copies kept of their groups changed since the search or are in use by another run.");
    line(t.unheld, " file was left: it is in use by another run or could not be opened to be locked.",
         " files were left: they are in use by another run or could not be opened to be locked.");
    line(t.otherFs, " file was left: it is on another file system than the copy kept.",
         " files were left: they are on other file systems than the copies kept.");
    line(t.linkLimit, " file was left: the copy kept has as many hard links as its file system allows.",
         " files were left: the copies kept have as many hard links as their file systems allow.");
    if (t.noClone > 0) {
        line(t.noClone, " file was left: its file system cannot make clones.",
             " files were left: their file systems cannot make clones.");
        // The count above covers every file held back, while the folders name only the first
        // refusal on each device, so there can be fewer folders than files.
        for (const std::string& f : t.noCloneFolders) s += "\n  (the file system of " + f + ")";
    }
    line(t.differs, " file was left: the system found its content differs from the copy kept.",
         " files were left: the system found their content differs from the copies kept.");
    line(t.sameFile, " file was one file with the copy kept already.",
         " files were one file with the copies kept already.");
    line(t.failed, " file could not be replaced.", " files could not be replaced.");
    line(t.sources, " SOURCE file was left: SOURCE files are never replaced.",
         " SOURCE files were left: SOURCE files are never replaced.");
    line(t.keptSelected, " selected file is the copy its group keeps.",
         " selected files are the copies their groups keep.");
    line(t.noKeptFile, " file was left: its group keeps only entries inside archives, which cannot be linked to.",
         " files were left: their groups keep only entries inside archives, which cannot be linked to.");
    line(t.alreadyDeleted, " was deleted already.", " were deleted already.");
    line(t.inArchives, " entry inside an archive was passed over: such entries are never replaced.",
         " entries inside archives were passed over: such entries are never replaced.");
    line(t.skipped, " entry was passed over: it is not a file of a duplicate group.",
         " entries were passed over: they are not files of duplicate groups.");
    return s;
}

}  // namespace pgr
