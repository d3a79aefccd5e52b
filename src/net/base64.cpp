// Base64 encoder and decoder; table-driven, one pass over the input.
#include "net/base64.h"

#include <array>
#include <cstdint>

namespace tavimor::net {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Character code -> 6-bit value; 64 marks "=", 255 anything else.
constexpr std::array<std::uint8_t, 256> decode_table = [] {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = 255;
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    t['='] = 64;
    return t;
}();

}  // namespace

void base64_append(std::string& out, std::string_view bytes) {
    const std::size_t start = out.size();
    out.resize(start + base64_length(bytes.size()));
    char* o = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t n = bytes.size();
    for (; n >= 3; n -= 3, p += 3, o += 4) {
        const std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        o[0] = alphabet[v >> 18];
        o[1] = alphabet[v >> 12 & 63];
        o[2] = alphabet[v >> 6 & 63];
        o[3] = alphabet[v & 63];
    }
    if (n > 0) {
        const std::uint32_t v = std::uint32_t{p[0]} << 16 | (n > 1 ? std::uint32_t{p[1]} << 8 : 0);
        o[0] = alphabet[v >> 18];
        o[1] = alphabet[v >> 12 & 63];
        o[2] = n > 1 ? alphabet[v >> 6 & 63] : '=';
        o[3] = '=';
    }
}

std::string base64_decode(std::string_view text) {
    // Every four characters give at most three bytes.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    std::uint32_t group = 0;
    int filled = 0;   // characters in the current group
    int padding = 0;  // "=" among them
    auto finish = [&](int have) {
        // have characters carry have*6 bits: 4 -> 3 bytes, 3 -> 2, 2 -> 1.
        group <<= 6 * (4 - have);
        int bytes = have == 4 ? 3 : have - 1;
        bytes -= padding;
        for (int i = 0; i < bytes; ++i) *o++ = static_cast<char>(group >> (16 - 8 * i) & 0xFF);
        group = 0;
        filled = 0;
        padding = 0;
    };
    while (p < end) {
        // Whole groups of four alphabet characters, the bulk of any body,
        // decode straight through; "=" (64) and strangers (255) have one
        // of the two high bits set and leave this path.
        if (filled == 0) {
            while (end - p >= 4) {
                const std::uint32_t a = decode_table[p[0]], b = decode_table[p[1]], c = decode_table[p[2]],
                                    d = decode_table[p[3]];
                if ((a | b | c | d) & 0xC0) break;
                const std::uint32_t v = a << 18 | b << 12 | c << 6 | d;
                o[0] = static_cast<char>(v >> 16);
                o[1] = static_cast<char>(v >> 8 & 0xFF);
                o[2] = static_cast<char>(v & 0xFF);
                o += 3;
                p += 4;
            }
            if (p == end) break;
        }
        const std::uint8_t v = decode_table[*p++];
        if (v == 255) continue;
        if (v == 64) {
            ++padding;
            group <<= 6;
        } else {
            group = group << 6 | v;
        }
        if (++filled == 4) finish(4);
    }
    if (filled > 1) finish(filled);
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

}  // namespace tavimor::net
