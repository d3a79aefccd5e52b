// The code-page case map built from the locale the environment names, and
// UTF-8 text's case map from C.UTF-8.
#include "text/casemap.h"

#include "frame/utf8.h"
#include "platform/locale.h"

namespace tavimor::text {

CaseMap::CaseMap(const Table& upper_table) : upper_(upper_table) {
    for (int c = 0; c < 256; ++c) lower_[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
    // Walking downwards leaves the lowest source byte as the last one written.
    for (int c = 255; c >= 0; --c) {
        const unsigned char u = upper_[static_cast<std::size_t>(c)];
        if (u != c) lower_[u] = static_cast<unsigned char>(c);
    }
}

const CaseMap& CaseMap::instance() {
    // Initialisation of a local static is thread-safe and happens once.
    static const CaseMap map(platform::upper_table());
    return map;
}

void CaseMap::upper_in_place(std::string& text) const {
    for (char& c : text) c = upper(c);
}

void CaseMap::lower_in_place(std::string& text) const {
    for (char& c : text) c = lower(c);
}

std::string CaseMap::upper(std::string_view text) const {
    std::string out(text);
    upper_in_place(out);
    return out;
}

std::string CaseMap::lower(std::string_view text) const {
    std::string out(text);
    lower_in_place(out);
    return out;
}

}  // namespace tavimor::text

namespace tavimor::text {

char32_t upper_char(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return platform::wide_upper(c);
}

char32_t lower_char(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return platform::wide_lower(c);
}

namespace {

// Each character of text through map; runs of ASCII without a letter that
// changes are copied as they stand, ill-formed sequences byte for byte.
template <typename Map>
std::string map_chars(std::string_view text, Map map) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto b = static_cast<unsigned char>(text[pos]);
        if (b < 0x80) {
            out += static_cast<char>(map(b));
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t c = utf8::next(text, pos);
        // next() answers U+FFFD for an ill-formed sequence; only a real
        // U+FFFD takes three bytes that spell it.
        if (c == utf8::replacement && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
            out.append(text, start, pos - start);
            continue;
        }
        utf8::append(out, map(c));
    }
    return out;
}

}  // namespace

std::string utf8_upper(std::string_view text) { return map_chars(text, upper_char); }

std::string utf8_lower(std::string_view text) { return map_chars(text, lower_char); }

std::string utf8_fold(std::string_view text) {
    return map_chars(text, [](char32_t c) { return upper_char(lower_char(c)); });
}

}  // namespace tavimor::text
