// The message parser: parsesmtpmsg over a message file whose bytes are the
// input (headers, folded fields, boundaries, nested multiparts, base64 and
// quoted-printable parts), flat and nested, run through Regina in this
// process; and directly the header reader, the field and parameter readers
// (extended values in sections), the address split, the encoded-word
// decoder and the charset conversion behind it, and the body decoders.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "frame/text_helpers.h"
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
n = parsesmtpmsg(file, 'N', '', '', 'NESTED')
return r m.0 n
)";

// Charsets whose converters see the input's bytes: stateful, multi-byte
// and single-byte ones.
constexpr const char* charsets[] = {"utf-8",     "iso-8859-1", "windows-1252", "koi8-r", "iso-2022-jp",
                                    "shift_jis", "gb2312",     "utf-16",       "utf-7",  "bogus"};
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
    const std::string header = read_header(head);
    const std::string type = get_header_field(header, "Content-Type");
    header_parameter(type, "boundary");
    file_name(header);
    for (const std::string& a : split_addresses(get_header_field(header, "To"))) decode_address(a);
    // Without "=?" the text comes back as it is.
    const std::string subject = get_header_field(header, "Subject");
    if (subject.find("=?") == std::string::npos && decode_words(subject) != subject) __builtin_trap();
    decode_words(head);
    header_parameter(head, "filename", Words::decode);
    if (tavimor::percent_decoded(head).size() > head.size()) __builtin_trap();
    if (!input.empty()) charset_to_utf8(input.substr(1, 512), charsets[static_cast<unsigned char>(input[0]) % 10]);
    decode_body(input, "BASE64");
    if (quoted_printable_decode(input).size() > input.size()) __builtin_trap();
    return 0;
}
