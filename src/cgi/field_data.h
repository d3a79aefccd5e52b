// Field extraction from URL-encoded form data, shared by getfielddata and
// its benchmarks.
#pragma once

#include <optional>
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

// The same answer, for a script that reads one form's fields one call after
// another: the first call on a form scans it as above and keeps a copy; a
// later call on the same form (compared in full) answers from an index of its
// fields built once.
FieldValue urlencoded_field_of_form(std::string_view data, std::string_view field_upper,
                                    const text::CaseMap& map);

// A field name the script gave that is UTF-8 text once its %XX are
// decoded, in the form urlencoded_text_field compares; nothing for any
// other name, which is matched byte by byte as above.
std::optional<std::string> text_name(std::string_view name);

// The values of the fields whose names, decoded, fold to name_folded
// (text::utf8_fold): a UTF-8 name matches in any case of every script.
FieldValue urlencoded_text_field(std::string_view data, std::string_view name_folded);

// The same answer, from the index of the last form that
// urlencoded_field_of_form keeps.
FieldValue urlencoded_text_field_of_form(std::string_view data, std::string_view name_folded,
                                         const text::CaseMap& map);

}  // namespace tavimor::cgi
