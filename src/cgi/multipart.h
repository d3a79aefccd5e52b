// Reading one field from multipart form data (file uploads included).
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tavimor::cgi {

// The delimiter of the parts: "--" and the boundary parameter of the content
// type (found without regard to case; up to CR, ";" or the end; trimmed).
// A quoted parameter (boundary="...") loses its quotes.  Without a boundary
// parameter, the content type from its 9th character on.
std::string multipart_delimiter(std::string_view content_type);

// Searches one pattern in linear time whatever the data holds (the C
// library's memmem): the delimiter comes with the request, so a long one
// over data crafted to almost match it must not cost its length at every
// byte.
class Finder {
public:
    explicit Finder(std::string pattern) : pattern_(std::move(pattern)) {}
    // Position of the first occurrence at or after from, or npos.
    std::size_t find(std::string_view data, std::size_t from = 0) const;
    std::size_t size() const { return pattern_.size(); }

private:
    std::string pattern_;
};

struct Part {
    bool found = false;
    bool ended = false;      // the line break and delimiter after the body were seen
    std::string_view value;  // the part's body, a view into the data
    std::string filename;    // from filename="..." in the part's header, control bytes dropped
    std::size_t next = std::string_view::npos;  // the delimiter after the part, where a search goes on
};

// Finds the first part at or after from whose header names field_upper
// (upper case) as NAME="FIELD".  data is the whole form data with a closing
// delimiter line ("--" after the delimiter) somewhere in it; from is 0 or
// the next of a part found before; scanning is linear.
Part find_part(std::string_view data, std::string_view delimiter, std::string_view field_upper,
               std::size_t from = 0);

// Every part of a field, as a browser sends a multiple choice: the values
// in order, joined by CR LF (a copy only when there are several), and the
// file name of the first.  first_only stops at the first part (an upload).
struct Field {
    bool found = false;
    bool ended = false;        // the last part read was ended by a delimiter
    bool repeated = false;     // more than one part: the values are in joined
    std::string_view value;    // the first value, a view into the data
    std::string joined;
    std::string filename;
    std::string_view text() const { return repeated ? std::string_view(joined) : value; }
};
Field find_field(std::string_view data, std::string_view delimiter, std::string_view field_upper,
                 bool first_only);

}  // namespace tavimor::cgi
