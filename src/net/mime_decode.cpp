// Body decoding for the message parser.
#include "net/mime_decode.h"

#include <cstring>

#include "net/base64.h"

namespace tavimor::net {

namespace {

// The frame's hex_digit, written here again so that it inlines into the
// decoding loop below (the frame's lives in another translation unit).
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string quoted_printable_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Copy the run up to the next "=" in one piece.
        const void* at = std::memchr(text.data() + pos, '=', text.size() - pos);
        const std::size_t eq = at ? static_cast<std::size_t>(static_cast<const char*>(at) - text.data()) : text.size();
        out.append(text.substr(pos, eq - pos));
        if (eq == text.size()) break;
        if (eq + 2 < text.size() && text[eq + 1] == '\r' && text[eq + 2] == '\n') {
            pos = eq + 3;
            continue;
        }
        const int hi = eq + 2 < text.size() ? hex_digit(text[eq + 1]) : -1;
        const int lo = eq + 2 < text.size() ? hex_digit(text[eq + 2]) : -1;
        if (hi >= 0 && lo >= 0) {
            out.push_back(static_cast<char>(hi << 4 | lo));
            pos = eq + 3;
        } else {
            out.push_back('=');
            pos = eq + 1;
        }
    }
    return out;
}

std::string decode_body(std::string_view content, std::string_view encoding) {
    if (encoding == "BASE64") return base64_decode(content);
    if (encoding == "QUOTED-PRINTABLE") return quoted_printable_decode(content);
    return std::string(content);
}

}  // namespace tavimor::net
