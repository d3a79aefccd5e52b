// The value-type check shared by field extraction, validate and the
// clock-time conversions: a text against a type letter and a sub-type letter.
#pragma once

#include <string_view>

namespace tavimor::cgi {

// Type letters: A alphanumeric (in UTF-8 text, letters of every script), C
// currency, D date (sub-types I, A, S), E e-mail address, I integer, N
// number, P telephone (sub-types D domestic, I international), T free text.
// B, F and unknown letters admit no character.  The empty value is never
// valid.
bool check_value_type(std::string_view value, char type, char subtype);

}  // namespace tavimor::cgi
