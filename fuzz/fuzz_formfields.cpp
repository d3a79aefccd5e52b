// Form field extraction from outside data: URL-encoded lookup and field
// names, the multipart delimiter and part finder (and the list of parts,
// which must answer as the finder does), and the value-type check for every
// type and sub-type letter.  Input: content type NUL field name
// NUL form data.
#include <string>

#include "cgi/field_data.h"
#include "cgi/form_input.h"
#include "cgi/multipart.h"
#include "cgi/value_type.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "fuzz_support.h"
#include "text/casemap.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = fuzz::fields(fuzz::view(data, size), 3);
    const std::string field = tavimor::upper(f[1].substr(0, 255));
    const std::string_view form = f[2];

    const auto value = tavimor::cgi::urlencoded_field(tavimor::trim(form), field, tavimor::text::CaseMap::instance());
    for (const auto name : tavimor::cgi::field_names(tavimor::trim(form)))
        if (!name.empty() && (name.data() < form.data() || name.data() + name.size() > form.data() + form.size())) __builtin_trap();

    tavimor::cgi::content_type_class(f[0]);
    tavimor::cgi::content_length(f[0]);
    const std::string delimiter = tavimor::cgi::multipart_delimiter(f[0]);
    // The caller always makes sure a closing delimiter line follows the data.
    const std::string closed = std::string(form) + "\r\n" + delimiter + "--";
    const auto part = tavimor::cgi::find_part(closed, delimiter, field);
    if (part.found && !part.value.empty() && (part.value.data() < closed.data() || part.value.data() + part.value.size() > closed.data() + closed.size()))
        __builtin_trap();
    const tavimor::cgi::PartIndex index(closed, delimiter);
    for (const bool first_only : {true, false}) {
        const auto listed = index.find(field, first_only);
        if (!listed) continue;
        const auto searched = tavimor::cgi::find_field(closed, delimiter, field, first_only);
        if (listed->found != searched.found || listed->text() != searched.text() || listed->filename != searched.filename)
            __builtin_trap();
    }

    const std::string_view checked = value.found ? std::string_view(value.value) : part.value;
    for (char type : std::string_view("ACDEINPTBFX"))
        for (char sub : std::string_view("IASDUL-")) {
            tavimor::cgi::check_value_type(checked, type, sub);
            tavimor::cgi::check_value_type(form.substr(0, 300), type, sub);
        }
    return 0;
}
