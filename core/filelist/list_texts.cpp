/*
 * Turns found-file records into the texts of the list's columns and maps a column to the sort kind
 * behind it. A record's bytes are first copied into a ListRow; rowCells then builds the five cell
 * texts from that copy, with ListTextFormat choosing short or exact sizes, the date text and the
 * form of an archive entry's name. The functions keep no state between calls, so apart from
 * filling the row first they need no order.
 */
#include "core/base/whole_names.h"
#include "core/filelist/list_texts.h"

#include <cmath>
#include <cstring>
#include <ctime>

#include "core/platform/datetime.h"
#include "core/platform/text.h"
#include "core/base/archive_handoff.h"
#include "core/base/size_text.h"
#include "core/store/vlm.h"

namespace pgr {

const std::array<const char*, kListColumns> kListHeaders = {"",     "",         " File",  " Folder",
                                                            "Size", "Modified", "Attrib."};

std::string defaultDateText(double dayCount) {
    // Beyond the years 1 to 9999 (or not a number) there is no date to show.
    if (!std::isfinite(dayCount) || dayCount < -693593.0 || dayCount > 2958466.0) return {};
    const LocalDateTime t = splitDayCount(dayCount);
    std::tm tm{};
    // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    const bool midnight = t.hour == 0 && t.minute == 0 && t.second == 0;
    char buf[128];
    // strftime returns 0 when the text does not fit in buf, which gives an empty string here.
    const std::size_t n = std::strftime(buf, sizeof buf, midnight ? "%x" : "%x %X", &tm);
    return std::string(buf, n);
}

std::string nameText(const TFoundFileRec& r) {
    if (r.entryKind == kEntryFolder) return "*Folder*";
    const std::string name = foundName(r);
    if (r.entryKind == kEntryArchive) {
        const std::string inner = foundEntryPath(r);
        // Either kind of slash ends a folder part: "docs/a.txt" inside x.zip becomes
        // "a.txt*(x.zip)". A path without a slash is taken whole.
        const auto slash = inner.find_last_of("/\\");
        std::string s = slash == std::string::npos ? inner : inner.substr(slash + 1);
        s += "*(";
        s += name;
        s += ")";
        return s;
    }
    return name;
}

std::string folderText(const TFoundFileRec& r) {
    return foundFolder(r);
}

std::string sizeText(std::int64_t size, const ListTextFormat& f) {
    return f.shortSizes ? sizeToText(false, size, f.seps) : countToText(size, f.seps);
}

std::string dateText(double dayCount, const ListTextFormat& f) {
    // Calling an unset std::function would throw, hence the test first.
    return f.dateText ? f.dateText(dayCount) : defaultDateText(dayCount);
}

std::string attrText(std::uint32_t attributes) {
    // Each letter has its fixed place, so 0x21 gives "a-r-".
    std::string s = "----";
    if (attributes & 0x20) s[0] = 'a';
    if (attributes & 0x04) s[1] = 's';
    if (attributes & 0x01) s[2] = 'r';
    if (attributes & 0x02) s[3] = 'h';
    return s;
}

std::string attrMeaning(std::uint32_t attributes) {
    std::string s;
    const auto add = [&s](const char* line) {
        if (!s.empty()) s += '\n';
        s += line;
    };
    if (attributes & 0x20) add("a: a regular file");
    if (attributes & 0x04) add("s: neither a regular file nor a folder");
    if (attributes & 0x01) add("r: read-only, the owner cannot write it");
    if (attributes & 0x02) add("h: hidden, the name starts with \".\"");
    return s;
}

bool readListRow(TVLM& list, std::int64_t index, ListRow& out) {
    const unsigned char* p = list.getItem(index);
    return p != nullptr && rowOfRecord(p, list.recSize(), out);
}

// The size test comes before any copying, so on false out still holds what it had before.
bool rowOfRecord(const unsigned char* p, std::uint16_t recSize, ListRow& out) {
    if (recSize < kFoundRecSize) return false;
    std::memcpy(&out.rec, p, sizeof out.rec);
    // out may be reused from row to row; without this a file row would keep the text of an earlier
    // line.
    out.line.clear();
    // The kind alone is not enough: a shorter record has no lineText field to read.
    if (recSize >= kFoundTextRecSize && out.rec.entryKind == kEntryTextLine)
        out.line = getShortString(p + offsetof(TFoundTextRec, lineText), kLineTextCapacity);
    return true;
}

TSortKind sortKindOf(ListColumn c, bool descending) {
    // This start value also serves a number outside the enum, which therefore sorts by name.
    TSortKind ascending = skNameAsc;
    switch (c) {
        case ListColumn::Hidden0:
        case ListColumn::Hidden1:
        case ListColumn::Name:
            ascending = skNameAsc;
            break;
        case ListColumn::Folder:
            ascending = skPathAsc;
            break;
        case ListColumn::Size:
            ascending = skSizeAsc;
            break;
        case ListColumn::Date:
            ascending = skDateAsc;
            break;
        case ListColumn::Attributes:
            ascending = skAttrAsc;
            break;
    }
    // Every descending kind follows its ascending one.
    return descending ? static_cast<TSortKind>(ascending + 1) : ascending;
}

ListTextFormat machineReadableFormat() {
    ListTextFormat f;
    f.shortSizes = false;
    f.seps = NumberSeparators{"", "."};
    // Takes the place of defaultDateText, whose text changes with the C locale.
    f.dateText = isoDateText;
    f.archiveEntryPaths = true;
    return f;
}

std::array<std::string, 5> rowCells(const ListRow& row, const ListTextFormat& f) {
    std::string name = nameText(row.rec);
    // Replaces the grid's form, keeping the whole inner path: "x.zip::docs/a.txt" instead of
    // "a.txt*(x.zip)".
    if (f.archiveEntryPaths && row.rec.entryKind == kEntryArchive)
        name = std::string(getShortString(row.rec.name, kNameCapacity)) + "::" +
               std::string(getShortString(row.rec.archiveEntry, 255));
    return {std::move(name), folderText(row.rec), sizeText(row.rec.size, f), dateText(row.rec.modified, f),
            attrText(row.rec.attributes)};
}

}  // namespace pgr
