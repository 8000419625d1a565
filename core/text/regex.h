#pragma once
// Regular expressions of the text search (PCRE2 syntax, JIT-compiled).
//
// Each pattern is compiled twice: for UTF-8 text (Unicode classes and case
// folding) and for other bytes (each byte one character). A line that is
// valid UTF-8 is matched with the first, any other with the second, and
// UTF-16 files are decoded to UTF-8 before they are searched. Matches never
// span lines: a line matches when the pattern matches inside it, with ^ and $
// at the line's ends.
//
// A pattern that could take exponential time is stopped by PCRE2's match
// limits; the file it was searching then counts as not searched.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;
struct pcre2_real_jit_stack_8;

namespace pgr {

// Why a pattern was refused.
struct RegexError {
    std::string message;     // PCRE2's own text
    std::size_t offset = 0;  // where in the pattern (bytes from its start)
    std::size_t pattern = 0; // which pattern of the list (from 0)
};

// The patterns of one search, compiled once and then only read: the scanning
// threads share one set, each with its own TRegexMatcher.
class TRegexSet {
  public:
    // Null, with the reason in *error, when a pattern is empty or does not
    // compile for UTF-8 text. A pattern that compiles only for UTF-8 text
    // (a character above 255) never matches a line of other bytes.
    // wholeWords: a match must start and end at a word delimiter of the
    // whole-words search (or at a line's end).
    static std::shared_ptr<const TRegexSet> compile(const std::vector<std::string>& patterns, bool caseless,
                                                    bool wholeWords, RegexError* error);
    ~TRegexSet();
    TRegexSet(const TRegexSet&) = delete;
    TRegexSet& operator=(const TRegexSet&) = delete;

    const std::vector<std::string>& patterns() const { return patterns_; }
    bool caseless() const { return caseless_; }
    // A literal that every match contains (the longest one found, of one
    // pattern only; at least 3 bytes), searched first by the literal scan;
    // empty when there is none. Exact bytes, to be compared ignoring the
    // case of ASCII letters when caseless().
    const std::string& requiredLiteral() const { return literal_; }

    // The compiled pattern i for UTF-8 text (utf) or for other bytes; null
    // when pattern i cannot match such text.
    pcre2_real_code_8* code(std::size_t i, bool utf) const { return utf ? utf_[i] : bytes_[i]; }

  private:
    TRegexSet() = default;
    std::vector<std::string> patterns_;
    std::vector<pcre2_real_code_8*> utf_, bytes_;
    std::string literal_;
    bool caseless_ = false;
};

// The longest run of literal characters that every match of `pattern` holds
// outside groups, classes and optional parts; empty when the pattern has an
// alternative at its top level, option settings or verbs. With `caseless`,
// runs hold only ASCII characters other than k and s (which also match
// non-ASCII characters when case is ignored), so that comparing ASCII
// letters in both cases finds every line that can match.
std::string requiredLiteralOf(std::string_view pattern, bool caseless);

// Whether the bytes are valid UTF-8 as PCRE2 checks it (no overlong forms,
// no surrogates, nothing above U+10FFFF).
bool isValidUtf8(const char* p, std::size_t n);

// The per-thread side of matching: match data, a JIT stack, the limits.
class TRegexMatcher {
  public:
    // PCRE2's own default: about a few hundred milliseconds of backtracking.
    static constexpr std::uint32_t kDefaultMatchLimit = 10000000;
    explicit TRegexMatcher(std::shared_ptr<const TRegexSet> set, std::uint32_t matchLimit = kDefaultMatchLimit);
    ~TRegexMatcher();
    TRegexMatcher(const TRegexMatcher&) = delete;
    TRegexMatcher& operator=(const TRegexMatcher&) = delete;

    enum class Found { match, none, limit };
    // The leftmost match of any pattern in subject[0, len) that starts at or
    // after `from`: its start and end. `limit` when a pattern reached a match
    // limit. utf: the subject is valid UTF-8 (already checked).
    Found find(const char* subject, std::size_t len, std::size_t from, bool utf, std::size_t& start,
               std::size_t& end);
    // Matches in one line, counted as find gives them one after the other
    // (an empty match moves one character on), at most `most`; -1 when a
    // match limit was reached.
    std::int64_t countInLine(const char* line, std::size_t len, bool utf, std::int64_t most);

  private:
    // What pattern i gave last for the subject: reused while the search
    // moves on below its match.
    struct Last {
        const char* subject = nullptr;
        std::size_t len = 0, from = 0, start = 0, end = 0;
        bool utf = false;
        Found found = Found::none;
    };
    Found findOne(std::size_t i, const char* subject, std::size_t len, std::size_t from, bool utf,
                  std::size_t& start, std::size_t& end);

    std::shared_ptr<const TRegexSet> set_;
    pcre2_real_match_data_8* data_ = nullptr;
    pcre2_real_match_context_8* context_ = nullptr;
    pcre2_real_jit_stack_8* stack_ = nullptr;
    std::vector<Last> last_;
};

}  // namespace pgr
