#pragma once
// What a walk does with what it meets: the one interface a walker reports to.
// Every report may stop the walk by returning false (the walker then ends at
// once, as after stop()). The tests (nameMatches, accepts) and entryExamined
// may be called on several threads at once when a walk runs on several
// (TParallelWalk); the reports then come one at a time, in the one-thread
// order. Every default lets everything through and ignores the report.
#include <sys/stat.h>

#include <string_view>

namespace pgr {

class ArchiveSource;
class TmySearch;
struct TDirEntryRec;
struct FoundInfo;

class WalkSink {
  public:
    virtual ~WalkSink() = default;

    // ---- what the sink tests, asked once when the walker is given the sink.
    // A sink without a name test has every entry stat'ed before its filter
    // when the filter reads sizes; one without a filter never has an archive
    // entry's size read early.
    virtual bool testsNames() const { return false; }
    virtual bool testsEntries() const { return false; }
    // A test of the name alone, run before anything is stat'ed; an entry it
    // rejects never reaches accepts.
    virtual bool nameMatches(std::string_view /*name*/) const { return true; }
    // true to accept the entry.
    virtual bool accepts(const TDirEntryRec& /*entry*/) const { return true; }

    // ---- the reports
    // Begin of a folder: its path with a final "/"; once for every folder the
    // walk enters, also one that cannot be read.
    virtual bool folderEntered(std::string_view /*folder*/) { return true; }
    // An entry that passed the pre-filters, before the name test and the filter.
    virtual void entryExamined(std::string_view /*folder*/, std::string_view /*name*/) {}
    // An accepted entry: folder with a final "/", the record, the archive it
    // lies in (or nullptr). The walker has counted it.
    virtual bool found(std::string_view /*folder*/, const TDirEntryRec& /*entry*/, const ArchiveSource* /*archive*/,
                       const FoundInfo& /*info*/) {
        return true;
    }
    // A folder or entry that could not be read (errno); the walk goes on
    // unless this returns false. `op` names what failed ("open", "read",
    // "stat", "loop" for a folder already on the current path, which is never
    // entered again; "entry" for an archive entry whose data cannot be read,
    // path then being the archive's).
    virtual bool failed(std::string_view /*path*/, const char* /*op*/, int /*err*/) { return true; }
    // A walk in the foreground only: about every 0.1 s from inside the walk,
    // where a front end shows the counters and lets pending events run.
    virtual bool progress(const TmySearch& /*walker*/) { return true; }
    // An archive met while a folder is read: true when the sink takes it (its
    // name and stat) to have it listed later with TmySearch::listArchive;
    // false lists it there and then.
    virtual bool deferArchive(std::string_view /*name*/, const struct stat& /*st*/) { return false; }
};

}  // namespace pgr
