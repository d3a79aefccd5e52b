// Small text operations shared by many functions.  Texts are byte strings;
// positions and counts given by callers are 1-based, as in REXX.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavimor {

// Replaces every occurrence of search in text by replacement.  mode "MIXED"
// searches without regard to ASCII case; any other mode is exact.  before and
// after are condition lists ("=items" must match, "!items" must not) on the
// text just before / just after an occurrence; "#1310" style items stand for
// character codes.  Replaced text is never searched again.
std::string replaceall(std::string_view text, std::string_view replacement, std::string_view search,
                       std::string_view mode = "EXACT", std::string_view before = {},
                       std::string_view after = {});

// Value of an upper-case hexadecimal number ("" gives 0).
std::int64_t hexvalue(std::string_view text);
bool isinteger(std::string_view text);
bool ishex(std::string_view text);
// The n-th blank-separated word, trimmed of blanks and control characters.
std::string wordat(std::string_view text, long long n);
std::string leftpart(std::string_view text, long long n);
std::string rightpart(std::string_view text, long long n);
std::string substring(std::string_view text, long long start, long long count);

// Blanks and control characters (codes 0 to 32) removed at both ends.
std::string_view trim(std::string_view text);
// Only blanks removed at both ends.
std::string_view trimblanks(std::string_view text);

// Value of a hexadecimal digit in either case; -1 for any other character.
int hexdigit(char c);
// True when text begins with prefix, ASCII letter case ignored.
bool startswith_nocase(std::string_view text, std::string_view prefix);
// Position of the first occurrence of what, ASCII letter case ignored; npos when none.
std::size_t find_nocase(std::string_view text, std::string_view what);
// The text without its CR and LF characters (a value that must stay on its line).
std::string withoutlineends(std::string_view text);

inline char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace tavimor
