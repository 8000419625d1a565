#include "core/text/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pgr {

namespace {

std::string errorText(int code) {
    PCRE2_UCHAR buf[256];
    if (pcre2_get_error_message(code, buf, sizeof buf) < 0) return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buf);
}

// The delimiters of the whole-words search as a class: space , . ; : - / + *
// \ " % & ( ) = ' ? ! [ ] ¦ | ^ ° < > { } ~ @ # $ CR LF TAB 0x1A NUL.
constexpr const char* kDelimiterClass =
    "[\\x{20}\\x{2C}\\x{2E}\\x{3B}\\x{3A}\\x{2D}\\x{2F}\\x{2B}\\x{2A}\\x{5C}\\x{22}\\x{25}\\x{26}\\x{28}"
    "\\x{29}\\x{3D}\\x{27}\\x{3F}\\x{21}\\x{5B}\\x{5D}\\x{A6}\\x{7C}\\x{5E}\\x{B0}\\x{3C}\\x{3E}\\x{7B}"
    "\\x{7D}\\x{7E}\\x{40}\\x{23}\\x{24}\\x{0D}\\x{0A}\\x{09}\\x{1A}\\x{00}]";

pcre2_code* compileOne(const std::string& pattern, std::uint32_t options, std::uint32_t extra, int& error,
                       PCRE2_SIZE& offset) {
    pcre2_compile_context* cc = pcre2_compile_context_create(nullptr);
    if (cc == nullptr) {
        error = PCRE2_ERROR_NOMEMORY;
        return nullptr;
    }
    if (extra != 0) pcre2_set_compile_extra_options(cc, extra);
    // $ before the CR of a CR LF line end too (a line is matched without it).
    pcre2_set_newline(cc, PCRE2_NEWLINE_ANYCRLF);
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                     &offset, cc);
    pcre2_compile_context_free(cc);
    // Without the JIT (a system that refuses executable memory) the
    // interpreter matches the same, only slower.
    if (code != nullptr) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    return code;
}

// The pattern as the whole-words search wants it: not preceded nor followed
// by a non-delimiter. \E ends a \Q the pattern may leave open.
std::string wholeWordForm(const std::string& pattern) {
    return std::string("(?<![^") + (kDelimiterClass + 1) + ")(?:" + pattern + "\\E)(?![^" + (kDelimiterClass + 1) +
           ")";
}

// Compiles one pattern in one mode; for whole words the wrapped form, or,
// when the pattern cannot be wrapped (a verb at its start, a comment that
// runs to its end), PCRE2's own word boundaries.
pcre2_code* compileMode(const std::string& pattern, std::uint32_t options, bool wholeWords, int& error,
                        PCRE2_SIZE& offset) {
    pcre2_code* plain = compileOne(pattern, options, 0, error, offset);
    if (plain == nullptr || !wholeWords) return plain;
    int e2 = 0;
    PCRE2_SIZE o2 = 0;
    if (pcre2_code* wrapped = compileOne(wholeWordForm(pattern), options, 0, e2, o2)) {
        pcre2_code_free(plain);
        return wrapped;
    }
    pcre2_code_free(plain);
    return compileOne(pattern, options, PCRE2_EXTRA_MATCH_WORD, error, offset);
}

bool isAsciiAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The length of the UTF-8 character that starts with byte c (1 for a stray byte).
std::size_t charLength(unsigned char c) {
    if (c >= 0xF0 && c <= 0xF4) return 4;
    if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
    if (c >= 0xC2) return 2;
    return 1;
}

// Past the bracketed part of an escape such as \x{..}, \p{..}, \g<..>: i is
// at the bracket, or at the one or two characters of the short form.
std::size_t skipEscapeArgument(std::string_view p, std::size_t i, std::size_t shortLength) {
    if (i < p.size() && (p[i] == '{' || p[i] == '<' || p[i] == '\'')) {
        const char close = p[i] == '{' ? '}' : p[i] == '<' ? '>' : '\'';
        const std::size_t end = p.find(close, i + 1);
        return end == std::string_view::npos ? p.size() : end + 1;
    }
    for (std::size_t k = 0; k < shortLength && i < p.size(); ++k) ++i;
    return i;
}

// Past the escape whose backslash is at i.
std::size_t skipEscape(std::string_view p, std::size_t i) {
    if (i + 1 >= p.size()) return p.size();
    const char c = p[i + 1];
    std::size_t j = i + 2;
    switch (c) {
        case 'x':
            if (j < p.size() && p[j] == '{') return skipEscapeArgument(p, j, 0);
            while (j < p.size() && j < i + 4 && std::isxdigit(static_cast<unsigned char>(p[j]))) ++j;
            return j;
        case 'o': case 'p': case 'P': case 'N': case 'k':
            return skipEscapeArgument(p, j, c == 'p' || c == 'P' ? 1 : 0);
        case 'g':
            if (j < p.size() && (p[j] == '{' || p[j] == '<' || p[j] == '\'')) return skipEscapeArgument(p, j, 0);
            if (j < p.size() && (p[j] == '-' || p[j] == '+')) ++j;
            while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) ++j;
            return j;
        case 'c':
            return j < p.size() ? j + 1 : j;
        default:
            if (c >= '0' && c <= '9') {
                while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) ++j;
                return j;
            }
            return c == 'Q' ? j : j + (isAsciiAlnum(c) ? 0 : static_cast<std::size_t>(charLength(c)) - 1);
    }
}

// Past the class whose '[' is at i.
std::size_t skipClass(std::string_view p, std::size_t i) {
    std::size_t j = i + 1;
    if (j < p.size() && p[j] == '^') ++j;
    if (j < p.size() && p[j] == ']') ++j;  // a leading ] is a member
    while (j < p.size() && p[j] != ']') {
        if (p[j] == '\\') {
            j = skipEscape(p, j);
        } else if (p[j] == '[' && j + 1 < p.size() && p[j + 1] == ':') {
            const std::size_t end = p.find(":]", j + 2);
            j = end == std::string_view::npos ? p.size() : end + 2;
        } else {
            ++j;
        }
    }
    return j < p.size() ? j + 1 : p.size();
}

// Past \Q..\E starting at i (the backslash of \Q).
std::size_t skipQuoted(std::string_view p, std::size_t i) {
    const std::size_t end = p.find("\\E", i + 2);
    return end == std::string_view::npos ? p.size() : end + 2;
}

// Past the group whose '(' is at i, nested groups, classes and escapes included.
std::size_t skipGroup(std::string_view p, std::size_t i) {
    int depth = 0;
    std::size_t j = i;
    while (j < p.size()) {
        const char c = p[j];
        if (c == '\\') {
            j = j + 1 < p.size() && p[j + 1] == 'Q' ? skipQuoted(p, j) : skipEscape(p, j);
        } else if (c == '[') {
            j = skipClass(p, j);
        } else if (c == '(') {
            ++depth;
            ++j;
        } else if (c == ')') {
            ++j;
            if (--depth == 0) return j;
        } else {
            ++j;
        }
    }
    return p.size();
}

// Whether a quantifier {n}, {n,}, {n,m} starts at i.
std::size_t quantifierEnd(std::string_view p, std::size_t i) {
    std::size_t j = i + 1;
    bool digits = false;
    while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) ++j, digits = true;
    if (j < p.size() && p[j] == ',') {
        ++j;
        while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j]))) ++j;
    }
    return digits && j < p.size() && p[j] == '}' ? j + 1 : 0;
}

// Whether a group starting at i sets options ((?i), (?x:...), (?^)), which
// would change what the literals around it mean.
bool setsOptions(std::string_view p, std::size_t i) {
    if (i + 2 >= p.size() || p[i + 1] != '?') return false;
    std::size_t j = i + 2;
    if (p[j] == '^') return true;
    while (j < p.size() && (std::isalpha(static_cast<unsigned char>(p[j])) || p[j] == '-')) ++j;
    return j > i + 2 && j < p.size() && (p[j] == ')' || p[j] == ':');
}

}  // namespace

std::string requiredLiteralOf(std::string_view p, bool caseless) {
    if (p.substr(0, 2) == "(*") return {};
    std::string best, cur;
    std::size_t lastChar = 0;  // bytes of the last character appended to cur
    auto flush = [&] {
        if (cur.size() > best.size()) best = cur;
        cur.clear();
        lastChar = 0;
    };
    auto literal = [&](std::string_view ch) {
        const auto c = static_cast<unsigned char>(ch[0]);
        const bool usable = c >= 0x20 && c != 0x7F &&
                            !(caseless && (c >= 0x80 || c == 'k' || c == 'K' || c == 's' || c == 'S'));
        if (!usable) {
            flush();
            return;
        }
        cur.append(ch);
        lastChar = ch.size();
    };
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        switch (c) {
            case '|':
                return {};  // an alternative at the top: no literal is required
            case '(':
                if (setsOptions(p, i)) return {};
                flush();
                i = skipGroup(p, i);
                continue;
            case '[':
                flush();
                i = skipClass(p, i);
                continue;
            case '.': case '^': case '$':
                flush();
                ++i;
                continue;
            case '*': case '?':
                // The atom before is optional.
                cur.resize(cur.size() - lastChar);
                flush();
                ++i;
                if (i < p.size() && (p[i] == '+' || p[i] == '?')) ++i;
                continue;
            case '+':
                // The atom before may repeat: it ends the run.
                flush();
                ++i;
                if (i < p.size() && (p[i] == '+' || p[i] == '?')) ++i;
                continue;
            case '{':
                if (const std::size_t end = quantifierEnd(p, i)) {
                    cur.resize(cur.size() - lastChar);
                    flush();
                    i = end;
                    if (i < p.size() && (p[i] == '+' || p[i] == '?')) ++i;
                } else {
                    flush();  // a literal brace, left out
                    ++i;
                }
                continue;
            case '\\': {
                if (i + 1 < p.size() && p[i + 1] == 'Q') {
                    const std::size_t close = p.find("\\E", i + 2);
                    const std::size_t textEnd = close == std::string_view::npos ? p.size() : close;
                    const std::size_t end = skipQuoted(p, i);
                    for (std::size_t k = i + 2; k < textEnd;) {
                        const std::size_t n = std::min(charLength(static_cast<unsigned char>(p[k])), textEnd - k);
                        literal(p.substr(k, n));
                        k += n;
                    }
                    i = end;
                    continue;
                }
                if (i + 1 < p.size() && !isAsciiAlnum(p[i + 1])) {
                    const std::size_t n = std::min(charLength(static_cast<unsigned char>(p[i + 1])), p.size() - i - 1);
                    literal(p.substr(i + 1, n));
                    i += 1 + n;
                    continue;
                }
                flush();
                i = skipEscape(p, i);
                continue;
            }
            default: {
                const std::size_t n = std::min(charLength(static_cast<unsigned char>(c)), p.size() - i);
                literal(p.substr(i, n));
                i += n;
                continue;
            }
        }
    }
    flush();
    return best;
}

bool isValidUtf8(const char* text, std::size_t n) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time: most text is ASCII.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if ((w & 0x8080808080808080ULL) != 0) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;  // the bounds of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;           // no overlong form
            if (c == 0xED) hi = 0x9F;           // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;           // nothing above U+10FFFF
        } else {
            return false;
        }
        if (i + len > n) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if ((s[i + k] & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::shared_ptr<const TRegexSet> TRegexSet::compile(const std::vector<std::string>& patterns, bool caseless,
                                                    bool wholeWords, RegexError* error) {
    std::shared_ptr<TRegexSet> set(new TRegexSet);
    set->caseless_ = caseless;
    set->patterns_ = patterns;
    if (patterns.empty()) {
        if (error) *error = {"no pattern", 0, 0};
        return nullptr;
    }
    // Multiline: a search over many lines at once finds the lines that can
    // match; each is then matched on its own.
    const std::uint32_t common = PCRE2_MULTILINE | (caseless ? PCRE2_CASELESS : 0);
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (patterns[i].empty()) {
            if (error) *error = {"the pattern is empty", 0, i};
            return nullptr;
        }
        int code = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* utf = compileMode(patterns[i], common | PCRE2_UTF | PCRE2_UCP, wholeWords, code, offset);
        if (utf == nullptr) {
            if (error) *error = {errorText(code), static_cast<std::size_t>(offset), i};
            return nullptr;
        }
        set->utf_.push_back(utf);
        set->bytes_.push_back(compileMode(patterns[i], common | PCRE2_NEVER_UTF, wholeWords, code, offset));
    }
    if (patterns.size() == 1) {
        set->literal_ = requiredLiteralOf(patterns[0], caseless);
        // A byte or two is found on nearly every line: the regular
        // expression itself then finds the lines faster.
        if (set->literal_.size() < 3) set->literal_.clear();
    }
    return set;
}

TRegexSet::~TRegexSet() {
    for (pcre2_code* c : utf_) pcre2_code_free(c);
    for (pcre2_code* c : bytes_) pcre2_code_free(c);
}

TRegexMatcher::TRegexMatcher(std::shared_ptr<const TRegexSet> set, std::uint32_t matchLimit)
    : set_(std::move(set)), last_(set_ ? set_->patterns().size() : 0) {
    data_ = pcre2_match_data_create(1, nullptr);
    context_ = pcre2_match_context_create(nullptr);
    // A larger stack than the 32 KiB the JIT takes by default: deep
    // patterns then reach the match limit rather than the stack's end.
    stack_ = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
    if (context_ != nullptr) {
        pcre2_set_match_limit(context_, matchLimit);
        pcre2_set_depth_limit(context_, matchLimit);
        if (stack_ != nullptr) pcre2_jit_stack_assign(context_, nullptr, stack_);
    }
}

TRegexMatcher::~TRegexMatcher() {
    pcre2_jit_stack_free(stack_);
    pcre2_match_context_free(context_);
    pcre2_match_data_free(data_);
}

TRegexMatcher::Found TRegexMatcher::findOne(std::size_t i, const char* subject, std::size_t len, std::size_t from,
                                            bool utf, std::size_t& start, std::size_t& end) {
    Last& l = last_[i];
    if (l.subject == subject && l.len == len && l.utf == utf && l.from <= from &&
        (l.found == Found::none || (l.found == Found::match && l.start >= from))) {
        start = l.start;
        end = l.end;
        return l.found;
    }
    pcre2_code* code = set_->code(i, utf);
    Found found = Found::none;
    if (code != nullptr && data_ != nullptr) {
        const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject), len, from,
                                   utf ? PCRE2_NO_UTF_CHECK : 0, data_, context_);
        if (rc >= 0) {
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data_);
            start = ov[0];
            // \K in a look-ahead can put the start past the end.
            end = ov[1] < ov[0] ? ov[0] : ov[1];
            found = Found::match;
        } else if (rc != PCRE2_ERROR_NOMATCH) {
            // The match and depth limits, the JIT stack, no memory: the
            // text could not be searched.
            found = Found::limit;
        }
    } else if (data_ == nullptr) {
        found = Found::limit;
    }
    l = {subject, len, from, start, end, utf, found};
    return found;
}

TRegexMatcher::Found TRegexMatcher::find(const char* subject, std::size_t len, std::size_t from, bool utf,
                                         std::size_t& start, std::size_t& end) {
    Found best = Found::none;
    for (std::size_t i = 0; i < last_.size(); ++i) {
        std::size_t s = 0, e = 0;
        const Found f = findOne(i, subject, len, from, utf, s, e);
        if (f == Found::limit) return f;
        if (f == Found::match && (best == Found::none || s < start)) {
            best = Found::match;
            start = s;
            end = e;
        }
    }
    return best;
}

std::int64_t TRegexMatcher::countInLine(const char* line, std::size_t len, bool utf, std::int64_t most) {
    std::int64_t n = 0;
    std::size_t from = 0;
    while (n < most && from <= len) {
        std::size_t s = 0, e = 0;
        const Found f = find(line, len, from, utf, s, e);
        if (f == Found::limit) return -1;
        if (f == Found::none) break;
        ++n;
        if (e > s) {
            from = e;
        } else {
            // An empty match: on to the next character.
            from = s + (utf && s < len ? charLength(static_cast<unsigned char>(line[s])) : 1);
        }
    }
    return n;
}

}  // namespace pgr
