// String functions on the calling script's variables and stems: replacing,
// searching a stem, capitalising, case conversion and counting.
#include <algorithm>
#include <string>
#include <string_view>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/utf8.h"
#include "frame/variables.h"
#include "text/casemap.h"

namespace tavimor::text {

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// A stem count: what is no whole number, and any negative count, means no
// items; beyond the range of long long it saturates.
long long stem_count(std::string_view text) {
    const std::optional<long long> n = parse_whole(text);
    return n && *n > 0 ? *n : 0;
}

// Bytes: ASCII letters only, whatever the locale.  A word starts at the
// first character that is neither a blank nor a stop; a blank ends it (a
// stop ends a sentence).
void capitalise_bytes(std::string& text, bool first_only, bool sentences) {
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
}

// UTF-8 text: the same words, each character mapped by C.UTF-8.  The
// capital may be longer or shorter in UTF-8 than the small letter, so the
// text is written anew.
std::string capitalised_utf8(std::string_view text, bool first_only, bool sentences) {
    const std::string lowered = utf8_lower(text);
    std::string out;
    out.reserve(lowered.size());
    bool started = false;
    std::size_t pos = 0;
    while (pos < lowered.size()) {
        const std::size_t start = pos;
        const char32_t c = utf8::next(lowered, pos);
        if (!started && c != ' ' && c != '.') {
            started = true;
            const char32_t up = upper_char(c);
            if (up != c) utf8::append(out, up);
            else out.append(lowered, start, pos - start);
        } else {
            out.append(lowered, start, pos - start);
        }
        if (sentences) {
            if (started && c == '.') started = false;
        } else if (started && c == ' ') {
            started = false;
            if (first_only) break;
        }
    }
    out.append(lowered, pos, std::string::npos);
    return out;
}

// What the functions that change a variable answer.
constexpr char stored[] = "0";
constexpr char not_stored[] = "1";

}  // namespace

// replacestring(name, new, old [, mode [, before [, after]]]) -> "0" stored, "1" not
TAVIMOR_FUNCTION(replacestring) {
    if (call.holds_nul(0)) return not_stored;
    const std::string name = call.upper_trimmed(0);
    std::string mode = call.upper_trimmed(3);
    if (mode.empty()) mode = "MIXED";
    // The value is read where the interpreter hands it over: on a value of
    // many megabytes each copy counts.
    std::string changed;
    auto change = [&](std::string_view value) {
        changed = replace_all(value, call.arg(1), call.arg(2), mode, call.trimmed(4), call.trimmed(5));
    };
    if (!lendvariable(name, change)) change({});
    return setvariable(name, changed) ? stored : not_stored;
}

// stemsearch(text, stem [, mode [, result [, form]]]) -> number of matching items
TAVIMOR_FUNCTION(stemsearch) {
    if (call.any_nul({1, 3})) return "0";
    const std::string& needle_arg = call.arg(0);
    const std::string stem = stemname(call.upper_trimmed(1));
    const std::string mode = call.upper_trimmed(2);
    const bool mixed = mode.empty() || mode == "MIXED" || mode == "M";
    std::string result_stem = call.upper_trimmed(3);
    if (!result_stem.empty()) result_stem = stemname(result_stem);
    const std::string form = call.upper_trimmed(4);
    const bool data_form = form == "DATA" || form == "D";

    const std::string needle = mixed ? call.upper(0) : needle_arg;
    const long long n = stem_count(getvariable(stem + "0"));

    long long matches = 0;
    long long listed = 0;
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
        ++listed;
        result_name.resize(result_stem.size());
        result_name += std::to_string(listed);
        setvariable(result_name, data_form ? item : std::to_string(i));
    }
    if (!result_stem.empty()) setvariable(result_stem + "0", std::to_string(listed));
    return std::to_string(matches);
}

// capitalisestring(name [, style]) -> "0" stored, "1" not
TAVIMOR_FUNCTION(capitalisestring) {
    if (call.holds_nul(0)) return not_stored;
    const std::string name = call.upper_trimmed(0);
    const std::string style = call.upper_trimmed(1);
    const bool first_only = style == "FIRST" || style == "F";
    const bool sentences = style == "SENTENCES" || style == "S";

    std::string text = getvariable(name);
    if (utf8::is_text(text)) text = capitalised_utf8(text, first_only, sentences);
    else capitalise_bytes(text, first_only, sentences);
    return setvariable(name, text) ? stored : not_stored;
}

// stringcase(name [, case]) -> "0" stored, "1" not
TAVIMOR_FUNCTION(stringcase) {
    if (call.holds_nul(0)) return not_stored;
    const std::string name = call.upper_trimmed(0);
    const std::string which = call.upper_trimmed(1);
    const bool to_upper = which == "UPPER" || which == "U";
    std::string text = getvariable(name);
    if (utf8::is_text(text)) {
        text = to_upper ? utf8_upper(text) : utf8_lower(text);
    } else {
        const CaseMap& map = CaseMap::instance();
        if (to_upper) map.upper_in_place(text);
        else map.lower_in_place(text);
    }
    return setvariable(name, text) ? stored : not_stored;
}

// charcount(name, char) -> how often the first character of char occurs in the variable
TAVIMOR_FUNCTION(charcount) {
    if (call.holds_nul(0)) return "0";
    const std::string name = call.upper_trimmed(0);
    const std::string& what = call.arg(1);
    if (what.empty()) return "0";
    const std::string text = getvariable(name);
    return std::to_string(std::count(text.begin(), text.end(), what[0]));
}

}  // namespace tavimor::text
