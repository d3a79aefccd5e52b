// ASCII letter case, the one case map that never depends on the locale:
// variable names, keywords, header names and environment names are compared
// and written with it everywhere in the library.
#pragma once

#include <string>
#include <string_view>

namespace tavimor::platform {

inline char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The text with its ASCII letters upper-cased; other bytes as they are.
inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = upper_ascii(c);
    return out;
}

// Equal when ASCII letter case is ignored.
inline bool equal_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    return true;
}

// True when text begins with prefix, ASCII letter case ignored.
inline bool startswith_nocase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_nocase(text.substr(0, prefix.size()), prefix);
}

}  // namespace tavimor::platform
