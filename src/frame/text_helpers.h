// Small text operations shared by many functions.  Texts are byte strings;
// positions and counts given by callers are 1-based, as in REXX.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace tavimor {

using platform::equal_nocase;
using platform::startswith_nocase;
using platform::upper_ascii;

// Replaces every occurrence of search in text by replacement.  mode "MIXED"
// searches without regard to ASCII case; any other mode is exact.  before and
// after are condition lists ("=items" must match, "!items" must not) on the
// text just before / just after an occurrence; "#1310" style items stand for
// character codes.  Replaced text is never searched again.
std::string replace_all(std::string_view text, std::string_view replacement, std::string_view search,
                       std::string_view mode = "EXACT", std::string_view before = {},
                       std::string_view after = {});

// Value of an upper-case hexadecimal number ("" gives 0).
std::int64_t hex_value(std::string_view text);
bool is_integer(std::string_view text);
// The one reading of whole numbers for arguments, counts and settings: an
// optional sign and decimal digits, nothing else (no blanks).  A magnitude
// beyond long long saturates at its bound, so every range check sees it as
// too large or too small instead of a wrapped value.  nullopt when the text
// is not a whole number.
std::optional<long long> parse_whole(std::string_view text);
bool is_hex(std::string_view text);
// The n-th blank-separated word, trimmed of blanks and control characters.
std::string word_at(std::string_view text, long long n);

// Blanks and control characters (codes 0 to 32) removed at both ends.
std::string_view trim(std::string_view text);
// Only blanks removed at both ends.
std::string_view trim_blanks(std::string_view text);

// Value of a hexadecimal digit in either case; -1 for any other character.
int hex_digit(char c);
// Every "%" and two hexadecimal digits as the byte they name; anything else
// (a "+" too, and a "%" without two digits) as it stands.
std::string percent_decoded(std::string_view text);
// Position of the first occurrence of what, ASCII letter case ignored; npos when none.
std::size_t find_nocase(std::string_view text, std::string_view what);
// The text without its CR and LF characters (a value that must stay on its line).
std::string without_line_ends(std::string_view text);

}  // namespace tavimor
