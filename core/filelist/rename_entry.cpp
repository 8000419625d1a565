#include "core/filelist/rename_entry.h"

#include <sys/stat.h>

#include <cerrno>

#include "core/filelist/found_check.h"
#include "core/host/messages.h"
#include "core/platform/attributes.h"
#include "core/platform/file.h"
#include "core/platform/file_ops.h"
#include "core/platform/paths.h"
#include "core/platform/text.h"

namespace pgr {

namespace {

// The device of the file system a new path would be on: its nearest existing folder's.
bool deviceOfNewPath(std::string p, dev_t& dev) {
    for (;;) {
        p = parentOf(p);
        struct stat st {};
        if (sys::stat(p.c_str(), &st) == 0) {
            dev = st.st_dev;
            return true;
        }
        if (p == "/" || p == ".") return false;
    }
}

}  // namespace

bool isFolderEntry(const TFoundFileRec& rec) {
    return (rec.attributes & faDirectory) != 0;
}

bool canRenameEntry(const TFoundFileRec& rec, Host& host) {
    if (rec.entryKind != kEntryFile && rec.entryKind != kEntryFolder) {
        host.plainMessage(Msg::CannotRename);
        return false;
    }
    return true;
}

std::string renameCurrentName(const TFoundFileRec& rec) {
    return isFolderEntry(rec) ? foundFolder(rec) : foundName(rec);
}

RenameOutcome renameEntryTo(TFoundFileRec& rec, const std::string& typed, Host& host, const FileIdentity* found,
                            const std::function<void()>& beforeNotice) {
    if (trimBlanks(typed).empty()) return RenameOutcome::Nothing;
    const bool folder = isFolderEntry(rec);
    std::string oldPath, newPath;
    std::string word;
    if (folder) {
        oldPath = withoutSlash(foundFolder(rec));
        newPath = withoutSlash(typed);
        struct stat ost {};
        dev_t newDev = 0;
        if (sys::stat(oldPath.c_str(), &ost) == 0 && deviceOfNewPath(newPath, newDev) && newDev != ost.st_dev) {
            host.errorMessage(Msg::MustBeSameDrive);
            return RenameOutcome::Refused;
        }
        word = messageText(Msg::DirectoryWord);
    } else {
        oldPath = foundFolder(rec) + foundName(rec);
        newPath = foundFolder(rec) + typed;
        word = messageText(Msg::FileWord);
    }
    if (withSlash(oldPath) == withSlash(newPath)) return RenameOutcome::Nothing;
    // A file's new name stays in its folder; a folder's new path is a full one.
    const bool badName = folder ? newPath.empty() || newPath.front() != '/' : typed.find('/') != std::string::npos;
    // A file must still be the one that was found: a rename acts on whatever has the name now.
    const bool same = folder ? identityOf(oldPath).folder : checkFoundFile(rec, oldPath, found) == FoundState::Same;
    if (badName || !same || !renameNoReplace(oldPath, newPath)) {
        host.errorBox("Cannot rename " + word + ".");
        return RenameOutcome::Refused;
    }
    if (folder)
        setFoundNames(rec, withSlash(newPath), foundName(rec));
    else
        setFoundNames(rec, foundFolder(rec), typed);
    if (beforeNotice) beforeNotice();
    host.infoBox(word + " renamed.");
    return RenameOutcome::Done;
}

}  // namespace pgr
