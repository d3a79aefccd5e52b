// String functions on the calling script's variables and stems: replacing,
// searching a stem, capitalising, case conversion and counting.
#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "text/casemap.h"

namespace tavimor {

namespace {

// Names and keywords given as arguments: trimmed, then ASCII upper case.
std::string keyword(std::string_view arg) { return upper(trim(arg)); }

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// A stem count as is_integer accepts it; beyond the range of long long it
// saturates, a negative count means no items.
long long stem_count(std::string_view text) {
    if (!is_integer(text)) return 0;
    const bool negative = text[0] == '-';
    std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    long long n = 0;
    for (; i < text.size(); ++i) {
        const int d = text[i] - '0';
        if (n > (std::numeric_limits<long long>::max() - d) / 10) return negative ? 0 : std::numeric_limits<long long>::max();
        n = n * 10 + d;
    }
    return negative ? 0 : n;
}

}  // namespace

TAVIMOR_FUNCTION(replacestring) {
    const std::string name = keyword(call.arg(0));
    std::string mode = keyword(call.arg(3));
    if (mode.empty()) mode = "MIXED";
    // The value is read where the interpreter hands it over: on a value of
    // many megabytes each copy counts.
    std::string changed;
    auto change = [&](std::string_view value) {
        changed = replace_all(value, call.arg(1), call.arg(2), mode, trim(call.arg(4)), trim(call.arg(5)));
    };
    if (!lendvariable(name, change)) change({});
    return setvariable(name, changed) ? "0" : "1";
}

TAVIMOR_FUNCTION(stemsearch) {
    const std::string& needle_arg = call.arg(0);
    const std::string stem = stemname(keyword(call.arg(1)));
    const std::string mode = keyword(call.arg(2));
    const bool mixed = mode.empty() || mode == "MIXED" || mode == "M";
    std::string result_stem = keyword(call.arg(3));
    if (!result_stem.empty()) result_stem = stemname(result_stem);
    const std::string form = keyword(call.arg(4));
    const bool data_form = form == "DATA" || form == "D";

    const std::string needle = mixed ? upper(needle_arg) : needle_arg;
    const long long n = stem_count(getvariable(stem + "0"));

    long long matches = 0;
    long long stored = 0;
    std::string item_name = stem;
    std::string result_name = result_stem;
    std::string folded;
    for (long long i = 1; i <= n; ++i) {
        item_name.resize(stem.size());
        item_name += std::to_string(i);
        const std::string item = getvariable(item_name);
        if (needle.empty()) continue;
        std::string_view hay = item;
        if (mixed) {
            folded.assign(item);
            for (char& c : folded) c = upper_ascii(c);
            hay = folded;
        }
        if (hay.find(needle) == std::string_view::npos) continue;
        ++matches;
        if (result_stem.empty()) continue;
        ++stored;
        result_name.resize(result_stem.size());
        result_name += std::to_string(stored);
        setvariable(result_name, data_form ? item : std::to_string(i));
    }
    if (!result_stem.empty()) setvariable(result_stem + "0", std::to_string(stored));
    return std::to_string(matches);
}

TAVIMOR_FUNCTION(capitalisestring) {
    const std::string name = keyword(call.arg(0));
    const std::string style = keyword(call.arg(1));
    const bool first_only = style == "FIRST" || style == "F";
    const bool sentences = style == "SENTENCES" || style == "S";

    std::string text = getvariable(name);
    for (char& c : text) c = lower_ascii(c);
    bool started = false;
    for (char& c : text) {
        if (!started && c != ' ' && c != '.') {
            c = upper_ascii(c);
            started = true;
        }
        if (sentences) {
            if (started && c == '.') started = false;
        } else if (started && c == ' ') {
            started = false;
            if (first_only) break;
        }
    }
    return setvariable(name, text) ? "0" : "1";
}

TAVIMOR_FUNCTION(stringcase) {
    const std::string name = keyword(call.arg(0));
    const std::string which = keyword(call.arg(1));
    const bool to_upper = which == "UPPER" || which == "U";
    std::string text = getvariable(name);
    const text::CaseMap& map = text::CaseMap::instance();
    if (to_upper) map.upper_in_place(text);
    else map.lower_in_place(text);
    return setvariable(name, text) ? "0" : "1";
}

TAVIMOR_FUNCTION(charcount) {
    const std::string name = keyword(call.arg(0));
    const std::string& what = call.arg(1);
    if (what.empty()) return "0";
    const std::string text = getvariable(name);
    return std::to_string(std::count(text.begin(), text.end(), what[0]));
}

}  // namespace tavimor
