// URL decoding with every option set; the first byte picks the options.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cgi/encoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static constexpr char letters[] = "CLDSPB";
    char options[7];
    std::size_t n = 0;
    for (int i = 0; i < 6; ++i)
        if (data[0] >> i & 1) options[n++] = letters[i];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto out = tavimor::cgi::url_decode(text, std::string_view(options, n));
    // Decoding never grows a text except by the "<p>" and "<br>" expansions.
    if (out.size() > text.size() * 2) __builtin_trap();
    tavimor::cgi::html_escape(text, data[0] & 0x80);
    const auto d = tavimor::cgi::disguise(text.substr(0, 127));
    if (!d.empty() && tavimor::cgi::undisguise(d) != text.substr(0, 127)) __builtin_trap();
    return 0;
}
