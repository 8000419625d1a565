#pragma once
// The output formats of the command line: one found entry per line as a path,
// as tab- or comma-separated columns of the found-files list, or as a JSON
// object. Every byte of a name reaches the output: separated columns quote or
// escape what would break a line, JSON writes a name that is not valid UTF-8
// as {"bytes": "<base64>"}.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/args.h"
#include "core/platform/datetime.h"
#include "core/filelist/list_texts.h"
#include "core/base/found_file_rec.h"

namespace pgr::cli {

enum class OutputFormat { Path, Tsv, Csv, Json };

// "path", "tsv", "csv", "json"; nothing for any other text.
std::optional<OutputFormat> parseFormat(std::string_view text);
const OptionGroup& formatOptionGroup();

// The column texts are the found-files list's own (nameText, folderText,
// attrText of core/filelist/list_texts.h), with the size as an exact byte
// count and the date in ISO 8601 local time (isoDateText, core/platform/datetime.h).
// The entry's path inside its archive ("/" separated), also for a found line
// of an archive entry; empty for other kinds.
std::string archiveEntryPath(const TFoundFileRec& r);
// The line a path output writes: folder + name; a found folder's own path
// without its final "/"; an archive entry as the archive's path, "::" and the
// entry's path inside it.
// A found line of a text search is written with its file's path, the
// entry's path for a line of an archive entry.
std::string fullPath(const TFoundFileRec& r);
// The same appended to out (no allocation once out has room).
void appendFullPath(std::string& out, const TFoundFileRec& r);

bool isValidUtf8(std::string_view s);
std::string base64(std::string_view bytes);
// A JSON value for a text: a quoted string, or {"bytes": "<base64>"} when the
// text is not valid UTF-8.
std::string jsonText(std::string_view s);
// One CSV field as RFC 4180 quotes it (only when it holds a comma, a quote, CR or LF).
std::string csvField(std::string_view s);
// One TSV field: backslash, tab, CR and LF written as \\, \t, \r and \n, since
// a column text may not hold them.
std::string tsvField(std::string_view s);

// A text line of a text search, written with the record of its file.
struct LineInfo {
    std::int64_t lineNo = -1;  // -1: not known
    std::string_view text;
};

// Writes a list in one format. Lines end with "\n", CSV lines with "\r\n" as
// RFC 4180 has them.
class ListWriter {
  public:
    // pathEnd ends each path of the path format: '\n', or '\0' with -0.
    ListWriter(OutputFormat format, std::ostream& out, char pathEnd = '\n')
        : format_(format), out_(out), pathEnd_(pathEnd) {}
    // The header line "File, Folder, Size, Modified, Attributes" of tsv and csv; nothing otherwise.
    void writeHeader();
    // One record, its paths whole; line is given for a text line record (kind 3).
    void writeRecord(const TFoundFileRec& r, const LineInfo* line = nullptr);

  private:
    OutputFormat format_;
    std::ostream& out_;
    char pathEnd_;
};

}  // namespace pgr::cli
