// The case maps: for bytes the code page's (upper case from the
// environment's locale for every byte value, and lower case as its
// inverse; one map per process, built on first use), and for UTF-8 text
// that of C.UTF-8, character by character.  Text functions and field
// validation share them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tavimor::text {

class CaseMap {
public:
    using Table = std::array<unsigned char, 256>;

    // Builds the map from an upper-case table.  The lower-case table is its
    // inverse: a byte that is the upper case of other bytes becomes the
    // lowest-numbered of them; every other byte stays.
    explicit CaseMap(const Table& upper_table);

    // The process-wide map for the environment's locale.
    static const CaseMap& instance();

    unsigned char upper(unsigned char c) const { return upper_[c]; }
    unsigned char lower(unsigned char c) const { return lower_[c]; }
    char upper(char c) const { return static_cast<char>(upper_[static_cast<unsigned char>(c)]); }
    char lower(char c) const { return static_cast<char>(lower_[static_cast<unsigned char>(c)]); }

    std::string upper(std::string_view text) const;
    std::string lower(std::string_view text) const;
    void upper_in_place(std::string& text) const;
    void lower_in_place(std::string& text) const;

    const Table& upper_table() const { return upper_; }
    const Table& lower_table() const { return lower_; }

private:
    Table upper_;
    Table lower_;
};

// Shorthands on the process-wide map.
inline std::string codepage_upper(std::string_view text) { return CaseMap::instance().upper(text); }
inline std::string codepage_lower(std::string_view text) { return CaseMap::instance().lower(text); }

// UTF-8 text with each character mapped by C.UTF-8's simple case mapping
// (one character to one, so the sharp s U+00DF stays; its UTF-8 length may
// change: the dotless i U+0131 upper-cases to "I").  Ill-formed bytes are kept as
// they are: a case map never loses what it does not understand.
std::string utf8_upper(std::string_view text);
std::string utf8_lower(std::string_view text);

// The form in which two UTF-8 names are compared without regard to case:
// each character's upper case of its lower case, so that the final and
// medial sigma and the capital, the sharp s and its capital, and "i", "I",
// the dotless and the dotted Turkish letters each meet.
std::string utf8_fold(std::string_view text);

// The one-character steps of the maps above (ASCII mapped here, the rest by
// the C library).
char32_t upper_char(char32_t c);
char32_t lower_char(char32_t c);

}  // namespace tavimor::text
