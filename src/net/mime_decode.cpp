// Body and header-text decoding for the message parser.
#include "net/mime_decode.h"

#include <cstring>
#include <optional>

#include "frame/utf8.h"
#include "net/base64.h"
#include "platform/ascii.h"
#include "platform/charset.h"

namespace tavimor::net {

namespace {

// The frame's hex_digit, written here again so that it inlines into the
// decoding loop below (the frame's lives in another translation unit).
int hex_digit(char c) {
    // Gives 0 to 15, or -1 for any other character; both decoders test for the negative value
    // before they shift two digits into a byte.
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// CR and LF count as blanks here, so a line end inside a word makes it malformed, and one between
// two words is dropped with the other blanks.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// "=" is not accepted: encoded_word strips the padding first, so one left in the middle, as in
// "QQ=Q", rejects the word.
bool is_base64_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// An encoded word that starts at text[at] ("=?" already seen).
struct Word {
    // A view into the text given to encoded_word, so it lives only as long as that text.
    std::string_view charset;  // without its "*language"
    // Still in the word's own charset; decode_words converts them once the whole run is collected.
    std::string bytes;
    std::size_t end;  // just past the closing "?="
};

std::optional<Word> encoded_word(std::string_view text, std::size_t at) {
    constexpr std::size_t longest_charset = 64;  // keeps a scan over "=?=?=?..." linear
    std::size_t p = at + 2;
    const std::size_t charset_from = p;
    while (p < text.size() && text[p] != '?') {
        const char c = text[p];
        if (is_blank(c) || c == '"' || c == '(' || c == ')' || c == '<' || c == '>' || c == ',' || c == ';' ||
            c == '=' || p - charset_from >= longest_charset)
            return std::nullopt;
        ++p;
    }
    // Three more characters must follow the charset: "?", the encoding letter and "?". The size
    // test also covers a scan that ran to the end of the text.
    if (p == charset_from || p + 2 >= text.size() || text[p + 2] != '?') return std::nullopt;
    std::string_view charset = text.substr(charset_from, p - charset_from);
    if (const std::size_t star = charset.find('*'); star != std::string_view::npos) charset = charset.substr(0, star);
    // A charset that is nothing but a language, such as "*en", is empty after the cut.
    if (charset.empty()) return std::nullopt;
    const char kind = platform::upper_ascii(text[p + 1]);
    if (kind != 'B' && kind != 'Q') return std::nullopt;
    const std::size_t from = p + 3;
    std::size_t close = from;
    while (close < text.size() && text[close] != '?') {
        if (is_blank(text[close])) return std::nullopt;
        ++close;
    }
    if (close + 1 >= text.size() || text[close + 1] != '=') return std::nullopt;
    const std::string_view encoded = text.substr(from, close - from);

    Word w{charset, {}, close + 2};
    if (kind == 'B') {
        std::size_t data = encoded.size();
        while (data > 0 && encoded[data - 1] == '=') --data;
        // Base64 ends with at most two "="; "QQ==" leaves data at 2 and passes.
        if (encoded.size() - data > 2) return std::nullopt;
        for (std::size_t i = 0; i < data; ++i)
            if (!is_base64_char(encoded[i])) return std::nullopt;
        w.bytes = base64_decode(encoded);
    } else {
        w.bytes.reserve(encoded.size());
        for (std::size_t i = 0; i < encoded.size(); ++i) {
            const char c = encoded[i];
            if (c == '_') {
                w.bytes.push_back(' ');
            } else if (c == '=') {
                // hi is -1 when fewer than two characters follow, and lo is read only after a good
                // hi, so neither index passes the end. "=C3" gives 12 and 3, joined to the byte
                // 195.
                const int hi = i + 2 < encoded.size() ? hex_digit(encoded[i + 1]) : -1;
                const int lo = hi >= 0 ? hex_digit(encoded[i + 2]) : -1;
                if (lo < 0) return std::nullopt;
                w.bytes.push_back(static_cast<char>(hi << 4 | lo));
                i += 2;
            } else {
                w.bytes.push_back(c);
            }
        }
    }
    return w;
}

}  // namespace

std::string quoted_printable_decode(std::string_view text) {
    std::string out;
    // No step writes more bytes than it reads, so this size is enough for the whole result.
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
            // Only the "=" is used up, so what follows is looked at afresh: "==41" becomes "=A".
            out.push_back('=');
            pos = eq + 1;
        }
    }
    return out;
}

// The comparison is case-sensitive, so callers pass the encoding through upper() first; an empty
// one returns the content unchanged.
std::string decode_body(std::string_view content, std::string_view encoding) {
    if (encoding == "BASE64") return base64_decode(content);
    if (encoding == "QUOTED-PRINTABLE") return quoted_printable_decode(content);
    return std::string(content);
}

std::string charset_to_utf8(std::string_view bytes, std::string_view charset) {
    using platform::equal_nocase;
    // The charsets excepted here write other characters with bytes below 128, so a lack of high
    // bytes does not make them ASCII: "+AOk-" in UTF-7 is "é".
    if (!utf8::has_high_bytes(bytes) &&
        !(equal_nocase(charset, "utf-7") || platform::startswith_nocase(charset, "iso-2022") ||
          platform::startswith_nocase(charset, "utf-16") || platform::startswith_nocase(charset, "utf-32") ||
          equal_nocase(charset, "hz-gb-2312")))
        return std::string(bytes);  // ASCII reads the same in every other charset mail uses
    if (equal_nocase(charset, "utf-8") || equal_nocase(charset, "utf8") || equal_nocase(charset, "us-ascii"))
        return std::string(bytes);
    if (equal_nocase(charset, "iso-8859-1") || equal_nocase(charset, "latin1") || equal_nocase(charset, "latin-1"))
        return utf8::from_latin1(bytes);
    if (std::optional<std::string> text = platform::to_utf8(bytes, charset)) return std::move(*text);
    return std::string(bytes);
}

std::string decode_words(std::string_view text) {
    std::size_t at = text.find("=?");
    if (at == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;  // text before this is in out or in the pending run
    std::string run;          // bytes of adjacent words in one charset, not yet converted
    std::string_view run_charset;
    std::size_t run_end = std::string_view::npos;  // where the last word of the run ended
    // run_end, not an empty run, tells whether a word is pending, since a word may decode to no
    // bytes.
    auto flush = [&] {
        if (run_end == std::string_view::npos) return;
        out.append(charset_to_utf8(run, run_charset));
        run.clear();
        run_end = std::string_view::npos;
    };
    while (at != std::string_view::npos) {
        std::optional<Word> w = encoded_word(text, at);
        if (!w) {
            // The malformed word is not copied yet; it stays behind copied and goes out with the
            // next between or the tail. Searching from the next character still finds a good word
            // inside it, as in "=?=?utf-8?Q?a?=", which gives "=?a".
            at = text.find("=?", at + 1);
            continue;
        }
        const std::string_view between = text.substr(copied, at - copied);
        // False without a pending run, so blanks before the first word are kept. Words that touch
        // leave between empty, which counts as blanks.
        bool only_blanks = run_end != std::string_view::npos;
        for (const char c : between) only_blanks = only_blanks && is_blank(c);
        // "=?utf-8?Q?=C3?= =?utf-8?Q?=A9?=" collects both bytes here and converts them together to
        // one "é"; converted singly, each would be half a character.
        if (only_blanks && platform::equal_nocase(w->charset, run_charset)) {
            run.append(w->bytes);  // the blanks between two words go
        } else {
            // The pending run stands before between in the text, so it must go out first. Blanks
            // between words of different charsets are dropped too.
            flush();
            if (!only_blanks) out.append(between);
            run = std::move(w->bytes);
            // Points into text, not into w, so it stays valid after w is gone.
            run_charset = w->charset;
        }
        run_end = w->end;
        copied = w->end;
        at = text.find("=?", copied);
    }
    // The last run is still unconverted when the search ends, and must precede the remaining text.
    flush();
    out.append(text.substr(copied));
    return out;
}

}  // namespace tavimor::net
