/*
 * Decides whether a value is UTF-8 text or plain bytes, and checks, cuts, counts, decodes and
 * writes UTF-8. The strict check is well_formed_at, which valid, next and sanitized share, so they
 * agree on what is ill-formed; where it answers 0, invalid_prefix tells next how far to skip.
 * cut_back, count and offset_of look at continuation bytes alone and rely on the caller to pass
 * UTF-8. The one lasting state is the charset that site_charset keeps.
 */
#include "frame/utf8.h"

#include "platform/ascii.h"
#include "platform/environment.h"

namespace tavimor::utf8 {

Charset site_charset() {
    // The initialiser runs on the first call alone, so a change of the environment after that has
    // no effect.
    static const Charset charset = [] {
        const std::string value = platform::environment("TAVIMOR_CHARSET").value_or("");
        if (platform::equal_nocase(value, "utf-8") || platform::equal_nocase(value, "utf8")) return Charset::utf8;
        if (platform::equal_nocase(value, "latin-1") || platform::equal_nocase(value, "latin1") ||
            platform::equal_nocase(value, "iso-8859-1"))
            return Charset::latin1;
        return Charset::automatic;
    }();
    return charset;
}

namespace {

// Length of the well-formed sequence at text[pos], or 0 when ill-formed.
std::size_t well_formed_at(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) return 1;
    const std::size_t len = sequence_length(b0);
    // A length of 1 here means a byte that cannot lead: a stray continuation byte, C0, C1 or F5 to
    // FF. The size test must come before the reads of the following bytes.
    if (len == 1 || pos + len > text.size()) {
        return 0;
    }
    const auto b1 = static_cast<unsigned char>(text[pos + 1]);
    // The second byte's range depends on the lead byte (no overlong forms,
    // no surrogates, nothing beyond U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    // ED A0 80 would decode to the surrogate U+D800 and F4 90 80 80 to U+110000; both fail on
    // their second byte.
    if (b0 == 0xE0) lo = 0xA0;
    else if (b0 == 0xED) hi = 0x9F;
    else if (b0 == 0xF0) lo = 0x90;
    else if (b0 == 0xF4) hi = 0x8F;
    if (b1 < lo || b1 > hi) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (!is_continuation(static_cast<unsigned char>(text[pos + i]))) return 0;
    return len;
}

// Length of the maximal prefix of an ill-formed sequence at text[pos]: the
// lead byte and the continuation bytes that could still have belonged to it.
std::size_t invalid_prefix(std::string_view text, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    const std::size_t want = sequence_length(b0);
    if (want == 1 || pos + 1 >= text.size()) return 1;
    const auto b1 = static_cast<unsigned char>(text[pos + 1]);
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 == 0xE0) lo = 0xA0;
    else if (b0 == 0xED) hi = 0x9F;
    else if (b0 == 0xF0) lo = 0x90;
    else if (b0 == 0xF4) hi = 0x8F;
    // The second byte is left for the next call, as it may start a character: in C3 41 the 41 is
    // still read as "A".
    if (b1 < lo || b1 > hi) return 1;
    std::size_t n = 2;
    while (n < want && pos + n < text.size() && is_continuation(static_cast<unsigned char>(text[pos + n]))) ++n;
    return n;
}

}  // namespace

bool valid(std::string_view text) {
    std::size_t pos = 0;
    const std::size_t n = text.size();
    while (pos < n) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t len = well_formed_at(text, pos);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

bool has_high_bytes(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    return false;
}

bool is_text(std::string_view text, Charset charset) {
    switch (charset) {
    case Charset::utf8: return true;
    case Charset::latin1: return false;
    case Charset::automatic: break;
    }
    // Pure ASCII answers false, since its bytes and characters coincide and byte handling gives
    // the same result.
    return has_high_bytes(text) && valid(text);
}

bool is_text(std::string_view text) { return is_text(text, site_charset()); }

std::size_t cut_back(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text.size();
    // text[max_bytes] is the first byte left out; when it continues a
    // character, that character starts before the cut and goes too.
    std::size_t end = max_bytes;
    // Three steps suffice, as a character has at most three continuation bytes. For 61 C3 A9 cut
    // at 2, text[2] is A9, so end moves to 1 and the C3 goes too.
    for (int back = 0; back < 3 && end > 0 && is_continuation(static_cast<unsigned char>(text[end])); ++back) --end;
    return is_continuation(static_cast<unsigned char>(text[end])) ? max_bytes : end;
}

std::size_t count(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text)
        if (!is_continuation(static_cast<unsigned char>(c))) ++n;
    return n;
}

std::size_t offset_of(std::string_view text, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
        // seen counts the characters that start before i, so for C3 A9 61 and n = 1 the answer is
        // 2.
        if (seen == n) return i;
        ++seen;
    }
    return text.size();
}

char32_t next(std::string_view text, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(text[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    const std::size_t len = well_formed_at(text, pos);
    if (len == 0) {
        pos += invalid_prefix(text, pos);
        return replacement;
    }
    char32_t cp = 0;
    switch (len) {
    case 2: cp = b0 & 0x1F; break;
    case 3: cp = b0 & 0x0F; break;
    default: cp = b0 & 0x07; break;
    }
    // Six bits come from each continuation byte: E2 82 AC starts as 2, becomes 82 and then 20AC
    // (hexadecimal).
    for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    pos += len;
    return cp;
}

void append(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = replacement;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string sanitized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t len = well_formed_at(text, pos);
        if (len > 0) {
            out.append(text.data() + pos, len);
            pos += len;
        } else {
            // next advances pos, by at least one byte, so the loop ends; as len is 0 it returns
            // the replacement character.
            append(out, next(text, pos));
        }
    }
    return out;
}

std::string from_latin1(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    // The cast keeps a high byte within 80 to FF; a negative char would turn into a huge code
    // point and come out as U+FFFD.
    for (const char c : bytes) append(out, static_cast<unsigned char>(c));
    return out;
}

}  // namespace tavimor::utf8
