// Text encoders and the six REXX functions built on them.  Values that are
// UTF-8 text (frame/utf8.h) keep their characters through the HTML escape;
// bytes get the Latin-1 entities they always had.
#include "cgi/encoders.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/utf8.h"
#include "frame/variables.h"

namespace tavimor::cgi {

namespace {

bool has(std::string_view options, char letter) {
    return options.find(letter) != std::string_view::npos;
}

// Replacement text per byte and its length: 1 for a byte that stands for
// itself, 0 for LF (dropped); CR becomes "<p>".  For UTF-8 text the bytes
// above 127 belong to characters and stand for themselves.
struct EscapeTable {
    std::array<std::array<char, 8>, 256> entity{};  // the longest is "&Ccedil;"
    std::array<unsigned char, 256> length{};
    constexpr explicit EscapeTable(bool latin1) {
        struct E { unsigned char byte; const char* text; };
        constexpr E entries[] = {
            {0x3C, "&lt;"},     {0x3E, "&gt;"},     {0x26, "&amp;"},    {0x22, "&quot;"},
            {0xC7, "&Ccedil;"}, {0xFC, "&uuml;"},   {0xE9, "&eacute;"}, {0xE2, "&acirc;"},
            {0xE4, "&auml;"},   {0xE0, "&agrave;"}, {0xE5, "&aring;"},  {0xE7, "&ccedil;"},
            {0xEA, "&ecirc;"},  {0xEB, "&euml;"},   {0xE8, "&egrave;"}, {0xEF, "&iuml;"},
            {0xEE, "&icirc;"},  {0xEC, "&igrave;"}, {0xC4, "&Auml;"},   {0xC5, "&Aring;"},
            {0xC9, "&Eacute;"}, {0xE6, "&aelig;"},  {0xC6, "&AElig;"},  {0xF4, "&ocirc;"},
            {0xF6, "&ouml;"},   {0xF2, "&ograve;"}, {0xFB, "&ucirc;"},  {0xF9, "&ugrave;"},
            {0xFF, "&yuml;"},   {0xD6, "&Ouml;"},   {0xDC, "&Uuml;"},   {0xF8, "&oslash;"},
            {0xE1, "&aacute;"}, {0xED, "&iacute;"}, {0xF3, "&oacute;"}, {0xF1, "&ntilde;"},
            {0xFA, "&uacute;"}, {0xD1, "&Ntilde;"}, {0xDF, "&szlig;"},  {0x2F, "&#47;"},
            // The apostrophe too, so that the text can stand between either
            // kind of attribute quotes.
            {0x27, "&#39;"},
        };
        for (auto& l : length) l = 1;
        for (const E& e : entries) {
            if (e.byte >= 0x80 && !latin1) continue;
            const std::string_view text = e.text;
            for (std::size_t i = 0; i < text.size(); ++i) entity[e.byte][i] = text[i];
            length[e.byte] = static_cast<unsigned char>(text.size());
        }
        entity['\r'] = {'<', 'p', '>'};
        length['\r'] = 3;
        length['\n'] = 0;
    }
};
constexpr EscapeTable byte_table(true), text_table(false);

// Position of the first byte above 127, eight bytes at a time: an ASCII
// value, the common case, costs one quick scan and no decoding.
std::size_t first_high_byte(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return i;
    return std::string_view::npos;
}

// utf8::valid(text.substr(from)), where text[from] is its first byte above
// 127.  No well-formed sequence holds an ASCII byte, so each run of high
// bytes is checked on its own and the ASCII between them is skipped a word
// at a time: mostly-ASCII text costs little more than the scan.
bool valid_from(std::string_view text, std::size_t from) {
    while (true) {
        std::size_t end = from;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80) ++end;
        if (!utf8::valid(text.substr(from, end - from))) return false;
        const std::size_t next = first_high_byte(text.substr(end));
        if (next == std::string_view::npos) return true;
        from = end + next;
    }
}

std::string escape_with(const EscapeTable& table, std::string_view text, bool drop_cr) {
    // Two passes: size the output exactly, then fill it, so that a value of
    // many megabytes costs one allocation.
    std::size_t size = 0;
    for (const char c : text) size += table.length[static_cast<unsigned char>(c)];
    if (drop_cr) size -= 3 * static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    std::string out(size, '\0');
    char* o = out.data();
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\r' && drop_cr) continue;
        const std::size_t n = table.length[b];
        if (n == 1) {
            *o++ = c;
        } else if (n != 0) {
            std::memcpy(o, table.entity[b].data(), n);
            o += n;
        }
    }
    return out;
}

// The bytes a URL carries as they are: RFC 3986's unreserved characters.
struct UrlPlain {
    std::array<bool, 256> plain{};
    constexpr UrlPlain() {
        for (int c = '0'; c <= '9'; ++c) plain[c] = true;
        for (int c = 'A'; c <= 'Z'; ++c) plain[c] = plain[c + 32] = true;
        for (const char c : std::string_view("-._~")) plain[static_cast<unsigned char>(c)] = true;
    }
};
constexpr UrlPlain url_plain;

constexpr std::string_view disguise_alphabet =
    " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz,./<>?;:{}[]\\|=+-_)(*&^%$#@!`~";

}  // namespace

std::string url_decode(std::string_view text, std::string_view options) {
    std::string out;
    out.reserve(text.size());
    const bool drop_cr = has(options, 'C'), drop_lf = has(options, 'L');
    const bool drop_dq = has(options, 'D'), drop_sq = has(options, 'S');
    const bool lf_p = has(options, 'P'), lf_br = has(options, 'B');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size()) {
            const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
            if (hi < 0 || lo < 0) continue;  // the "%" is dropped; the next character is ordinary
            const int code = hi * 16 + lo;
            i += 2;
            if (code == 0x0D && drop_cr) continue;
            if (code == 0x0A && drop_lf) continue;
            if (code == 0x22 && drop_dq) continue;
            if (code == 0x27 && drop_sq) continue;
            if (code == 0x0A && lf_p) { out += "<p>"; continue; }
            if (code == 0x0A && lf_br) { out += "<br>"; continue; }
            out += static_cast<char>(code);
        } else {
            out += c;
        }
    }
    return out;
}

std::string url_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::size_t size = text.size();
    for (const char c : text) size += url_plain.plain[static_cast<unsigned char>(c)] ? 0 : 2;
    std::string out(size, '\0');
    char* o = out.data();
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (url_plain.plain[b]) {
            *o++ = c;
        } else {
            o[0] = '%';
            o[1] = digits[b >> 4];
            o[2] = digits[b & 15];
            o += 3;
        }
    }
    return out;
}

std::string html_escape(std::string_view text, bool drop_cr) {
    const utf8::Charset charset = utf8::site_charset();
    if (charset == utf8::Charset::latin1) return escape_with(byte_table, text, drop_cr);
    const std::size_t high = first_high_byte(text);
    // Both tables agree on ASCII.
    if (high == std::string_view::npos) return escape_with(byte_table, text, drop_cr);
    if (valid_from(text, high)) return escape_with(text_table, text, drop_cr);
    if (charset == utf8::Charset::utf8) return escape_with(text_table, utf8::sanitized(text), drop_cr);
    return escape_with(byte_table, text, drop_cr);
}

std::string double_quotes(std::string_view text, bool apostrophes, bool quotes) {
    std::string out;
    out.reserve(text.size() + 16);
    for (const char c : text) {
        out += c;
        if ((c == '\'' && apostrophes) || (c == '"' && quotes)) out += c;
    }
    return out;
}

std::string disguise(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 2);
    for (const char c : text) {
        if (disguise_alphabet.find(c) == std::string_view::npos) return {};
        const unsigned v = static_cast<unsigned char>(c) * 2u;
        out += digits[v >> 4];
        out += digits[v & 15];
    }
    return out;
}

std::string undisguise(std::string_view text) {
    if (text.size() % 2 != 0) return {};
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return {};
        out += static_cast<char>((hi * 16 + lo) / 2);
    }
    return out;
}

}  // namespace tavimor::cgi

using namespace tavimor;

namespace {

// The answers of the functions that change a variable in place.
constexpr char changed[] = "0";
constexpr char unchanged[] = "1";  // nothing to change, or the variable could not be set

}  // namespace

// url2ascii(name [, options]) -> "0" decoded in place, "1" not
TAVIMOR_FUNCTION(url2ascii) {
    if (call.holds_nul(0)) return unchanged;
    const std::string name = call.upper(0);
    const std::string value = getvariable(name);
    if (value.empty()) return unchanged;
    const std::string decoded = cgi::url_decode(value, call.arg(1));
    if (decoded.empty()) return unchanged;
    return setvariable(name, decoded) ? changed : unchanged;
}

// ascii2url(name) -> "0" encoded in place, "1" not
TAVIMOR_FUNCTION(ascii2url) {
    if (call.holds_nul(0)) return unchanged;
    const std::string name = call.upper(0);
    const std::string value = getvariable(name);
    if (value.empty()) return unchanged;
    return setvariable(name, cgi::url_encode(value)) ? changed : unchanged;
}

// ascii2html(name [, mode]) -> "0" escaped in place, "1" not
TAVIMOR_FUNCTION(ascii2html) {
    if (call.holds_nul(0)) return unchanged;
    const std::string name = call.upper(0);
    const bool drop_cr = equal_nocase(trim_blanks(call.arg(1)), "CR");
    return setvariable(name, cgi::html_escape(getvariable(name), drop_cr)) ? changed : unchanged;
}

// doublequoted(name [, quotes]) -> "0" quotes doubled in place, "1" not
TAVIMOR_FUNCTION(doublequoted) {
    if (call.holds_nul(0)) return unchanged;
    const std::string name = call.upper(0);
    char which = 'B';  // both kinds
    if (call.count() == 2) {
        const std::string mode = call.upper(1);
        if (mode == "S" || mode == "D") which = mode[0];
    }
    const std::string value =
        cgi::double_quotes(getvariable(name), which != 'D', which != 'S');
    return setvariable(name, value) ? changed : unchanged;
}

// encodestring(text) -> the disguised text, or "" for a text it cannot disguise
TAVIMOR_FUNCTION(encodestring) { return cgi::disguise(call.arg(0)); }

// decodestring(text) -> the restored text, or "" for a text that is no disguise
TAVIMOR_FUNCTION(decodestring) { return cgi::undisguise(call.arg(0)); }
