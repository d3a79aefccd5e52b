// Text encoders for CGI scripts: URL decoding and encoding, HTML escaping, quote doubling
// and the reversible hexadecimal disguise.
#pragma once

#include <string>
#include <string_view>

namespace tavimor::cgi {

// Decodes "+" and %XX; options (upper-case letters) C, L, D, S drop the
// encoded CR, LF, double quote, apostrophe; P and B turn an encoded LF into
// "<p>" / "<br>".
std::string url_decode(std::string_view text, std::string_view options = {});
// Writes every byte but RFC 3986's unreserved characters (A-Z a-z 0-9 - . _ ~)
// as %HH with upper-case digits; url_decode reads it back.
std::string url_encode(std::string_view text);
// Escapes text for an HTML page, as element text or between either kind of
// attribute quotes; CR becomes "<p>" (or is dropped when drop_cr), LF is
// dropped.  Bytes above 127 of UTF-8 text (frame/utf8.h) stay as they are,
// and with TAVIMOR_CHARSET=utf-8 an ill-formed sequence becomes U+FFFD; in
// any other value they are Latin-1 letters and get their named entities.
std::string html_escape(std::string_view text, bool drop_cr = false);
// Doubles quotes for a REXX or SQL string; no protection for HTML.
std::string double_quotes(std::string_view text, bool apostrophes, bool quotes);
std::string disguise(std::string_view text);
std::string undisguise(std::string_view text);

}  // namespace tavimor::cgi
