#include "core/platform/text.h"

#include <cstdlib>
#include <ctime>

#include <langinfo.h>
#include <locale.h>
#include <wctype.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace pgr {

namespace {

// The locale whose LC_CTYPE upper-cases non-ASCII characters. Only a UTF-8
// locale knows the whole of Unicode (we decode UTF-8 ourselves, so wchar_t is
// always the code point); for "C", "POSIX" or an 8-bit locale we fall back to
// "C.UTF-8", which every Debian system has.
locale_t makeCaseLocale() {
    locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (loc) {
        const char* cs = nl_langinfo_l(CODESET, loc);
        if (cs && std::strcmp(cs, "UTF-8") == 0) return loc;
        freelocale(loc);
    }
    loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // Without any UTF-8 locale towupper_l still maps ASCII; nothing better exists.
    if (!loc) loc = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

std::atomic<locale_t> gCaseLocale{static_cast<locale_t>(nullptr)};
std::once_flag gCaseOnce;

locale_t caseLocale() {
    std::call_once(gCaseOnce, [] {
        if (!gCaseLocale.load()) gCaseLocale.store(makeCaseLocale());
    });
    return gCaseLocale.load(std::memory_order_acquire);
}

inline bool isCont(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Decodes one well-formed UTF-8 character at s[i] (no overlong forms, no
// surrogates, nothing above U+10FFFF). Returns its length, or 0 when the byte
// does not start a well-formed sequence.
std::size_t decodeUtf8(std::string_view s, std::size_t i, char32_t& cp) {
    auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    char32_t c;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(s[i + k]);
        if (!isCont(b)) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    if ((len == 3 && c < 0x800) || (len == 4 && (c < 0x10000 || c > 0x10FFFF))) return 0;
    if (c >= 0xD800 && c <= 0xDFFF) return 0;
    cp = c;
    return len;
}

std::size_t encodeUtf8(char32_t c, char* out) {
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    } else if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    } else if (c < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

inline char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

char32_t upperChar(char32_t c, locale_t loc) {
    if (!loc) return c;
    auto u = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
    // A mapping into the surrogate range or beyond Unicode cannot be encoded.
    if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return c;
    return u;
}

// The bytes of upperCase(s), one at a time, without building the string.
class UpperBytes {
  public:
    explicit UpperBytes(std::string_view s) : s_(s) {}
    // Next byte (0..255) or -1 at the end.
    int next() {
        if (bufPos_ < bufLen_) return static_cast<unsigned char>(buf_[bufPos_++]);
        if (pos_ >= s_.size()) return -1;
        auto b = static_cast<unsigned char>(s_[pos_]);
        if (b < 0x80) {
            ++pos_;
            return static_cast<unsigned char>(asciiUpper(static_cast<char>(b)));
        }
        char32_t cp;
        std::size_t len = decodeUtf8(s_, pos_, cp);
        if (len == 0) {
            ++pos_;
            return b;
        }
        pos_ += len;
        if (!loc_) loc_ = caseLocale();
        bufLen_ = encodeUtf8(upperChar(cp, loc_), buf_);
        bufPos_ = 1;
        return static_cast<unsigned char>(buf_[0]);
    }

  private:
    std::string_view s_;
    std::size_t pos_ = 0;
    char buf_[4] = {};
    std::size_t bufLen_ = 0, bufPos_ = 0;
    locale_t loc_ = static_cast<locale_t>(nullptr);
};

}  // namespace

void initUserLocale() {
    setlocale(LC_ALL, "");
    // Without TZ, the C library looks at /etc/localtime again on every local-time
    // conversion (twice per archive entry and once per found file); naming the
    // same zone file once makes it load the zone a single time.
    if (std::getenv("TZ") == nullptr) setenv("TZ", ":/etc/localtime", 0);
    tzset();
    // Called once at start, before any worker thread exists, so the old
    // locale object is no longer in use when it is freed.
    caseLocale();
    locale_t old = gCaseLocale.exchange(makeCaseLocale());
    if (old) freelocale(old);
}

std::string upperCase(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    UpperBytes ub(s);
    for (int b; (b = ub.next()) >= 0;) out.push_back(static_cast<char>(b));
    return out;
}

int compareNoCase(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    // ASCII fast path: no decoding while both sides are plain ASCII.
    for (; i < a.size() && i < b.size(); ++i) {
        auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
        if ((ca | cb) & 0x80) break;
        auto ua = static_cast<unsigned char>(asciiUpper(static_cast<char>(ca)));
        auto ub = static_cast<unsigned char>(asciiUpper(static_cast<char>(cb)));
        if (ua != ub) return ua < ub ? -1 : 1;
    }
    UpperBytes ua(a.substr(i)), ub(b.substr(i));
    for (;;) {
        int x = ua.next(), y = ub.next();
        if (x != y) return x < y ? -1 : 1;
        if (x < 0) return 0;
    }
}

bool equalNoCase(std::string_view a, std::string_view b) {
    return compareNoCase(a, b) == 0;
}

std::uint64_t hashNoCase(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    UpperBytes ub(s);
    for (int b; (b = ub.next()) >= 0;) {
        h ^= static_cast<std::uint64_t>(b);
        h *= 1099511628211ull;
    }
    return h;
}

std::string_view cutUtf8(std::string_view s, std::size_t maxBytes, bool* cut) {
    if (s.size() <= maxBytes) {
        if (cut) *cut = false;
        return s;
    }
    if (cut) *cut = true;
    std::size_t n = maxBytes;
    // Look back at most three bytes for the lead byte of the character that
    // the cut falls into; bytes that are not well-formed UTF-8 are cut anywhere.
    std::size_t j = n;
    while (j > 0 && n - j < 3 && isCont(static_cast<unsigned char>(s[j - 1]))) --j;
    if (j > 0) {
        std::size_t lead = j - 1;
        char32_t cp;
        std::size_t len = decodeUtf8(s, lead, cp);
        if (len > 1 && lead + len > n) n = lead;
    }
    return s.substr(0, n);
}

bool setFixedText(char* dst, std::size_t size, std::string_view s) {
    if (size == 0) return s.empty();
    bool wasCut = false;
    std::string_view t = cutUtf8(s, size - 1, &wasCut);
    std::memcpy(dst, t.data(), t.size());
    std::memset(dst + t.size(), 0, size - t.size());
    return !wasCut;
}

std::string_view getFixedText(const char* src, std::size_t size) {
    const void* z = std::memchr(src, 0, size);
    return std::string_view(src, z ? static_cast<std::size_t>(static_cast<const char*>(z) - src) : size);
}

bool setShortString(unsigned char* dst, std::size_t capacity, std::string_view s) {
    std::size_t room = capacity > 255 ? 255 : capacity;  // the length byte cannot say more
    bool wasCut = false;
    std::string_view t = cutUtf8(s, room, &wasCut);
    dst[0] = static_cast<unsigned char>(t.size());
    if (!t.empty()) std::memcpy(dst + 1, t.data(), t.size());
    std::memset(dst + 1 + t.size(), 0, capacity - t.size());
    return !wasCut;
}

std::string_view getShortString(const unsigned char* src, std::size_t capacity) {
    std::size_t len = src[0];
    if (len > capacity) len = capacity;  // a damaged length never reads past the field
    return std::string_view(reinterpret_cast<const char*>(src + 1), len);
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace pgr
