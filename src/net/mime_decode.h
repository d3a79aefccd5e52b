// Decoding of MIME body content by its Content-Transfer-Encoding: base64
// (the decoder of net/base64.h) and quoted-printable; any other encoding
// leaves the content as it is.
#pragma once

#include <string>
#include <string_view>

namespace tavimor::net {

// "=" + CR LF (a soft line break) disappears; "=" + two hexadecimal digits
// (either case) becomes that byte; any other "=" stays.  One pass, left to
// right, so a soft break directly followed by a code decodes both.
std::string quoted_printable_decode(std::string_view text);

// encoding is the upper-cased Content-Transfer-Encoding value:
// "BASE64" and "QUOTED-PRINTABLE" decode, anything else is kept.
std::string decode_body(std::string_view content, std::string_view encoding);

}  // namespace tavimor::net
