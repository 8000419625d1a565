/*
 * Sorts a file of fixed-size records by a textual command, using an external merge sort that stays
 * near a memory budget. The command is first parsed into a SortSpec; sortRecordFile then checks
 * the keys and hands the work to a Sorter. The input is read in chunks, each sorted in memory
 * through 16-byte key prefixes. A lone chunk goes straight to the output, while several become
 * temporary run files that are merged in one or more passes. Records with equal keys keep their
 * input order throughout, which depends on runs staying in input order from pass to pass.
 */
#include "core/store/record_sort.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "core/platform/file.h"
#include "core/platform/memory.h"
#include "core/platform/paths.h"
#include "core/platform/tempfiles.h"

namespace pgr {

// The texts are string literals, so the caller never frees them, and a status outside the list
// still gets a usable text.
const char* sortStatusText(int status) {
    switch (status) {
        case kSortOk:
            return "success";
        case kSortBadCommand:
            return "invalid sort command";
        case kSortBadParams:
            return "invalid sort parameters";
        case kSortCannotOpenInput:
            return "cannot open the input file";
        case kSortBadInputSize:
            return "input size is not a multiple of the record size";
        case kSortReadError:
            return "cannot read the input file";
        case kSortWriteError:
            return "cannot write the sorted file (disk full?)";
        case kSortNoMemory:
            return "not enough memory to sort";
        case kSortBadHandle:
            return "invalid sort handle";
        case kSortCancelled:
            return "sort cancelled";
        case kSortInternal:
            return "internal sort error";
        default:
            return "unknown status";
    }
}

// ---------------------------------------------------------------- parsing

namespace {

// Splits the command into words, numbers and single symbols over a view, so the command text must
// outlive the lexer. Each token call skips leading blanks first, which is why blanks may stand
// between any two tokens.
class Lexer {
  public:
    explicit Lexer(std::string_view s) : s_(s) {}

    void skipSpace() {
        while (pos_ < s_.size() &&
               (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
            ++pos_;
    }
    bool atEnd() {
        skipSpace();
        return pos_ >= s_.size();
    }
    // On a mismatch only blanks are consumed, so the error position points at the character that
    // was found instead.
    bool symbol(char c) {
        skipSpace();
        if (pos_ < s_.size() && s_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    // Letters are folded to upper case, so keywords match in any case. A digit is accepted only
    // after a first letter: LONGINT64 is one word, while "64" gives an empty word that matches no
    // keyword.
    std::string word() {
        skipSpace();
        std::size_t b = pos_;
        while (pos_ < s_.size() &&
               ((s_[pos_] >= 'A' && s_[pos_] <= 'Z') || (s_[pos_] >= 'a' && s_[pos_] <= 'z') ||
                (s_[pos_] >= '0' && s_[pos_] <= '9' && pos_ > b)))
            ++pos_;
        std::string w(s_.substr(b, pos_ - b));
        for (char& c : w)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return w;
    }
    // A decimal number of at most 9 digits (offsets and sizes never need more).
    bool number(std::uint32_t& out) {
        skipSpace();
        std::size_t b = pos_;
        std::uint32_t v = 0;
        // Nine digits reach at most 999999999, which fits 32 bits without an overflow test.
        while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9' && pos_ - b < 9) {
            v = v * 10 + static_cast<std::uint32_t>(s_[pos_] - '0');
            ++pos_;
        }
        // Fails when there is no digit at all or when a tenth one follows, rather than splitting a
        // long number in two. out keeps its old value then.
        if (pos_ == b || (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9')) return false;
        out = v;
        return true;
    }
    std::size_t pos() const { return pos_; }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
};

// Positions count from 1 and show where the lexer stands now. A rejected word is already consumed,
// so for KEY(FOO,ASC...) the position named is that of the comma after FOO.
std::string at(const Lexer& lx, const std::string& what) {
    return what + " at character " + std::to_string(lx.pos() + 1);
}

// Reads what follows the word KEY, such as (LONGINT64,DESC,0,16) or, with a length at the end,
// (STRINGN,ASC,0,24,32). Errors use the comma operator: the text is assigned to error, then false
// is returned.
bool parseKey(Lexer& lx, std::uint32_t recSize, SortKey& key, std::string& error) {
    if (!lx.symbol('(')) return error = at(lx, "expected \"(\" after KEY"), false;
    std::string type = lx.word();
    if (type == "LONGINT64") {
        key.type = SortKeyType::Int64;
        key.length = 8;
    } else if (type == "LONGINT") {
        key.type = SortKeyType::Int32;
        key.length = 4;
    } else if (type == "DOUBLE") {
        key.type = SortKeyType::Double;
        key.length = 8;
    } else if (type == "STRINGN") {
        key.type = SortKeyType::String;
    } else {
        return error = at(lx, "unknown key type \"" + type + "\""), false;
    }
    if (!lx.symbol(',')) return error = at(lx, "expected \",\" after the key type"), false;
    std::string order = lx.word();
    if (order == "ASC")
        key.descending = false;
    else if (order == "DESC")
        key.descending = true;
    else
        return error = at(lx, "expected ASC or DESC"), false;
    // The third field must be the number 0; any other value is refused instead of ignored.
    std::uint32_t zero = 0;
    if (!lx.symbol(',') || !lx.number(zero)) return error = at(lx, "expected \", 0\""), false;
    if (zero != 0) return error = at(lx, "unsupported key field"), false;
    if (!lx.symbol(',') || !lx.number(key.offset)) return error = at(lx, "expected the key's offset"), false;
    if (key.type == SortKeyType::String) {
        if (!lx.symbol(',') || !lx.number(key.length))
            return error = at(lx, "expected the string's length"), false;
        if (key.length == 0) return error = at(lx, "string key of length 0"), false;
    }
    if (!lx.symbol(')')) return error = at(lx, "expected \")\""), false;
    // The key may end exactly at the record's end. With 40-byte records an 8-byte key at offset 32
    // passes (32 + 8 = 40), while offset 33 is refused.
    if (std::uint64_t{key.offset} + key.length > recSize)
        return error = at(lx, "key lies outside the record"), false;
    return true;
}

}  // namespace

// Expects FILETYPE(FIXED,size) and then one or more KEY(...) groups with no separator between
// them. On failure job may hold the part read so far, so it is usable only when true is returned.
bool parseSortCommand(std::string_view command, SortSpec& job, std::string& error) {
    job = SortSpec{};
    Lexer lx(command);
    if (lx.word() != "FILETYPE") return error = at(lx, "expected FILETYPE"), false;
    if (!lx.symbol('(') || lx.word() != "FIXED" || !lx.symbol(','))
        return error = at(lx, "expected FILETYPE(FIXED,<record size>)"), false;
    if (!lx.number(job.recSize) || job.recSize == 0 || job.recSize > 65535)
        return error = at(lx, "invalid record size"), false;
    if (!lx.symbol(')')) return error = at(lx, "expected \")\""), false;
    while (!lx.atEnd()) {
        if (lx.word() != "KEY") return error = at(lx, "expected KEY"), false;
        SortKey key;
        if (!parseKey(lx, job.recSize, key, error)) return false;
        // The order of the keys in the command is their priority: a later key matters only where
        // all earlier ones are equal.
        job.keys.push_back(key);
    }
    if (job.keys.empty()) return error = "no KEY given", false;
    return true;
}

// ---------------------------------------------------------------- comparison

namespace {

// Order-preserving unsigned images of the numeric fields: comparing them as
// unsigned numbers orders the values; -0.0 is taken as 0.0.
inline std::uint64_t imageInt64(const unsigned char* p) {
    // Copied with memcpy because a key's offset need not be aligned for its type.
    std::int64_t v;
    std::memcpy(&v, p, 8);
    // Flipping the sign bit moves negative values below positive ones: -1 becomes
    // 0x7FFFFFFFFFFFFFFF, 0 becomes 0x8000000000000000 and 1 becomes 0x8000000000000001.
    return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63);
}
inline std::uint64_t imageInt32(const unsigned char* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    // The cast to 32 bits unsigned keeps the sign from spreading into the upper half of the
    // result. The image stays in the low four bytes, which are the ones PrefixBuilder takes.
    return static_cast<std::uint32_t>(v) ^ 0x80000000u;
}
inline std::uint64_t imageDouble(const unsigned char* p) {
    double d;
    std::memcpy(&d, p, 8);
    // Without this, -0.0 would map to 0x7FFFFFFFFFFFFFFF, just below 0.0, and two equal values
    // would be ordered apart.
    if (d == 0) return std::uint64_t{1} << 63;
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    // The bit pattern of a negative double grows with its magnitude, so all its bits are inverted;
    // a positive one only gets the top bit. Thus -2.0 gives 0x3FFF..., -1.0 gives 0x400F..., and
    // 1.0 gives 0xBFF0..., in rising order.
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

inline std::uint64_t numericImage(const SortKey& k, const unsigned char* rec) {
    switch (k.type) {
        case SortKeyType::Int64:
            return imageInt64(rec + k.offset);
        case SortKeyType::Int32:
            return imageInt32(rec + k.offset);
        // Stands for Double. Callers must sort out string keys beforehand, as these would be read
        // as a double here.
        default:
            return imageDouble(rec + k.offset);
    }
}

}  // namespace

// The first key that differs decides, and descending flips only that key's result. Zero means
// equal in every key, and the callers then break the tie by input position.
int compareRecords(const unsigned char* a, const unsigned char* b, const std::vector<SortKey>& keys) {
    for (const SortKey& k : keys) {
        int c;
        if (k.whole) {
            c = compareWholeText(a, b, *k.whole);
        } else if (k.type == SortKeyType::String) {
            // Compares the whole field as unsigned bytes, so case counts, and so do bytes behind a
            // terminator inside the field.
            c = std::memcmp(a + k.offset, b + k.offset, k.length);
        } else {
            // The images are compared rather than subtracted, since a difference could overflow
            // and turn the sign around.
            std::uint64_t x = numericImage(k, a), y = numericImage(k, b);
            c = x < y ? -1 : (x > y ? 1 : 0);
        }
        if (c != 0) return k.descending ? -c : c;
    }
    return 0;
}

// A quarter of the available memory, held between 16 MiB and 1 GiB: 2 GiB available gives 512 MiB,
// 40 MiB gives 16 MiB, and 100 GiB gives 1 GiB.
std::int64_t defaultSortMemoryBudget() {
    const std::int64_t cap = std::int64_t{1} << 30;
    return std::clamp<std::int64_t>(availablePhysicalMemory() / 4, std::int64_t{16} << 20, cap);
}

// ---------------------------------------------------------------- sorting

namespace {

// The first 16 bytes of the record's key in a form whose unsigned order is the
// key order, so most comparisons of the run sort never touch the records.
struct PrefixBuilder {
    // Adds up the bytes build() would need for all keys. Two keys of 8 and 4 bytes make 12, so the
    // prefix is complete and the run sort does not call compareRecords; 8 and 20 make 28, so equal
    // prefixes need that second look.
    explicit PrefixBuilder(const std::vector<SortKey>& keys) : keys_(keys) {
        std::size_t total = 0;
        for (const SortKey& k : keys) total += k.type == SortKeyType::Int32 ? 4 : k.length;
        complete_ = total <= 16;
    }
    bool complete() const { return complete_; }

    void build(const unsigned char* rec, std::uint64_t& hi, std::uint64_t& lo) const {
        unsigned char buf[16] = {};
        std::size_t n = 0;
        for (const SortKey& k : keys_) {
            if (n >= 16) break;
            unsigned char tmp[8];
            const unsigned char* src;
            std::size_t len;
            if (k.type == SortKeyType::String) {
                src = rec + k.offset;
                len = k.length;
            } else {
                std::uint64_t img = numericImage(k, rec);
                len = k.type == SortKeyType::Int32 ? 4 : 8;
                // The image is laid out highest byte first whatever the machine's byte order, so
                // that byte order equals number order. A 32-bit 5 becomes 80 00 00 05.
                for (std::size_t i = 0; i < len; ++i)
                    tmp[i] = static_cast<unsigned char>(img >> (8 * (len - 1 - i)));
                src = tmp;
            }
            std::size_t take = std::min(len, 16 - n);
            // Inverting each byte reverses the order for a descending key, so one unsigned
            // comparison serves mixed directions: 80 00 00 05 turns into 7F FF FF FA. A key that
            // does not fit is cut to the room left.
            for (std::size_t i = 0; i < take; ++i)
                buf[n + i] = k.descending ? static_cast<unsigned char>(~src[i]) : src[i];
            n += take;
        }
        hi = lo = 0;
        // Packing the earliest bytes into the highest bits makes comparing hi and then lo the same
        // as comparing the 16 bytes in turn.
        for (int i = 0; i < 8; ++i) hi = (hi << 8) | buf[i];
        for (int i = 8; i < 16; ++i) lo = (lo << 8) | buf[i];
    }

  private:
    const std::vector<SortKey>& keys_;
    bool complete_ = false;
};

// What the run sort moves about in place of the records. index is the record's place in the
// current chunk, which both finds the record and breaks ties.
struct Entry {
    std::uint64_t hi, lo;
    std::uint32_t index;
};

// A run file of its own, removed when it goes out of scope.
struct RunFile {
    std::string path;
    FileHandle fh;
    std::int64_t records = 0;
    RunFile() = default;
    // Not copyable, because a second owner would unlink the same path twice, the first time while
    // the other still needs it.
    RunFile(const RunFile&) = delete;
    RunFile& operator=(const RunFile&) = delete;
    ~RunFile() {
        if (!path.empty()) sys::unlink(path.c_str());
    }
};

std::string sysText(const char* what, const std::string& path, int err) {
    return std::string(what) + " " + path + ": " + std::strerror(err);
}

// Buffered sequential writer over an open handle.
class Writer {
  public:
    Writer(FileHandle& fh, std::size_t bufBytes)
        : fh_(fh), buf_(new unsigned char[bufBytes]), cap_(bufBytes) {}
    // The record is copied, so the caller may reuse its memory at once. n must not exceed the
    // buffer size, which holds here because buffers are at least one record long.
    bool put(const unsigned char* rec, std::size_t n) {
        if (used_ + n > cap_ && !flush()) return false;
        std::memcpy(buf_.get() + used_, rec, n);
        used_ += n;
        return true;
    }
    // Has to be called after the last put(), as there is no flush on destruction and the buffered
    // rest would be lost. The buffer counts as empty even after a failed write, so nothing is
    // written twice.
    bool flush() {
        if (used_ == 0) return true;
        bool ok = fh_.writeAll(buf_.get(), used_);
        used_ = 0;
        return ok;
    }

  private:
    FileHandle& fh_;
    std::unique_ptr<unsigned char[]> buf_;
    std::size_t cap_, used_ = 0;
};

// How many records a merge writes between two looks at the stop flag.
constexpr std::int64_t kRecordsPerCheck = 4096;

// Carries out one sort. It holds the job, stats and error text by reference, so these must outlive
// it, and its progress counters start at zero only once, so each sort needs a new object.
class Sorter {
  public:
    Sorter(const SortSpec& job, std::int64_t budget, SortStats& stats, std::string& error,
           const SortControl& control)
        : job_(job),
          rec_(job.recSize),
          budget_(budget),
          stats_(stats),
          error_(error),
          prefix_(job.keys),
          control_(control) {}

    int run(const std::string& input, const std::string& output);

  private:
    int fail(int status, std::string text) {
        error_ = std::move(text);
        return status;
    }
    // Relaxed order is enough, since the flag only asks for a stop and no other data is handed
    // over with it.
    bool stopped() const { return control_.stop && control_.stop->load(std::memory_order_relaxed); }
    // n more records read into runs or written by a merge.
    void advance(std::int64_t n) {
        done_ += n;
        // Capped at 100 because the total is an estimate. With 1500 of 3000 records moved it shows
        // 50; for an empty input work_ is 0 and the percentage is left untouched.
        if (control_.percent && work_ > 0)
            control_.percent->store(static_cast<int>(std::min<std::int64_t>(100, done_ * 100 / work_)),
                                    std::memory_order_relaxed);
    }
    int sortRuns(FileHandle& in, const std::string& input, std::int64_t total, FileHandle& out,
                 const std::string& output, std::vector<std::unique_ptr<RunFile>>& runs);
    int merge(std::vector<std::unique_ptr<RunFile>>& sources, std::size_t first, std::size_t count,
              FileHandle& out, const std::string& outName);

    const SortSpec& job_;
    std::size_t rec_;
    std::int64_t budget_;
    SortStats& stats_;
    std::string& error_;
    PrefixBuilder prefix_;
    SortControl control_;
    std::size_t outBufBytes_ = 0;
    std::int64_t work_ = 0, done_ = 0;  // records to move in all (estimated) and moved so far
};

int Sorter::run(const std::string& input, const std::string& output) {
    FileHandle in = FileHandle::open(input, O_RDONLY);
    if (!in.valid()) return fail(kSortCannotOpenInput, sysText("cannot open", input, errno));
    struct stat st {};
    if (sys::fstat(in.get(), &st) != 0) return fail(kSortCannotOpenInput, sysText("cannot stat", input, errno));
    if (!S_ISREG(st.st_mode)) return fail(kSortCannotOpenInput, input + " is not a regular file");
    if (st.st_size % static_cast<off_t>(rec_) != 0)
        return fail(kSortBadInputSize, "size of " + input + " (" + std::to_string(st.st_size) +
                                           " bytes) is not a multiple of the record size " +
                                           std::to_string(rec_));
    // Compared by device and inode, so links and other spellings of the path are caught too. It
    // must come before the output is opened, because O_TRUNC would wipe the input.
    struct stat ost {};
    if (sys::stat(output.c_str(), &ost) == 0 && ost.st_dev == st.st_dev && ost.st_ino == st.st_ino)
        return fail(kSortBadParams, "input and output are the same file: " + output);
    const std::int64_t total = st.st_size / static_cast<off_t>(rec_);
    stats_.records = total;

    FileHandle out = FileHandle::open(output, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!out.valid()) return fail(kSortWriteError, sysText("cannot open", output, errno));

    outBufBytes_ = static_cast<std::size_t>(
        std::clamp<std::int64_t>(budget_ / 16, static_cast<std::int64_t>(rec_), std::int64_t{4} << 20));
    // Rounded down to whole records; the lower clamp keeps at least one. A 16 MiB budget and
    // 300-byte records give 1048576 bytes, cut to 1048500.
    outBufBytes_ -= outBufBytes_ % rec_;

    // Declared outside the try block so the run files outlive an exception, and are then removed
    // on every way out of this method.
    std::vector<std::unique_ptr<RunFile>> runs;
    int status;
    try {
        // The budget decides how many runs one pass can merge (one buffer each).
        const std::int64_t avail = std::max<std::int64_t>(budget_ - static_cast<std::int64_t>(outBufBytes_), 0);
        // Asks for room for four records per run, within 2 to 64 runs. With 6000 bytes available
        // and 300-byte records that is 6000 / 1200 = 5 runs at a time.
        const std::size_t fanIn = static_cast<std::size_t>(
            std::clamp<std::int64_t>(avail / static_cast<std::int64_t>(rec_ * 4), 2, 64));
        {
            // Every record is read once into a run, then written once per merge pass.
            const std::int64_t perRecord = static_cast<std::int64_t>(rec_ + sizeof(Entry));
            // Must follow the same formula as the chunk in sortRuns, or the percentage would be
            // based on the wrong number of runs.
            const std::int64_t chunk = std::max<std::int64_t>(avail / perRecord, 2);
            std::int64_t runCount = total > 0 ? (total + chunk - 1) / chunk : 0, passes = 0;
            while (runCount > 1) {
                runCount = (runCount + static_cast<std::int64_t>(fanIn) - 1) / static_cast<std::int64_t>(fanIn);
                ++passes;
            }
            // For 1000 records in chunks of 100 and a fan-in of 4, 10 runs become 3 and then 1.
            // That is two passes, so 3000 records are to be moved.
            work_ = total * (1 + passes);
            advance(0);
        }
        status = sortRuns(in, input, total, out, output, runs);
        // No runs means the output is already complete: either the input was empty or its only
        // chunk was written directly.
        if (status == kSortOk && !runs.empty()) {
            while (status == kSortOk && runs.size() > fanIn) {
                std::vector<std::unique_ptr<RunFile>> next;
                // Groups are neighbouring runs and their results are appended in the same order,
                // so a lower run number still means earlier input, as the tie rule in merge()
                // requires.
                for (std::size_t i = 0; i < runs.size() && status == kSortOk; i += fanIn) {
                    std::size_t n = std::min(fanIn, runs.size() - i);
                    auto r = std::make_unique<RunFile>();
                    r->path = createTempFile(folderToOpen(output), r->fh);
                    if (r->path.empty()) {
                        status = fail(kSortWriteError,
                                      sysText("cannot create a run file in", folderToOpen(output), errno));
                        break;
                    }
                    status = merge(runs, i, n, r->fh, r->path);
                    // The next pass takes a run's length from this count, so it is summed before
                    // the source runs are dropped.
                    for (std::size_t j = i; j < i + n; ++j) r->records += runs[j]->records;
                    for (std::size_t j = i; j < i + n; ++j) runs[j].reset();  // free disk as we go
                    next.push_back(std::move(r));
                }
                runs = std::move(next);
                ++stats_.mergePasses;
            }
            if (status == kSortOk) {
                status = merge(runs, 0, runs.size(), out, output);
                ++stats_.mergePasses;
            }
        }
    } catch (const std::bad_alloc&) {
        status = fail(kSortNoMemory,
                      "not enough memory for a sort budget of " + std::to_string(budget_) + " bytes");
    }
    // The output is closed before success is reported, since a delayed write error may only show
    // up at close.
    if (status == kSortOk && !out.close())
        status = fail(kSortWriteError, sysText("cannot close", output, errno));
    if (status != kSortOk && out.valid()) {
        // A half-written output must never pass for a sorted list.
        while (sys::ftruncate(out.get(), 0) != 0 && errno == EINTR) {
        }
    }
    return status;
}

int Sorter::sortRuns(FileHandle& in, const std::string& input, std::int64_t total, FileHandle& out,
                     const std::string& output, std::vector<std::unique_ptr<RunFile>>& runs) {
    if (total == 0) return kSortOk;
    const std::int64_t perRecord = static_cast<std::int64_t>(rec_ + sizeof(Entry));
    std::int64_t chunk =
        std::max<std::int64_t>((budget_ - static_cast<std::int64_t>(outBufBytes_)) / perRecord, 2);
    // The upper limit keeps every index within the 32 bits of Entry, and a small input does not
    // reserve the whole budget.
    chunk = std::min<std::int64_t>({chunk, total, std::int64_t{0xFFFFFFFF}});
    // Left uninitialised: every byte is read from the input before it is used.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[static_cast<std::size_t>(chunk) * rec_]);
    std::unique_ptr<Entry[]> entryBuffer(new Entry[static_cast<std::size_t>(chunk)]);
    Entry* const entries = entryBuffer.get();
    unsigned char* const data = buffer.get();
    const bool complete = prefix_.complete();
    const std::vector<SortKey>& keys = job_.keys;

    for (std::int64_t done = 0; done < total;) {
        if (stopped()) return fail(kSortCancelled, sortStatusText(kSortCancelled));
        const std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(chunk, total - done));
        if (!in.readAll(data, n * rec_)) {
            // Saved before any string is built, as that could change it. A value of 0 is taken to
            // mean that the file ended early, after its size had been read.
            int e = errno;
            return fail(kSortReadError,
                        e ? sysText("cannot read", input, e) : input + " became shorter while sorting");
        }
        // Looked at again after the read, because the sort that follows cannot be interrupted and
        // may take long for a large chunk.
        if (stopped()) return fail(kSortCancelled, sortStatusText(kSortCancelled));
        for (std::size_t i = 0; i < n; ++i) {
            prefix_.build(data + i * rec_, entries[i].hi, entries[i].lo);
            entries[i].index = static_cast<std::uint32_t>(i);
        }
        const unsigned char* base = data;
        const std::size_t rec = rec_;
        // Compares cheapest first: the prefix halves, then the full records if the prefix leaves
        // something out. The final index test is needed because std::sort is not stable by itself.
        std::sort(entries, entries + n, [&](const Entry& a, const Entry& b) {
            if (a.hi != b.hi) return a.hi < b.hi;
            if (a.lo != b.lo) return a.lo < b.lo;
            if (!complete) {
                int c = compareRecords(base + a.index * rec, base + b.index * rec, keys);
                if (c != 0) return c < 0;
            }
            return a.index < b.index;  // equal keys keep their input order
        });
        done += static_cast<std::int64_t>(n);
        ++stats_.runs;

        FileHandle* target = &out;
        const std::string* targetName = &output;
        // done already includes this chunk, so the condition holds only when the first chunk was
        // also the last.
        if (!(done == total && runs.empty())) {  // a single run goes straight to the output
            auto r = std::make_unique<RunFile>();
            r->path = createTempFile(folderToOpen(output), r->fh);
            if (r->path.empty())
                return fail(kSortWriteError, sysText("cannot create a run file in", folderToOpen(output), errno));
            r->records = static_cast<std::int64_t>(n);
            target = &r->fh;
            targetName = &r->path;
            runs.push_back(std::move(r));
        }
        Writer w(*target, outBufBytes_);
        for (std::size_t i = 0; i < n; ++i)
            if (!w.put(base + entries[i].index * rec, rec))
                return fail(kSortWriteError, sysText("cannot write", *targetName, errno));
        if (!w.flush()) return fail(kSortWriteError, sysText("cannot write", *targetName, errno));
        advance(static_cast<std::int64_t>(n));
    }
    return kSortOk;
}

int Sorter::merge(std::vector<std::unique_ptr<RunFile>>& sources, std::size_t first, std::size_t count,
                  FileHandle& out, const std::string& outName) {
    // A window on one run: buf holds len bytes, and pos is the start of the run's smallest record
    // not yet written.
    struct Cursor {
        RunFile* run;
        std::vector<unsigned char> buf;
        std::size_t pos = 0, len = 0;
        std::int64_t nextOffset = 0, left = 0;  // bytes of the run not yet read
    };
    // The chunk buffers of sortRuns are freed by now, so the budget less the output buffer can be
    // shared among the runs. Each gets whole records, and at least one even if that goes over the
    // budget.
    const std::int64_t avail = std::max<std::int64_t>(budget_ - static_cast<std::int64_t>(outBufBytes_), 0);
    std::size_t bufBytes = static_cast<std::size_t>(avail / static_cast<std::int64_t>(count));
    bufBytes = std::max(bufBytes - bufBytes % rec_, rec_);
    std::vector<Cursor> cur(count);
    auto refill = [&](Cursor& c) -> bool {
        std::size_t n =
            static_cast<std::size_t>(std::min<std::int64_t>(c.left, static_cast<std::int64_t>(c.buf.size())));
        // Reads at an explicit offset, because the handle's own position was left at the end of
        // the file when the run was written.
        if (!c.run->fh.preadAll(c.buf.data(), n, static_cast<off_t>(c.nextOffset))) return false;
        c.nextOffset += static_cast<std::int64_t>(n);
        c.left -= static_cast<std::int64_t>(n);
        c.pos = 0;
        c.len = n;
        return true;
    };
    std::vector<std::uint32_t> heap;
    const std::vector<SortKey>& keys = job_.keys;
    // Ties go to the earlier run, which holds the earlier input records.
    auto after = [&](std::uint32_t a, std::uint32_t b) {
        // The standard heap keeps its greatest element in front, so "comes later" serves as its
        // order and the smallest record surfaces. For equal keys in runs 1 and 2, run 2 counts as
        // later and run 1 is written first.
        int c = compareRecords(cur[a].buf.data() + cur[a].pos, cur[b].buf.data() + cur[b].pos, keys);
        return c != 0 ? c > 0 : a > b;
    };
    for (std::size_t i = 0; i < count; ++i) {
        Cursor& c = cur[i];
        c.run = sources[first + i].get();
        c.left = c.run->records * static_cast<std::int64_t>(rec_);
        c.buf.resize(static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(bufBytes), std::max<std::int64_t>(c.left, 1))));
        // An empty run never enters the heap, where its cursor would have no record to compare.
        if (c.left == 0) continue;
        if (!refill(c)) return fail(kSortReadError, sysText("cannot read", c.run->path, errno ? errno : EIO));
        heap.push_back(static_cast<std::uint32_t>(i));
    }
    std::make_heap(heap.begin(), heap.end(), after);
    Writer w(out, outBufBytes_);
    std::int64_t sinceCheck = 0;
    while (!heap.empty()) {
        if (++sinceCheck == kRecordsPerCheck) {
            if (stopped()) return fail(kSortCancelled, sortStatusText(kSortCancelled));
            advance(sinceCheck);
            sinceCheck = 0;
        }
        // The run is taken out of the heap before its cursor moves, because the heap compares the
        // records under the cursors and a change inside it would break its order. It is pushed
        // back once it stands on its next record.
        std::pop_heap(heap.begin(), heap.end(), after);
        Cursor& c = cur[heap.back()];
        if (!w.put(c.buf.data() + c.pos, rec_))
            return fail(kSortWriteError, sysText("cannot write", outName, errno));
        c.pos += rec_;
        if (c.pos >= c.len) {
            if (c.left == 0) {
                // The run is used up: it leaves for good, and continue skips the push that would
                // bring it back.
                heap.pop_back();
                continue;
            }
            if (!refill(c))
                return fail(kSortReadError, sysText("cannot read", c.run->path, errno ? errno : EIO));
        }
        std::push_heap(heap.begin(), heap.end(), after);
    }
    if (!w.flush()) return fail(kSortWriteError, sysText("cannot write", outName, errno));
    // Counts the records since the last check, so the pass adds exactly as many as it wrote.
    advance(sinceCheck);
    return kSortOk;
}

}  // namespace

int sortRecordFile(const std::string& input, const std::string& output, const SortSpec& job,
                   std::int64_t memoryBudget, SortStats& stats, std::string& error, const SortControl& control) {
    stats = SortStats{};
    error.clear();
    if (job.recSize == 0 || job.keys.empty()) {
        error = "empty sort specification";
        return kSortBadParams;
    }
    // Checked here as well because a SortSpec can be filled in without the parser. The sum is
    // taken in 64 bits, so a huge offset cannot wrap round and seem to fit.
    for (const SortKey& k : job.keys)
        if (std::uint64_t{k.offset} + k.length > job.recSize) {
            error = "key lies outside the record";
            return kSortBadParams;
        }
    const auto start = std::chrono::steady_clock::now();
    // A budget of zero or less selects the default one.
    Sorter s(job, memoryBudget > 0 ? memoryBudget : defaultSortMemoryBudget(), stats, error, control);
    int status = s.run(input, output);
    // Set for failed and cancelled sorts too; only the early returns above leave it at its initial
    // value.
    stats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status;
}

}  // namespace pgr
