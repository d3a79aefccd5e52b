// The registration table: every REXX name the loader registers, in
// registration order, with its argument-count rule and which of its
// arguments are taken whole ("long") instead of being cut to 255 characters.
// Entry points, the loader's loop and the count checks all come from here.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/fixed_text.h"

namespace tavimor::frame {

enum class Rule : std::uint8_t { any, at_least, exactly, no_entry };

struct Row {
    FixedText<20> name;
    Rule rule;
    unsigned count;
    std::uint32_t long_args;  // bit i set: argument i+1 is a long argument

    constexpr bool accepts(unsigned long argc) const {
        switch (rule) {
        case Rule::any: return true;
        case Rule::at_least: return argc >= count;
        case Rule::exactly: return argc == count;
        case Rule::no_entry: return false;
        }
        return false;
    }
    constexpr bool is_long(unsigned long index) const {
        return index < 32 && (long_args >> index & 1u);
    }
};

constexpr std::uint32_t all_long = 0xFFFFFFFFu;

inline constexpr std::array<Row, 63> function_table{{
    {"url2ascii", Rule::at_least, 1, 0},
    {"ascii2html", Rule::at_least, 1, 0b11},
    {"encodestring", Rule::exactly, 1, 0},
    {"decodestring", Rule::exactly, 1, 0},
    {"gmttimestamp", Rule::at_least, 1, 0},
    {"dateadjust", Rule::at_least, 2, 0},
    {"dateverify", Rule::at_least, 1, 0},
    {"datedifference", Rule::at_least, 2, 0},
    {"datewithinrange", Rule::at_least, 3, 0},
    {"dateweekday", Rule::at_least, 1, 0},
    {"d2t", Rule::at_least, 1, 0},
    {"t2d", Rule::exactly, 1, 0},
    {"d2m", Rule::at_least, 1, 0},
    {"m2d", Rule::exactly, 1, 0},
    {"getformdata", Rule::any, 0, 0b1},
    {"getfieldnames", Rule::exactly, 1, 0b1},
    {"getfielddata", Rule::at_least, 3, all_long},
    {"buildhtmlgraph", Rule::exactly, 3, 0},
    {"buildhtmlcssgraph", Rule::no_entry, 0, 0},
    {"buildhtmlcalendar", Rule::at_least, 3, 0b1111},
    {"buildhtmlcsscalendar", Rule::at_least, 3, 0b11111},
    {"cgiscripterror", Rule::any, 0, 0},
    {"validate", Rule::at_least, 1, 0},
    {"doublequoted", Rule::at_least, 1, 0},
    {"gettextstringname", Rule::at_least, 2, 0},
    {"gettextstring", Rule::at_least, 2, 0},
    {"getalltextstrings", Rule::exactly, 1, 0},
    {"gettextcollection", Rule::at_least, 2, 0},
    {"getalltextcollection", Rule::at_least, 2, 0},
    {"settextstring", Rule::at_least, 2, 0},
    {"settextcollection", Rule::at_least, 2, 0},
    {"addtextstring", Rule::at_least, 2, 0},
    {"gettextfile", Rule::at_least, 2, 0},
    {"getfile", Rule::at_least, 2, 0},
    {"writetofile", Rule::exactly, 2, 0},
    {"sendsmtp", Rule::at_least, 5, 0},
    {"pop3mail", Rule::at_least, 5, 0},
    {"parsesmtpmsg", Rule::at_least, 4, 0},
    {"gethttpdocument", Rule::at_least, 1, 0},
    {"returnbyhttp", Rule::at_least, 1, 0},
    {"urlredirect", Rule::at_least, 1, 0},
    {"ntpdatetime", Rule::at_least, 1, 0},
    {"renamefile", Rule::exactly, 2, 0},
    {"copyfile", Rule::exactly, 2, 0},
    {"deletefile", Rule::exactly, 1, 0},
    {"createdirectory", Rule::exactly, 1, 0},
    {"deletedirectory", Rule::at_least, 1, 0},
    {"copydirectory", Rule::at_least, 2, 0},
    {"getdirectoryusage", Rule::at_least, 1, 0},
    {"getimagesize", Rule::at_least, 1, 0},
    {"replacestring", Rule::at_least, 3, 0},
    {"stemsearch", Rule::at_least, 2, 0},
    {"capitalisestring", Rule::at_least, 1, 0},
    {"stringcase", Rule::at_least, 1, 0},
    {"charcount", Rule::at_least, 2, 0},
    {"buildhtmllist", Rule::at_least, 1, 0},
    {"buildpdf", Rule::at_least, 1, 0},
    {"rebootpc", Rule::any, 0, 0},
    {"setdatetime", Rule::at_least, 1, 0},
    {"httpcookie", Rule::at_least, 5, 0},
    {"callrexx", Rule::at_least, 2, 0},
    {"getpath", Rule::at_least, 1, 0},
    {"tavimorversion", Rule::any, 0, 0},
}};

constexpr int find_row(std::string_view name) {
    for (std::size_t i = 0; i < function_table.size(); ++i)
        if (function_table[i].name.view() == name) return static_cast<int>(i);
    return -1;
}

constexpr bool has_entry(std::string_view name) {
    const int row = find_row(name);
    return row >= 0 && function_table[static_cast<std::size_t>(row)].rule != Rule::no_entry;
}

}  // namespace tavimor::frame
