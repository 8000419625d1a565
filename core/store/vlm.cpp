/*
 * Keeps a list of fixed-size records, the first memCapacity_ of them in a memory block and the
 * rest in a spill file, where the newest may still wait in a write-behind buffer. Reads and writes
 * choose the place from the index. An optional second list, side_, is kept in step, one side
 * record per record. Sorting works on files: all records are written out, runSort produces a new
 * file, and that becomes the spill file with its head loaded back into the block. From then on
 * spillSkip_ counts the records at the file's head that the block duplicates.
 */
#include "core/store/vlm.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/host/host.h"
#include "core/platform/delete.h"
#include "core/platform/file.h"
#include "core/platform/tempfiles.h"

namespace pgr {

namespace {

// Size of the blocks in which appendList and sortWithSide move records; with 100-byte records that
// is 10485 at a time.
constexpr std::int64_t kAppendChunkBytes = 1 << 20;

// Removes a temporary file of a sort unless it was handed on.
struct TempFileGuard {
    // Owns a file by name; an empty name means there is nothing to delete. release() empties it
    // and passes the duty of deleting the file to the caller.
    std::string name;
    ~TempFileGuard() {
        if (!name.empty()) deleteFileForced(name);
    }
    std::string release() { return std::exchange(name, std::string()); }
};

bool truncateFile(int fd, off_t size) {
    while (sys::ftruncate(fd, size) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

// The spill file is created at once, even if the records will all fit in memory, and a failure to
// create it throws. A block that cannot be allocated is no failure: with capacity 0 the records
// simply go to the file.
TVLM::TVLM(std::int64_t itemsInMem, std::uint16_t recSize, std::string tempPath)
    : recSize_(recSize), tempPath_(std::move(tempPath)) {
    if (recSize_ == 0) throw std::invalid_argument("TVLM: record size 0");
    spillName_ = createTempFile(tempPath_, spill_);
    if (spillName_.empty()) throw SysError(errno, "create spill file", tempPath_);
    readBuffer_.resize(recSize_);
    allocMemBlock(itemsInMem);
}

// Possible only once and only while the list is empty, because records already present would have
// no side records. The side list asks for the same number of records in memory but may get fewer,
// so the two capacities must not be assumed equal.
bool TVLM::enableSide(std::uint16_t sideSize) {
    if (count_ != 0 || side_ || sideSize == 0) return false;
    try {
        side_ = std::make_unique<TVLM>(memCapacity_, sideSize, tempPath_);
    } catch (const std::exception&) {
        return fail(errno);
    }
    if (pendingCapacity_ > 0) side_->setWriteBehind(static_cast<std::size_t>(pendingCapacity_) * sideSize);
    return true;
}

std::uint16_t TVLM::sideSize() const { return side_ ? side_->recSize_ : 0; }

// Drops records from the end without touching the file. Buffered records are the newest and go
// first: with 100 records, 10 of them buffered, cutting to 95 leaves 5 buffered and cutting to 80
// leaves none. Stale bytes in the file are overwritten later, since write positions follow from
// count_.
void TVLM::truncateTo(std::int64_t n) {
    if (n < 0 || n >= count_) return;
    pendingCount_ -= std::min(pendingCount_, count_ - n);
    count_ = n;
}

// Restores the rule that both lists have the same length by cutting the longer one. False tells
// that something had to be cut.
bool TVLM::alignSide() {
    if (!side_ || side_->count_ == count_) return true;
    const std::int64_t n = std::min(count_, side_->count_);
    truncateTo(n);
    side_->truncateTo(n);
    return false;
}

TVLM::~TVLM() {
    spill_.close();
    if (!spillName_.empty()) deleteFileForced(spillName_);
}

// Always returns false so that callers can return it directly. An error of 0 is stored as EIO, so
// a recorded failure never looks like success.
bool TVLM::fail(int err) {
    lastErrno_ = err ? err : EIO;
    return false;
}

// Position of a record beyond the block. With capacity 1000 and 100-byte records, index 1005 lies
// at byte 500 before a sort, when the file holds only spilled records. After a sort the file also
// starts with the block's 1000 records, spillSkip_ is 1000, and the position is 100500.
off_t TVLM::spillOffset(std::int64_t index) const {
    return static_cast<off_t>((index - memCapacity_ + spillSkip_) * recSize_);
}

// Frees the old block first, so its records must already be saved or no longer needed. On a
// shortage the request is halved until it succeeds or reaches 0. False means there is no block,
// which is also the result of asking for 0.
bool TVLM::allocMemBlock(std::int64_t n) {
    block_.clear();
    block_.shrink_to_fit();
    memCapacity_ = 0;
    const std::int64_t maxRecords = static_cast<std::int64_t>(block_.max_size() / recSize_);
    std::int64_t records = std::clamp<std::int64_t>(n, 0, maxRecords);
    // When memory is short, settle for a smaller block rather than none.
    while (records > 0) {
        try {
            block_.resize(static_cast<std::size_t>(records) * recSize_);
            memCapacity_ = records;
            return true;
        } catch (const std::bad_alloc&) {
            block_.clear();
            block_.shrink_to_fit();
            records /= 2;
        } catch (const std::length_error&) {
            records /= 2;
        }
    }
    return false;
}

bool TVLM::addItem(const void* rec) { return addItem(rec, nullptr); }

// Adds the record, then its side record, zero-filled when none is given. If the side record cannot
// be stored the record is taken back, so both lists keep the same length.
bool TVLM::addItem(const void* rec, const void* side) {
    if (!side_) return addItemsOnly(rec, 1);
    std::vector<unsigned char> zeros;
    if (!side) {
        zeros.assign(side_->recSize_, 0);
        side = zeros.data();
    }
    if (!addItemsOnly(rec, 1)) return false;
    if (side_->addItemsOnly(side, 1)) return true;
    lastErrno_ = side_->lastErrno_;
    truncateTo(count_ - 1);
    return false;
}

bool TVLM::addItems(const void* recs, std::int64_t n) { return addItems(recs, n, nullptr); }

// Can succeed in part: records stored before a failure stay. If 60 of 100 fit the block and the
// file write then fails, added is 60, only 60 side records are stored, and the result is false
// with the list 60 longer. Callers that need to know how much went in must compare the count.
bool TVLM::addItems(const void* recs, std::int64_t n, const void* sides) {
    const std::int64_t before = count_;
    bool ok = addItemsOnly(recs, n);
    if (!side_) return ok;
    const std::int64_t added = count_ - before;
    bool sideOk = true;
    if (sides) {
        sideOk = side_->addItemsOnly(sides, added);
    } else if (added > 0) {
        // Zero side records are written from one buffer of at most 4096 records, so a large append
        // needs no equally large buffer of zeros.
        const std::int64_t chunk = std::min<std::int64_t>(added, 4096);
        std::vector<unsigned char> zeros(static_cast<std::size_t>(chunk) * side_->recSize_, 0);
        for (std::int64_t done = 0; done < added && sideOk; done += chunk)
            sideOk = side_->addItemsOnly(zeros.data(), std::min(chunk, added - done));
    }
    if (!sideOk) lastErrno_ = side_->lastErrno_;
    alignSide();
    return ok && sideOk;
}

bool TVLM::addItemsOnly(const void* recs, std::int64_t n) {
    if (n == 1) return addOne(recs);
    return addMany(recs, n);
}

// Tries the block, then the write-behind buffer, then the file. The count grows only after the
// record is stored.
bool TVLM::addOne(const void* rec) {
    if (count_ < memCapacity_) {
        std::memcpy(block_.data() + count_ * recSize_, rec, recSize_);
        ++count_;
        return true;
    }
    if (!spill_.valid()) return fail(EBADF);
    if (pendingCapacity_ > 0) {
        // A full buffer is written only when the next record needs room. If that fails the
        // buffered records are kept and the new one is not added, so the call can be repeated.
        if (pendingCount_ == pendingCapacity_ && !flushWrites()) return false;
        std::memcpy(pending_.data() + pendingCount_ * recSize_, rec, recSize_);
        ++pendingCount_;
        ++count_;
        return true;
    }
    if (!spill_.pwriteAll(rec, recSize_, spillOffset(count_))) return fail(errno);
    ++count_;
    return true;
}

// Writes at the position of index count_, so nothing may be waiting in the buffer: those records
// are counted but not yet in the file, and the new ones would land beyond their place. errno is
// saved first because the truncation may change it.
bool TVLM::writeSpilled(const unsigned char* recs, std::int64_t n) {
    if (n <= 0) return true;
    if (!spill_.valid()) return fail(EBADF);
    const off_t at = spillOffset(count_);
    if (!spill_.pwriteAll(recs, static_cast<std::size_t>(n) * recSize_, at)) {
        const int e = errno;
        truncateFile(spill_.get(), at);  // no part of a refused block stays behind
        return fail(e);
    }
    count_ += n;
    return true;
}

bool TVLM::addMany(const void* recs, std::int64_t n) {
    const auto* p = static_cast<const unsigned char*>(recs);
    if (n <= 0) return true;
    if (count_ < memCapacity_) {
        const std::int64_t k = std::min(n, memCapacity_ - count_);
        std::memcpy(block_.data() + count_ * recSize_, p, static_cast<std::size_t>(k) * recSize_);
        count_ += k;
        p += k * recSize_;
        n -= k;
    }
    if (n == 0) return true;
    if (!spill_.valid()) return fail(EBADF);
    if (pendingCapacity_ == 0) return writeSpilled(p, n);
    while (n > 0) {
        // Allowed only with an empty buffer, otherwise newer records would reach the file ahead of
        // older ones. With a buffer of 100 records and 250 to add, 200 are written directly and
        // the last 50 are buffered.
        if (pendingCount_ == 0 && n >= pendingCapacity_) {
            // Whole buffers' worth go straight to the file, without a copy.
            const std::int64_t k = n - n % pendingCapacity_;
            if (!writeSpilled(p, k)) return false;
            p += k * recSize_;
            n -= k;
            continue;
        }
        if (pendingCount_ == pendingCapacity_ && !flushWrites()) return false;
        const std::int64_t k = std::min(n, pendingCapacity_ - pendingCount_);
        std::memcpy(pending_.data() + pendingCount_ * recSize_, p, static_cast<std::size_t>(k) * recSize_);
        pendingCount_ += k;
        count_ += k;
        p += k * recSize_;
        n -= k;
    }
    return true;
}

// Flushes before replacing the buffer, which would otherwise lose counted records. The size is
// rounded down to whole records, and less than one record turns buffering off. The side list's
// size is scaled so that both buffers hold the same number of records.
bool TVLM::setWriteBehind(std::size_t bytes) {
    if (!flushWrites()) return false;
    if (side_) side_->setWriteBehind(bytes / recSize_ * side_->recSize_);
    std::int64_t records = static_cast<std::int64_t>(bytes / recSize_);
    pending_.clear();
    pending_.shrink_to_fit();
    pendingCapacity_ = 0;
    try {
        if (records > 0) pending_.resize(static_cast<std::size_t>(records) * recSize_);
        // Set only after the allocation has succeeded; a capacity without its buffer would make
        // addOne copy into missing memory.
        pendingCapacity_ = records;
    } catch (const std::bad_alloc&) {
        // Without a buffer every spilled record is written at once.
    }
    return true;
}

bool TVLM::flushWrites() {
    // The side records first: when they cannot be written the list is untouched.
    if (side_ && !side_->flushWrites()) return fail(side_->lastErrno_);
    if (pendingCount_ == 0) return true;
    if (!spill_.valid()) return fail(EBADF);
    // The buffered records are the last pendingCount_ of the list. With 1200 records, 200 of them
    // buffered, and a block of 500 before any sort, they go to record position 500 of the file.
    // After a failed write they stay buffered and can be flushed again.
    const off_t at = spillOffset(count_ - pendingCount_);
    if (!spill_.pwriteAll(pending_.data(), static_cast<std::size_t>(pendingCount_) * recSize_, at)) {
        const int e = errno;
        truncateFile(spill_.get(), at);
        return fail(e);
    }
    pendingCount_ = 0;
    return true;
}

// Gives up buffered records, for instance when they cannot be written, and returns how many the
// list lost. Both lists are cut to what each has stored: with 100 records, 10 buffered here and 25
// in the side list, 75 remain and 25 is returned.
std::int64_t TVLM::discardUnwritten() {
    const std::int64_t before = count_;
    std::int64_t keep = count_ - pendingCount_;
    if (side_) {
        keep = std::min(keep, side_->count_ - side_->pendingCount_);
        side_->truncateTo(keep);
        side_->pendingCount_ = 0;
    }
    truncateTo(keep);
    pendingCount_ = 0;
    return before - count_;
}

bool TVLM::readItems(std::int64_t first, std::int64_t n, void* out) {
    // Written as a subtraction so that a large first cannot overflow, as first + n could.
    if (first < 0 || n < 0 || first > count_ - n) return false;
    auto* o = static_cast<unsigned char*>(out);
    std::int64_t i = first, left = n;
    // The range is served in index order from block, file and buffer, each part only if it is
    // touched. With a block of 100 and 250 records, 50 of them buffered, reading 140 from index 90
    // takes 10 from the block, 100 from the file and 30 from the buffer.
    if (left > 0 && i < memCapacity_) {
        const std::int64_t k = std::min(left, memCapacity_ - i);
        std::memcpy(o, block_.data() + i * recSize_, static_cast<std::size_t>(k) * recSize_);
        o += k * recSize_;
        i += k;
        left -= k;
    }
    const std::int64_t fileEnd = count_ - pendingCount_;
    if (left > 0 && i < fileEnd) {
        const std::int64_t k = std::min(left, fileEnd - i);
        if (!spill_.valid()) return fail(EBADF);
        if (!spill_.preadAll(o, static_cast<std::size_t>(k) * recSize_, spillOffset(i))) return fail(errno);
        o += k * recSize_;
        i += k;
        left -= k;
    }
    if (left > 0)
        std::memcpy(o, pending_.data() + (i - fileEnd) * recSize_, static_cast<std::size_t>(left) * recSize_);
    return true;
}

const unsigned char* TVLM::getSide(std::int64_t index) { return side_ ? side_->getItem(index) : nullptr; }

bool TVLM::readSides(std::int64_t first, std::int64_t n, void* out) {
    return side_ && side_->readItems(first, n, out);
}

bool TVLM::setSide(std::int64_t index, const void* side) { return side_ && side_->setItem(index, side); }

// The pointer is borrowed. A record from the file sits in readBuffer_, which the next getItem that
// reads the file overwrites; pointers into the block or the write-behind buffer last only until
// that storage is replaced. Null means a bad index or a read error, and only the latter sets
// lastErrno_.
const unsigned char* TVLM::getItem(std::int64_t index) {
    if (index < 0 || index >= count_) return nullptr;
    if (index < memCapacity_) return block_.data() + index * recSize_;
    if (index >= count_ - pendingCount_) return pending_.data() + (index - (count_ - pendingCount_)) * recSize_;
    if (!spill_.valid()) {
        fail(EBADF);
        return nullptr;
    }
    if (!spill_.preadAll(readBuffer_.data(), recSize_, spillOffset(index))) {
        fail(errno);
        return nullptr;
    }
    return readBuffer_.data();
}

bool TVLM::setItem(std::int64_t index, const void* rec) {
    if (index < 0 || index >= count_) return false;
    if (index < memCapacity_) {
        // memmove, because rec may be the pointer getItem returned for this very record. After a
        // sort the file's copy of the block becomes outdated here; the next flush rewrites it.
        std::memmove(block_.data() + index * recSize_, rec, recSize_);
        return true;
    }
    if (index >= count_ - pendingCount_) {
        std::memmove(pending_.data() + (index - (count_ - pendingCount_)) * recSize_, rec, recSize_);
        return true;
    }
    if (!spill_.valid()) return fail(EBADF);
    if (!spill_.pwriteAll(rec, recSize_, spillOffset(index))) return fail(errno);
    return true;
}

// Empties the list but keeps the block and the buffer allocated for reuse. spillSkip_ must return
// to 0 because the emptied file no longer has a copy of the block at its head.
bool TVLM::clearList() {
    if (side_ && !side_->clearList()) return fail(side_->lastErrno_);
    count_ = 0;
    pendingCount_ = 0;
    spillSkip_ = 0;
    if (spill_.valid() && !truncateFile(spill_.get(), 0)) return fail(errno);
    return true;
}

// Leaves all records in the file, with the block freed and the file closed, so the list cannot be
// read until it is reloaded. If this list fails after the side list has been flushed, the side
// list is loaded again to stay usable.
bool TVLM::flushToSpillFile() {
    if (side_ && !side_->flushToSpillFile()) return fail(side_->lastErrno_);
    if (!flushOwnToSpillFile()) {
        if (side_) side_->reloadFromSpillFile();
        return false;
    }
    return true;
}

bool TVLM::flushOwnToSpillFile() {
    if (!spill_.valid()) return fail(EBADF);
    if (!flushWrites()) return false;
    const std::int64_t n = std::min(count_, memCapacity_);
    // Before the first sort the block goes after the spilled records; after a
    // sort the file's head mirrors the block and is rewritten in place.
    const std::int64_t at = spillSkip_ > 0 ? 0 : std::max<std::int64_t>(count_ - memCapacity_, 0);
    // End of the file's records before the block is added. With a block of 1000, 1500 records and
    // no earlier sort, 500 records are in the file, the block is written at position 500, and a
    // failed write is cut back to there.
    const off_t endBefore =
        static_cast<off_t>(std::max<std::int64_t>(count_ - memCapacity_, 0) + spillSkip_) * recSize_;
    if (!spill_.pwriteAll(block_.data(), static_cast<std::size_t>(n) * recSize_,
                          static_cast<off_t>(at) * recSize_)) {
        int e = errno;
        if (spillSkip_ == 0) truncateFile(spill_.get(), endBefore);  // give back what the failed write took
        return fail(e);
    }
    // Drops any tail a failed addItem left, so the file holds exactly the records.
    if (!truncateFile(spill_.get(), static_cast<off_t>(count_) * recSize_)) return fail(errno);
    // These two tell restoreAfterFailedSort how many records the block held and where in the file
    // they went.
    savedMemCount_ = n;
    flushedAt_ = at;
    block_.clear();
    block_.shrink_to_fit();
    memCapacity_ = 0;
    spill_.close();
    return true;
}

bool TVLM::openSpill(int extraFlags) {
    spill_ = FileHandle::open(spillName_, O_RDWR | extraFlags);
    return spill_.valid() || fail(errno);
}

bool TVLM::reloadFromSpillFile() {
    bool ok = reloadOwn();
    if (side_ && !side_->reloadFromSpillFile()) ok = fail(side_->lastErrno_);
    return ok;
}

// Loads the head of the file into a new block and leaves the copy in the file. If there is no
// memory or the head cannot be read, capacity and spillSkip_ are both 0, so each index maps
// directly to its place in the file and the result is still true.
bool TVLM::reloadOwn() {
    if (!openSpill(0)) return false;
    allocMemBlock(savedMemCount_);
    spillSkip_ = 0;
    if (memCapacity_ == 0) return true;
    const std::int64_t n = std::min(count_, memCapacity_);
    if (!spill_.preadAll(block_.data(), static_cast<std::size_t>(n) * recSize_, 0)) {
        // Without its head in memory the list still reads every record from the file.
        fail(errno);
        allocMemBlock(0);
        return true;
    }
    spillSkip_ = n;
    // The capacity becomes the number of records loaded, so block and duplicated head have equal
    // length. After sorting 300 records in a block made for 1000, the next record added goes to
    // the file at position 300.
    memCapacity_ = n;
    return true;
}

// Undoes flushOwnToSpillFile after a sort that failed. The block must get exactly its former
// capacity, since spillOffset counts from it and a smaller block would shift the positions in the
// file. If the block had been appended behind the spilled records, it is read back from there and
// that part is cut off again.
bool TVLM::restoreAfterFailedSort(std::int64_t capacityBefore, std::int64_t skipBefore) {
    if (!openSpill(0)) return false;
    allocMemBlock(capacityBefore);
    if (memCapacity_ != capacityBefore) return fail(ENOMEM);
    const std::size_t bytes = static_cast<std::size_t>(savedMemCount_) * recSize_;
    if (!spill_.preadAll(block_.data(), bytes, static_cast<off_t>(flushedAt_) * recSize_)) return fail(errno);
    if (skipBefore == 0 && !truncateFile(spill_.get(), static_cast<off_t>(flushedAt_) * recSize_))
        return fail(errno);
    spillSkip_ = skipBefore;
    return true;
}

// Sorts by way of files. Without a side list the list is flushed, the sorter writes a second
// temporary file, and the old spill file is deleted only once that has succeeded. A stopped sort
// returns false without an error box.
bool TVLM::dllSort(TSortKind kind, const SortControl& control) {
    auto error = [&] {
        if (sortOptions_.host) sortOptions_.host->errorBox("Error in TVLM.dllSort");
        return false;
    };
    if (kind < 0 || kind >= kSortKindCount) return error();
    if (side_) return sortWithSide(kind) || error();
    const std::int64_t capacityBefore = memCapacity_;
    const std::int64_t skipBefore = spillSkip_;
    if (!flushToSpillFile()) return false;

    FileHandle outFh;
    std::string output = createTempFile(tempPath_, outFh);
    // Only the name is needed from here on; runSort is given names, not handles.
    outFh.close();
    bool sorted = !output.empty() && runSort(spillName_, output, kind, recSize_, sortOptions_, control);
    if (!sorted) {
        if (output.empty())
            fail(errno);
        else
            deleteFileForced(output);
        // The old spill file still holds every record: put the list back as it was.
        restoreAfterFailedSort(capacityBefore, skipBefore);
        if (control.stop && control.stop->load(std::memory_order_relaxed)) return false;  // cancelled
        return error();
    }
    deleteFileForced(spillName_);
    spillName_ = output;
    return reloadFromSpillFile();
}

// Takes over a file that already holds all count_ records in sorted order, so block and old spill
// file are dropped without being saved. The file now belongs to the list, which deletes it when it
// is destroyed. savedMemCount_ passes the wanted block size to reloadOwn.
bool TVLM::adoptSorted(const std::string& sortedFile, std::int64_t capacity) {
    spill_.close();
    deleteFileForced(spillName_);
    spillName_ = sortedFile;
    block_.clear();
    block_.shrink_to_fit();
    savedMemCount_ = std::min(count_, capacity);
    memCapacity_ = 0;
    spillSkip_ = 0;
    pendingCount_ = 0;
    return reloadOwn();
}

// Sorts records and side records together by joining each pair into one wide record, sorting
// those, and splitting the result into two files. The key offsets remain right because the record
// comes first in the pair. Until both files are complete the lists keep their contents, and the
// guards delete the temporary files on every early return.
bool TVLM::sortWithSide(TSortKind kind) {
    if (!flushWrites()) return false;
    const std::int64_t wide = recSize_ + side_->recSize_;
    // The sorter takes the record size as 16 bits: 65000 + 600 bytes would not fit and is refused.
    if (wide > std::numeric_limits<std::uint16_t>::max()) return fail(EINVAL);
    const std::size_t rs = recSize_, ss = side_->recSize_;
    const std::int64_t chunk = std::max<std::int64_t>(1, kAppendChunkBytes / wide);
    std::vector<unsigned char> recs, sides, both;
    try {
        const std::size_t n = static_cast<std::size_t>(std::min(chunk, std::max<std::int64_t>(count_, 1)));
        recs.resize(n * rs);
        sides.resize(n * ss);
        both.resize(n * static_cast<std::size_t>(wide));
    } catch (const std::bad_alloc&) {
        return fail(ENOMEM);
    }

    // Each record with its side record after it, in one file for the sorter.
    // The sorter keeps records of equal keys in file order, so they go in
    // the order the list's own spill file holds them after a flush (before a
    // first sort: the spilled records, then the block), and a list sorts
    // alike with and without a side list.
    FileHandle combined;
    TempFileGuard combinedName{createTempFile(tempPath_, combined)};
    if (combinedName.name.empty()) return fail(errno);
    std::vector<std::pair<std::int64_t, std::int64_t>> segments;
    // With a block of 1000 and 1500 records before a first sort this gives 1000..1499, then
    // 0..999.
    if (spillSkip_ == 0 && count_ > memCapacity_)
        segments = {{memCapacity_, count_}, {0, memCapacity_}};
    else
        segments = {{0, count_}};
    off_t at = 0;
    for (const auto& [from, to] : segments) {
        for (std::int64_t i = from; i < to;) {
            const std::int64_t k = std::min(chunk, to - i);
            if (!readItems(i, k, recs.data())) return false;
            if (!side_->readItems(i, k, sides.data())) return fail(side_->lastErrno_);
            for (std::int64_t r = 0; r < k; ++r) {
                std::memcpy(both.data() + r * wide, recs.data() + r * rs, rs);
                std::memcpy(both.data() + r * wide + rs, sides.data() + r * ss, ss);
            }
            if (!combined.pwriteAll(both.data(), static_cast<std::size_t>(k * wide), at)) return fail(errno);
            at += static_cast<off_t>(k * wide);
            i += k;
        }
    }
    combined.close();

    FileHandle outFh;
    TempFileGuard output{createTempFile(tempPath_, outFh)};
    if (output.name.empty()) return fail(errno);
    outFh.close();
    if (!runSort(combinedName.name, output.name, kind, static_cast<std::uint16_t>(wide), sortOptions_))
        return false;

    FileHandle sorted = FileHandle::open(output.name, O_RDONLY);
    if (!sorted.valid()) return fail(errno);
    FileHandle recFh, sideFh;
    TempFileGuard recName{createTempFile(tempPath_, recFh)};
    if (recName.name.empty()) return fail(errno);
    TempFileGuard sideName{createTempFile(tempPath_, sideFh)};
    if (sideName.name.empty()) return fail(errno);
    // Splits the sorted pairs again, writing record i and side record i at the same index of their
    // files, which keeps the two lists matched.
    for (std::int64_t i = 0; i < count_;) {
        const std::int64_t k = std::min(chunk, count_ - i);
        if (!sorted.preadAll(both.data(), static_cast<std::size_t>(k * wide), static_cast<off_t>(i * wide)))
            return fail(errno);
        for (std::int64_t r = 0; r < k; ++r) {
            std::memcpy(recs.data() + r * rs, both.data() + r * wide, rs);
            std::memcpy(sides.data() + r * ss, both.data() + r * wide + rs, ss);
        }
        if (!recFh.pwriteAll(recs.data(), static_cast<std::size_t>(k) * rs, static_cast<off_t>(i) * rs) ||
            !sideFh.pwriteAll(sides.data(), static_cast<std::size_t>(k) * ss, static_cast<off_t>(i) * ss))
            return fail(errno);
        i += k;
    }
    recFh.close();
    sideFh.close();
    // Read before adoptSorted, which resets them; the lists may have blocks of different sizes.
    const std::int64_t capacity = memCapacity_, sideCapacity = side_->memCapacity_;
    const bool ok = adoptSorted(recName.release(), capacity);
    // The side list takes its file even if this list reported a failure, because the records are
    // already in the new order. That is why ok is tested last.
    return side_->adoptSorted(sideName.release(), sideCapacity) && ok;
}

// Appends all of source to target and leaves the records of source as they are. When the side
// records do not match in size or source has none, target's side list, if any, is filled with
// zeros. After a failure the blocks appended so far remain in target. Exceptions such as a failed
// allocation are turned into false.
bool appendList(TVLM& target, TVLM& source) {
    if (&target == &source || target.recSize_ != source.recSize_) return false;
    try {
        // In large blocks, in the source's own order, each record with its
        // side record when both lists keep side records of one size.
        const bool sides = target.side_ && source.side_ && target.side_->recSize_ == source.side_->recSize_;
        const std::int64_t n = source.count_;
        if (n == 0) return true;
        const std::int64_t chunk = std::min(n, std::max<std::int64_t>(1, kAppendChunkBytes / source.recSize_));
        std::vector<unsigned char> recs(static_cast<std::size_t>(chunk) * source.recSize_);
        std::vector<unsigned char> side(sides ? static_cast<std::size_t>(chunk) * source.side_->recSize_ : 0);
        for (std::int64_t done = 0; done < n;) {
            const std::int64_t k = std::min(chunk, n - done);
            if (!source.readItems(done, k, recs.data())) return false;
            if (sides && !source.side_->readItems(done, k, side.data())) return false;
            if (!target.addItems(recs.data(), k, sides ? side.data() : nullptr)) return false;
            done += k;
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Appends the sources in order and stops at the first that is null, has another record size or
// fails; what was appended before stays in target. The progress is set back to 0 at the end,
// whatever the result.
bool appendLists(TVLM& target, const std::vector<TVLM*>& sources, ProgressSink* progress) {
    auto failed = [&] {
        if (progress) progress->setProgress(0);
        return false;
    };
    try {
        const int total =
            static_cast<int>(std::min<std::size_t>(sources.size(), std::numeric_limits<int>::max()));
        for (std::size_t k = 0; k < sources.size(); ++k) {
            TVLM* src = sources[k];
            if (!src || src->recSize() != target.recSize()) return failed();
            if (!appendList(target, *src)) return failed();
            // The share per source is a whole number, so three sources report 33, 66 and 99.
            if (progress) progress->setProgress((100 / total) * static_cast<int>(k + 1));
        }
        if (progress) progress->setProgress(0);
        return true;
    } catch (...) {
        return failed();
    }
}

}  // namespace pgr
