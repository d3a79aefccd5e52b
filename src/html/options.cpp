// Option stems and number handling shared by the graph and calendar builders.
#include "html/options.h"

#include <charconv>
#include <cmath>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "frame/whole_numbers.h"

namespace tavimor::html {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Checks the grammar by hand first and only then lets from_chars compute the value, so the
// accepted forms are settled before any conversion.
std::optional<double> parse_number(std::string_view text) {
    text = trim(text);
    std::size_t i = 0;
    bool negative = false;
    // The sign is taken off here and put back at the return, because from_chars accepts no leading
    // "+".
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const std::size_t body = i;
    std::size_t digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && is_digit(text[i])) ++i, ++digits;
    }
    // Digits on both sides of the point count together: "5." and ".5" pass, "." alone does not.
    if (digits == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < text.size() && is_digit(text[i])) ++i, ++exponent;
        if (exponent == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data() + body, text.data() + text.size(), value);
    // Underflow to zero is harmless; overflow would turn every size infinite.
    if (ec == std::errc::result_out_of_range) {
        const auto e = text.find_first_of("eE");
        // from_chars reports both extremes with the same error. With an exponent its sign decides:
        // "1e-400" becomes 0, "1e400" gives no value. Without one, a point before the first
        // nonzero digit means a tiny fraction.
        const bool tiny = e != std::string_view::npos
                              ? text[e + 1] == '-'
                              : text.substr(body, text.find_first_not_of("0.", body) - body).find('.') !=
                                    std::string_view::npos;
        if (!tiny) return std::nullopt;
        value = 0;
    } else if (ec != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

std::optional<long long> parse_integral(std::string_view text) {
    const auto value = parse_number(text);
    // The magnitude test comes before the cast, which therefore always fits a long long.
    if (!value || *value != floored(*value) || absolute(*value) >= 1e15) return std::nullopt;
    return static_cast<long long>(*value);
}

std::string general_number(double value) {
    if (value == 0) value = 0;  // no "-0"
    char buffer[40];
    // Twelve digits with sign, point and exponent stay well under 40 characters, so the result
    // needs no error check. 1e12 comes out as "1e+12".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 12);
    return std::string(buffer, result.ptr);
}

LineSource lines_of(const std::vector<std::string>& lines) {
    // The lambda refers to the caller's vector, which must outlive the returned source.
    return {static_cast<long long>(lines.size()), [&lines](long long i) { return lines[i - 1]; }};
}

LineSource stem_lines(std::string_view stem) {
    std::string prefix(stem);
    const auto count = parse_integral(getvariable(prefix + "0"));
    if (!count) throw incorrect_call{};
    // The prefix is captured by copy, so the source does not depend on the memory behind stem. A
    // negative count passes too and makes match_options read no lines.
    return {*count, [prefix](long long i) { return getvariable(prefix + std::to_string(i)); }};
}

std::vector<std::optional<std::string>> match_options(const LineSource& lines,
                                                     std::span<const std::string_view> keywords,
                                                     Trimmer trimmer) {
    std::vector<std::optional<std::string>> values(keywords.size());
    for (long long i = 1; i <= lines.count; ++i) {
        const std::string line = lines.line(i);
        for (std::size_t k = 0; k < keywords.size(); ++k) {
            if (startswith_nocase(line, keywords[k])) {
                // The trimmed view points into line, which ends with this round, hence the copy. A
                // later "KEYWORD:" with nothing after it replaces an earlier value with an empty
                // one.
                values[k] = std::string(trimmer(std::string_view(line).substr(keywords[k].size())));
                // The first matching keyword takes the line, so order matters if one begins with
                // another.
                break;
            }
        }
    }
    return values;
}

std::string attribute_value(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Each input character is looked at once, so the "&" of an entity just written is not escaped
    // again.
    for (const char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string value_or_default(const std::optional<std::string>& value, std::string_view fallback) {
    // A keyword given without a value counts as not given.
    return value && !value->empty() ? *value : std::string(fallback);
}

}  // namespace tavimor::html
