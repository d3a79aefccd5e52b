// URL encoding and the UTF-8 paths of the encoders and the frame: the
// encoding reads back through url_decode and holds only unreserved
// characters and %HH; valid UTF-8 stays valid through the HTML escape and
// through the 255-byte cuts of an argument and a result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "cgi/encoders.h"
#include "frame/utf8.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::view(data, size);

    const std::string encoded = tavimor::cgi::url_encode(text);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) continue;
        if (c != '%' || i + 2 >= encoded.size()) __builtin_trap();
        for (const char d : encoded.substr(i + 1, 2))
            if (!((d >= '0' && d <= '9') || (d >= 'A' && d <= 'F'))) __builtin_trap();
        i += 2;
    }
    if (tavimor::cgi::url_decode(encoded) != text) __builtin_trap();

    const bool valid = tavimor::utf8::valid(text);
    if (valid && !tavimor::utf8::valid(tavimor::cgi::html_escape(text, size > 0 && data[0] & 1))) __builtin_trap();

    // getpath("/", "", text): the text is a short argument cut at 255 bytes,
    // and the path built from it a result cut at 255 again.  Trimming takes
    // only ASCII off its ends, so valid text gives a valid path.
    if (text.find('\0') == std::string_view::npos) {
        const std::string path = fuzz::call(getpath, {"/ab/", "", text});
        if (path.size() > 255) __builtin_trap();
        if (valid && !tavimor::utf8::valid(path)) __builtin_trap();
    }
    return 0;
}
