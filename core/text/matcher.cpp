#include "core/text/matcher.h"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>

#include "core/platform/file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pgr {

namespace {

// How common each byte is in ordinary files, as a rank (0 rarest, 255 most
// common), measured on source code and documentation, with NUL and 0xFF moved
// up for binary files. Only the order matters: it picks the pattern byte that
// memchr looks for, so that candidates failing verification stay rare.
constexpr unsigned char byteRanks[256] = {
    200, 1,   2,   3,   4,   5,   6,   7,   8,   194, 244, 9,   10,  11,  12,  13,  14,  15,  16,  17,
    18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,  255, 165, 178, 217, 161, 164, 179, 174,
    238, 239, 229, 168, 226, 193, 198, 212, 219, 213, 199, 189, 181, 206, 180, 182, 184, 203, 196, 210,
    191, 186, 190, 162, 169, 224, 204, 231, 214, 242, 209, 207, 192, 230, 176, 201, 232, 215, 233, 236,
    225, 175, 227, 248, 234, 202, 197, 173, 216, 195, 166, 172, 185, 170, 159, 254, 163, 243, 208, 246,
    241, 253, 235, 218, 223, 249, 167, 228, 237, 220, 250, 247, 240, 177, 245, 251, 252, 222, 205, 200,
    211, 221, 183, 188, 171, 187, 160, 30,  157, 140, 31,  32,  33,  34,  35,  36,  147, 148, 37,  38,
    39,  40,  41,  42,  43,  44,  45,  46,  47,  48,  49,  150, 50,  149, 51,  52,  53,  54,  55,  56,
    57,  58,  59,  60,  61,  62,  63,  141, 64,  142, 65,  66,  67,  68,  69,  70,  71,  72,  155, 143,
    73,  74,  144, 75,  76,  77,  78,  79,  154, 145, 151, 146, 80,  81,  158, 152, 82,  83,  84,  85,
    86,  87,  88,  89,  90,  91,  92,  156, 93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104,
    105, 106, 107, 108, 109, 110, 153, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123,
    124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 180,
};

int byteRank(unsigned char c) {
    return byteRanks[c];
}

bool isAsciiLetter(unsigned char c) {
    return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// First byte in [p, end) that equals `lower` or its upper-case form (lower is
// an ASCII lower-case letter); null when there is none.
const char* findEitherCase(const char* p, const char* end, unsigned char lower) {
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi8(static_cast<char>(lower));
    const __m128i bit = _mm_set1_epi8(0x20);
    while (end - p >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(block, bit), want));
        if (mask != 0) return p + __builtin_ctz(static_cast<unsigned>(mask));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        if ((static_cast<unsigned char>(*p) | 0x20) == lower) return p;
    }
    return nullptr;
}

}  // namespace

TBaseSearch::TBaseSearch() {
    for (int b = 0; b < 256; ++b) {
        lowerTable_[b] = static_cast<unsigned char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
    }
}

void TBaseSearch::setPattern(std::string_view pattern) {
    if (pattern == pattern_) return;
    pattern_.assign(pattern);
    tableValid_ = false;
}

void TBaseSearch::setCaseSensitive(bool on) {
    if (on == caseSensitive_) return;
    caseSensitive_ = on;
    tableValid_ = false;
}

void TBaseSearch::SetText(const char* data, std::int64_t length) {
    Clear();
    if (data != nullptr && length > 0) {
        textStart_ = data;
        textLen_ = length;
        textEnd_ = data + length;
    }
}

void TBaseSearch::Clear() {
    guardFaults_ = false;
    faulted_ = false;
    textStart_ = nullptr;
    textLen_ = 0;
    textEnd_ = nullptr;
    cursor_ = 0;
}

void TBaseSearch::buildTable() {
    const std::size_t n = pattern_.size();
    if (n == 0) return;
    // Patterns are short (the text field holds 60 bytes), but a long one must
    // not overflow the 32-bit distances.
    const auto len =
        static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max()));
    shift_.fill(len);
    foldedPattern_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        foldedPattern_[i] = static_cast<char>(key(static_cast<unsigned char>(pattern_[i])));
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        shift_[static_cast<unsigned char>(foldedPattern_[i])] = static_cast<std::int32_t>(n - 1 - i);
    }
    const auto last = static_cast<unsigned char>(foldedPattern_[n - 1]);
    lastShift_ = shift_[last];
    shift_[last] = 0;

    rarePos_ = n - 1;
    int best = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(pattern_[i]);
        int rank = byteRank(c);
        // Both cases are looked for: about as common as the commoner of the two.
        if (!caseSensitive_ && isAsciiLetter(c)) rank = std::max(byteRank(c | 0x20), byteRank(c & ~0x20)) + 2;
        if (rank < best) {
            best = rank;
            rarePos_ = i;
        }
    }
    rareIsLetter_ = !caseSensitive_ && isAsciiLetter(static_cast<unsigned char>(pattern_[rarePos_]));
    tableValid_ = true;
}

bool TBaseSearch::verify(const char* start) const {
    const std::size_t n = pattern_.size();
    if (caseSensitive_) return std::memcmp(start, pattern_.data(), n) == 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (lowerTable_[static_cast<unsigned char>(start[i])] !=
            static_cast<unsigned char>(foldedPattern_[i])) {
            return false;
        }
    }
    return true;
}

// The table-driven loop: jump by the shift of the byte under the cursor until
// a shift of 0 marks a candidate. Returns the match start or null.
const char* TBaseSearch::scanHorspool(const char* cursor) const {
    const std::int64_t n = patLen();
    while (cursor < textEnd_) {
        const std::int32_t s = shift_[key(static_cast<unsigned char>(*cursor))];
        if (s != 0) {
            cursor += s;
            continue;
        }
        const char* start = cursor - n + 1;
        if (verify(start)) return start;
        cursor += lastShift_;
    }
    return nullptr;
}

// The leftmost match starting at or after `from`, found by jumping with
// memchr between occurrences of the pattern's rarest byte. Gives the same hits
// as the table loop (both find the leftmost match), only faster.
const char* TBaseSearch::scanRareByte(const char* from) const {
    const auto n = static_cast<std::size_t>(patLen());
    const std::size_t r = rarePos_;
    const char* p = from + r;
    const char* stop =
        textEnd_ - (n - 1 - r);  // a candidate byte at or after stop cannot start a whole match
    const auto want = static_cast<unsigned char>(pattern_[r]);
    while (p < stop) {
        const char* hit =
            rareIsLetter_
                ? findEitherCase(p, stop, static_cast<unsigned char>(want | 0x20))
                : static_cast<const char*>(std::memchr(p, want, static_cast<std::size_t>(stop - p)));
        if (hit == nullptr) return nullptr;
        const char* start = hit - r;
        if (verify(start)) return start;
        p = hit + 1;
    }
    return nullptr;
}

const char* TBaseSearch::scan(std::int64_t cursor) const {
#if defined(__SSE2__)
    return scanRareByte(textStart_ + (cursor - patLen() + 1));
#else
    return rareIsLetter_ ? scanHorspool(textStart_ + cursor)
                         : scanRareByte(textStart_ + (cursor - patLen() + 1));
#endif
}

// A mapped file that another program shortens while it is searched makes the
// pages past its new end fault with SIGBUS. The scan of a mapping runs under a
// recovery point: such a fault ends the search of that file (no further hits)
// instead of the program. The handler is installed once, with SA_NODEFER so
// that leaving it by siglongjmp leaves SIGBUS unblocked; a SIGBUS that is not
// ours goes to the handler that was there before.
namespace {

thread_local sigjmp_buf* busRecovery = nullptr;
struct sigaction previousBus {};

void onBus(int sig, siginfo_t* info, void* context) {
    if (busRecovery != nullptr) siglongjmp(*busRecovery, 1);
    if ((previousBus.sa_flags & SA_SIGINFO) != 0 && previousBus.sa_sigaction != nullptr) {
        previousBus.sa_sigaction(sig, info, context);
    } else if (previousBus.sa_handler != SIG_DFL && previousBus.sa_handler != SIG_IGN) {
        previousBus.sa_handler(sig);
    } else {
        ::signal(SIGBUS, SIG_DFL);
        ::raise(SIGBUS);
    }
}

void installBusHandler() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_sigaction = onBus;
        sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGBUS, &sa, &previousBus);
    });
}

}  // namespace

const char* TBaseSearch::guardedScan(std::int64_t cursor) {
    sigjmp_buf recovery;
    sigjmp_buf* const outer = busRecovery;
    busRecovery = &recovery;
    if (sigsetjmp(recovery, 0) != 0) {
        busRecovery = outer;
        faulted_ = true;
        return nullptr;
    }
    const char* start = scan(cursor);
    busRecovery = outer;
    return start;
}

bool runGuarded(void (*fn)(void*), void* arg) {
    installBusHandler();
    sigjmp_buf recovery;
    sigjmp_buf* const outer = busRecovery;
    busRecovery = &recovery;
    if (sigsetjmp(recovery, 0) != 0) {
        busRecovery = outer;
        return false;
    }
    fn(arg);
    busRecovery = outer;
    return true;
}

std::int64_t TBaseSearch::FindFirst() {
    cursor_ = patLen() - 1;
    return FindNext();
}

std::int64_t TBaseSearch::FindNext() {
    if (!tableValid_) buildTable();
    const std::int64_t n = patLen();
    if (n == 0 || textLen_ < n || cursor_ >= textLen_) {
        cursor_ = textLen_;
        return -1;
    }
    // A FindNext without FindFirst starts at the block's beginning.
    const std::int64_t cursor = std::max(cursor_, n - 1);
    const char* start = guardFaults_ ? guardedScan(cursor) : scan(cursor);
    if (start == nullptr) {
        cursor_ = textLen_;
        return -1;
    }
    // The next candidate ends one whole pattern length behind this hit's end.
    const std::int64_t offset = start - textStart_;
    cursor_ = std::min(offset + 2 * n - 1, textLen_);
    return offset;
}

TFileSearch::~TFileSearch() {
    Close();
}

bool TFileSearch::Open(const std::string& fileName) {
    Close();
    if (fileName.empty()) return true;
    // O_NONBLOCK: a FIFO met under a search folder must not block the open.
    FileHandle fd = FileHandle::open(fileName, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (!fd.valid()) return errno == ENOENT || errno == ENOTDIR;
    struct stat st {};
    if (sys::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    if (static_cast<std::uint64_t>(st.st_size) >
        static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        return false;
    }
    if (!OpenFd(fd.get(), st.st_size)) return false;
    fileName_ = fileName;
    return true;
}

bool TFileSearch::OpenFd(int fd, std::int64_t size) {
    Close();
    if (size <= 0 ||
        static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return false;
    const auto len = static_cast<std::size_t>(size);
    void* view = sys::mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) return false;
    ::madvise(view, len, MADV_SEQUENTIAL);
    view_ = view;
    viewLen_ = len;
    installBusHandler();
    SetText(static_cast<const char*>(view), static_cast<std::int64_t>(len));
    guardFaults();
    return true;
}

void TFileSearch::Close() {
    if (view_ != nullptr) {
        ::munmap(view_, viewLen_);
        view_ = nullptr;
        viewLen_ = 0;
    }
    fileName_.clear();
    Clear();
}

}  // namespace pgr
