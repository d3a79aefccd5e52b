// Conversion of text in a named character set to UTF-8 through the C
// library's iconv, for the words and names of mail headers.  The names
// come from messages, so the converter accepts only plain charset names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavimor::platform {

// bytes read in charset (a name such as "iso-8859-15", "koi8-r",
// "iso-2022-jp", any case), as UTF-8; nullopt when the C library does not
// know the name or the bytes are not a complete, valid text in it.
std::optional<std::string> to_utf8(std::string_view bytes, std::string_view charset);

}  // namespace tavimor::platform
