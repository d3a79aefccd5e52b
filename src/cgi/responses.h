// HTTP responses written to standard output for the web server: error and
// redirect pages, downloads, and the text of cookie header lines.  The pure
// text builders are here; the REXX functions cgiscripterror, urlredirect,
// returnbyhttp and httpcookie are in responses.cpp.
#pragma once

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

// Cookie domain and path as the header line carries them.
std::string cookie_domain(std::string_view domain);
std::string cookie_path(std::string_view path);

// A cookie value with every byte that RFC 6265 keeps out of one (control
// characters, blank, '"', ',', ';', '\', bytes above 126), and '%' and '+',
// written %HH in upper-case hex: url2ascii gives the value back.
std::string cookie_value(std::string_view value);

// The complete Set-Cookie line (without line end).  value is used for
// setting, as cookie_value writes it; deleting always sends "/" and the
// expiry of 1 January 1970.
std::string cookie_line(bool set, std::string_view domain, std::string_view path,
                        std::string_view expires, std::string_view name, std::string_view value);

}  // namespace tavimor::cgi
