// getfielddata, validate and getfieldnames as a script calls them, through
// Regina in this process: the form data is the script's WWWFORMDATA, the
// content type comes from the environment, and every type letter with each
// of its formats runs over the same data.  Input: content type NUL field
// name NUL form data.
#include <cstdlib>
#include <string>

#include "fuzz_support.h"

namespace {
const std::string program = R"(
parse arg ctype
wwwformdata = arg(3)
field = arg(2)
out = ''
do t = 1 to words('A C D E I N P T B F X')
  type = word('A C D E I N P T B F X', t)
  do f = 1 to 6
    fmt = word('- I A S U L P N W D', f + (t // 4))
    out = out || getfielddata(field, '12', type, fmt, 'V', 'M', 'Shown')
    out = out || validate('V', 20, type, fmt)
  end
end
out = out || getfieldnames('NAMES') || names.0
return out
)";

const bool registered = [] {
    fuzz::register_function("getfielddata", getfielddata);
    fuzz::register_function("validate", validate);
    fuzz::register_function("getfieldnames", getfieldnames);
    return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = fuzz::fields(fuzz::view(data, size), 3);
    const std::string ctype(f[0].substr(0, 200).substr(0, f[0].substr(0, 200).find('\0')));
    setenv("CONTENT_TYPE", ctype.c_str(), 1);
    fuzz::rexx(program, {ctype, f[1], f[2]});
    return 0;
}
