// HTTP responses written to standard output for the web server: error and
// redirect pages, downloads, and the text of cookie header lines.  The pure
// text builders are here; the REXX functions cgiscripterror, urlredirect,
// returnbyhttp and httpcookie are in responses.cpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavimor::cgi {

// Text for a double-quoted HTML attribute: CR and LF dropped, '"', '<' and
// '>' written as entities, everything else as given.
std::string attribute_text(std::string_view text);

// The address urlredirect sends the browser to: "http://" in front unless it
// already begins with it in any letter case.
std::string redirect_address(std::string_view address);

// Type and disposition of a download for the browser named by user_agent.
struct Download {
    const char* type;
    const char* disposition;
};
Download download_kind(std::string_view user_agent);

// A file name for a quoted header parameter: CR and LF dropped, '"' and
// '\' preceded by a backslash.
std::string quoted_file_name(std::string_view name);

// Cookie domain and path as the header line carries them.  The domain
// loses a scheme, a path and a port, and gets a leading "."; it is empty
// (no domain attribute: a host-only cookie) for no host, an IPv4 or IPv6
// address, or a single-label name such as "localhost".
std::string cookie_domain(std::string_view domain);
std::string cookie_path(std::string_view path);

// A cookie value with every byte that RFC 6265 keeps out of one (control
// characters, blank, '"', ',', ';', '\', bytes above 126), and '%' and '+',
// written %HH in upper-case hex: url2ascii gives the value back.
std::string cookie_value(std::string_view value);

// The attributes of a blank- or semicolon-separated list of Secure,
// HttpOnly, SameSite=Lax|Strict|None and Max-Age=digits (any letter case),
// each written ";Name" or ";Name=value" in its usual spelling; nullopt for
// anything else.
std::optional<std::string> cookie_attributes(std::string_view list);

// The complete Set-Cookie line (without line end).  value is used for
// setting, as cookie_value writes it; deleting always sends "/" and the
// expiry of 1 January 1970.  attributes (from cookie_attributes) end it.
std::string cookie_line(bool set, std::string_view domain, std::string_view path,
                        std::string_view expires, std::string_view name, std::string_view value,
                        std::string_view attributes = {});

}  // namespace tavimor::cgi
