#pragma once
// Byte-string searcher of the fast text search: all non-overlapping
// occurrences of an 8-bit pattern in a block of memory, with or without case
// sensitivity, by a Boyer-Moore-Horspool skip table whose entry for the last
// pattern character is 0 (the sentinel that folds the last-character test into
// the skip loop). TFileSearch searches a file through a read-only mapping.
//
// Offsets and lengths are 64-bit so that files of 2 GiB and more are searched.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pgr {

class TBaseSearch {
  public:
    TBaseSearch();
    virtual ~TBaseSearch() = default;
    TBaseSearch(const TBaseSearch&) = delete;
    TBaseSearch& operator=(const TBaseSearch&) = delete;

    // A different pattern (exact comparison) invalidates the table; setting the
    // current one again keeps it.
    void setPattern(std::string_view pattern);
    const std::string& pattern() const { return pattern_; }
    std::int64_t patLen() const { return static_cast<std::int64_t>(pattern_.size()); }

    // False after construction. A change invalidates the table.
    void setCaseSensitive(bool on);
    bool caseSensitive() const { return caseSensitive_; }

    // Forgets the current block; a non-null data with length > 0 becomes the
    // block. The caller keeps the memory alive while it is searched.
    virtual void SetText(const char* data, std::int64_t length);
    // Forgets the block.
    void Clear();

    // Offset (from the block's start) of the first occurrence, or -1.
    std::int64_t FindFirst();
    // Offset of the next occurrence behind the previous hit (hits never
    // overlap), or -1 when there is none, the pattern is empty or the block is
    // shorter than the pattern.
    std::int64_t FindNext();

    // Whether the skip table matches the current pattern and case mode. An
    // empty pattern never builds a table.
    bool tableValid() const { return tableValid_; }
    // Skip distance for a byte key (valid while tableValid()).
    std::int32_t shiftOf(unsigned char key) const { return shift_[key]; }
    std::int32_t lastShift() const { return lastShift_; }
    // The case-folding table: ASCII A..Z to a..z, every other byte to itself.
    // Text is UTF-8, where a byte of 0x80 or above is only part of a
    // character, so folding it alone (as a single-byte code page would) turns
    // one multi-byte character into another and gives false hits.
    const std::array<unsigned char, 256>& lowerTable() const { return lowerTable_; }

    // Whether the block stopped being readable while it was searched (a
    // mapped file shortened by another program); the search then ended.
    bool faulted() const { return faulted_; }

    const char* textStart() const { return textStart_; }
    std::int64_t textLen() const { return textLen_; }

  protected:
    // For a block that is a file mapping: scans run under a recovery point for
    // the SIGBUS of a file shortened meanwhile. Cleared by SetText and Clear.
    void guardFaults() { guardFaults_ = true; }

private:
    void buildTable();
    unsigned char key(unsigned char c) const { return caseSensitive_ ? c : lowerTable_[c]; }
    bool verify(const char* start) const;
    const char* scanHorspool(const char* cursor) const;
    const char* scanRareByte(const char* from) const;
    const char* scan(std::int64_t cursor) const;
    const char* guardedScan(std::int64_t cursor);

    std::string pattern_;
    std::string foldedPattern_;  // pattern through key(), built with the table
    bool caseSensitive_ = false;
    bool tableValid_ = false;
    std::array<unsigned char, 256> lowerTable_{};
    std::array<std::int32_t, 256> shift_{};
    std::int32_t lastShift_ = 0;
    // The pattern position whose byte is least common in ordinary text: the
    // scan jumps between its occurrences with memchr.
    std::size_t rarePos_ = 0;
    bool rareIsLetter_ = false;  // then both cases are looked for (case-insensitive)

    bool guardFaults_ = false;  // the block is a mapping that may fault (see guardedScan)
    bool faulted_ = false;
    const char* textStart_ = nullptr;
    std::int64_t textLen_ = 0;
    const char* textEnd_ = nullptr;
    // Offset of the byte aligned with the last pattern character of the next
    // candidate (kept as an offset so it never points outside the block).
    std::int64_t cursor_ = 0;
};

// TBaseSearch over a file mapped read-only (mmap PROT_READ, MAP_PRIVATE).
// A file shortened by another program while it is searched ends its search
// (faulted() is then true) rather than crashing the program.
class TFileSearch : public TBaseSearch {
  public:
    TFileSearch() = default;
    ~TFileSearch() override;

    // Maps the file and makes the mapping the block.
    // True with no block for an empty name or a missing file (every search
    // then gives -1). False for an empty file, something that is not a regular
    // file, a file that cannot be opened or mapped. The view stays valid until
    // Close or destruction; the descriptor is closed at once.
    bool Open(const std::string& fileName);
    // Maps the regular file open as fd, of `size` bytes (its size as fstat
    // gave it); the descriptor stays the caller's. False when it cannot be
    // mapped or is empty.
    bool OpenFd(int fd, std::int64_t size);
    // Unmaps the view, clears fileName and forgets the block.
    void Close();
    const std::string& fileName() const { return fileName_; }

  private:
    std::string fileName_;
    void* view_ = nullptr;
    std::size_t viewLen_ = 0;
};

// Runs fn(arg) under the recovery point of the mapped-file scans: a SIGBUS
// raised by reading a mapping whose file was shortened meanwhile ends fn and
// gives false. fn must only read memory and compute (no allocation, no lock,
// no call that must not be cut short), since it is left by a long jump.
bool runGuarded(void (*fn)(void*), void* arg);

}  // namespace pgr
