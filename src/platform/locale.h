// The character case rules of the C library's locales: the environment's
// locale reduced to what a single-byte code page needs, and the C.UTF-8
// locale's rules for Unicode characters.
#pragma once

#include <array>
#include <string>

namespace tavimor::platform {

using ByteTable = std::array<unsigned char, 256>;

// toupper of every byte value 0..255 under the named locale's character
// classes; the empty name means the locale the environment selects (LC_ALL,
// LC_CTYPE, LANG).  A locale that cannot be loaded falls back to "C", which
// changes only "a" to "z".
ByteTable upper_table(const std::string& locale_name = {});

// One character under C.UTF-8 (towupper_l, towlower_l, iswalpha_l,
// iswalnum_l and its "combining" class), opened on first use and kept for
// the process.  The mappings are the simple ones: one character to one.  A
// C library without that locale leaves every character but ASCII as it is,
// and no character is a letter or a mark but the ASCII letters.
char32_t wide_upper(char32_t c);
char32_t wide_lower(char32_t c);
bool wide_is_alpha(char32_t c);
bool wide_is_alnum(char32_t c);
bool wide_is_combining(char32_t c);

}  // namespace tavimor::platform
