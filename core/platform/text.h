#pragma once
// 8-bit text as the file system gives it (UTF-8 in practice): case folding in
// the user's locale with an ASCII fast path, and cutting without splitting a
// UTF-8 sequence. Nothing here converts or replaces bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pgr {

// Takes the user's locale for LC_CTYPE (and LC_NUMERIC/LC_TIME for the
// formatters' defaults). Called once by each front end at start; until then
// the "C" locale applies, which is what the tests rely on. It also pins the
// local time zone (TZ) once when the environment leaves it unset.
void initUserLocale();

// Upper case of a text: ASCII letters directly; other valid UTF-8 characters
// through the locale's towupper; invalid bytes are kept as they are.
std::string upperCase(std::string_view s);
// Case-insensitive three-way comparison by upper-cased characters
// (negative, 0, positive).
int compareNoCase(std::string_view a, std::string_view b);
// s without leading and trailing blanks (spaces and tabs).
std::string_view trimBlanks(std::string_view s);
bool equalNoCase(std::string_view a, std::string_view b);
// Hash of upperCase(s), so equalNoCase texts hash alike.
std::uint64_t hashNoCase(std::string_view s);

// The longest prefix of s of at most maxBytes bytes that does not end inside
// a UTF-8 sequence. `cut` tells whether anything was dropped.
std::string_view cutUtf8(std::string_view s, std::size_t maxBytes, bool* cut = nullptr);

// Copies s into a fixed NUL-terminated array of `size` bytes (at most size-1
// bytes of text, cut with cutUtf8); the rest is zero-filled. Returns true when
// the whole text fitted.
bool setFixedText(char* dst, std::size_t size, std::string_view s);
// Text of a fixed NUL-terminated array: up to the first NUL or the array's end.
std::string_view getFixedText(const char* src, std::size_t size);
template <std::size_t N>
bool setFixedText(char (&dst)[N], std::string_view s) { return setFixedText(dst, N, s); }
template <std::size_t N>
std::string_view getFixedText(const char (&src)[N]) { return getFixedText(src, N); }

// Length-prefixed 8-bit strings (a length byte and up to `capacity` bytes).
// set returns true when the whole text fitted (otherwise it is cut with cutUtf8).
bool setShortString(unsigned char* dst, std::size_t capacity, std::string_view s);
std::string_view getShortString(const unsigned char* src, std::size_t capacity);

}  // namespace pgr
