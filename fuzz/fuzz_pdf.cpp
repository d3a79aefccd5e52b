// The PDF markup: any text laid out into a whole document, with title,
// subject and author from the input as well.  Input: markup NUL title NUL
// subject NUL author.
#include <string>

#include "fuzz_support.h"
#include "pdf/page_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = fuzz::fields(fuzz::view(data, size), 4);
    const tavimor::pdf::Stamp stamp{"20090105210703", "05-01-2009", "09:07:03 pm"};
    const std::string doc = tavimor::pdf::make_document(f[0], f[1], f[2], f[3], stamp);
    if (doc.rfind("%%EOF") == std::string::npos) __builtin_trap();
    tavimor::pdf::colour_operand(f[1]);
    return 0;
}
