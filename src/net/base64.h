// Base64 as MIME bodies carry it (RFC 2045 alphabet, "=" padding).  The
// mail sender encodes attachments with it; the message parser decodes them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavimor::net {

// Length of the encoding of n bytes: four characters per started group of three.
constexpr std::size_t base64_length(std::size_t n) { return (n + 2) / 3 * 4; }

// Appends the encoding of bytes to out; only the last group is padded.
void base64_append(std::string& out, std::string_view bytes);

inline std::string base64_encode(std::string_view bytes) {
    std::string out;
    base64_append(out, bytes);
    return out;
}

// Decodes groups of four alphabet characters; every "=" in a group takes one
// byte off that group's three.  Characters outside the alphabet and "=" are
// skipped, and an unfinished group at the end decodes as far as it goes.
std::string base64_decode(std::string_view text);

}  // namespace tavimor::net
