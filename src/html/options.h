// Pieces the HTML builders share: option stems of "KEYWORD: value" lines,
// the number readers, the number format the generated HTML uses, attribute
// escaping, and the builders' answers.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavimor::html {

// Every builder answers whether its HTML went into the script's variable.
constexpr std::string_view stored = "0";
constexpr std::string_view not_stored = "1";

// A decimal number: optional sign, digits with an optional "." and an
// optional exponent, blanks and control characters around it allowed.
// Empty when the text is not such a number or its value is not finite.
std::optional<double> parse_number(std::string_view text);

// A number whose value is whole and of a size any pixel or count computation
// can take (below 10^15 in magnitude).  Unlike parse_whole it takes any
// decimal form of such a value ("3.0", "1e2"), as the builders always have.
std::optional<long long> parse_integral(std::string_view text);

// The general number format of the output: at most 12 significant digits,
// no trailing zeros, "." as the point, exponent only for extreme magnitudes.
std::string general_number(double value);

// Option lines, fetched one at a time: a stem's lines are matched as they
// are read and never held together.
struct LineSource {
    long long count = 0;
    std::function<std::string(long long)> line;  // line i, 1-based
};
LineSource lines_of(const std::vector<std::string>& lines);
// The lines STEM.1 to STEM.n of a stem whose name already ends with ".";
// throws incorrect_call when its count STEM.0 is not a whole number.
LineSource stem_lines(std::string_view stem);

// For each keyword (upper-case, ending with ":"), the value of the last line
// that begins with it in any letter case, cut by trimmer; no value when no
// line sets it.
using Trimmer = std::string_view (*)(std::string_view);
std::vector<std::optional<std::string>> match_options(const LineSource& lines,
                                                     std::span<const std::string_view> keywords,
                                                     Trimmer trimmer);

// Text for a value between the double quotes of an attribute: '"', '<', '>'
// and '&' written as entities, so script data cannot end the value and add
// attributes of its own; a browser reads the value back as it was given.
std::string attribute_value(std::string_view text);

// value when set and not empty, otherwise fallback.
std::string value_or_default(const std::optional<std::string>& value, std::string_view fallback);

}  // namespace tavimor::html
