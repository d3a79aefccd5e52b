// Code-page case map built from the locale the environment names.
#include "text/casemap.h"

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
