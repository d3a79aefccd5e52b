// The code-page case map: upper case from the environment's locale for every
// byte value, and lower case as its inverse.  One map per process, built on
// first use; text functions and field validation share it.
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

}  // namespace tavimor::text
