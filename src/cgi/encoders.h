// Text encoders for CGI scripts: URL decoding, HTML escaping, quote doubling
// and the reversible hexadecimal disguise.
#pragma once

#include <string>
#include <string_view>

namespace tavimor::cgi {

// Decodes "+" and %XX; options (upper-case letters) C, L, D, S drop the
// encoded CR, LF, double quote, apostrophe; P and B turn an encoded LF into
// "<p>" / "<br>".
std::string url_decode(std::string_view text, std::string_view options = {});
// Escapes text for an HTML page, as element text or between either kind of
// attribute quotes; CR becomes "<p>" (or is dropped when drop_cr), LF is
// dropped.
std::string html_escape(std::string_view text, bool drop_cr = false);
// Doubles quotes for a REXX or SQL string; no protection for HTML.
std::string double_quotes(std::string_view text, bool apostrophes, bool quotes);
std::string disguise(std::string_view text);
std::string undisguise(std::string_view text);

}  // namespace tavimor::cgi
