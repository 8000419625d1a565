// RTF2TXT: the filter that turns Rich Text Format documents into plain text
// (UTF-8): paragraphs, line breaks and table rows end lines, table cells and
// tabs become spaces, \uN characters and \'hh bytes (Windows-1252) are
// decoded; font, colour and style tables, pictures, objects and the other
// destinations that hold no text are left out; footnotes and comments come
// after the body.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/common/text_filter.h"

namespace pgr::filter {
namespace {

// Bounds the input that extract collects as well as the text that ok() watches: 256 << 20 is
// 268435456 bytes, and passing it gives E2BIG.
constexpr std::size_t kMaxRtfText = std::size_t{256} << 20;
constexpr int kMaxDepth = 10000;  // groups nested deeper are not a document

// Appends one code point as one to four bytes: the first byte's high bits give the length, and
// each later byte carries six bits under 0x80. 0xE9 becomes C3 A9; 0x2014 becomes E2 80 94, since
// 0x2014 >> 12 is 2, the middle six bits are 0 and the last six are 0x14.
void putUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Windows-1252 to Unicode (0x80..0x9F differ from Latin-1).
std::uint32_t fromCp1252(unsigned char b) {
    // Indexed by b - 0x80, so byte 0x93 reads entry 19 and gives 0x201C. Slots without a
    // Windows-1252 character, such as 0x81, map to their own value, which keeps the index
    // arithmetic free of gaps.
    static const std::uint16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                           0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    return b >= 0x80 && b < 0xA0 ? high[b - 0x80] : b;
}

// Destinations whose content is no text of the document.
bool skippedDestination(const std::string& word) {
    // Matched exactly, including case. fldinst is listed but fldrslt is not, so a field loses its
    // instruction and keeps its visible result. footnote and annotation must stay out of this
    // list, because run tests it before it looks for deferred text.
    static const char* const kSkipped[] = {
        "fonttbl", "colortbl", "stylesheet", "info", "pict", "object", "objdata", "themedata", "datastore",
        "xmlnstbl", "rsidtbl", "listtable", "listoverridetable", "generator", "header", "headerl", "headerr",
        "headerf", "footer", "footerl", "footerr", "footerf", "fldinst", "filetbl", "revtbl", "bkmkstart",
        "bkmkend", "atnid", "atnauthor", "atndate", "latentstyles", "pgdsctbl", "mmathPr", "colorschememapping",
        "fontemb", "passwordhash", "userprops", "docvar", "shppict", "nonshppict", "xe", "tc", "template"};
    for (const char* s : kSkipped)
        if (word == s) return true;
    return false;
}

// Formatting state that RTF scopes to a brace group. An opening brace copies it and a closing
// brace drops the copy, so nested groups inherit a skip or a deferral and the outer group's values
// come back by themselves.
struct Group {
    bool skip = false;
    bool deferred = false;  // a footnote or comment: after the body
    int uc = 1;             // characters that stand in for each \uN
};

// One pass over the input with a stack of groups. Each character or control updates the top group
// or goes through target() into body_ or after_, and these are joined at the end. It keeps only a
// reference to the input, which must outlive it, and run moves body_ away, so a reader serves one
// document.
class RtfReader {
  public:
    explicit RtfReader(const std::string& in) : in_(in) {}

    int run(std::string& out) {
        // The base group belongs to no brace. It is never popped, so stack.back() is valid even
        // when the input has surplus closing braces.
        std::vector<Group> stack(1);
        std::size_t i = 0;
        int pendingSkip = 0;  // fallback characters still to skip after \uN
        bool starred = false; // "\*" seen: the next destination is skipped when unknown
        while (i < in_.size()) {
            const char c = in_[i];
            Group& g = stack.back();
            if (c == '{') {
                if (stack.size() >= kMaxDepth) return EINVAL;
                const Group inner = g;  // g refers into the stack, which may grow
                stack.push_back(inner);
                starred = false;
                ++i;
                continue;
            }
            if (c == '}') {
                if (stack.size() > 1) {
                    // Only the outermost deferred group ends the line. A nested group inside a
                    // footnote closes with a deferred parent, so its text runs on in the same
                    // line.
                    const bool wasDeferred = stack.back().deferred && !stack[stack.size() - 2].deferred;
                    stack.pop_back();
                    if (wasDeferred) lineEnd(after_);
                }
                pendingSkip = 0;
                ++i;
                continue;
            }
            if (c == '\\') {
                ++i;
                if (i >= in_.size()) break;
                const char d = in_[i];
                if (std::isalpha(static_cast<unsigned char>(d))) {
                    std::size_t b = i;
                    while (i < in_.size() && std::isalpha(static_cast<unsigned char>(in_[i])) && i - b < 32) ++i;
                    const std::string word = in_.substr(b, i - b);
                    bool hasArg = false;
                    long arg = 0;
                    std::size_t a = i;
                    // The argument is a minus sign or digit followed by at most ten digits, which
                    // keeps strtol within range of a 64-bit long. The sign is part of the
                    // substring because a counts from it.
                    if (i < in_.size() && (in_[i] == '-' || std::isdigit(static_cast<unsigned char>(in_[i])))) {
                        ++i;
                        while (i < in_.size() && std::isdigit(static_cast<unsigned char>(in_[i])) && i - a < 11) ++i;
                        arg = std::strtol(in_.substr(a, i - a).c_str(), nullptr, 10);
                        hasArg = true;
                    }
                    if (i < in_.size() && in_[i] == ' ') ++i;  // the delimiter space
                    // Handled before the skip and fallback checks, because the raw bytes may hold
                    // braces or backslashes that would upset the group stack even inside a skipped
                    // picture. The count is clamped to between 0 and the bytes left, so i cannot
                    // pass the end.
                    if (word == "bin" && hasArg) {
                        // Binary data: its bytes are no text.
                        i += static_cast<std::size_t>(std::max<long>(0, std::min<long>(arg, static_cast<long>(in_.size() - i))));
                        continue;
                    }
                    // A whole control word, with its argument and delimiter, counts as one
                    // fallback character and has no effect of its own.
                    if (pendingSkip > 0) {
                        --pendingSkip;
                        continue;
                    }
                    // The skip is set on the current group and lasts until its closing brace.
                    // After \* an unfamiliar word condemns the group; without \* the same word
                    // falls through to control, which ignores it, and the text stays.
                    if (skippedDestination(word) || (starred && !known(word))) {
                        g.skip = true;
                    } else if (word == "footnote" || word == "annotation") {
                        g.deferred = true;
                    } else if (word == "uc" && hasArg) {
                        g.uc = static_cast<int>(std::max<long>(0, std::min<long>(arg, 10)));
                    } else if (word == "u" && hasArg) {
                        // RTF writes the argument as a signed 16-bit number, so values above 32767
                        // arrive negative: -3913 + 65536 is 61623, or 0xF0B7.
                        long u = arg < 0 ? arg + 65536 : arg;
                        char32(g, static_cast<std::uint32_t>(u));
                        pendingSkip = g.uc;
                    } else if (!g.skip) {
                        control(g, word);
                    }
                    starred = false;
                    if (!ok()) return E2BIG;
                    continue;
                }
                // Control symbols.
                ++i;
                if (d == '*') {
                    starred = true;
                    continue;
                }
                if (d == '\'') {
                    if (i + 2 <= in_.size()) {
                        const int v = std::strtol(in_.substr(i, 2).c_str(), nullptr, 16);
                        // Both hex digits are consumed before the fallback check, so an escaped
                        // byte counts as one character and its digits never show up as text.
                        i += 2;
                        if (pendingSkip > 0) {
                            --pendingSkip;
                            continue;
                        }
                        if (!g.skip) char32(g, fromCp1252(static_cast<unsigned char>(v)));
                    }
                    continue;
                }
                if (pendingSkip > 0) {
                    --pendingSkip;
                    continue;
                }
                if (g.skip) continue;
                if (d == '\\' || d == '{' || d == '}') char32(g, static_cast<unsigned char>(d));
                else if (d == '~') char32(g, ' ');
                else if (d == '_') char32(g, '-');
                else if (d == '\n' || d == '\r') lineEnd(target(g));  // \<newline> is \par
                if (!ok()) return E2BIG;
                continue;
            }
            ++i;
            if (c == '\r' || c == '\n') continue;  // line ends of the file itself
            if (pendingSkip > 0) {
                --pendingSkip;
                continue;
            }
            if (!g.skip) char32(g, static_cast<unsigned char>(c) < 0x80 ? static_cast<unsigned char>(c)
                                                                        : fromCp1252(static_cast<unsigned char>(c)));
            if (!ok()) return E2BIG;
        }
        // Closes an unfinished last line in both parts, so the first footnote starts on a line of
        // its own after the body.
        lineEnd(body_);
        lineEnd(after_);
        out = std::move(body_);
        out += after_;
        return ok() ? 0 : E2BIG;
    }

  private:
    static bool known(const std::string& word) { return word == "footnote" || word == "annotation"; }
    std::string& target(const Group& g) { return g.deferred ? after_ : body_; }
    bool ok() const { return body_.size() + after_.size() <= kMaxRtfText; }
    void char32(const Group& g, std::uint32_t c) {
        if (g.skip) return;
        putUtf8(target(g), c);
    }
    // Adds a line feed only after text, so runs of \par, \row or \sect collapse into one line end
    // and the output never begins with an empty line.
    void lineEnd(std::string& t) {
        if (!t.empty() && t.back() != '\n') t += '\n';
    }
    // Called only for groups that are not skipped. Words it does not name, such as font and size
    // changes, fall through without output.
    void control(const Group& g, const std::string& word) {
        std::string& t = target(g);
        if (word == "par" || word == "line" || word == "row" || word == "sect" || word == "page")
            lineEnd(t);
        else if (word == "tab" || word == "cell" || word == "emspace" || word == "enspace" || word == "qmspace")
            t += ' ';
        else if (word == "emdash")
            putUtf8(t, 0x2014);
        else if (word == "endash")
            putUtf8(t, 0x2013);
        else if (word == "lquote")
            putUtf8(t, 0x2018);
        else if (word == "rquote")
            putUtf8(t, 0x2019);
        else if (word == "ldblquote")
            putUtf8(t, 0x201C);
        else if (word == "rdblquote")
            putUtf8(t, 0x201D);
        else if (word == "bullet")
            putUtf8(t, 0x2022);
    }

    const std::string& in_;
    std::string body_, after_;
};

int extract(PgrFilterStream* s, std::string& out) {
    std::int64_t zero = 0;
    if (s->seek(s, &zero, nullptr, 0) != 0) return EIO;
    std::string in;
    std::vector<char> buf(1 << 16);
    for (;;) {
        std::uint32_t got = 0;
        if (s->read(s, buf.data(), static_cast<std::uint32_t>(buf.size()), &got) != 0) return EIO;
        if (got == 0) break;
        // Tested before the append, so the collected input never exceeds the limit.
        if (in.size() + got > kMaxRtfText) return E2BIG;
        in.append(buf.data(), got);
    }
    // The signature must be at the very start. Input shorter than five bytes simply compares
    // unequal, so an empty document also ends in EINVAL.
    if (in.compare(0, 5, "{\\rtf") != 0) return EINVAL;
    return RtfReader(in).run(out);
}

}  // namespace
}  // namespace pgr::filter

extern "C" {

PGR_FILTER_EXPORT const wchar_t* GetFilterExtensions(void) {
    // The literal's own terminator follows the written \0, so the list ends in two null
    // characters. It is static so that the returned pointer stays valid.
    static const wchar_t list[] = L"RTF\0";
    return list;
}

PGR_FILTER_EXPORT std::int32_t CreateFilteredStream(PgrFilterStream* s) {
    return pgr::filter::createTextStream(s, pgr::filter::extract);
}

PGR_FILTER_EXPORT std::int32_t ReadFilteredStream(PgrFilterStream* s, void* buffer, std::uint32_t capacity,
                                                  std::uint32_t* count) {
    return pgr::filter::readTextStream(s, buffer, capacity, count);
}

PGR_FILTER_EXPORT void CloseFilteredStream(PgrFilterStream* s) { pgr::filter::closeTextStream(s); }

}  // extern "C"
