// The template scanner: placeholders between delimiters over lines with
// every kind of line end, with the delimiter, show flag and prefix taken
// from the input.  Input: options byte, prefix NUL template text.
#include <string>

#include "fuzz_support.h"
#include "text/template_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // A width asks for that many blanks by design (up to 2^31 each); keep
    // widths short so that a run measures the scanner, not the allocator.
    int digits = 0;
    for (std::size_t i = 0; i < size; ++i)
        if ((digits = (data[i] >= '0' && data[i] <= '9') ? digits + 1 : 0) > 4) return 0;
    const auto f = fuzz::fields(fuzz::view(data + 1, size - 1), 2);
    tavimor::text::TemplateOptions o;
    o.delimiter = static_cast<char>(data[0] & 0x7f) == 0 ? '#' : static_cast<char>(data[0] & 0x7f);
    o.show = data[0] & 0x80;
    for (char c : f[0].substr(0, 40)) o.prefix += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    std::size_t lookups = 0;
    const auto out = tavimor::text::expand_template(f[1], o, [&](std::string_view name, std::string& value) {
        ++lookups;
        if (name.size() % 3 == 0) return false;
        value.assign(name.rbegin(), name.rend());
        return true;
    });
    (void)out;
    return 0;
}
