/*
 * Holds the contents of a group of files or archive entries of one size as fixed-size items, so
 * that they can be compared byte for byte. Loading a group drops the one before it, extracts
 * archive entries in bulk when that option is on, then reads each candidate whole and stores it in
 * candidate order. The first items lie in one memory block and the rest in a spill file; reading
 * an item back hides the difference. A single candidate that cannot be read fails the whole group.
 */
#include "core/base/whole_names.h"
#include "core/archive/archive_vlm.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/archive/archive_handler.h"
#include "core/archive/archive_pass.h"
#include "core/archive/archive_store.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/paths.h"
#include "core/platform/tempfiles.h"
#include "core/platform/text.h"

namespace pgr {
namespace {

std::string recordPath(const TFoundFileRec& rec) { return foundPath(rec); }

std::string entryPathOf(const unsigned char* pathField) {
    return std::string(getShortString(pathField, archiveEntryPathCapacity));
}

}  // namespace

// Collects all paths before extracting, so an unreadable record ends the call with nothing
// written.
bool TArchiveHdl::extractList(TVLM& entryList, const std::string& destFolder) {
    std::vector<std::string> paths;
    paths.reserve(static_cast<std::size_t>(entryList.getCount()));
    for (std::int64_t i = 0; i < entryList.getCount(); ++i) {
        const unsigned char* rec = entryList.getItem(i);
        if (!rec) {
            lastError_ = "cannot read the entry list";
            return false;
        }
        paths.push_back(entryPathOf(rec));
    }
    return extractList(paths, destFolder);
}

TArchiveVLM::TArchiveVLM(std::string name, const std::string& tempPath)
    : archiveName(std::move(name)), entryList(archiveEntriesInMem, archiveEntryPathRecSize, tempPath) {}

// The number follows the name directly: "a.zip" with number 1 under "/t/" gives "/t/a.zip1/". The
// closing slash lets callers append an entry path as it is.
std::string archiveExtractFolder(const std::string& folder, const TArchiveVLM& archive) {
    return withSlash(folder) + archive.archiveName + std::to_string(archive.number) + "/";
}

// Every early return leaves ready_ false, and getItem, addItem and loadGroup then refuse to work.
// Failed allocations are caught here, so construction still completes and the destructor removes a
// spill file already created.
TVLMOpt::TVLMOpt(std::int64_t itemSize, std::int64_t itemsInMem, std::string tempPath, bool useArchiveOpt)
    : itemSize_(itemSize), tempPath_(withSlash(std::move(tempPath))), useArchiveOpt_(useArchiveOpt) {
    if (itemSize_ <= 0 || itemsInMem <= 0) return;
    try {
        // Dividing avoids overflow in the product used below. If the block could hold 1,000 bytes
        // and an item took 300, 3 items would pass and 4 would not.
        if (itemsInMem > static_cast<std::int64_t>(block_.max_size()) / itemSize_) return;
        spillName_ = createTempFile(tempPath_, spill_);
        if (spillName_.empty()) return;
        buffer1_.resize(static_cast<std::size_t>(itemSize_));
        buffer2_.resize(static_cast<std::size_t>(itemSize_));
        block_.resize(static_cast<std::size_t>(itemsInMem * itemSize_));
        memCapacity_ = itemsInMem;
        ready_ = true;
    } catch (const std::bad_alloc&) {
        ready_ = false;
    } catch (const std::length_error&) {
        ready_ = false;
    }
}

TVLMOpt::~TVLMOpt() {
    removeExtracted();
    if (!extractFolder_.empty()) deleteTree(extractFolder_);
    spill_.close();
    if (!spillName_.empty()) deleteFileForced(spillName_);
}

// Made on first need. When mkdtemp fails the member stays empty, which callers test for, and the
// next call tries again.
const std::string& TVLMOpt::ownFolder() {
    if (extractFolder_.empty()) {
        std::string tmpl = tempPath_ + "PGRarch-XXXXXX";
        if (sys::mkdtemp(tmpl.data()) != nullptr) extractFolder_ = tmpl + "/";
    }
    return extractFolder_;
}

void TVLMOpt::removeExtracted() {
    // The extraction folders are this list's own, so whatever was not read
    // yet goes with them.
    if (!extractFolder_.empty())
        for (const auto& a : archives_) deleteTree(archiveExtractFolder(extractFolder_, *a));
    // The folder names above are built from these records, so they are cleared only after the
    // deletion. The list's own folder stays for the next group.
    archives_.clear();
    archivePaths_.clear();
    archiveIndex_.clear();
}

// Spill offsets count from the first item that did not fit in memory: with 100 items in memory and
// an item size of 4,096, item 102 starts at byte 8,192.
unsigned char* TVLMOpt::getItem(std::int64_t i, unsigned char* buffer) {
    if (!ready_ || i < 0 || i >= count_ || !buffer) return nullptr;
    const auto n = static_cast<std::size_t>(itemSize_);
    if (i < memCapacity_) {
        std::memcpy(buffer, block_.data() + static_cast<std::size_t>(i) * n, n);
        return buffer;
    }
    off_t at = static_cast<off_t>((i - memCapacity_) * itemSize_);
    return spill_.preadAll(buffer, n, at) ? buffer : nullptr;
}

// Needs two buffers because both items are copied out. An item that cannot be read makes the pair
// unequal, so a read error never reports a duplicate.
bool TVLMOpt::compareItems(std::int64_t a, std::int64_t b) {
    try {
        if (!getItem(a, buffer1_.data()) || !getItem(b, buffer2_.data())) return false;
        return std::memcmp(buffer1_.data(), buffer2_.data(), buffer1_.size()) == 0;
    } catch (...) {
        return false;
    }
}

// `item` must hold itemSize_ bytes. The count grows only after the bytes are in place, so a failed
// write leaves no half-filled item in the list.
bool TVLMOpt::store(const unsigned char* item) {
    const auto n = static_cast<std::size_t>(itemSize_);
    if (count_ < memCapacity_) {
        std::memcpy(block_.data() + static_cast<std::size_t>(count_) * n, item, n);
    } else {
        off_t at = static_cast<off_t>((count_ - memCapacity_) * itemSize_);
        if (!spill_.pwriteAll(item, n, at)) return false;
    }
    ++count_;
    return true;
}

bool TVLMOpt::readWhole(const std::string& path, unsigned char* buffer) {
    // Non-blocking, so opening a FIFO returns at once and the type test below turns it away.
    FileHandle f = FileHandle::open(path, O_RDONLY | O_NONBLOCK);
    if (!f.valid()) return false;
    struct stat st {};
    // A file that grew or shrank since the walk must not be judged by its first bytes.
    if (sys::fstat(f.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != itemSize_) return false;
    return f.readAll(buffer, static_cast<std::size_t>(itemSize_));
}

// The contents come from the file itself, from the entry store, or from an extracted copy, and
// must be exactly itemSize_ bytes long. buffer1_ is the scratch space, so compareItems overwrites
// what was left there.
bool TVLMOpt::addItem(const TFoundFileRec& rec) {
    if (!ready_) return false;
    try {
        unsigned char* buf = buffer1_.data();
        if (rec.entryKind != kEntryArchive) {
            if (!readWhole(recordPath(rec), buf)) return false;
            return store(buf);
        }
        const std::string entryPath = entryPathOf(rec.archiveEntry);
        if (entries_) {
            const TArchiveEntryStore::Item* item = nullptr;
            switch (entries_->find(recordPath(rec), entryPath, &item)) {
                case TArchiveEntryStore::State::Stored:
                    if (!item->inMemory()) {
                        if (!readWhole(item->file, buf)) return false;
                        return store(buf);
                    }
                    // store copies itemSize_ bytes without looking at the vector, so a shorter one
                    // would be read past its end.
                    if (static_cast<std::int64_t>(item->data.size()) != itemSize_) return false;
                    return store(item->data.data());
                // Only an entry the store was never asked for is extracted here. One that is
                // pending, failed or released makes the item fail.
                case TArchiveEntryStore::State::NotWanted:
                    break;
                default:
                    return false;
            }
        }
        TExtractedFile extracted;
        if (useArchiveOpt_) {
            // Both indexes were written into the record by groupArchives; they are checked because
            // they select elements directly.
            if (rec.archiveIndex < 0 || rec.archiveIndex >= archiveCount()) return false;
            TArchiveVLM& a = *archives_[static_cast<std::size_t>(rec.archiveIndex)];
            if (rec.entryIndex < 0 || rec.entryIndex >= a.entryList.getCount()) return false;
            const unsigned char* stored = a.entryList.getItem(rec.entryIndex);
            if (!stored || extractFolder_.empty()) return false;
            extracted = TExtractedFile(archiveExtractFolder(extractFolder_, a) + entryPathOf(stored));
        } else {
            std::string path;
            // ownFolder comes first since it fills extractFolder_, which the next operand passes
            // on. Each entry uses the same file name, so it has to be read before the next one is
            // extracted.
            if (ownFolder().empty() ||
                extractUniqueEntry(recordPath(rec), entryPath, rec.size, extractFolder_, "entry", ExtractLimit{},
                                   path) != ExtractOutcome::Written)
                return false;
            extracted = TExtractedFile(path);
        }
        if (!readWhole(extracted.path(), buf)) return false;
        return store(buf);
    } catch (...) {
        return false;
    }
}

// Works in three steps: list the wanted entries per archive and note their positions in the
// candidate records, number archives of equal name, then extract. The numbers must be final before
// extraction, because addItem builds the same folder path from them later.
bool TVLMOpt::groupArchives(TVLM& candidates, std::int64_t first, std::int64_t last) {
    std::vector<unsigned char> raw(candidates.recSize());
    if (raw.size() < sizeof(TFoundFileRec)) return false;
    for (std::int64_t i = first; i <= last; ++i) {
        const unsigned char* p = candidates.getItem(i);
        if (!p) return false;
        // A record may be longer than TFoundFileRec. The whole of it is kept in raw, so writing it
        // back changes the struct part and preserves the bytes behind it.
        std::memcpy(raw.data(), p, raw.size());
        TFoundFileRec rec;
        std::memcpy(&rec, raw.data(), sizeof rec);
        if (rec.entryKind != kEntryArchive) continue;
        const std::string key = recordPath(rec);
        // The archive count before the insertion is the index the new archive gets, which keeps
        // archives_, archivePaths_ and this map in step. A known path yields its earlier index.
        auto [it, added] = archiveIndex_.emplace(key, archiveCount());
        if (added) {
            archives_.push_back(std::make_unique<TArchiveVLM>(
                foundName(rec), tempPath_));
            archivePaths_.push_back(key);
        }
        TArchiveVLM& a = *archives_[static_cast<std::size_t>(it->second)];
        if (!a.entryList.addItem(rec.archiveEntry)) return false;
        rec.entryIndex = a.entryList.getCount() - 1;
        rec.archiveIndex = it->second;
        std::memcpy(raw.data(), &rec, sizeof rec);
        if (!candidates.setItem(i, raw.data())) return false;
    }
    // Archives of the same name from different folders need folders of their own.
    for (std::size_t i = 0; i < archives_.size(); ++i) {
        // For a.zip, b.zip, A.zip and a.zip the first pass gives the third number 1 and the fourth
        // number 2. Later passes skip them, as their numbers are no longer 0.
        std::int32_t next = archives_[i]->number + 1;
        for (std::size_t j = i + 1; j < archives_.size(); ++j)
            if (archives_[j]->number == 0 &&
                equalNoCase(archives_[j]->archiveName, archives_[i]->archiveName))
                archives_[j]->number = next++;
    }
    for (std::size_t i = 0; i < archives_.size(); ++i) {
        TArchiveVLM& a = *archives_[i];
        const std::string& path = archivePaths_[i];
        // Entries the store holds (or could not read) are not extracted again.
        bool needed = !entries_;
        // The search stops at the first entry the store was not asked for; one such entry has the
        // archive's whole list extracted.
        for (std::int64_t k = 0; !needed && k < a.entryList.getCount(); ++k) {
            const unsigned char* stored = a.entryList.getItem(k);
            if (!stored) return false;
            needed = entries_->find(path, entryPathOf(stored), nullptr) == TArchiveEntryStore::State::NotWanted;
        }
        if (!needed) continue;
        // The folder is the path without the archive name: "/data/a.zip" less 5 characters leaves
        // "/data/". This relies on the path ending in that name.
        TArchiveHdl hdl(path.substr(0, path.size() - a.archiveName.size()), nullptr, path);
        if (ownFolder().empty() || !hdl.openArchive() ||
            !hdl.extractList(a.entryList, archiveExtractFolder(extractFolder_, a)))
            return false;
    }
    return true;
}

bool TVLMOpt::loadGroup(TVLM& candidates, std::int64_t first, std::int64_t last) {
    removeExtracted();
    // Resetting the count is enough to reuse the memory block and the spill file, since new items
    // overwrite both from their start.
    count_ = 0;
    if (!ready_ || first < 0 || last < first || last >= candidates.getCount()) return false;
    bool ok = true;
    try {
        // Must run before the loop: it stores the archive and entry indexes in the candidates, and
        // the loop fetches each record afresh to see them.
        if (useArchiveOpt_) ok = groupArchives(candidates, first, last);
        std::vector<unsigned char> raw(candidates.recSize());
        for (std::int64_t i = first; ok && i <= last; ++i) {
            const unsigned char* p = candidates.getItem(i);
            if (!p || raw.size() < sizeof(TFoundFileRec)) {
                ok = false;
                break;
            }
            TFoundFileRec rec;
            std::memcpy(&rec, p, sizeof rec);
            ok = addItem(rec);
        }
    } catch (...) {
        ok = false;
    }
    if (!ok) removeExtracted();
    return ok;
}

}  // namespace pgr
