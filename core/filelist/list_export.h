#pragma once
// Saving the found-files list: the program's own comma and tab layouts
// (saveListText) and the three exports of the grid as shown (web page,
// comma-separated, column-aligned text). Every file is UTF-8 with CR LF line
// ends, written to a temporary file beside the target and renamed over it, so
// a failed save leaves an existing file as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/filelist/list_texts.h"

namespace pgr {

class TVLM;

// A field as RFC 4180 wants it: in double quotes (inner quotes doubled) when it
// holds the separator, a quote, CR or LF; otherwise as it is.
std::string csvField(std::string_view s, char separator);
// Text with &, <, >, " and ' replaced by their entities.
std::string htmlEscape(std::string_view s);

// Header "File,Folder,Size,Modified,Attributes" (or tab-separated), then one
// line per record in the list's order: the row's texts; in a text search
// (FuncKind::Text) a text line alone; in a duplicate list (FuncKind::Same) an
// empty line before every record whose group differs from the one before.
// False with errorText set ("<op> <path>: <reason>") when the file could not
// be written; the target is then unchanged.
bool saveListText(const std::string& path, TVLM& list, FuncKind kind, const ListTextFormat& format,
                  char separator, std::string& errorText);

enum class ListExport { Html, Csv, PlainText };
// The export a file name asks for by its extension, ignoring case: ".html",
// ".csv", ".txt"; nothing for any other (".htm" included).
std::optional<ListExport> exportForFileName(std::string_view path);

// The grid as shown: the header row and every row, columns 2 to 6, a text
// line as one cell across them. HTML: a table in a page that declares UTF-8,
// every text escaped. CSV: RFC 4180 with ",". Plain text: columns padded to a
// common width (File and Folder left, Size right, Modified and Attrib.
// centred), one space between columns.
bool exportList(const std::string& path, TVLM& list, const ListTextFormat& format, ListExport how,
                std::string& errorText);

}  // namespace pgr
