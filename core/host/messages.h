#pragma once
// The program's numbered user messages (0 to 69). Every text a user sees for a
// numbered message comes from here, so the front ends and the tests agree on it.
#include <string>
#include <string_view>

namespace pgr {

inline constexpr int kMessageCount = 70;

// Text of message n, unformatted ("%d" and "%s" left in). Numbers that the
// table does not use (40 to 45) and numbers out of range give an empty text.
std::string_view messageText(int n);

// printf-style formatting of a message text with string arguments in order:
// each "%s" or "%d" takes the next argument; "%%" is a literal percent sign.
// Missing arguments leave the placeholder out.
std::string formatMessage(std::string_view text, std::initializer_list<std::string_view> args);

}  // namespace pgr
