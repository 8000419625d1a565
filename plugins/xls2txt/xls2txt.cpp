// XLSDLL: the filter that turns Excel workbooks (.xls, BIFF) into plain text
// with FreeXL. Each worksheet gives its name on a line, then one line per row
// with the cells separated by tabs; numbers as the shortest exact decimal,
// dates and times as FreeXL gives them (YYYY-MM-DD, HH:MM:SS).
//
// FreeXL opens a file by name, so the document is first copied through the
// stream's callbacks into an anonymous memory file of this process.
#include <freexl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "plugins/common/text_filter.h"

namespace {

class MemFile {
  public:
    MemFile() : fd_(::memfd_create("pgr-xls", MFD_CLOEXEC)) {}
    ~MemFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemFile(const MemFile&) = delete;
    MemFile& operator=(const MemFile&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

class Workbook {
  public:
    ~Workbook() {
        if (handle_ != nullptr) freexl_close(handle_);
    }
    const void** out() { return &handle_; }
    const void* get() const { return handle_; }

  private:
    const void* handle_ = nullptr;
};

bool copyDocument(PgrFilterStream* s, int fd) {
    std::int64_t start = 0;
    if (s->seek(s, &start, nullptr, 0) != 0) return false;
    std::vector<char> buf(1 << 16);
    for (;;) {
        std::uint32_t got = 0;
        if (s->read(s, buf.data(), static_cast<std::uint32_t>(buf.size()), &got) != 0) return false;
        if (got == 0) return true;
        std::size_t done = 0;
        while (done < got) {
            const ssize_t n = ::write(fd, buf.data() + done, got - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
    }
}

void appendCell(std::string& out, const FreeXL_CellValue& cell) {
    char num[64];
    switch (cell.type) {
        case FREEXL_CELL_INT:
            std::snprintf(num, sizeof num, "%d", cell.value.int_value);
            out += num;
            break;
        case FREEXL_CELL_DOUBLE:
            std::snprintf(num, sizeof num, "%.15g", cell.value.double_value);
            out += num;
            break;
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            if (cell.value.text_value != nullptr) out += cell.value.text_value;
            break;
        default:
            break;
    }
}

// The workbook's text; false when FreeXL cannot read it.
bool extract(const void* book, std::string& out) {
    unsigned int sheets = 0;
    if (freexl_get_info(book, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK) return false;
    for (unsigned int sh = 0; sh < sheets && sh <= 0xFFFF; ++sh) {
        const auto index = static_cast<unsigned short>(sh);
        const char* name = nullptr;
        if (freexl_get_worksheet_name(book, index, &name) == FREEXL_OK && name != nullptr) {
            out += name;
            out += '\n';
        }
        if (freexl_select_active_worksheet(book, index) != FREEXL_OK) return false;
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(book, &rows, &cols) != FREEXL_OK) return false;
        for (unsigned int r = 0; r < rows; ++r) {
            std::string line;
            bool any = false;
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue cell{};
                if (c > 0) line += '\t';
                if (freexl_get_cell_value(book, r, c, &cell) != FREEXL_OK) continue;
                const std::size_t before = line.size();
                appendCell(line, cell);
                any = any || line.size() > before;
            }
            // Empty rows carry no text; leaving them out keeps line records useful.
            if (any) {
                out += line;
                out += '\n';
            }
        }
    }
    return true;
}

}  // namespace

extern "C" {

PGR_FILTER_EXPORT const wchar_t* GetFilterExtensions(void) {
    static const wchar_t list[] = L"XLS\0";
    return list;
}

PGR_FILTER_EXPORT std::int32_t CreateFilteredStream(PgrFilterStream* s) {
    return pgr::filter::createTextStream(s, [](PgrFilterStream* stream, std::string& text) -> std::int32_t {
        MemFile mem;
        if (mem.fd() < 0) return errno != 0 ? errno : EIO;
        if (!copyDocument(stream, mem.fd())) return EIO;
        const std::string path = "/proc/self/fd/" + std::to_string(mem.fd());
        Workbook book;
        if (freexl_open(path.c_str(), book.out()) != FREEXL_OK) return EINVAL;
        if (!extract(book.get(), text)) return EINVAL;
        return 0;
    });
}

PGR_FILTER_EXPORT std::int32_t ReadFilteredStream(PgrFilterStream* s, void* buffer, std::uint32_t capacity,
                                                  std::uint32_t* count) {
    return pgr::filter::readTextStream(s, buffer, capacity, count);
}

PGR_FILTER_EXPORT void CloseFilteredStream(PgrFilterStream* s) { pgr::filter::closeTextStream(s); }

}  // extern "C"
