// Field extraction from URL-encoded form data, shared by getfielddata and
// its benchmarks.
#pragma once

#include <string>
#include <string_view>

#include "text/casemap.h"

namespace tavimor::cgi {

struct FieldValue {
    bool found = false;
    std::string value;  // every occurrence decoded, joined by CR LF
};

// Collects the values of field_upper (upper case, still URL-encoded as the
// browser sends names) from trimmed form data: every "&FIELD=" found in the
// code-page upper-cased "&" + data + "&".
FieldValue urlencoded_field(std::string_view data, std::string_view field_upper, const text::CaseMap& map);

}  // namespace tavimor::cgi
