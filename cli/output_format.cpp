/*
 * Turns found records into the text of the four output formats and holds the escaping each one
 * needs. ListWriter picks the layout for a record, builds the path or column texts and passes them
 * through the field function of its format. JSON texts are checked for valid UTF-8 first and fall
 * back to base64, so a name's bytes survive in either case. The functions keep no state between
 * calls; a ListWriter holds just its format, stream and path ending.
 */
#include "cli/output_format.h"

#include <cmath>
#include <cstdio>

#include "core/base/whole_names.h"
#include "core/filelist/list_export.h"
#include "core/platform/datetime.h"
#include "core/platform/text.h"
#include "core/base/archive_handoff.h"

namespace pgr::cli {

// The match is exact and case-sensitive, so "JSON" gives nothing and the caller has to handle
// that.
std::optional<OutputFormat> parseFormat(std::string_view text) {
    if (text == "path") return OutputFormat::Path;
    if (text == "tsv") return OutputFormat::Tsv;
    if (text == "csv") return OutputFormat::Csv;
    if (text == "json") return OutputFormat::Json;
    return std::nullopt;
}

const OptionGroup& formatOptionGroup() {
    static const OptionGroup g{"Output",
                               {
                                   {0, "format", "FORMAT",
                                    "path (default: one full path a line), tsv, csv (columns File, Folder, "
                                    "Size, Modified, Attributes), "
                                    "json (one object a line)"},
                                   {'0', "null", "",
                                    "with the path format: end each path with a NUL byte instead of a newline "
                                    "(duplicate groups are separated by an empty record), for names that may "
                                    "hold a newline"},
                               }};
    return g;
}

namespace {

std::string recName(const TFoundFileRec& r) { return foundName(r); }

}  // namespace

namespace {

// An archive entry, or a found line of one.
bool isOfArchiveEntry(const TFoundFileRec& r) {
    // A text line has its own kind wherever it was found, so inArchive is what tells a line of an
    // archive entry from a line of a plain file.
    return r.entryKind == kEntryArchive || (r.entryKind == kEntryTextLine && r.inArchive != 0);
}

}  // namespace

std::string archiveEntryPath(const TFoundFileRec& r) {
    if (!isOfArchiveEntry(r)) return {};
    return foundEntryPath(r);
}

// Builds the same path as fullPath but appends it piece by piece, so one string can be reused for
// many records. What out already holds is kept; the caller clears it between paths. A change to
// the path layout has to be made in both functions.
void appendFullPath(std::string& out, const TFoundFileRec& r) {
    const std::string folderText = foundFolder(r);
    const std::string_view folder = folderText;
    if (r.entryKind == kEntryFolder) {
        // "/home/a/" is written as "/home/a", while the root folder "/" keeps its slash because of
        // the size test.
        out.append(folder.size() > 1 && folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder);
        return;
    }
    out.append(folder);
    out.append(foundName(r));
    if (isOfArchiveEntry(r)) {
        out.append("::");
        out.append(foundEntryPath(r));
    }
}

std::string fullPath(const TFoundFileRec& r) {
    std::string folder = folderText(r);
    if (r.entryKind == kEntryFolder) {
        if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    std::string p = folder + recName(r);
    if (isOfArchiveEntry(r)) p += "::" + archiveEntryPath(r);
    return p;
}

// Decodes one sequence at a time: the lead byte gives the length and the first bits, the following
// bytes add six bits each, and the finished value is checked against the range its length allows.
// Empty text is valid. The bytes C0 AF decode to 0x2F, which fits in one byte, so this two-byte
// form is refused.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            // Bytes that match none of the patterns, such as a stray continuation byte 0x80 or
            // 0xFF, end in the refusal below.
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused here, before the loop reads its
        // remaining bytes.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // For E2 82 AC, cp goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string base64(std::string_view bytes) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The output length rounded up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts keep a byte of 0x80 or above from being sign-extended, which would set the
        // bits of its neighbours.
        const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                                static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += digits[(v >> 6) & 63];
        out += digits[v & 63];
    }
    // One or two bytes left over are padded with zero bits, and "=" fills the group up to four
    // characters. A single "M" (0x4D) gives the digits 19 and 16, so "TQ==".
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += digits[v >> 18];
        out += digits[(v >> 12) & 63];
        out += rest == 2 ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The result is a complete JSON value with its own quotes or braces, so callers insert it without
// adding quotes.
std::string jsonText(std::string_view s) {
    if (!isValidUtf8(s)) return "{\"bytes\":\"" + base64(s) + "\"}";
    std::string out = "\"";
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                // JSON does not allow raw control characters below 0x20 in a string; 0x7F is
                // escaped along with them. Bytes of multi-byte characters are 0x80 or above and
                // pass through unchanged.
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

// The pgr:: prefix is needed: the one-argument function of this namespace hides the two-argument
// one.
std::string csvField(std::string_view s) { return pgr::csvField(s, ','); }

std::string tsvField(std::string_view s) {
    // Most fields need no escaping and are returned as they are. The backslash counts as special
    // too, so a real tab (written \t) stays distinct from a backslash followed by a t (written
    // \\t).
    if (s.find_first_of("\\\t\r\n") == std::string_view::npos) return std::string(s);
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The column order must match what writeRecord writes for tsv and csv. The caller writes the
// header itself, once, before the first record.
void ListWriter::writeHeader() {
    if (format_ == OutputFormat::Tsv) out_ << "File\tFolder\tSize\tModified\tAttributes\n";
    if (format_ == OutputFormat::Csv) out_ << "File,Folder,Size,Modified,Attributes\r\n";
}

namespace {

std::string_view kindName(std::uint8_t kind) {
    switch (kind) {
        case kEntryFile:
            return "file";
        case kEntryTextLine:
            return "line";
        case kEntryDeleted:
            return "deleted";
        case kEntryFolder:
            return "folder";
        case kEntryArchive:
            return "archive-entry";
        default:
            return "unknown";
    }
}

}  // namespace

// Writes one record in full, so records can be streamed without keeping the list. A text line is
// skipped in the path format, is its bare text in tsv and csv, and is an object with extra fields
// in JSON.
void ListWriter::writeRecord(const TFoundFileRec& r, const LineInfo* line) {
    const bool isLine = r.entryKind == kEntryTextLine;
    switch (format_) {
        case OutputFormat::Path:
            // A text line belongs to the file written just before it.
            if (!isLine) out_ << fullPath(r) << pathEnd_;
            return;
        case OutputFormat::Tsv:
        case OutputFormat::Csv: {
            const bool csv = format_ == OutputFormat::Csv;
            auto field = [&](std::string_view s) { return csv ? csvField(s) : tsvField(s); };
            const char* sep = csv ? "," : "\t";
            const char* eol = csv ? "\r\n" : "\n";
            // As in the saved lists, a text line is written as its text alone.
            if (isLine) {
                // Without a LineInfo the row is still written, with an empty text, so the number
                // of rows stays that of the records.
                out_ << field(line ? line->text : std::string_view{}) << eol;
                return;
            }
            out_ << field(nameText(r)) << sep << field(folderText(r)) << sep << r.size << sep
                 << field(isoDateText(r.modified)) << sep << attrText(r.attributes) << eol;
            return;
        }
        case OutputFormat::Json: {
            const std::string date = isoDateText(r.modified);
            const std::string entry = archiveEntryPath(r);
            out_ << "{\"kind\":\"" << kindName(r.entryKind) << "\",\"path\":" << jsonText(fullPath(r))
                 << ",\"name\":" << jsonText(recName(r))
                 << ",\"folder\":" << jsonText(folderText(r)) << ",\"size\":" << r.size
                 << ",\"modified\":" << (date.empty() ? std::string("null") : jsonText(date))
                 << ",\"attributes\":\"" << attrText(r.attributes) << "\",\"group\":";
            // Group numbers count from 1; a smaller value means the record is in no group and is
            // written as null.
            if (r.groupNo >= 1)
                out_ << r.groupNo;
            else
                out_ << "null";
            out_ << ",\"archive_entry\":"
                 << (isOfArchiveEntry(r) ? jsonText(entry) : std::string("null"));
            // These two fields appear only for a text line that came with its LineInfo; a negative
            // line number is written as null.
            if (isLine && line) {
                out_ << ",\"line\":";
                if (line->lineNo >= 0)
                    out_ << line->lineNo;
                else
                    out_ << "null";
                out_ << ",\"text\":" << jsonText(line->text);
            }
            out_ << "}\n";
            return;
        }
    }
}

}  // namespace pgr::cli
