// The HTML builders as a script calls them, through Regina in this
// process: option and data stems filled from the input's lines (their
// counts included), the month and year as text, and the list text.  The
// first byte picks the builder.  Input: selector, then option lines NUL
// data lines NUL month and year NUL count of the option stem.
#include <string>

#include "fuzz_support.h"

namespace {
const bool registered = [] {
    fuzz::register_function("buildhtmlgraph", buildhtmlgraph);
    fuzz::register_function("buildhtmlcalendar", buildhtmlcalendar);
    fuzz::register_function("buildhtmlcsscalendar", buildhtmlcsscalendar);
    fuzz::register_function("buildhtmllist", buildhtmllist);
    return true;
}();
// The stems are filled in line, without a procedure: Regina keeps a little
// memory for every run of a program whose procedure exposes a stem.
const std::string fill = R"(
parse arg which, opts, data, when, count
n = 0
do while opts <> ''
  parse var opts line '0a'x opts
  n = n + 1; o.n = line
end
o.0 = n
rest = data; n = 0
do while rest <> ''
  parse var rest line '0a'x rest
  n = n + 1; d.n = line
end
d.0 = n
if count <> '' then o.0 = count
signal on syntax name refused
select
  when which = 0 then r = buildhtmlgraph('o', 'D.', 'page')
  when which = 1 then r = buildhtmlcalendar(word(when, 1), word(when, 2), 'cal', 'o', 'd')
  when which = 2 then r = buildhtmlcsscalendar(word(when, 1), word(when, 2), 'cal', 'O.', 'd')
  otherwise t = data; r = buildhtmllist('t', , , 'MARKER') buildhtmllist('t', 'u', 'c')
end
return r
refused: return 'SYNTAX'
)";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto f = fuzz::fields(fuzz::view(data + 1, size - 1), 4);
    // A count asks for that many stem lines ("2e9" too); keep it to a few thousand so
    // that a run measures the builders, not a loop the script asked for.
    std::size_t digits = 0;
    for (char c : f[3]) digits += (c >= '0' && c <= '9') ? 1 : (c == 'e' || c == 'E') ? 5 : 0;
    if (digits > 4) return 0;
    const std::string which = std::to_string(data[0] % 4);
    fuzz::rexx(fill, {which, f[0], f[1], f[2], f[3]});
    return 0;
}
