// The message parser: parsesmtpmsg over a message file whose bytes are the
// input (headers, folded fields, boundaries, base64 and quoted-printable
// parts), run through Regina in this process; and the field reader, the
// address split and the body decoders directly.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "net/mime_decode.h"
#include "net/mime_parser.h"

namespace {
const std::string file = "/tmp/tavimor-fuzz-mime-" + std::to_string(::getpid()) + ".eml";
// The message file goes when the run ends (libFuzzer ends by exit, which
// runs static destructors), so runs leave nothing in the temporary folder.
struct RemovedAtExit {
    ~RemovedAtExit() { std::remove(file.c_str()); }
} removed_at_exit;
const bool registered = [] {
    fuzz::register_function("parsesmtpmsg", parsesmtpmsg);
    return true;
}();
const std::string program = R"(
parse arg file
r = parsesmtpmsg(file, 'M')
return r m.0
)";
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::view(data, size);
    if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
        std::fwrite(input.data(), 1, input.size(), f);
        std::fclose(f);
    }
    fuzz::rexx(program, {file});

    using namespace tavimor::net;
    const std::string_view head = input.substr(0, 4096);
    get_header_field(head, "Content-Type", "boundary");
    get_header_field(head, "Content-Disposition", "filename", FieldMode::exists);
    split_addresses(get_header_field(head, "To"));
    decode_body(input, "BASE64");
    if (quoted_printable_decode(input).size() > input.size()) __builtin_trap();
    return 0;
}
