#pragma once
// The texts the found-files list shows for each record, shared by the grid,
// the saved lists and the printout so that all three say the same thing.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "core/platform/numfmt.h"
#include "core/base/found_file_rec.h"
#include "core/base/request_records.h"
#include "core/store/sorter.h"

namespace pgr {

class TVLM;

// How sizes and dates are written. Separators and the date text come from the
// front end (the user's locale), so the core never reads a locale here.
struct ListTextFormat {
    bool shortSizes = true;  // the list option: short sizes, else exact bytes
    NumberSeparators seps;
    // An archive entry's File column as "archive::path inside" (what a
    // program reading the file can open), not the grid's "name*(archive)".
    bool archiveEntryPaths = false;
    // The text of a local day count; empty when it cannot be converted.
    // Unset: defaultDateText.
    std::function<std::string(double)> dateText;
};

// The layout of a list saved for programs to read (CSV and text files):
// exact byte counts without separators, ISO 8601 times, archive entries as
// "archive::entry". The grid, the web page and printing keep the display format.
ListTextFormat machineReadableFormat();

// A day count as the C library's local date and time ("%x %X" of LC_TIME);
// the time is left out at exactly midnight; empty for a value that is not a date.
std::string defaultDateText(double dayCount);

// Entry kind 5 -> "*Folder*"; kind 6 -> the file-name part of the path inside
// the archive, "*(", the archive's name, ")"; else the record's name.
std::string nameText(const TFoundFileRec& r);
// The folder as stored, trailing "/" included.
std::string folderText(const TFoundFileRec& r);
// Short sizes: sizeToText without the MB-only flag; else countToText.
std::string sizeText(std::int64_t size, const ListTextFormat& f);
std::string dateText(double dayCount, const ListTextFormat& f);
// "----" with a (0x20), s (0x04), r (0x01), h (0x02) in positions 1 to 4.
std::string attrText(std::uint32_t attributes);
// The same letters in words, one a line, for a Linux file ("a regular file",
// "read-only: the owner cannot write it", ...); empty when none is set.
std::string attrMeaning(std::uint32_t attributes);

// The grid's seven columns; 0 and 1 are empty and never shown.
enum class ListColumn : int {
    Hidden0 = 0,
    Hidden1 = 1,
    Name = 2,
    Folder = 3,
    Size = 4,
    Date = 5,
    Attributes = 6,
};
inline constexpr int kListColumns = 7;
inline constexpr int col(ListColumn c) {
    return static_cast<int>(c);
}

// The sort kind a click on a column's header sorts by: name, folder, size,
// date or attributes, ascending or descending.
TSortKind sortKindOf(ListColumn c, bool descending);

// Headers of the grid's seven columns.
extern const std::array<const char*, kListColumns> kListHeaders;

// Everything one row of the list shows, read by value.
struct ListRow {
    TFoundFileRec rec;
    std::string line;  // the text line of a kind-3 record of a text-search list
    bool isTextLine() const { return rec.entryKind == kEntryTextLine; }
};

// Reads record index of a found-files list (records of 804 bytes, or 955 in a
// text search); false when the record cannot be read.
bool readListRow(TVLM& list, std::int64_t index, ListRow& out);
// The same from a record's bytes (recSize bytes at p).
bool rowOfRecord(const unsigned char* p, std::uint16_t recSize, ListRow& out);

// The texts of columns 2 to 6 of a row, in column order.
std::array<std::string, 5> rowCells(const ListRow& row, const ListTextFormat& f);

}  // namespace pgr
