// Template files: texts (mostly HTML pages) whose placeholders, variable
// names between two delimiters, are replaced by the values of the calling
// script's variables.  The expansion takes its values through a callback so
// that it runs and can be timed without an interpreter.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tavimor::text {

struct TemplateOptions {
    char delimiter = '#';
    bool show = false;   // keep placeholders whose variable is not set
    std::string prefix;  // upper-cased; when set, only names with it are filled in
};

// Gives the value of a variable (name upper-cased) and true when it is set.
using TemplateLookup = std::function<bool(std::string_view name, std::string& value)>;

// Expands every line of text (line ends CR LF, LF or CR) and ends each
// line of the result with CR LF.
std::string expand_template(std::string_view text, const TemplateOptions& options,
                            const TemplateLookup& lookup);

}  // namespace tavimor::text
