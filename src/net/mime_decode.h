// Decoding for the message parser: body content by its
// Content-Transfer-Encoding (base64, through the decoder of net/base64.h,
// and quoted-printable), and the text of header fields and parameters
// that mail programs write in other character sets: encoded words
// ("=?charset?B|Q?...?=") and extended parameter values
// ("charset'language'%XX...").  Decoded header text is given in UTF-8.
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

// bytes written in charset, as UTF-8.  UTF-8 and US-ASCII stay as they
// are, Latin-1 is mapped directly, others go through the C library's
// converters; bytes that do not convert, or an unknown charset, stay as
// they are (a reader loses nothing it could decode itself).
std::string charset_to_utf8(std::string_view bytes, std::string_view charset);

// text with every well-formed encoded word decoded: B (base64) or Q
// (quoted-printable with "_" for a blank), either case, the charset
// optionally followed by "*language".  Blanks between two encoded words
// go; the bytes of adjacent words in the same charset are converted
// together, so a character split between words survives.  A malformed
// word (unknown encoding, a blank inside, a bad Q code or base64
// character) stays as written.  A word need not stand alone: mail
// programs put them inside quoted names and right against other text.
std::string decode_words(std::string_view text);

}  // namespace tavimor::net
