// Characters of a document as the PDF file writes them: Windows-1252 for
// the standard fonts (their WinAnsiEncoding), UTF-16BE for the strings of
// the information dictionary.
#pragma once

#include <string>
#include <string_view>

namespace tavimor::pdf {

// True when every byte of text is below 0x80.
bool is_ascii(std::string_view text);

// The Windows-1252 byte of code point cp, or -1 when it has none.
int windows_1252(char32_t cp);

// The character that Windows-1252 byte b stands for; the five bytes it
// leaves undefined keep their Latin-1 meaning.
char32_t from_windows_1252(unsigned char b);

// Appends an information string: an ASCII value as a literal string
// escaped as escape_text escapes it, any other value as a hexadecimal
// string of UTF-16BE with a byte order mark.  The value is read by the
// library's UTF-8 rule; bytes as Windows-1252, as the text of the page.
void append_info_string(std::string_view value, std::string& out);

// Appends the four hexadecimal digits of a 16-bit value.
void append_hex4(unsigned value, std::string& out);

// Appends code point cp as UTF-16BE in hexadecimal digits (a surrogate
// pair beyond the BMP).
void append_utf16(char32_t cp, std::string& out);

}  // namespace tavimor::pdf
