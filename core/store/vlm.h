#pragma once
// TVLM: an unbounded list of fixed-size records addressed by a 64-bit index.
// The first records live in one memory block; the rest are appended to a
// headerless spill file ("PGR*.tmp" in the working temporary folder). Sorting
// hands the spill file to the external sorter, after which the whole sequence
// lives in the sorted file and its head is mirrored in memory again.
// A list may also keep a side list: one fixed-size side record per record
// (the files' identities, TFileId), which goes with its record through
// spilling, sorting, appending and truncating.
// No locks: one thread uses a list at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/platform/file.h"
#include "core/store/sorter.h"

namespace pgr {

class Host;
class ProgressSink;

// Bytes a vector grows by are left as they are, not zeroed: a list's block of
// thousands of records is written before it is read, and zeroing it would
// touch every page of it at the start of each search.
template <class T>
struct UninitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitAllocator<U>;
    };
    UninitAllocator() = default;
    template <class U>
    UninitAllocator(const UninitAllocator<U>&) noexcept {}
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
using RecordBytes = std::vector<unsigned char, UninitAllocator<unsigned char>>;

class TVLM {
  public:
    // Creates the spill file in tempPath (ending with "/") and a block for
    // itemsInMem records. Throws SysError when no spill file can be created.
    TVLM(std::int64_t itemsInMem, std::uint16_t recSize, std::string tempPath);
    // Closes and deletes the spill file.
    ~TVLM();
    TVLM(const TVLM&) = delete;
    TVLM& operator=(const TVLM&) = delete;

    // Starts a side list of sideSize-byte records (only while the list is
    // empty; false otherwise, or when its spill file cannot be made). From then
    // on every record has a side record: the one given when it was added, or
    // zero bytes.
    bool enableSide(std::uint16_t sideSize);
    // Bytes of a side record; 0 when the list keeps none.
    std::uint16_t sideSize() const;

    std::uint16_t recSize() const { return recSize_; }
    std::int64_t getCount() const { return count_; }
    std::int64_t memCapacity() const { return memCapacity_; }
    const std::string& spillName() const { return spillName_; }

    // Appends recSize bytes of rec. False when the spill file could not take the
    // whole record (count unchanged; lastErrno() tells why, ENOSPC for a full disk).
    // With a write-behind buffer, a spilled record is first kept in the buffer
    // and the failure shows when the full buffer is written: then this record
    // is refused and the buffered ones stay in the list.
    bool addItem(const void* rec);
    // The same with the record's side record (null: zero bytes; ignored when
    // the list keeps no side list). Record and side record are added together
    // or not at all.
    bool addItem(const void* rec, const void* side);
    // Appends n records stored one after another; the spilled part goes to the
    // file in large writes. False when not all could be stored (those before the
    // failing write stay; lastErrno() tells why).
    bool addItems(const void* recs, std::int64_t n);
    // The same with n side records one after another (null: zero bytes).
    bool addItems(const void* recs, std::int64_t n, const void* sides);
    // Copies records first .. first + n - 1 into out (n * recSize bytes) in
    // large reads; false when any is out of range or cannot be read.
    bool readItems(std::int64_t first, std::int64_t n, void* out);

    // Collects spilled records in a buffer of about `bytes` (0: every spilled
    // record is written at once, the default) and writes them in one go when it
    // is full, at flushWrites and before a sort or a flush. Writes what is
    // buffered first; false (buffer kept) when that fails.
    bool setWriteBehind(std::size_t bytes);
    // Writes the buffered records into the spill file. False when the file did
    // not take them: the list is untouched, the records stay buffered and
    // readable and a later call may still write them.
    bool flushWrites();
    // Drops the buffered records that could not be written, so the list holds
    // what its file and block hold (after a failed flushWrites); the number dropped.
    std::int64_t discardUnwritten();
    std::int64_t pendingCount() const { return pendingCount_; }
    // The record at index, or null when index >= count (or it cannot be read).
    // A record in memory is returned in place; a spilled record is read into the
    // list's one read buffer, valid until the next getItem on this list. Change
    // records with setItem only.
    const unsigned char* getItem(std::int64_t index);
    // Overwrites the record at index (< count); true when it was written whole.
    bool setItem(std::int64_t index, const void* rec);
    // The side record at index (sideSize bytes), or null when the list keeps
    // none or index >= count; valid like getItem's result, until the next
    // getSide.
    const unsigned char* getSide(std::int64_t index);
    // Copies side records first .. first + n - 1 into out; false as readItems.
    bool readSides(std::int64_t first, std::int64_t n, void* out);
    bool setSide(std::int64_t index, const void* side);
    // Empties the list; the memory block and its capacity stay.
    bool clearList();

    // Sorts the whole list by a sort kind (0..11). On failure shows
    // "Error in TVLM.dllSort" through the sort host (when one is set) and
    // returns false; the list then holds the same records in the same order
    // as before and stays fully usable.
    // control lets another thread follow the sort and stop it; a stopped
    // sort leaves the list as it was (and shows nothing).
    bool dllSort(TSortKind kind, const SortControl& control = {});
    // Where sorting logs, how much memory it may use, and who shows its errors.
    void setSortOptions(SortOptions options) { sortOptions_ = std::move(options); }
    const SortOptions& sortOptions() const { return sortOptions_; }

    // Writes the block into the spill file so that the file holds every record,
    // then frees the block and closes the file. False (list untouched) when the
    // write fails.
    bool flushToSpillFile();
    // Reopens spillName and mirrors its first records in a new block of the
    // capacity the list had when flushed.
    bool reloadFromSpillFile();
    // (Re)allocates the block for up to n records, fewer when memory is short;
    // false when no block could be had (every record then goes to the file).
    bool allocMemBlock(std::int64_t n);

    // errno of the last failed file operation (0 when none failed).
    int lastErrno() const { return lastErrno_; }

  private:
    friend bool appendList(TVLM& target, TVLM& source);
    bool addItemsOnly(const void* recs, std::int64_t n);
    bool addOne(const void* rec);
    bool addMany(const void* recs, std::int64_t n);
    bool flushOwnToSpillFile();
    bool reloadOwn();
    bool writeSpilled(const unsigned char* recs, std::int64_t n);
    // Drops the records from index n on (n <= count).
    void truncateTo(std::int64_t n);
    // Makes the side list hold as many records as the list, dropping the
    // longer one's tail; true when they already agreed.
    bool alignSide();
    bool sortWithSide(TSortKind kind);
    // Takes a file holding every record in index order as the spill file
    // (the old one is deleted) and mirrors its head in a block of up to
    // capacity records.
    bool adoptSorted(const std::string& sortedFile, std::int64_t capacity);
    off_t spillOffset(std::int64_t index) const;
    bool openSpill(int extraFlags);
    bool restoreAfterFailedSort(std::int64_t capacityBefore, std::int64_t skipBefore);
    bool fail(int err);

    std::uint16_t recSize_;
    std::string tempPath_;
    RecordBytes block_;
    std::int64_t memCapacity_ = 0;
    std::int64_t savedMemCount_ = 0;
    std::int64_t spillSkip_ = 0;
    std::int64_t count_ = 0;
    std::int64_t flushedAt_ = 0;  // record position the last flush wrote the block to
    std::string spillName_;
    FileHandle spill_;
    std::vector<unsigned char> readBuffer_;
    RecordBytes pending_;  // write-behind buffer: the last pendingCount_ records
    std::int64_t pendingCapacity_ = 0;
    std::int64_t pendingCount_ = 0;
    SortOptions sortOptions_;
    int lastErrno_ = 0;
    std::unique_ptr<TVLM> side_;
};

// Appends every record of source, in index order, to target, in large blocks;
// false when a block could not be read or added (target keeps what was added).
bool appendList(TVLM& target, TVLM& source);
// Appends the sources in order to target (the per-thread lists of a threaded
// search into the first one). False at the first source whose record size
// differs (it is not copied) or that cannot be appended. With progress set,
// the bar goes to (100 / sources) * k after source k and to 0 at the end.
bool appendLists(TVLM& target, const std::vector<TVLM*>& sources, ProgressSink* progress);

}  // namespace pgr
