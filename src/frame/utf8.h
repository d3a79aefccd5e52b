// UTF-8 text, one rule for the whole library.
//
// A value that is valid UTF-8 and holds at least one multi-byte character is
// UTF-8 text; any other value is bytes, handled byte by byte as always.  The
// site may fix the choice with TAVIMOR_CHARSET (environment): "utf-8" makes
// every value UTF-8 text (invalid bytes become U+FFFD where the library
// writes HTML or PDF), "latin-1" keeps every value bytes.  Any other or no
// setting: decided per value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavimor::utf8 {

enum class Charset { automatic, utf8, latin1 };

// TAVIMOR_CHARSET, read once per process.
Charset site_charset();

// True when text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).  ASCII text is valid.
bool valid(std::string_view text);

// True when text holds a byte of 0x80 or above.
bool has_high_bytes(std::string_view text);

// The library's rule: is this value UTF-8 text?
bool is_text(std::string_view text);

// Same rule with the charset given (for tests and callers that read it once).
bool is_text(std::string_view text, Charset charset);

// Length in bytes of the character that starts with lead byte c (1 for an
// ASCII byte or a byte that cannot start a character).
inline std::size_t sequence_length(unsigned char c) {
    if (c < 0xC2) return 1;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    if (c < 0xF5) return 4;
    return 1;
}

// True for a continuation byte (10xxxxxx).
inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The longest prefix of text of at most max_bytes bytes that does not end
// inside a character: text's length when it fits, otherwise max_bytes moved
// back over continuation bytes of an unfinished character.  Use only on UTF-8
// text; bytes are cut at max_bytes.
std::size_t cut_back(std::string_view text, std::size_t max_bytes);

// Number of characters of valid UTF-8 text (continuation bytes not counted).
std::size_t count(std::string_view text);

// Byte offset of the character numbered n (0-based) in UTF-8 text;
// text.size() when text has n characters or fewer.
std::size_t offset_of(std::string_view text, std::size_t n);

// The first n characters of UTF-8 text (all of it when it has fewer).
inline std::string_view first_chars(std::string_view text, std::size_t n) {
    return text.substr(0, offset_of(text, n));
}

constexpr char32_t replacement = 0xFFFD;

// Decodes the character at text[pos] and moves pos past it.  An ill-formed
// sequence gives U+FFFD and moves pos past its maximal invalid prefix (at
// least one byte), as the Unicode standard recommends.
char32_t next(std::string_view text, std::size_t& pos);

// Appends the UTF-8 form of code point cp (U+FFFD for a surrogate or a value
// beyond U+10FFFF).
void append(std::string& out, char32_t cp);

// The text as UTF-8: valid sequences kept, each ill-formed one replaced by
// U+FFFD.
std::string sanitized(std::string_view text);

// Latin-1 bytes as UTF-8 (each byte is the code point of the same value).
std::string from_latin1(std::string_view bytes);

}  // namespace tavimor::utf8
