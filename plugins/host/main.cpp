// pgr-filter-host: runs one document filter in a process of its own, so that
// a filter that crashes or hangs on a malformed document cannot take the
// program with it.
//
//   pgr-filter-host LIBRARY SOURCE-NAME [PARENT-PID MEMORY-LIMIT FILE-SIZE-LIMIT [OPEN-FILE-LIMIT]]
//
// The document is read from standard input, the text is written to what
// standard output was at start. LIBRARY is the filter's absolute path;
// SOURCE-NAME is the document's path as the filter may ask for it (its
// extension must be one the filter lists). The program adds its own process
// id and the limits in bytes (0: none): the helper then ends when that
// process dies and stays within the limits (see limitFilterHost); the last
// is the soft limit of open descriptors the program started with. Exit status
// 0 means the whole text was written; any other status, or a death by signal,
// means it was not.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/text/doc_filter.h"

namespace {

template <class T>
bool number(const char* text, T& value) {
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, value);
    return ec == std::errc{} && p == end && p != text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 6 && argc != 7) return pgr::filterHostUsage;
    if (argc >= 6) {
        long parent = 0;
        std::uint64_t memoryLimit = 0, fileSizeLimit = 0, openFileLimit = 0;
        if (!number(argv[3], parent) || !number(argv[4], memoryLimit) || !number(argv[5], fileSizeLimit) ||
            (argc == 7 && !number(argv[6], openFileLimit)))
            return pgr::filterHostUsage;
        if (!pgr::limitFilterHost(parent, memoryLimit, fileSizeLimit, openFileLimit))
            return pgr::filterHostFailed;
    }
    // The text goes to a descriptor of its own, and standard output is sent
    // nowhere, so nothing a filter prints can end up in the text.
    const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (out < 0) return pgr::filterHostFailed;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || ::dup2(null, 1) < 0) return pgr::filterHostFailed;
    ::close(null);
    const int status = pgr::runFilterHost(argv[1], argv[2], 0, out);
    if (::close(out) != 0 && status == pgr::filterHostConverted) return pgr::filterHostFailed;
    return status;
}
