// The character case rules of the environment's locale, reduced to what a
// single-byte code page needs.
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

}  // namespace tavimor::platform
