/*
 * Writes a found-files list to disk as separated text, aligned plain text or an HTML table.
 * saveListText and exportList read the rows in order, turn each into five cells or one text line,
 * and pass the result to a ListFileWriter. That writer collects output in a buffer, remembers the
 * first error and puts the file in place only on commit, so an early return leaves the target as
 * it was.
 */
#include "core/filelist/list_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/platform/file.h"
#include "core/platform/tempfiles.h"
#include "core/store/vlm.h"

namespace pgr {
namespace {

// A text file written beside its target and renamed over it on commit; an
// uncommitted file is removed, so a failed save never leaves half a list.
class ListFileWriter {
  public:
    explicit ListFileWriter(std::string path) : path_(std::move(path)) {}
    // tempName_ is empty before open and after a successful commit, so only an unfinished file is
    // removed.
    ~ListFileWriter() {
        if (!tempName_.empty()) sys::unlink(tempName_.c_str());
    }
    ListFileWriter(const ListFileWriter&) = delete;
    ListFileWriter& operator=(const ListFileWriter&) = delete;

    bool open() {
        const auto slash = path_.rfind('/');
        // The temporary file must be on the same file system as the target, since rename cannot
        // cross to another. "/a/list.csv" gives "/a/", and a bare "list.csv" gives "./".
        const std::string folder =
            slash == std::string::npos ? std::string("./") : path_.substr(0, slash + 1);
        tempName_ = createTempFile(folder, file_);
        if (tempName_.empty()) return fail(errno, "create");
        // A saved list is an ordinary document, not a private temporary file.
        if (::fchmod(file_.get(), 0644) != 0) return fail(errno, "chmod");
        return true;
    }
    // Reports no error itself; a failed write shows up in commit. The buffer is written out once
    // it reaches 65536 bytes.
    void write(std::string_view s) {
        buf_.append(s);
        if (buf_.size() >= (1u << 16)) flush();
    }
    void line(std::string_view s) {
        write(s);
        write("\r\n");
    }
    // The order matters: the data is flushed, synced and closed before the rename, so the target
    // name never points at a file still being written.
    bool commit() {
        flush();
        if (err_ != 0) return false;
        if (sys::fsync(file_.get()) != 0) return fail(errno, "fsync");
        if (!file_.close()) return fail(errno, "close");
        if (sys::rename(tempName_.c_str(), path_.c_str()) != 0) return fail(errno, "rename");
        // The temporary name no longer exists, so the destructor must not try to remove it.
        tempName_.clear();
        return true;
    }
    // Meaningful only after open or commit has returned false.
    std::string errorText() const { return SysError(err_, op_, path_).what(); }

  private:
    // After an error the buffer is still emptied, so a long list does not pile up in memory while
    // the caller goes on writing.
    void flush() {
        if (err_ == 0 && !buf_.empty() && !file_.writeAll(buf_.data(), buf_.size())) fail(errno, "write");
        buf_.clear();
    }
    bool fail(int err, const char* op) {
        // Keeps the first error, since later ones tend to follow from it. An errno of 0 becomes
        // EIO because err_ == 0 means that all is well.
        if (err_ == 0) {
            err_ = err != 0 ? err : EIO;
            op_ = op;
        }
        return false;
    }

    std::string path_, tempName_, buf_, op_;
    FileHandle file_;
    int err_ = 0;
};

bool endsWithNoCase(std::string_view s, std::string_view ext) {
    // Without this the start position below would lie before the beginning of s.
    if (s.size() < ext.size()) return false;
    return std::equal(ext.begin(), ext.end(), s.end() - static_cast<std::ptrdiff_t>(ext.size()),
                      [](char a, char b) {
                          // Folds ASCII letters only, so the result does not depend on the locale.
                          const auto lower = [](char c) {
                              return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                          };
                          return lower(a) == lower(b);
                      });
}

// Characters on screen: UTF-8 lead bytes (a stray byte counts as one).
std::size_t displayWidth(std::string_view s) {
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9, of which
    // only C3 counts, giving width 1.
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

enum class Align { Left, Right, Centre };
// One entry per column, in the order of the cells; only the size, the third, is set to the right.
constexpr std::array<Align, 5> kAlign = {Align::Left, Align::Left, Align::Right, Align::Centre,
                                         Align::Centre};

std::string padded(const std::string& s, std::size_t width, Align a) {
    const std::size_t w = displayWidth(s);
    // Text that is too wide is returned whole, never cut.
    if (w >= width) return s;
    const std::size_t gap = width - w;
    switch (a) {
        case Align::Left:
            return s + std::string(gap, ' ');
        case Align::Right:
            return std::string(gap, ' ') + s;
        case Align::Centre:
            break;
    }
    // An odd gap puts the extra blank on the right: "abc" in width 8 has a gap of 5, two before
    // and three after.
    return std::string(gap / 2, ' ') + s + std::string(gap - gap / 2, ' ');
}

std::string joinCsv(const std::array<std::string, 5>& cells, char sep) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0) out += sep;
        out += csvField(cells[i], sep);
    }
    return out;
}

std::array<std::string, 5> gridHeaders() {
    return {kListHeaders[2], kListHeaders[3], kListHeaders[4], kListHeaders[5], kListHeaders[6]};
}

bool readFailed(std::string& errorText, std::int64_t i) {
    errorText = "Cannot read entry " + std::to_string(i) + " of the list";
    return false;
}

}  // namespace

// Quotes a field only when it holds the separator, a quote or a line break, and doubles the quotes
// inside: a"b becomes "a""b". The separator decides, so with ';' the field a,b stays bare.
std::string csvField(std::string_view s, char separator) {
    if (s.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string_view::npos)
        return std::string(s);
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string htmlEscape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    // Works through the input once, so the ampersands of the entities it adds are not escaped
    // again.
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool saveListText(const std::string& path, TVLM& list, FuncKind kind, const ListTextFormat& format,
                  char separator, std::string& errorText) {
    ListFileWriter w(path);
    if (!w.open()) {
        errorText = w.errorText();
        return false;
    }
    w.line(joinCsv({"File", "Folder", "Size", "Modified", "Attributes"}, separator));
    ListRow row;
    std::int32_t prevGroup = 0;
    const std::int64_t n = list.getCount();
    for (std::int64_t i = 0; i < n; ++i) {
        // Returning here drops w uncommitted, which removes the temporary file and leaves an
        // existing target untouched.
        if (!readListRow(list, i, row)) return readFailed(errorText, i);
        // Starting from the first record's group avoids a blank line right below the header.
        // Groups 1, 1, 2 give one blank line, before the third row.
        if (i == 0) prevGroup = row.rec.groupNo;
        if (kind == FuncKind::Same && row.rec.groupNo != prevGroup) w.line("");
        prevGroup = row.rec.groupNo;
        // A found text line is a single field, with no empty cells added after it.
        if (kind == FuncKind::Text && row.isTextLine())
            w.line(csvField(row.line, separator));
        else
            w.line(joinCsv(rowCells(row, format), separator));
    }
    if (!w.commit()) {
        errorText = w.errorText();
        return false;
    }
    return true;
}

std::optional<ListExport> exportForFileName(std::string_view path) {
    const auto slash = path.rfind('/');
    // Only the part after the last slash counts, so a dot in a folder name cannot choose the
    // format: "/x.csv/list" gives none.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (endsWithNoCase(name, ".html")) return ListExport::Html;
    if (endsWithNoCase(name, ".csv")) return ListExport::Csv;
    if (endsWithNoCase(name, ".txt")) return ListExport::PlainText;
    return std::nullopt;
}

bool exportList(const std::string& path, TVLM& list, const ListTextFormat& format, ListExport how,
                std::string& errorText) {
    ListFileWriter w(path);
    if (!w.open()) {
        errorText = w.errorText();
        return false;
    }
    const std::int64_t n = list.getCount();
    ListRow row;
    std::array<std::size_t, 5> widths{};
    // Plain text needs the column widths before its first row, so the list is read twice, here to
    // measure and below to write.
    if (how == ListExport::PlainText) {
        const auto headers = gridHeaders();
        for (std::size_t c = 0; c < 5; ++c) widths[c] = displayWidth(headers[c]);
        for (std::int64_t i = 0; i < n; ++i) {
            if (!readListRow(list, i, row)) return readFailed(errorText, i);
            // Text lines are printed outside the columns and must not widen them.
            if (row.isTextLine()) continue;
            const auto cells = rowCells(row, format);
            for (std::size_t c = 0; c < 5; ++c) widths[c] = std::max(widths[c], displayWidth(cells[c]));
        }
    }
    const auto emit = [&](const std::array<std::string, 5>& cells, bool header) {
        std::string s;
        switch (how) {
            case ListExport::Csv:
                s = joinCsv(cells, ',');
                break;
            case ListExport::PlainText:
                for (std::size_t c = 0; c < 5; ++c) {
                    if (c > 0) s += ' ';
                    // Uses the widths measured above. The padding of the last column would leave
                    // blanks at the line's end, which are stripped next.
                    s += padded(cells[c], widths[c], kAlign[c]);
                }
                while (!s.empty() && s.back() == ' ') s.pop_back();
                break;
            case ListExport::Html:
                s = "<tr>";
                // Each cell is escaped, so names holding < or & cannot break the table.
                for (const auto& cell : cells)
                    s += (header ? "<th>" : "<td>") + htmlEscape(cell) + (header ? "</th>" : "</td>");
                s += "</tr>";
                break;
        }
        w.line(s);
    };
    const auto emitLine = [&](const std::string& text) {
        switch (how) {
            case ListExport::Csv:
                // The four empty cells give the line as many columns as the other rows.
                w.line(joinCsv({text, "", "", "", ""}, ','));
                break;
            case ListExport::PlainText:
                w.line(text);
                break;
            case ListExport::Html:
                w.line("<tr><td colspan=\"5\">" + htmlEscape(text) + "</td></tr>");
                break;
        }
    };
    if (how == ListExport::Html) {
        w.line("<!DOCTYPE html>");
        w.line("<html><head><meta charset=\"utf-8\"><title>Pelagrin</title></head><body>");
        w.line("<table border=\"1\">");
    }
    emit(gridHeaders(), true);
    for (std::int64_t i = 0; i < n; ++i) {
        if (!readListRow(list, i, row)) return readFailed(errorText, i);
        if (row.isTextLine())
            emitLine(row.line);
        else
            emit(rowCells(row, format), false);
    }
    if (how == ListExport::Html) w.line("</table></body></html>");
    if (!w.commit()) {
        errorText = w.errorText();
        return false;
    }
    return true;
}

}  // namespace pgr
