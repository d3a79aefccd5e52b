// Reading one field from multipart form data (file uploads included).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// Every part of one form data, found in one walk, for answers without a
// search: what find_field gives for any name, read from a list.  A part's
// header names a field F when NAME="F" stands in it (ASCII case aside), so
// each NAME="..." in it lists the part under the text up to the next quote.
// A search that goes on after a part starts at the delimiter after its body,
// which in data a browser sends is where the next part's header starts; in
// data where it is not (a part's body holding the bare delimiter), the
// index does not answer and the search must run.  Its lists hold 36 bytes a
// part, and are given up (the search runs) past the data's own size: a body
// of tiny crafted parts costs no more than one copy of it.  Names are found
// by binary search in a sorted list: no hash that chosen names could make
// collide.  Data of 4 GB or more is not listed.
class PartIndex {
public:
    PartIndex() = default;
    // Reads data as find_field does: closed, with the delimiter given.
    PartIndex(std::string_view data, std::string_view delimiter);
    // find_field(data, delimiter, field_upper, first_only); nothing when the
    // index cannot tell (see above, and a name holding a quote).
    std::optional<Field> find(std::string_view field_upper, bool first_only) const;

private:
    using Offset = std::uint32_t;  // into the data
    static constexpr Offset none = UINT32_MAX;
    struct Entry {
        Offset start;  // of its delimiter
        Offset blank;  // the blank line that ends its header
        Offset size;   // of its body, after the blank line
        Offset next;   // the delimiter after its body, or none
        Offset then;   // the entry a search after it goes on at, or none
        bool ended;
    };
    struct Listing {
        Offset name, size;  // the name as sent; compared in upper case
        Offset part;
    };
    std::string_view name(const Listing& l) const { return data_.substr(l.name, l.size); }
    std::string_view value(const Entry& e) const { return data_.substr(e.blank + 4, e.size); }
    std::string_view data_;
    std::vector<Entry> parts_;
    std::vector<Listing> names_;  // by name in upper case, then in order
    bool usable_ = false;
};

}  // namespace tavimor::cgi
