#pragma once
// What a search worker needs of the function it walks for, and nothing more:
// its settings, the request's entry tests, and where its counts, failures and
// found rows go. A worker never reaches further into its function; the
// function implements this, and tests may give a worker a context of their own.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/archive_handoff.h"
#include "core/config/program_settings.h"
#include "core/search/walker.h"

namespace pgr {

class TWorkerContext {
  public:
    virtual ~TWorkerContext() = default;

    // ---- read while the worker is made (any thread afterwards)
    virtual WalkSettings walkSettings() const = 0;
    // The archive hand-off shared by the walkers; null: no file is an archive.
    virtual ArchiveHandoff* archives() const = 0;
    // ItemsInMem, tempPath and walkThreads are read.
    virtual const ProgramSettings& settings() const = 0;
    // The folder of the search semaphore's lock files; empty: the user's runtime folder.
    virtual const std::string& semaphoreFolder() const = 0;
    virtual bool quick() const = 0;

    // ---- the request's entry tests; safe on several threads at once
    // Names are judged whole, before anything is stat'ed (an entry record may
    // hold only a name's first bytes); passesExt judges the rest of an entry.
    virtual bool passesQuickName(std::string_view name) const = 0;
    virtual bool passesExtName(std::string_view name) const = 0;
    virtual bool passesExt(const TDirEntryRec& e) const = 0;

    // ---- reports; any worker thread
    // The worker's counters once it has ended: added (background) or copied (foreground).
    virtual void addCounters(const WalkCounters& c, bool foreground) = 0;
    // The result list refused a record (errno); the whole search stops.
    virtual void listWriteFailed(int err) = 0;
    virtual void folderUnreadable(std::string_view path, int err) = 0;
    // An archive entry whose data could not be read.
    virtual void archiveEntryUnreadable() = 0;
    // A worker's walk failed (an exception, its text): the run ends with this
    // error (the worker stops the other workers itself).
    virtual void workerFailed(std::string_view what) = 0;
    // A found entry for the progress window's list.
    virtual void reportFoundRow(std::string_view folder, const TDirEntryRec& e) = 0;

    // ---- a foreground worker only (the main thread)
    // Shows the thinned counts and lets pending events run when it showed something.
    virtual void progressTick() = 0;
    virtual void processEvents() = 0;
};

}  // namespace pgr
