// The function table: every row of the one list (tavimor_functions.h) in
// registration order, with its argument-count rule and which of its
// arguments are taken whole ("long") instead of being cut to 255 characters,
// for the count checks and the argument conversion.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "frame/fixed_text.h"
#include "tavimor_functions.h"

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

#define TAVIMOR_TABLE_ROW(name, rule, count, whole) Row{#name, Rule::rule, count, whole},
#define TAVIMOR_COUNT_ROW(name, rule, count, whole) +1
inline constexpr std::array<Row, 0 TAVIMOR_FUNCTIONS(TAVIMOR_COUNT_ROW, TAVIMOR_COUNT_ROW)> function_table{
    {TAVIMOR_FUNCTIONS(TAVIMOR_TABLE_ROW, TAVIMOR_TABLE_ROW)}};
#undef TAVIMOR_TABLE_ROW
#undef TAVIMOR_COUNT_ROW

// An F row is a function and an N row is a name only: the rule says the same.
#define TAVIMOR_ENTRY_RULE(name, rule, count, whole) \
    static_assert(Rule::rule != Rule::no_entry, #name " has an entry point, so a count rule");
#define TAVIMOR_NAME_RULE(name, rule, count, whole) \
    static_assert(Rule::rule == Rule::no_entry, #name " has no entry point, so the rule no_entry");
TAVIMOR_FUNCTIONS(TAVIMOR_ENTRY_RULE, TAVIMOR_NAME_RULE)
#undef TAVIMOR_ENTRY_RULE
#undef TAVIMOR_NAME_RULE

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
