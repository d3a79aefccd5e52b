// HTML lists from the lines of a text: one flat list, or nested lists from
// outline markers ("*", "+", "@", "#", "A", "a", "I", "i") at line starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavimor::html {

// One list of the CR LF separated lines of text; type is the list letter
// ("u", "o", ...), style the marker style letter (0 for none).
std::string simple_list(std::string_view text, char type, char style);

// Nested lists from the marker lines of text: a line's level is how often
// its first marker repeats at its start.  Empty when no line begins with a
// marker.
std::optional<std::string> marker_list(std::string_view text);

}  // namespace tavimor::html
