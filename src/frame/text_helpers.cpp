// Shared text helpers.  replace_all works in one pass over the input: the
// output holds the processed prefix, the rest of the input is untouched, and
// the condition checks look at exactly the text the step-by-step rewrite
// would see at that moment.
#include "frame/text_helpers.h"

#include <limits>
#include <vector>

namespace tavimor {

namespace {

// The cast matters: where char is signed, bytes from 128 up would compare as negative and be
// trimmed, which would eat the ends of UTF-8 text.
bool is_trim_char(char c) { return static_cast<unsigned char>(c) <= 32; }

// One test on the text beside an occurrence. The item is stored decoded and upper-cased, so
// comparisons fold just the text side.
struct Condition {
    bool before;    // true: text before the occurrence; false: after it
    bool negated;   // "!" list: fails when equal
    std::string item;
};

// The limit is shared: both lists fill one table, the before list first, and items beyond it are
// dropped.
constexpr std::size_t max_conditions = 100;

// Two-digit groups after '#' are decimal character codes, so "#6566" gives "AB". This lets an item
// hold a blank ("#32"), which would otherwise end it.
std::string decode_item(std::string_view item) {
    if (item.size() <= 2 || item[0] != '#') return std::string(item);
    std::string out;
    for (std::size_t i = 1; i + 1 < item.size(); i += 2) {
        const char a = item[i], b = item[i + 1];
        // A pair that is not two digits has no code meaning: keep the item as written.
        if (a < '0' || a > '9' || b < '0' || b > '9') return std::string(item);
        out += static_cast<char>((a - '0') * 10 + (b - '0'));
    }
    return out;
}

// A list that starts with neither '=' nor '!' adds no condition. The sign applies to each item in
// the list.
void parse_list(std::string_view list, bool before, std::vector<Condition>& table) {
    if (list.empty() || (list[0] != '=' && list[0] != '!')) return;
    const bool negated = list[0] == '!';
    std::size_t i = 1;
    while (i < list.size() && table.size() < max_conditions) {
        while (i < list.size() && list[i] == ' ') ++i;
        const std::size_t start = i;
        while (i < list.size() && list[i] != ' ') ++i;
        // Trimming comes before decoding, so that a blank or control character written as a code
        // survives.
        const std::string_view item = trim(list.substr(start, i - start));
        if (!item.empty()) table.push_back({before, negated, platform::ascii_upper(decode_item(item))});
    }
}

}  // namespace

// The -1 for other characters is what percent_decoded uses to recognise a malformed escape.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::size_t find_nocase(std::string_view text, std::string_view what) {
    // Adding on the left avoids the unsigned wrap that text.size() - what.size() would give for a
    // longer what.
    for (std::size_t i = 0; i + what.size() <= text.size(); ++i)
        if (equal_nocase(text.substr(i, what.size()), what)) return i;
    return std::string_view::npos;
}

std::string without_line_ends(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// The result is a view into text and is valid no longer than the characters behind it.
std::string_view trim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_trim_char(text[b])) ++b;
    while (e > b && is_trim_char(text[e - 1])) --e;
    return text.substr(b, e - b);
}

std::string_view trim_blanks(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    return text.substr(b, e - b);
}

// Example: text "aXbX", search "X", replacement "-", before "=b". The first X follows "a" and is
// refused; the second follows "b" and is replaced, giving "aXb-".
std::string replace_all(std::string_view text, std::string_view replacement, std::string_view search,
                       std::string_view mode, std::string_view before, std::string_view after) {
    // An empty search must stop here: it would match at every position without moving from, and
    // the loop would not end.
    if (text.empty() || search.empty() || replacement == search) return std::string(text);
    const bool mixed = mode == "MIXED";

    std::vector<Condition> conditions;
    parse_list(before, true, conditions);
    parse_list(after, false, conditions);

    // In mixed mode the search runs over an upper-cased copy; positions match.
    std::string folded_text;
    // Both folded strings are declared outside the if because hay and needle keep pointing into
    // them during the loop.
    std::string folded_search;
    std::string_view hay = text, needle = search;
    if (mixed) {
        folded_text = platform::ascii_upper(text);
        folded_search = platform::ascii_upper(search);
        hay = folded_text;
        needle = folded_search;
    }

    std::string out;
    out.reserve(text.size());
    // A refusal moves from but not copied, so the skipped text still reaches out with the next
    // append.
    std::size_t copied = 0;  // input consumed into out
    std::size_t from = 0;    // where the next search starts in the input
    while (from < text.size()) {
        const std::size_t p = hay.find(needle, from);
        if (p == std::string_view::npos) break;
        const std::size_t f = search.size();

        bool refused = false;
        if (!conditions.empty()) {
            // The current text is out + text[copied..]; its prefix before the
            // occurrence is out + text[copied..p).
            const std::size_t prefix_len = out.size() + (p - copied);
            // Reads the half-rewritten text without building it. With "aXbX" and X replaced by
            // "--", out is "a--" and copied is 2 at the second X, so position 3 is text[2], the
            // 'b'.
            auto current_at = [&](std::size_t pos) -> char {
                return pos < out.size() ? out[pos] : text[copied + (pos - out.size())];
            };
            const std::size_t current_len = out.size() + (text.size() - copied);
            for (const Condition& c : conditions) {
                const std::size_t len = c.item.size();
                bool equal;
                if (c.before) {
                    const std::size_t start = prefix_len >= len ? prefix_len - len : 0;
                    // An item that would run past the end counts as unequal, which also keeps
                    // current_at within the text.
                    if (start + len > current_len) {
                        equal = false;
                    } else {
                        equal = true;
                        for (std::size_t k = 0; k < len && equal; ++k)
                            equal = upper_ascii(current_at(start + k)) == c.item[k];
                    }
                } else {
                    // Text after the occurrence is not rewritten yet, so it comes from the input,
                    // whereas a before condition can see earlier replacements. Both kinds ignore
                    // case, whatever the mode.
                    const std::string_view rest = text.substr(p + f, len);
                    equal = equal_nocase(rest, c.item);
                }
                // An '=' item fails when unequal, a '!' item when equal. One failure refuses the
                // occurrence, so all conditions must hold.
                if (equal == c.negated) {
                    refused = true;
                    break;
                }
            }
        }

        if (refused) {
            // Advancing by one rather than by the search length still finds an overlapping
            // occurrence.
            from = p + 1;
            continue;
        }
        out.append(text.substr(copied, p - copied));
        out.append(replacement);
        copied = p + f;
        // The search resumes behind the replacement, so replacing "a" with "aa" ends.
        from = copied;
    }
    out.append(text.substr(copied));
    return out;
}

// Decodes once, without rescanning its output: "%2541" becomes "%41". A malformed or cut-off
// escape stays as written.
std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int hi = text[i] == '%' && i + 2 < text.size() ? hex_digit(text[i + 1]) : -1;
        const int lo = hi >= 0 ? hex_digit(text[i + 2]) : -1;
        if (lo >= 0) {
            out.push_back(static_cast<char>(hi << 4 | lo));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::int64_t hex_value(std::string_view text) {
    std::int64_t v = 0;
    for (char c : text) {
        int d = 0;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        v = v * 16 + d;
        // Capping after each digit keeps the next multiplication by 16 within 64 bits; further
        // digits leave the value at the cap.
        if (v > 0x7FFFFFFFFFFFFLL) v = 0x7FFFFFFFFFFFFLL;  // outside the domain: keep it bounded
    }
    return v;
}

bool is_integer(std::string_view text) {
    if (text.empty()) return false;
    std::size_t i = 0;
    if (text[0] == '-' || text[0] == '+') {
        if (text.size() == 1) return false;
        i = 1;
    }
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

// Text that is no integer gives nullopt, but a number too large gives the nearest limit, so a
// caller's range check still has a value to compare.
std::optional<long long> parse_whole(std::string_view text) {
    if (!is_integer(text)) return std::nullopt;
    const bool negative = text[0] == '-';
    if (text[0] == '-' || text[0] == '+') text.remove_prefix(1);
    constexpr long long most = std::numeric_limits<long long>::max();
    long long n = 0;
    for (char c : text) {
        const int d = c - '0';
        // Tested before multiplying, since signed overflow is undefined. With n at
        // 922337203685477580, a next digit 7 still fits and 8 saturates.
        if (n > (most - d) / 10) return negative ? std::numeric_limits<long long>::min() : most;
        n = n * 10 + d;
    }
    return negative ? -n : n;
}

// Lower-case digits are refused here, although hex_digit and hex_value accept them.
bool is_hex(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// Words count from 1 and are separated by spaces alone. A word made up of control characters is
// counted but comes back empty, as does an n beyond the last word.
std::string word_at(std::string_view text, long long n) {
    if (n < 1) return {};
    long long count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (++count == n) return std::string(trim(text.substr(start, i - start)));
    }
    return {};
}

}  // namespace tavimor
