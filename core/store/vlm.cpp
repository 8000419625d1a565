#include "core/store/vlm.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "core/host/host.h"
#include "core/platform/delete.h"
#include "core/platform/tempfiles.h"

namespace pgr {

namespace {

constexpr std::int64_t kAppendChunkBytes = 1 << 20;

bool truncateFile(int fd, off_t size) {
    while (::ftruncate(fd, size) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

TVLM::TVLM(std::int64_t itemsInMem, std::uint16_t recSize, std::string tempPath)
    : recSize_(recSize), tempPath_(std::move(tempPath)) {
    if (recSize_ == 0) throw std::invalid_argument("TVLM: record size 0");
    spillName_ = createTempFile(tempPath_, spill_);
    if (spillName_.empty()) throw SysError(errno, "create spill file", tempPath_);
    readBuffer_.resize(recSize_);
    allocMemBlock(itemsInMem);
}

TVLM::~TVLM() {
    spill_.close();
    if (!spillName_.empty()) deleteFileForced(spillName_);
}

bool TVLM::fail(int err) {
    lastErrno_ = err ? err : EIO;
    return false;
}

off_t TVLM::spillOffset(std::int64_t index) const {
    return static_cast<off_t>((index - memCapacity_ + spillSkip_) * recSize_);
}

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

bool TVLM::addItem(const void* rec) {
    if (count_ < memCapacity_) {
        std::memcpy(block_.data() + count_ * recSize_, rec, recSize_);
        ++count_;
        return true;
    }
    if (!spill_.valid()) return fail(EBADF);
    if (pendingCapacity_ > 0) {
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

bool TVLM::addItems(const void* recs, std::int64_t n) {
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

bool TVLM::setWriteBehind(std::size_t bytes) {
    if (!flushWrites()) return false;
    std::int64_t records = static_cast<std::int64_t>(bytes / recSize_);
    pending_.clear();
    pending_.shrink_to_fit();
    pendingCapacity_ = 0;
    try {
        if (records > 0) pending_.resize(static_cast<std::size_t>(records) * recSize_);
        pendingCapacity_ = records;
    } catch (const std::bad_alloc&) {
        // Without a buffer every spilled record is written at once.
    }
    return true;
}

bool TVLM::flushWrites() {
    if (pendingCount_ == 0) return true;
    if (!spill_.valid()) return fail(EBADF);
    const off_t at = spillOffset(count_ - pendingCount_);
    if (!spill_.pwriteAll(pending_.data(), static_cast<std::size_t>(pendingCount_) * recSize_, at)) {
        const int e = errno;
        truncateFile(spill_.get(), at);
        return fail(e);
    }
    pendingCount_ = 0;
    return true;
}

std::int64_t TVLM::discardUnwritten() {
    const std::int64_t n = pendingCount_;
    count_ -= n;
    pendingCount_ = 0;
    return n;
}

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

bool TVLM::clearList() {
    count_ = 0;
    pendingCount_ = 0;
    spillSkip_ = 0;
    if (spill_.valid() && !truncateFile(spill_.get(), 0)) return fail(errno);
    return true;
}

bool TVLM::flushToSpillFile() {
    if (!spill_.valid()) return fail(EBADF);
    if (!flushWrites()) return false;
    const std::int64_t n = std::min(count_, memCapacity_);
    // Before the first sort the block goes after the spilled records; after a
    // sort the file's head mirrors the block and is rewritten in place.
    const std::int64_t at = spillSkip_ > 0 ? 0 : std::max<std::int64_t>(count_ - memCapacity_, 0);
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
    memCapacity_ = n;
    return true;
}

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

bool TVLM::dllSort(TSortKind kind) {
    auto error = [&] {
        if (sortOptions_.host) sortOptions_.host->errorBox("Error in TVLM.dllSort");
        return false;
    };
    if (kind < 0 || kind >= kSortKindCount) return error();
    const std::int64_t capacityBefore = memCapacity_;
    const std::int64_t skipBefore = spillSkip_;
    if (!flushToSpillFile()) return false;

    FileHandle outFh;
    std::string output = createTempFile(tempPath_, outFh);
    outFh.close();
    bool sorted = !output.empty() && runSort(spillName_, output, kind, recSize_, sortOptions_);
    if (!sorted) {
        if (output.empty())
            fail(errno);
        else
            deleteFileForced(output);
        // The old spill file still holds every record: put the list back as it was.
        restoreAfterFailedSort(capacityBefore, skipBefore);
        return error();
    }
    deleteFileForced(spillName_);
    spillName_ = output;
    return reloadFromSpillFile();
}

bool appendList(TVLM& target, TVLM& source) {
    if (&target == &source || target.recSize_ != source.recSize_) return false;
    try {
        // The block, the spilled records in large reads, then what the source
        // still buffers: the source's own order, never a record at a time.
        const std::int64_t inBlock = std::min(source.count_, source.memCapacity_);
        if (!target.addItems(source.block_.data(), inBlock)) return false;
        const std::int64_t inFile = source.count_ - source.pendingCount_ - inBlock;
        if (inFile > 0) {
            if (!source.spill_.valid()) return source.fail(EBADF);
            const std::int64_t chunk = std::max<std::int64_t>(1, kAppendChunkBytes / source.recSize_);
            std::vector<unsigned char> buf(static_cast<std::size_t>(std::min(chunk, inFile)) * source.recSize_);
            for (std::int64_t done = 0; done < inFile;) {
                const std::int64_t k = std::min(chunk, inFile - done);
                if (!source.spill_.preadAll(buf.data(), static_cast<std::size_t>(k) * source.recSize_,
                                            source.spillOffset(source.memCapacity_ + done)))
                    return source.fail(errno);
                if (!target.addItems(buf.data(), k)) return false;
                done += k;
            }
        }
        return target.addItems(source.pending_.data(), source.pendingCount_);
    } catch (...) {
        return false;
    }
}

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
            if (progress) progress->setProgress((100 / total) * static_cast<int>(k + 1));
        }
        if (progress) progress->setProgress(0);
        return true;
    } catch (...) {
        return failed();
    }
}

}  // namespace pgr
