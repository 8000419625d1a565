/*
 * Turns a list of candidate files into groups of duplicates and writes their members, numbered by
 * group, to a result list. Execute picks the way: by content, a work list holding one record per
 * file is sorted by size, and its runs of equal size are planned into batches; by name alone, the
 * candidates are grouped under their upper-case names. A batch's runs are either classified by the
 * threads of a ContentReader and then committed here, or compared here in memory or pair by pair.
 * Whichever way is taken, a match goes through joinGroup, where listed_ keeps a file from entering
 * a second group. list_ and count_ name the list being compared, so they must be switched
 * together.
 */
#include "core/dups/same_files_thread.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <xxhash.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <unordered_map>
#include <unordered_set>

#include "core/archive/archive_store.h"
#include "core/archive/archive_vlm.h"
#include "core/base/size_text.h"
#include "core/config/program_settings.h"
#include "core/dups/distinct_files.h"
#include "core/dups/same_name.h"
#include "core/host/host.h"
#include "core/host/messages.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/fs_identity.h"
#include "core/platform/overlay_layers.h"
#include "core/platform/memory.h"
#include "core/platform/paths.h"
#include "core/platform/text.h"
#include "core/store/vlm.h"

namespace pgr {

GroupCompareSettings GroupCompareSettings::from(const ProgramSettings& s) {
    GroupCompareSettings g;
    g.useOptCompare = s.useOptCompare;
    g.useArchiveOpt = s.useArchiveOpt;
    g.useMemoryPercent = s.useMemoryPercent;
    g.minInMemoryPercent = s.minInMemoryPercent;
    g.minItemsGrp = s.minItemsGrp;
    g.maxFileSizeOpt = s.maxFileSizeOpt;
    g.maxExtractSize = s.maxExtractSize;
    return g;
}

namespace {

// Bytes of free temporary space set aside before judging whether extracted copies or spilled items
// fit.
constexpr std::int64_t kTempReserve = 102400;
constexpr std::int64_t kBigFileBar = 52428800;  // 50 MiB: the per-file bar is shown above this
constexpr std::size_t kResultWriteBehind = std::size_t{1} << 20;

// Records of other kinds, folders among them, are passed over by the comparisons but keep their
// place in the sorted list.
bool comparableKind(const TFoundFileRec& r) {
    return r.entryKind == kEntryFile || r.entryKind == kEntryArchive;
}

// A quick digest of an item, so that the in-memory comparison only compares
// bytes of items that may be equal; equality is always decided on the bytes.
std::uint64_t digest(const unsigned char* p, std::int64_t n) {
    // The length seeds the hash. Words are loaded in the machine's byte order, so a digest only
    // means something within the running program.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(n);
    std::int64_t i = 0;
    // Whole 8-byte words first, through memcpy because p + i need not be aligned. With n = 20 this
    // takes two words and leaves i at 16 for the bytewise loop below to finish the last 4.
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Space open to an unprivileged user (f_bavail, not f_bfree), or -1 when the file system cannot be
// asked. Both users of the value treat -1 as no room.
std::int64_t freeBytesOf(const std::string& path) {
    struct ::statvfs v {};
    if (sys::statvfs(path.c_str(), &v) != 0) return -1;
    return static_cast<std::int64_t>(v.f_bavail) * static_cast<std::int64_t>(v.f_frsize);
}

}  // namespace

// A caller may supply its own probes for memory and disk space; the system's are filled in
// otherwise. The temp path is copied into the lambda, so the probe does not depend on this object.
TSameFilesThread::TSameFilesThread(DupJob job) : job_(std::move(job)) {
    if (!job_.availableMemory) job_.availableMemory = [] { return availablePhysicalMemory(); };
    std::string temp = job_.tempPath;
    if (!job_.tempFreeBytes) job_.tempFreeBytes = [temp] { return freeBytesOf(temp); };
}

TSameFilesThread::~TSameFilesThread() = default;

// Reads from whichever list is being compared. The record is copied out, so a change to it reaches
// the list only through setItem.
bool TSameFilesThread::readRecord(std::int64_t i, TFoundFileRec& out) {
    const unsigned char* p = list_->getItem(i);
    if (!p) return false;
    std::memcpy(&out, p, sizeof out);
    return true;
}

// What the walk saw of the file at this position: from the side data when the work list is in use,
// from the candidate list itself otherwise. A side that cannot be read gives an unknown id, not a
// failure.
TFileId TSameFilesThread::seenAt(std::int64_t index) {
    if (!work_) return fileIdAt(*list_, index);
    WorkSide side;
    const unsigned char* p = work_->getSide(index);
    if (!p) return unknownFileId();
    std::memcpy(&side, p, sizeof side);
    return side.seen;
}

bool TSameFilesThread::identityAt(std::int64_t index, const TFoundFileRec& rec, RecordIdentity& out) {
    return identityOf(rec, seenAt(index), out);
}

// Appends one group member to the result list and stores its group number back where it came from.
// A pooled run passes the side it has already read; otherwise the side is looked up here. origin
// is the record's position in the candidate list, which differs from index once the work list has
// left records out.
bool TSameFilesThread::addResult(TFoundFileRec& rec, std::int64_t index, const WorkSide* pooledSide) {
    TFileId id = unknownFileId();
    std::int64_t origin = index;
    if (pooledSide) {
        id = pooledSide->seen;
        origin = pooledSide->origin;
    } else if (work_) {
        WorkSide side;
        const unsigned char* p = work_->getSide(index);
        if (p) {
            std::memcpy(&side, p, sizeof side);
            id = side.seen;
            origin = side.origin;
        }
    } else {
        id = fileIdAt(*list_, index);
    }
    // The member carries its number in the candidate list too, and in the
    // compared list when later comparisons of its run read it again (those
    // of a pooled run never do).
    const bool numbered = !work_ || job_.candidates->setItem(origin, &rec);
    // Evaluated left to right, so the first write that fails keeps the later ones from being
    // tried. Without a work list, list_ is the candidate list itself and the last setItem is the
    // one that numbers the candidate.
    if (!numbered || !job_.resultList->addItem(&rec, &id) || (!pooledSide && !list_->setItem(index, &rec))) {
        // A list that cannot take the groups ends the comparison; what was
        // listed before stays valid.
        stop();
        return false;
    }
    return true;
}

// Puts rec into the head's group, opening the group on its first match, so a head that matches
// nothing leaves no group behind. The head itself is not counted as a duplicate: three equal files
// of 10 bytes make one group, add 2 to dupFileCount and 20 to dupBytes. Returns false when nothing
// was joined or a list could not take the record.
bool TSameFilesThread::joinGroup(OpenGroup& group, TFoundFileRec& head, std::int64_t headIndex,
                                 const RecordIdentity& headId, TFoundFileRec& rec, std::int64_t index,
                                 const RecordIdentity& recId, std::int64_t countedSize, const WorkSide* headSide,
                                 const WorkSide* recSide) {
    // One file is listed once, under the first of its paths that joined a
    // group: whatever selection is made per group, no file can be both kept
    // in one group and deleted in another.
    if (listed_.count(recId) != 0) return false;
    // Number 0 marks a group not opened yet; real numbers start at 1. Once the group is open its
    // head is in listed_, so the check above also refuses the head's own file; before that, the
    // two have to be told apart here.
    if (group.number == 0) {
        if (headId == recId || listed_.count(headId) != 0) return false;
        group.number = ++groupCounter_;
        listed_.insert(headId);
        head.groupNo = group.number;
        if (!addResult(head, headIndex, headSide)) return false;
    }
    listed_.insert(recId);
    rec.groupNo = group.number;
    if (!addResult(rec, index, recSide)) return false;
    ++counters_.dupFileCount;
    counters_.dupBytes += countedSize;
    return true;
}

// Called for pair after pair of one size, so only a change reaches the window and the event loop.
void TSameFilesThread::showSize(std::int64_t size) {
    if (size == lastShownSize_) return;
    lastShownSize_ = size;
    if (job_.progress) job_.progress->setCompareSize(std::string(messageText(Msg::ComparingSize)) + " " + sizeToText(false, size, job_.seps));
    if (job_.host) job_.host->processEvents();
}

// Bundles the callbacks equalContent reports through. They capture this object, the sink and the
// host by plain pointer, so the bundle must not outlive the comparison; without a sink or host the
// matching callback stays empty.
CompareProgress TSameFilesThread::compareProgress() {
    CompareProgress p;
    if (job_.progress) {
        ProgressSink* sink = job_.progress;
        p.fileProgress = [sink](int v) { sink->setFileProgress(v); };
    }
    p.sizeShown = [this](std::int64_t s) { showSize(s); };
    if (job_.host) {
        Host* host = job_.host;
        p.processEvents = [host] { host->processEvents(); };
    }
    return p;
}

// i is the head's position, which stands still while the head is compared with a long run. Events
// are therefore paced by the number of comparisons, not by i, so the window keeps responding.
void TSameFilesThread::showCompareProgress(std::int64_t i) {
    if (compareCount_ % 1000 == 0 && job_.host) job_.host->processEvents();
    if (i % progressStep_ == 0) showPercent(i);
    showFoundCount();
}

void TSameFilesThread::showPercent(std::int64_t i) {
    // Also guards the division below.
    if (count_ <= 0) return;
    const int percent = static_cast<int>(i * 100 / count_);
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    if (job_.progress) job_.progress->setProgress(percent);
}

void TSameFilesThread::showFoundCount() {
    // Thins out the updates: a count is shown only while it is 0 to 4 above a multiple of 20. So
    // 43 is shown, while 47 is not and the display waits until 60 or later.
    if (counters_.dupFileCount % 20 >= 5 || counters_.dupFileCount == lastFoundShown_) return;
    lastFoundShown_ = counters_.dupFileCount;
    if (job_.progress) job_.progress->setFoundCount(counters_.dupFileCount);
}

// Runs the whole comparison. A standard exception ends it early but not the function: buffered
// results are still written, and the temporary lists, stores and folders are released in the order
// below.
TSameFilesThread::Outcome TSameFilesThread::Execute() {
    lastShownSize_ = -1;
    groupCounter_ = 0;
    Outcome outcome = Outcome::Done;
    // The content comparison moves list_ to its work list later; grouping by name stays on the
    // candidates throughout.
    list_ = job_.candidates;
    // The groups' records are written a buffer at a time, not one by one.
    job_.resultList->setWriteBehind(kResultWriteBehind);
    try {
        count_ = job_.candidates->getCount();
        if (!stopped() && count_ >= 2) {
            if (job_.progress) {
                job_.progress->setStatus(messageText(Msg::SortingFoundFiles));
                job_.progress->setProgress(0);
            }
            outcome = job_.options.byContent ? executeByContent() : groupByName();
        }
    } catch (const std::exception&) {
        // The groups found so far stay; the comparison just ends.
    }
    // What the spill file does not take now stays buffered, and readable.
    job_.resultList->flushWrites();
    unreadableEntries_ = pooledUnreadable_;
    // runBatch counts and drops its own entry store when it ends, so one is left here only after
    // an exception cut a batch short.
    if (entries_) {
        unreadableEntries_ += entries_->failedCount();
        archivePasses_ += entries_->archivePasses();
    }
    // Whatever the comparison extracted goes with its own folders.
    entries_.reset();
    // list_ may still point into work_, so it goes back to the candidates before the work list is
    // freed.
    list_ = job_.candidates;
    count_ = job_.candidates->getCount();
    work_.reset();
    // Shared by all batches of this run, hence removed here and not at the end of a batch.
    if (!copyFolder_.empty()) {
        deleteTree(copyFolder_);
        copyFolder_.clear();
    }
    if (job_.progress) job_.progress->setCompareSize("");
    counters_.dupGroupCount = groupCounter_;
    return outcome;
}

// Builds the reduced list the content comparison works on, with a side record per item holding
// what the walk saw and the item's place among the candidates. list_ and count_ are switched only
// after everything succeeded, so a failure leaves both on the candidates.
bool TSameFilesThread::collectWork() {
    try {
        work_ = std::make_unique<TVLM>(std::max<std::int64_t>(job_.candidates->memCapacity(), 20), kFoundRecSize,
                                       job_.tempPath);
    } catch (const std::exception&) {
        return false;
    }
    if (!work_->enableSide(kWorkSideSize)) return false;
    work_->setSortOptions(job_.candidates->sortOptions());
    Host* host = job_.host;
    if (!collectDistinctFiles(*job_.candidates, *work_, job_.options.byName, stopped_,
                              [host] {
                                  if (host) host->processEvents();
                              },
                              &distinct_))
        return false;
    list_ = work_.get();
    count_ = work_->getCount();
    return true;
}

// Sorts the reduced list by size, cuts it into runs of one size and hands them to planRun and
// runBatch. Returning Done after a stop is intended: the groups made up to then remain in the
// result list.
TSameFilesThread::Outcome TSameFilesThread::executeByContent() {
    // Kept now because collectWork replaces count_ with the smaller number of records left to
    // compare.
    const std::int64_t candidateCount = count_;
    // One record per file, and only sizes two files share, are sorted and
    // compared: the other records of a file are never read.
    const bool collected = collectWork();
    // Looked at before the result of collecting, so that a collection the user broke off is not
    // reported as a failed sort.
    if (stopped()) return Outcome::Done;
    if (!collected || !list_->dllSort(skSizeName)) {
        if (job_.host) job_.host->errorMessage(Msg::SortFailedBySize);
        return Outcome::SortFailed;
    }
    if (job_.contentHash) job_.cache = nullptr;  // fingerprints of another hash are none to keep
    if (job_.cache) loadCache();
    if (job_.progress) {
        job_.progress->setStatus(messageText(Msg::ComparingFiles));
        job_.progress->setFoundCount(candidateCount);
    }
    progressStep_ = count_ <= 1000 ? 50 : 100;
    compareCount_ = 0;

    // The runs of equal sizes are read in large blocks and planned a batch
    // at a time, so that what the planning holds stays bounded however long
    // the list is.
    Batch batch;
    std::vector<Brief> run;
    std::int64_t runFirst = 0;
    constexpr std::int64_t kBlock = 1024;
    std::vector<TFoundFileRec> recs(kBlock);
    std::vector<WorkSide> seen(kBlock);
    bool ended = false;
    for (std::int64_t at = 0; at < count_ && !ended && !stopped(); at += kBlock) {
        const std::int64_t k = std::min(kBlock, count_ - at);
        if (!list_->readItems(at, k, recs.data())) break;
        // Planning can go on without the sides: planRun works out a file's identity from its
        // record when the seen id is unknown.
        if (!list_->readSides(at, k, seen.data())) std::fill(seen.begin(), seen.end(), WorkSide{unknownFileId(), -1});
        for (std::int64_t n = 0; n < k; ++n) {
            const TFoundFileRec& r = recs[n];
            // A change of size closes the run. run and runFirst live outside the block loop
            // because a run may cross blocks: one covering positions 1020 to 1029 starts in the
            // first block of 1024 and is finished in the second, with runFirst still 1020.
            if (!run.empty() && r.size != run.front().size) {
                planRun(batch, runFirst, run);
                run.clear();
                // Checked between runs, so a run is never split over two batches, and a batch may
                // exceed batchFiles by what its last run brings.
                if (batch.files >= job_.batchFiles && !runBatch(batch)) return Outcome::Done;
            }
            // Sorted by size, largest first: files of size 0 are never compared.
            if (r.size <= 0) {
                ended = true;
                break;
            }
            if (run.empty()) runFirst = at + n;
            Brief b;
            b.size = r.size;
            b.archive = isArchiveEntry(r);
            // A record that takes no part still gets a Brief, because planRun finds the brief of
            // position k at k - first. Only eligible ones pay for building their paths.
            b.eligible = (b.archive ? comparableKind(r) : r.entryKind == kEntryFile) && r.groupNo == -1;
            b.seen = seen[n].seen;
            if (b.eligible) b.path = recordPath(r);
            if (b.eligible && b.archive) b.entryPath = entryPathOf(r);
            run.push_back(std::move(b));
        }
    }
    // The last run has no following size to close it. When the loop ended at a file of size 0, the
    // run before it was already planned and run is empty.
    if (!run.empty() && !stopped()) planRun(batch, runFirst, run);
    runBatch(batch);
    return Outcome::Done;
}

// Digest of a file system's lasting identity, worked out once per device. 0 means its files cannot
// be cached; that answer is remembered as well, so the reason is added to uncached_ once per
// device and not once per file.
std::uint64_t TSameFilesThread::fileSystemDigest(std::uint64_t dev, const std::string& path) {
    auto [it, fresh] = fileSystemOf_.try_emplace(dev, 0);
    if (!fresh) return it->second;
    const FileSystemIdentity fs = fileSystemIdentity(path, static_cast<dev_t>(dev));
    if (fs.coarseTimes)
        uncached_.push_back(path + ": " + fs.type + " keeps file times too coarsely to tell a changed file");
    else if (fs.id.empty())
        uncached_.push_back(path + ": its file system has no lasting identity");
    else
        it->second = XXH3_64bits(fs.id.data(), fs.id.size()) | 1;  // never 0
    return it->second;
}

void TSameFilesThread::loadCache() {
    // Only the entries of the files to compare are read: the file systems
    // and inodes of the list.
    std::unordered_set<std::uint64_t> fileSystems, inodes;
    constexpr std::int64_t kBlock = 1024;
    std::vector<TFoundFileRec> recs(kBlock);
    std::vector<WorkSide> sides(kBlock);
    for (std::int64_t at = 0; at < count_ && !stopped(); at += kBlock) {
        const std::int64_t k = std::min(kBlock, count_ - at);
        // A failed read ends the gathering, and the cache is loaded for what was found up to
        // there.
        if (!list_->readItems(at, k, recs.data()) || !list_->readSides(at, k, sides.data())) break;
        for (std::int64_t n = 0; n < k; ++n) {
            // Entries inside archives get no cache key in planRun either.
            if (isArchiveEntry(recs[n])) continue;
            TFileId id = sides[n].seen;
            // Nothing seen by the walk: the file as it is now.
            if (!id.known) id = fileIdOfPath(recordPath(recs[n]));
            if (!id.known) continue;
            inodes.insert(id.ino);
            // A device already looked up is skipped even when its digest was 0; this also saves
            // building the path for each of its files.
            if (!fileSystemOf_.count(id.dev)) {
                const std::uint64_t fs = fileSystemDigest(id.dev, recordPath(recs[n]));
                if (fs != 0) fileSystems.insert(fs);
            }
        }
    }
    job_.cache->load(fileSystems, inodes);
    for (const std::string& d : job_.cache->damaged())
        if (job_.host)
            job_.host->infoBox("The duplicate search's cache of file fingerprints was damaged; it was set aside as " +
                               d + " and its files are read again.");
}

// Decides where a run is compared and, for the pool, describes its distinct files. members, ids
// and fileOf of the plan run in parallel: position in the list, identity, and index into
// run->files. A run that turns out to hold fewer than two files is dropped without a trace in the
// batch.
void TSameFilesThread::planRun(Batch& batch, std::int64_t first, const std::vector<Brief>& briefs) {
    const std::int64_t last = first + static_cast<std::int64_t>(briefs.size()) - 1;
    if (last == first) return;
    PlannedRun plan;
    plan.first = first;
    plan.last = last;
    // A run with archive entries goes to the pool even when the in-memory
    // comparison would take it: there its entries are read on many
    // threads, each archive once, instead of one after the other here.
    bool entries = false;
    for (const Brief& b : briefs) entries = entries || b.archive;
    // These outputs are thrown away. compareHere asks again when the run's turn comes, as free
    // memory and disk space may have changed by then.
    std::int64_t f = 0, l = 0, m = 0;
    // With fingerprints kept, the pool takes every run: it is what uses them.
    const bool inMemory = !entries && !job_.cache && job_.settings.useOptCompare &&
                          last - first + 1 >= job_.settings.minItemsGrp && useGroupCompare(first, f, l, m);
    // A plan added without a pooled index is compared on this thread by compareHere.
    if (inMemory || job_.pairwiseOnly) {
        batch.plans.push_back(std::move(plan));
        return;
    }
    auto run = std::make_unique<ContentRun>();
    run->size = briefs.front().size;
    std::unordered_map<RecordIdentity, int, RecordIdentityHash> fileOf;
    std::vector<std::pair<std::size_t, const Brief*>> entryFiles;  // archive entries of the run
    TFoundFileRec rec;
    for (std::int64_t k = first; k <= last; ++k) {
        const Brief& b = briefs[static_cast<std::size_t>(k - first)];
        if (!b.eligible) continue;
        RecordIdentity id;
        bool recordRead = false;
        // With an id from the walk the record need not be read at all. Otherwise it is read and
        // identified now, and a file that cannot be identified drops out of the run.
        if (b.seen.known) {
            id.dev = static_cast<dev_t>(b.seen.dev);
            id.ino = static_cast<ino_t>(b.seen.ino);
            id.entryPath = b.entryPath;
        } else if (!readRecord(k, rec) || !identityOf(rec, id)) {
            continue;
        } else {
            recordRead = true;
        }
        // The file is read and checked as it was seen; one shown by an
        // overlay is one file with its layer's, for grouping.
        const RecordIdentity asSeen = id;
        if (mayShowLayers(static_cast<std::uint64_t>(id.dev)) && (recordRead || readRecord(k, rec)))
            toLayerIdentity(recordPath(rec), id);
        if (listed_.count(id) != 0) continue;
        // Records of one file share one entry, so its content is read once. For a file A, a second
        // path of A, and a file B, files gets 2 entries and fileOf becomes 0, 0, 1.
        auto [it, fresh] = fileOf.try_emplace(id, static_cast<int>(run->files.size()));
        if (fresh) {
            RunFile file;
            file.dev = static_cast<std::uint64_t>(asSeen.dev);
            file.ino = static_cast<std::uint64_t>(asSeen.ino);
            if (b.seen.known && !b.archive) {
                file.mtimeSec = b.seen.mtimeSec;
                file.mtimeNsec = b.seen.mtimeNsec;
                file.mtimeKnown = true;
            }
            if (b.archive) {
                entryFiles.emplace_back(run->files.size(), &b);
            } else {
                file.path = b.path;
                // The reader takes the rest of the key and looks it up, on
                // its threads.
                if (job_.cache) file.key.fileSystem = fileSystemDigest(file.dev, file.path);
            }
            run->files.push_back(std::move(file));
        }
        plan.members.push_back(k);
        plan.ids.push_back(id);
        plan.fileOf.push_back(it->second);
    }
    // One file met twice is no group (nor read: an archive reached
    // through a link is one archive).
    if (run->files.size() < 2) return;
    // Entries are attached to archives only now that the run is certain to be kept, so a dropped
    // run leaves no extraction work in the batch.
    for (const auto& [file, b] : entryFiles) {
        auto [at, added] = batch.archiveOf.try_emplace(b->path, batch.archives.size());
        if (added) {
            batch.archives.push_back(std::make_unique<ArchiveJob>());
            batch.archives.back()->archivePath = b->path;
            batch.archives.back()->dev = run->files[file].dev;
        }
        ArchiveJob& job = *batch.archives[at->second];
        // A zero byte cannot occur in a path, so it separates the two parts without doubt: archive
        // "a" with entry "bc" and archive "ab" with entry "c" get different keys.
        std::string key = b->path;
        key += '\0';
        key += b->entryPath;
        // A reference into the map, so assigning copy below also records it. Runs of the same
        // batch that name the same entry share a single EntryCopy.
        EntryCopy*& copy = batch.copyOf[key];
        if (!copy) {
            job.entries.push_back(std::make_unique<EntryCopy>());
            copy = job.entries.back().get();
            copy->entryPath = b->entryPath;
            copy->size = b->size;
        } else if (copy->size != b->size) {
            // One entry seen with two sizes is no entry to trust.
            copy->failed = true;
        }
        run->files[file].entry = copy;
        if (std::find(run->archives.begin(), run->archives.end(), at->second) == run->archives.end())
            run->archives.push_back(at->second);
    }
    // Counts distinct files, not records, and only those of pooled runs.
    batch.files += static_cast<std::int64_t>(run->files.size());
    plan.pooled = static_cast<int>(batch.pooled.size());
    batch.pooled.push_back(std::move(run));
    batch.plans.push_back(std::move(plan));
}

// Carries out a batch and empties it for reuse; returns false once stopped. The steps depend on
// each other: space for entry copies is settled first, because runs that find none fall back to
// being compared here, and only then is it known which entries the entry store must provide.
bool TSameFilesThread::runBatch(Batch& batch) {
    std::vector<PlannedRun>& plans = batch.plans;
    std::vector<std::unique_ptr<ContentRun>>& pooled = batch.pooled;
    std::vector<std::unique_ptr<ArchiveJob>>& archives = batch.archives;
    ContentReaderSettings rs;
    if (!archives.empty() && !planEntryCopies(archives, rs)) {
        // No room for the copies: the runs with entries are compared here,
        // through the entry store's windows.
        for (PlannedRun& plan : plans) {
            if (plan.pooled < 0 || pooled[static_cast<std::size_t>(plan.pooled)]->archives.empty()) continue;
            // The emptied run keeps its slot, so the pooled indexes of the other plans still hold.
            // Its files point to entry copies owned by archives, so they go before archives is
            // cleared.
            pooled[static_cast<std::size_t>(plan.pooled)]->files.clear();
            plan.pooled = -1;
        }
        archives.clear();
    }
    // Runs compared here read their archive entries through the entry store.
    planArchiveEntries(plans);

    rs.hash = job_.contentHash ? job_.contentHash : xxh3Hash;
    rs.threadsPerDevice = job_.readThreads;
    rs.cache = job_.cache;
    rs.trustCache = job_.trustCache;
    // Half a comparison chunk, but at least 1 MiB and at most 64 MiB: a chunk of 32 MiB gives 16
    // MiB, one of 1 MiB is raised to 1 MiB, and one of 256 MiB is cut to 64 MiB.
    if (job_.buffers && job_.buffers->allocated())
        rs.memoryBudget =
            std::clamp<std::int64_t>(job_.buffers->chunkSize() / 2, 1 << 20, std::int64_t{64} << 20);
    {
        // Holds references to the runs and archives of the batch. The enclosing block ends it
        // before the outcome of the copies is counted and the batch is emptied.
        ContentReader reader(pooled, rs, stopped_, &archives);
        // Plans are taken in list order, whatever order the threads finish in, so group numbers
        // follow the sorted list from the largest size down.
        for (const PlannedRun& plan : plans) {
            if (stopped()) break;
            showRunProgress(plan.first);
            if (plan.pooled < 0) {
                compareHere(plan.first, plan.last);
                continue;
            }
            const ContentRun& run = *pooled[static_cast<std::size_t>(plan.pooled)];
            if (run.size != lastShownSize_) {
                lastShownSize_ = run.size;
                if (job_.progress)
                    job_.progress->setCompareSize(std::string(messageText(Msg::ComparingSize)) + " " +
                                                  sizeToText(false, run.size, job_.seps));
            }
            if (!waitForRun(reader, static_cast<std::size_t>(plan.pooled), run)) break;
            commitRun(plan, run);
        }
    }
    for (const auto& a : archives) {
        archivePasses_ += a->passes;
        for (const auto& e : a->entries)
            if (e->failed) ++pooledUnreadable_;
    }
    if (entries_) {
        pooledUnreadable_ += entries_->failedCount();
        archivePasses_ += entries_->archivePasses();
        entries_.reset();
    }
    if (fileBarShown_ > -1 && job_.progress) job_.progress->setFileProgress(-1);
    batch = Batch{};
    return !stopped();
}

void TSameFilesThread::showRunProgress(std::int64_t i) {
    showPercent(i);
    showFoundCount();
}

// Waits for one pooled run in short steps so the window stays alive and a stop is noticed. Returns
// true only when the run is done and nothing was stopped.
bool TSameFilesThread::waitForRun(ContentReader& reader, std::size_t r, const ContentRun& run) {
    const bool big = run.size > kBigFileBar;
    for (;;) {
        if (stopped()) return false;
        const bool done = reader.waitFor(r, 20);
        // -1 hides the per-file bar, which is shown only for runs of large files.
        const int bar = big ? run.percent.load(std::memory_order_relaxed) : -1;
        if (bar != fileBarShown_) {
            fileBarShown_ = bar;
            if (job_.progress) job_.progress->setFileProgress(bar);
        }
        const auto now = std::chrono::steady_clock::now();
        // A run that is already finished pumps events only if the last pump was 20 ms ago or more;
        // thousands of small runs would otherwise spend their time in the event loop.
        if (!done || now - lastPump_ >= std::chrono::milliseconds(20)) {
            lastPump_ = now;
            if (job_.host) job_.host->processEvents();
        }
        // Asked again because the events just processed may have brought the stop.
        if (done) return !stopped();
    }
}

// Fills recs and sides for the members that have a class; the slots of the others stay as they
// were. A member whose block cannot be read loses its class, which keeps it out of the groups.
void TSameFilesThread::readMembers(const PlannedRun& plan, std::vector<int>& cls, std::vector<TFoundFileRec>& recs,
                                   std::vector<WorkSide>& sides) {
    // Members close to each other in the list come in one read, the few
    // records between them included.
    constexpr std::int64_t kGap = 8, kSpan = 1024;
    const std::size_t n = plan.members.size();
    std::vector<TFoundFileRec> block;
    std::vector<WorkSide> blockSides;
    for (std::size_t k = 0; k < n;) {
        if (cls[k] < 0) {
            ++k;
            continue;
        }
        std::size_t e = k + 1;
        // Extends the read while the next member is at most kGap positions on and the span stays
        // under kSpan. Members at 10, 12, 19 and 40 give one read of 10 to 19 and a second one for
        // 40. The loop after it trims members without a class off the end and stops at k at the
        // latest, since k has one.
        while (e < n && plan.members[e] - plan.members[e - 1] <= kGap && plan.members[e] - plan.members[k] < kSpan)
            ++e;
        while (cls[e - 1] < 0) --e;
        const std::int64_t from = plan.members[k];
        const std::int64_t count = plan.members[e - 1] - from + 1;
        block.resize(static_cast<std::size_t>(count));
        blockSides.resize(static_cast<std::size_t>(count));
        // Sides exist only with a work list; without one they are left at their defaults and
        // commitRun does not pass them on.
        const bool ok = list_->readItems(from, count, block.data()) &&
                        (!work_ || list_->readSides(from, count, blockSides.data()));
        for (std::size_t m = k; m < e; ++m) {
            if (cls[m] < 0) continue;
            if (!ok) {
                cls[m] = -1;
                continue;
            }
            recs[m] = block[static_cast<std::size_t>(plan.members[m] - from)];
            sides[m] = blockSides[static_cast<std::size_t>(plan.members[m] - from)];
        }
        k = e;
    }
}

// Turns the reader's classes into groups. Files of one class have equal content; a negative class
// means the file takes no part. Members are first sorted into buckets, so a head is compared with
// its own bucket and not with the whole run.
void TSameFilesThread::commitRun(const PlannedRun& plan, const ContentRun& run) {
    const std::size_t n = plan.members.size();
    std::vector<int> cls(n);
    for (std::size_t k = 0; k < n; ++k) cls[k] = run.classOf[static_cast<std::size_t>(plan.fileOf[k])];
    std::vector<TFoundFileRec> recs(n);
    std::vector<WorkSide> sides(n);
    readMembers(plan, cls, recs, sides);
    // Members of one class (and, with names, one name) in list order.
    std::unordered_map<std::string, std::vector<std::size_t>> buckets;
    std::vector<const std::vector<std::size_t>*> bucketOf(n, nullptr);
    for (std::size_t k = 0; k < n; ++k) {
        if (cls[k] < 0) continue;
        // The key is the class alone, such as "3", or with names the class and the name, such as
        // "3/PHOTO.JPG". The class is all digits, so the first slash ends it.
        std::string key = std::to_string(cls[k]);
        if (job_.options.byName) {
            const std::string whole = displayName(recs[k]);
            std::string_view name = whole;
            if (job_.options.ignoreExt) name = stripExtension(name);
            key += '/';
            key += upperCase(name);
        }
        auto& b = buckets[key];
        b.push_back(k);
        // Pointers to the values of an unordered_map survive later insertions, even when it
        // rehashes.
        bucketOf[k] = &b;
    }
    std::vector<bool> grouped(n, false);
    for (std::size_t h = 0; h < n && !stopped(); ++h) {
        if (cls[h] < 0 || grouped[h] || listed_.count(plan.ids[h]) != 0) continue;
        OpenGroup group;
        for (std::size_t k : *bucketOf[h]) {
            // Buckets hold positions in rising order; those up to h have already had their turn as
            // head.
            if (k <= h || grouped[k] || stopped()) continue;
            if (plan.ids[k] == plan.ids[h] || listed_.count(plan.ids[k]) != 0) continue;
            ++compareCount_;
            // The upper-case key only brings likely partners together; sameName has the last word.
            if (job_.options.byName && !sameName(recs[h], recs[k], job_.options.ignoreExt)) continue;
            if (joinGroup(group, recs[h], plan.members[h], plan.ids[h], recs[k], plan.members[k], plan.ids[k],
                          run.size, work_ ? &sides[h] : nullptr, work_ ? &sides[k] : nullptr))
                grouped[k] = true;
        }
        if (group.number != 0) grouped[h] = true;
    }
}

// Compares a run on this thread. comparePairwise moves on by one head, while compareGroupInMemory
// deals with the rest of the run in one go, so each returns where to continue.
void TSameFilesThread::compareHere(std::int64_t first, std::int64_t last) {
    std::int64_t i = first;
    // The last record of the list has nothing after it to be compared with.
    while (i <= last && i < count_ - 1 && !stopped()) {
        if (entries_) {
            Host* host = job_.host;
            std::int64_t ticks = 0;
            entries_->prepare(i, stopped_, [host, &ticks] {
                if (host && ++ticks % 64 == 0) host->processEvents();
            });
        }
        std::int64_t f = 0, l = 0, memItems = 0;
        // pairwiseUntil_ holds the end of a run whose in-memory attempt failed; up to there the
        // attempt is not repeated.
        if (job_.settings.useOptCompare && i > pairwiseUntil_ && useGroupCompare(i, f, l, memItems))
            i = compareGroupInMemory(f, l, memItems);
        else
            i = comparePairwise(i);
    }
}

std::int64_t TSameFilesThread::entryMemoryBudget() {
    // Dividing before multiplying keeps the product small. With 8,000,000,000 bytes available and
    // 50 percent allowed, this gives 4,000,000,000, and the entries get a quarter, 1,000,000,000.
    const std::int64_t budget = (job_.availableMemory() / 100) * job_.settings.useMemoryPercent;
    // A quarter of what the in-memory group comparison may take, so both fit at once.
    return std::max<std::int64_t>(budget / 4, 0);
}

// Places each entry copy in memory or on disk, first come first served. With room for 10 MB and
// entries of 6, 5 and 3 MB within the item limit, the 6 and the 3 stay in memory and the 5 goes to
// disk. Returns false when the disk copies do not fit or their folder cannot be made; the caller
// then gives up the whole plan.
bool TSameFilesThread::planEntryCopies(std::vector<std::unique_ptr<ArchiveJob>>& archives,
                                       ContentReaderSettings& rs) {
    std::int64_t memRoom = entryMemoryBudget();
    // The setting is in units of 1024 bytes.
    const std::int64_t itemMax = static_cast<std::int64_t>(job_.settings.maxFileSizeOpt) * 1024;
    const std::int64_t maxFile = std::max<std::int64_t>(job_.settings.maxExtractSize, 0);
    std::int64_t onDisk = 0;
    for (auto& a : archives) {
        for (auto& e : a->entries) {
            if (e->failed) continue;
            if (e->size <= itemMax && e->size <= memRoom) {
                e->inMemory = true;
                memRoom -= e->size;
            } else if (e->size <= maxFile) {
                onDisk += e->size;
            } else {
                e->failed = true;  // too large to extract
            }
        }
    }
    rs.maxCopyBytes = maxFile;
    if (onDisk == 0) return true;
    // Half of what is free, as every extraction leaves.
    const std::int64_t free = job_.tempFreeBytes();
    // For 1,000,000 bytes of copies at least 2,102,400 must be free: less the reserve of 102,400,
    // half of the rest is just enough.
    if (free < 0 || (free - kTempReserve) / 2 < onDisk) return false;
    if (copyFolder_.empty()) {
        if (job_.tempPath.empty()) return false;
        std::string tmpl = withSlash(job_.tempPath) + "PGRarch-XXXXXX";
        // mkdtemp replaces the X's with a unique name and creates the folder for this user only.
        // It is kept for later batches and removed by Execute.
        if (sys::mkdtemp(tmpl.data()) == nullptr) return false;
        copyFolder_ = tmpl + "/";
    }
    rs.copyFolder = copyFolder_;
    return true;
}

// Registers the archive entries of the runs compared here, each with the span of positions in
// which it is needed. It must follow the fallback in runBatch, since that adds runs to this group.
void TSameFilesThread::planArchiveEntries(const std::vector<PlannedRun>& plans) {
    TArchiveEntryStore::Limits limits;
    limits.memoryBudget = entryMemoryBudget();
    limits.memoryItemMax = static_cast<std::int64_t>(job_.settings.maxFileSizeOpt) * 1024;
    limits.extract.maxBytes = job_.settings.maxExtractSize;
    limits.freeBytes = job_.tempFreeBytes;
    auto store = std::make_unique<TArchiveEntryStore>(job_.tempPath, limits);
    TFoundFileRec rec;
    std::vector<TFoundFileRec> runEntries;
    for (const PlannedRun& plan : plans) {
        if (plan.pooled >= 0) continue;
        if (stopped()) break;
        int comparable = 0;
        runEntries.clear();
        for (std::int64_t i = plan.first; i <= plan.last; ++i) {
            if (!readRecord(i, rec)) break;
            if (!comparableKind(rec)) continue;
            ++comparable;
            if (isArchiveEntry(rec)) runEntries.push_back(rec);
        }
        // Entries are collected first and registered afterwards, because with fewer than two
        // comparable records nothing would be read.
        if (comparable >= 2)
            for (const TFoundFileRec& r : runEntries)
                store->want(recordPath(r), entryPathOf(r), r.size, plan.first, plan.last);
    }
    // entries_ stays null when no entry is wanted, and compareHere then skips the preparing.
    if (!store->empty()) entries_ = std::move(store);
}

// Compares the record at i with those after it until the size changes, and returns the next
// position. Only later records are tried, as earlier heads have already been compared with this
// one.
std::int64_t TSameFilesThread::comparePairwise(std::int64_t i) {
    lastPercent_ = -1;
    if (stopped()) return i + 1;
    TFoundFileRec cur, cand;
    if (!readRecord(i, cur)) return i + 1;
    // A file already in a group needs no comparing: whatever equals it
    // equals its group's first member and was grouped with it.
    if (cur.groupNo != -1 || !comparableKind(cur) || cur.size <= 0) return i + 1;
    RecordIdentity curId, candId;
    if (!identityAt(i, cur, curId) || listed_.count(curId) != 0) return i + 1;
    OpenGroup group;
    HeadCache head;
    const CompareProgress progress = compareProgress();
    const std::atomic<bool>& stopFlag = stopped_;
    for (std::int64_t j = i + 1; j < count_ && !stopped(); ++j) {
        ++compareCount_;
        showCompareProgress(i);
        if (!readRecord(j, cand)) break;
        if (cand.size != cur.size) break;
        if (cand.groupNo != -1 || !comparableKind(cand)) continue;
        // Names and identities are checked before content because they cost far less than reading
        // files.
        if (job_.options.byName && !sameName(cur, cand, job_.options.ignoreExt)) continue;
        if (!identityAt(j, cand, candId) || candId == curId || listed_.count(candId) != 0) continue;
        const bool curHadFp = cur.hasFingerprint, candHadFp = cand.hasFingerprint;
        CompareResult r =
            equalContent(cur, cand, job_.tempPath, *job_.buffers, stopFlag, progress, &head, entries_.get());
        // equalContent may add a fingerprint to either record. It is stored in the list so that
        // later heads read the record with it.
        if (!curHadFp && cur.hasFingerprint) list_->setItem(i, &cur);
        if (!candHadFp && cand.hasFingerprint) list_->setItem(j, &cand);
        if (r == CompareResult::Equal) joinGroup(group, cur, i, curId, cand, j, candId, cur.size);
        // The head itself could not be read, so trying it against further files would be
        // pointless.
        if (r == CompareResult::FailedFirst) break;
    }
    return i + 1;
}

std::int64_t TSameFilesThread::pairwiseInstead(std::int64_t first, std::int64_t last) {
    // The rest of the run is compared pairwise too, rather than loaded again
    // for each of its files.
    pairwiseUntil_ = last;
    return comparePairwise(first);
}

// Tells whether the files of equal size from i on can be compared in memory, and how many of them
// fit there. With 50 files of 1,000,000 bytes and a budget of 40,000,000, 40 fit; the other 10
// need 10,000,000 bytes of disk beyond the reserve, and 80 percent in memory must reach
// minInMemoryPercent.
bool TSameFilesThread::useGroupCompare(std::int64_t i, std::int64_t& first, std::int64_t& last,
                                       std::int64_t& memItems) {
    TFoundFileRec rec;
    if (!readRecord(i, rec)) return false;
    const std::int64_t s = rec.size;
    // Refusing sizes of 0 also protects the divisions by s below. maxFileSizeOpt counts units of
    // 1024 bytes.
    if (s <= 0 || s / 1024 > job_.settings.maxFileSizeOpt) return false;
    std::int64_t k = 1;
    TFoundFileRec next;
    while (i + k < count_ && readRecord(i + k, next) && next.size == s) ++k;
    if (k < job_.settings.minItemsGrp) return false;
    const std::int64_t freeSpace = job_.tempFreeBytes();
    const std::int64_t budget = (job_.availableMemory() / 100) * job_.settings.useMemoryPercent;
    const std::int64_t needed = budget / s >= k ? 0 : (k - budget / s) * s;
    if (freeSpace - kTempReserve < needed) return false;
    // May be larger than the run; compareGroupInMemory takes the smaller of the two.
    const std::int64_t items = budget / s;
    if (items * 100 / k < job_.settings.minInMemoryPercent) return false;
    first = i;
    last = i + k - 1;
    memItems = items;
    return true;
}

// Loads a whole run and compares its items with each other, then returns the position after the
// run. Any record or item that cannot be read sends the run to the pairwise way, which can pass
// over single records. This is possible because no group is opened before everything has been
// read.
std::int64_t TSameFilesThread::compareGroupInMemory(std::int64_t first, std::int64_t last,
                                                    std::int64_t memItems) {
    if (first >= last) return first + 1;
    const std::int64_t k = last - first + 1;
    std::vector<RecordIdentity> ids(static_cast<std::size_t>(k));
    std::vector<TFoundFileRec> recs(static_cast<std::size_t>(k));
    for (std::int64_t n = 0; n < k; ++n) {
        if (!readRecord(first + n, recs[n]) || !comparableKind(recs[n]) ||
            !identityAt(first + n, recs[n], ids[n]))
            return pairwiseInstead(first, last);
    }
    const std::int64_t s = recs[0].size;
    TVLMOpt items(s, std::min(memItems, k), job_.tempPath, job_.settings.useArchiveOpt);
    items.setEntryStore(entries_.get());
    if (!items.isReady() || !items.loadGroup(*list_, first, last))
        return pairwiseInstead(first, last);
    ++inMemoryRuns_;
    std::vector<std::uint64_t> digests(static_cast<std::size_t>(k));
    {
        // One item-sized buffer serves all the digests and is released with this block, before the
        // comparing starts.
        std::vector<unsigned char> buf(static_cast<std::size_t>(s));
        for (std::int64_t n = 0; n < k; ++n) {
            if (!items.getItem(n, buf.data())) return pairwiseInstead(first, last);
            digests[n] = digest(buf.data(), s);
            // loadGroup may have written archive indexes into the records.
            if (!readRecord(first + n, recs[n])) return pairwiseInstead(first, last);
        }
    }
    showSize(s);
    for (std::int64_t g = 0; g < k - 1 && !stopped(); ++g) {
        lastPercent_ = -1;
        // joinGroup writes the group number into recs as well, so a file grouped with an earlier
        // head is skipped without reading the list again.
        if (recs[g].groupNo != -1 || listed_.count(ids[g]) != 0) continue;
        OpenGroup group;
        for (std::int64_t h = g + 1; h < k && !stopped(); ++h) {
            ++compareCount_;
            showCompareProgress(first + g);
            // Different digests prove different bytes and save the comparison; equal ones prove
            // nothing, so compareItems still decides below.
            if (recs[h].groupNo != -1 || digests[h] != digests[g] || ids[h] == ids[g] ||
                listed_.count(ids[h]) != 0)
                continue;
            if (job_.options.byName && !sameName(recs[g], recs[h], job_.options.ignoreExt)) continue;
            if (!items.compareItems(g, h)) continue;
            joinGroup(group, recs[g], first + g, ids[g], recs[h], first + h, ids[h], s);
        }
    }
    return last + 1;
}

// Groups by name without reading any content, in two passes that each fill half of the progress
// bar: the first collects positions under their name key, the second opens the groups in the order
// of their first member. No work list is used here, so group numbers are written straight into the
// candidate list.
TSameFilesThread::Outcome TSameFilesThread::groupByName() {
    if (!list_->dllSort(skNameSize)) {
        if (job_.host) job_.host->errorMessage(Msg::SortFailedByName);
        return Outcome::SortFailed;
    }
    if (job_.progress) job_.progress->setStatus(messageText(Msg::ComparingFiles));
    const int step = count_ <= 10000 ? 50 : 100;
    int lastShown = -1;
    // Names are grouped by their key rather than by neighbourhood in the
    // sorted list: with extensions ignored, or for archive entries (sorted by
    // their archive's name), names that match need not be neighbours.
    std::unordered_map<std::string, std::vector<std::int64_t>> byKey;
    // Points at the map's own keys, which stay in place while others are inserted. Null marks a
    // record that takes no part or whose group is finished.
    std::vector<const std::string*> keyOf(static_cast<std::size_t>(count_), nullptr);
    TFoundFileRec rec;
    for (std::int64_t i = 0; i < count_ && !stopped(); ++i) {
        if (i % step == 0) {
            int percent = static_cast<int>(i * 50 / count_);
            if (percent != lastShown) {
                lastShown = percent;
                if (job_.progress) job_.progress->setProgress(percent);
                if (job_.host) job_.host->processEvents();
            }
        }
        if (!readRecord(i, rec) || rec.entryKind == kEntryFolder || !comparableKind(rec)) continue;
        const std::string whole = displayName(rec);
        std::string_view name = whole;
        if (job_.options.ignoreExt) name = stripExtension(name);
        auto it = byKey.try_emplace(upperCase(name)).first;
        it->second.push_back(i);
        keyOf[static_cast<std::size_t>(i)] = &it->first;
    }
    TFoundFileRec head, member;
    for (std::int64_t i = 0; i < count_ && !stopped(); ++i) {
        if (i % step == 0) {
            int percent = 50 + static_cast<int>(i * 50 / count_);
            if (percent != lastShown) {
                lastShown = percent;
                if (job_.progress) job_.progress->setProgress(percent);
                if (counters_.dupFileCount % 10 == 0 && job_.progress)
                    job_.progress->setFoundCount(counters_.dupFileCount);
                if (job_.host) job_.host->processEvents();
            }
        }
        const std::string* key = keyOf[static_cast<std::size_t>(i)];
        if (!key) continue;
        auto it = byKey.find(*key);
        std::vector<std::int64_t> members = std::move(it->second);
        // Erasing destroys the key string that key and the members' keyOf entries point to. The
        // entries are cleared right after, so the outer loop does not follow them and the group is
        // handled once.
        byKey.erase(it);
        for (std::int64_t idx : members) keyOf[static_cast<std::size_t>(idx)] = nullptr;
        if (members.size() < 2) continue;
        // The group's first member is the first whose file is not listed yet
        // (under another name of its, in an earlier group).
        std::size_t h = 0;
        RecordIdentity headId, memberId;
        // If no member qualifies, h ends at members.size(), and the joining loop below, starting
        // at h + 1, does not run.
        for (; h < members.size(); ++h) {
            if (readRecord(members[h], head) && identityAt(members[h], head, headId) &&
                listed_.count(headId) == 0)
                break;
        }
        OpenGroup group;
        for (std::size_t m = h + 1; m < members.size() && !stopped(); ++m) {
            if (!readRecord(members[m], member) || !identityAt(members[m], member, memberId)) continue;
            // The member's own size is counted, because files that share only a name may differ in
            // size.
            joinGroup(group, head, members[h], headId, member, members[m], memberId, member.size);
        }
    }
    return Outcome::Done;
}

}  // namespace pgr
