/*
 * Words the question asked before a folder is emptied and the report given afterwards, and sets
 * the rules for the run between them. The temporary folder's rules start as the cache folder's and
 * only add more to keep, so a change to the cache rules reaches both.
 */
#include "core/disks/system_folders.h"

#include "core/base/size_text.h"
#include "core/host/messages.h"
#include "core/platform/file.h"

namespace pgr {

std::string emptyFolderQuestion(const std::string& folder) {
    return "Delete all files in: \r" + folder + "\rThey are deleted for good, not moved to the Trash.";
}

std::vector<std::string> emptyFolderSummary(const EmptyFolderOutcome& o, const NumberSeparators& seps) {
    std::vector<std::string> lines{formatMessage(messageText(Msg::DeletedCountSize),
                                                 {std::to_string(o.deletedFiles), sizeToText(false, o.deletedBytes, seps)})};
    // This line and the next appear only for counts above zero, so a run without trouble reports a
    // single line; 1 reads "1 file" and 2 reads "2 files".
    if (o.failed > 0)
        lines.push_back(std::to_string(o.failed) + (o.failed == 1 ? " file" : " files") +
                        " could not be deleted.");
    if (o.unreached > 0)
        lines.push_back(std::to_string(o.unreached) + (o.unreached == 1 ? " folder" : " folders") +
                        " could not be read, so what is in them was not deleted (" + strerrorText(o.firstError) +
                        ").");
    return lines;
}

EmptyFolderRules tempFolderRules(std::time_t now, const WorkingFolderNames& names) {
    EmptyFolderRules r = cacheFolderRules(names);
    // The limit is 86400 seconds back: with `now` at 1000000 it is 913600.
    r.keepChangedAfter = now - 24 * 3600;
    // What system services keep in the temporary folder, and the files
    // running programs hold open there.
    r.keepTopMasks = {"systemd-private-*", ".X*-lock", ".X11-unix", ".ICE-unix", ".XIM-unix", ".font-unix",
                      ".Test-unix", "snap-private-tmp", "tmux-*", "ssh-*", "pulse-*", "dbus-*"};
    r.keepOpenFiles = true;
    return r;
}

EmptyFolderRules cacheFolderRules(const WorkingFolderNames& names) {
    EmptyFolderRules r;
    r.onlyOwnFiles = true;
    r.lockFileName = names.lockFileName;
    r.keepFolderPrefix = names.slotPrefix;
    r.keepFolder = names.tempPath;
    return r;
}

}  // namespace pgr
