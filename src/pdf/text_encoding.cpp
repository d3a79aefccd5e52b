// Windows-1252 and UTF-16BE for the PDF writer.  Bytes that are not UTF-8
// text are read as Windows-1252 rather than strict Latin-1: the two agree
// on every printable Latin-1 character, and the positions 0x80 to 0x9F,
// control characters in Latin-1, hold the euro sign and the typographic
// quotes that browsers send for pages labelled ISO-8859-1.
#include "pdf/text_encoding.h"

#include <cstdint>
#include <cstring>

#include "frame/utf8.h"
#include "pdf/pdf_file.h"

namespace tavimor::pdf {

namespace {

// Windows-1252 0x80 to 0x9F; 0 where the code page defines nothing.
constexpr char16_t high_block[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

constexpr char hex_digits[] = "0123456789ABCDEF";

}  // namespace

bool is_ascii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & highs) return false;
    }
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) >= 0x80) return false;
    return true;
}

int windows_1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    if (cp < 0x152 || cp > 0x2122) return -1;
    for (int i = 0; i < 32; ++i)
        if (high_block[i] == cp) return 0x80 + i;
    return -1;
}

char32_t from_windows_1252(unsigned char b) {
    if (b < 0x80 || b >= 0xA0 || high_block[b - 0x80] == 0) return b;
    return high_block[b - 0x80];
}

void append_hex4(unsigned value, std::string& out) {
    for (int shift = 12; shift >= 0; shift -= 4) out += hex_digits[(value >> shift) & 0xF];
}

void append_utf16(char32_t cp, std::string& out) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        append_hex4(0xD800 + (cp >> 10), out);
        append_hex4(0xDC00 + (cp & 0x3FF), out);
    } else {
        append_hex4(cp, out);
    }
}

void append_info_string(std::string_view value, std::string& out) {
    if (is_ascii(value)) {
        out += '(';
        escape_text(value, out);
        out += ')';
        return;
    }
    out.append("<FEFF");
    const bool text = utf8::is_text(value);
    std::size_t pos = 0;
    while (pos < value.size()) {
        char32_t cp = text ? utf8::next(value, pos) : from_windows_1252(static_cast<unsigned char>(value[pos++]));
        if (cp == '\r' || cp == '\n') cp = ' ';  // as the literal strings have it
        append_utf16(cp, out);
    }
    out += '>';
}

}  // namespace tavimor::pdf
