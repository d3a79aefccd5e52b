// Access to the calling script's variables through the interpreter's
// variable pool.  Names are upper-cased (ASCII) and used literally; values
// are byte strings and may hold any bytes.  Only valid inside a call that the
// interpreter made into this library.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"

namespace tavimor {

// Longest variable name the pool requests carry.
constexpr std::size_t max_name_length = 255;

// A stem item whose tail is more than one whole number ("M.1.0", "M.X")
// is fetched back in the same request: see variables.cpp.
bool setvariable(std::string_view name, std::string_view value);
std::string getvariable(std::string_view name);
std::size_t variablelength(std::string_view name);
bool variableexists(std::string_view name);
// Fetches into the caller's buffer; returns the value's full length (which
// may exceed size: then only size bytes were copied), 0 when unset.
std::size_t getvariablebytes(std::string_view name, char* buffer, std::size_t size);

// The first bytes of a variable's value, at most size of them, copied into
// buffer; longer is set when the value goes on past them.  Only those bytes
// are copied, whatever the value's length.  Returns the count copied (0 for
// a variable that is not set or a name that is refused).
std::size_t getvariableprefix(std::string_view name, char* buffer, std::size_t size, bool& longer);
// Lends the value to use without a copy of our own (the view lives only
// during the call); false, with use not called, when the variable is unset.
bool lendvariable(std::string_view name, const std::function<void(std::string_view)>& use);

// ASCII upper-casing used for names and keywords.
inline std::string upper(std::string_view text) { return platform::ascii_upper(text); }

// Stems: "PREFIX." with PREFIX.0 the count.  stemname appends the dot when
// missing.
std::string stemname(std::string_view name);
// What the answer of setstem reports: whether every item and the count were
// set, or only whether the count was (a reader that checks STEM.0 then
// never reads past what was set).
enum class StemAnswer { every_set, count_set };

// Writes items (texts or views) to STEM.1..STEM.n and then STEM.0.
template <class Items>
bool setstem(std::string_view stem, const Items& items, StemAnswer answer = StemAnswer::every_set) {
    bool ok = true;
    std::string name(stem);
    const std::size_t base = name.size();
    for (std::size_t i = 0; i < items.size(); ++i) {
        name.resize(base);
        name += std::to_string(i + 1);
        ok = setvariable(name, items[i]) && ok;
    }
    name.resize(base);
    name += '0';
    const bool count_set = setvariable(name, std::to_string(items.size()));
    return answer == StemAnswer::count_set ? count_set : count_set && ok;
}

}  // namespace tavimor
