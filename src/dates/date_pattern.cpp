// The date pattern formatter and the time-zone offset.
#include "dates/date_pattern.h"

#include <array>
#include <vector>

#include "frame/fixed_text.h"
#include "frame/text_helpers.h"
#include "platform/national.h"

namespace tavimor::dates {

namespace {

// Both tables start at Sunday to match gregorian_weekday; weekday_index counts from Monday as 1
// and cannot index them.
constexpr std::array<frame::FixedText<9>, 7> short_days{"Sun", "Mon", "Tue", "Wed",
                                                     "Thu", "Fri", "Sat"};
constexpr std::array<frame::FixedText<9>, 7> long_days{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};

// 0 = Sunday, by the proleptic Gregorian calendar.
int gregorian_weekday(const DateTime& t) {
    std::int64_t y = t.year;
    const int m = t.month < 1 || t.month > 12 ? 1 : t.month;
    // Years are counted from March, which puts a leap day at the very end, so no later month needs
    // a correction. January 2009 belongs to counting year 2008.
    if (m <= 2) --y;
    // Division truncates toward zero, so negative years are shifted by 399 to round down and keep
    // yoe within 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    // With k months since March, (153 * k + 2) / 5 is the number of days before that month: 0, 31
    // and 61 for March, April and May.
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + t.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t days = era * 146097 + doe - 719468;  // since 01-01-1970, a Thursday
    // The remainder can be as low as -6, and adding 11 makes it positive while putting day 0 on 4,
    // Thursday. For 5 January 2009 days is 14249, the remainder 4, and (4 + 11) % 7 is 1, Monday.
    return static_cast<int>(((days % 7) + 11) % 7);
}

enum class Kind { literal, day, month, year, hour, minute, second, ampm };

// The text is a view into the pattern, so tokens must not outlive it.
struct Token {
    Kind kind = Kind::literal;
    std::string_view text;  // literal text, or the run / "am/pm" as written
    bool twelve = false;    // hour on the 12-hour clock
    bool minutes = false;   // an "m" run that stands for minutes
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::vector<Token> tokenize(std::string_view p) {
    std::vector<Token> tokens;
    bool after_hour = false;  // the last run of letters was an hour
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = p.find(c, i + 1);
            const std::size_t end = close == std::string_view::npos ? p.size() : close;
            tokens.push_back({Kind::literal, p.substr(i + 1, end - i - 1)});
            i = close == std::string_view::npos ? p.size() : close + 1;
            continue;
        }
        // One character makes one token and after_hour stays as it was, so the colon in "hh:mm"
        // still lets mm mean minutes.
        if (!is_letter(c)) {
            tokens.push_back({Kind::literal, p.substr(i, 1)});
            ++i;
            continue;
        }
        // Must come before runs are read, or the first "m" of "am/pm" would turn into a month.
        if (equal_nocase(p.substr(i, 5), "am/pm")) {
            tokens.push_back({Kind::ampm, p.substr(i, 5)});
            after_hour = false;
            i += 5;
            continue;
        }
        std::size_t j = i;
        while (j < p.size() && p[j] == c) ++j;
        Token t{Kind::literal, p.substr(i, j - i)};
        switch (upper_ascii(c)) {
            case 'D':
                t.kind = Kind::day;
                break;
            case 'M':
                t.kind = Kind::month;
                t.minutes = after_hour && j - i <= 2;
                break;
            case 'Y':
                t.kind = Kind::year;
                break;
            case 'H':
                t.kind = Kind::hour;
                break;
            case 'N':
                t.kind = Kind::minute;
                break;
            case 'S':
                t.kind = Kind::second;
                break;
            default:
                break;
        }
        // Each run of letters replaces the flag, unknown letters included: in "hh:mm:mm" the
        // second mm is a month, and the T in "hhTmm" makes its mm a month too.
        after_hour = t.kind == Kind::hour;
        tokens.push_back(t);
        i = j;
    }
    // An hour is on the 12-hour clock when am/pm follows it before the next hour.
    bool ampm_follows = false;
    // Walking backwards, an am/pm reaches just the nearest hour before it: in "hh am/pm hh" the
    // first hour is on the 12-hour clock and the last is not.
    for (auto it = tokens.rbegin(); it != tokens.rend(); ++it) {
        if (it->kind == Kind::ampm) ampm_follows = true;
        if (it->kind == Kind::hour) {
            it->twelve = ampm_follows;
            ampm_follows = false;
        }
    }
    return tokens;
}

void append_number(std::string& out, long long v, int width) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (v < 0) out += '-';
    for (int k = static_cast<int>(digits.size()); k < width; ++k) out += '0';
    out += digits;
}

}  // namespace

std::string format_date_pattern(std::string_view pattern, const DateTime& t) {
    const auto& national = platform::national();
    std::string out;
    for (const Token& tok : tokenize(pattern)) {
        const int run = static_cast<int>(tok.text.size());
        switch (tok.kind) {
            case Kind::literal:
                if (tok.text == "/")
                    out += national.date_separator;
                else if (tok.text == ":")
                    out += national.time_separator;
                else
                    out += tok.text;
                break;
            case Kind::day:
                if (run <= 2)
                    append_number(out, t.day, run);
                else
                    out += (run == 3 ? short_days : long_days)[gregorian_weekday(t)];
                break;
            case Kind::month:
                if (tok.minutes)
                    append_number(out, t.minute, run);
                else if (run <= 2)
                    append_number(out, t.month, run);
                else
                    out += month_name(t.month, run == 3 ? "SHORT" : "LONG");
                break;
            case Kind::year:
                // Adding 100 before the second remainder keeps the two digits of a negative year
                // positive: -1 gives 99.
                if (run <= 2)
                    append_number(out, ((t.year % 100) + 100) % 100, 2);
                else
                    append_number(out, t.year, 4);
                break;
            case Kind::hour: {
                int h = t.hour;
                if (tok.twelve) h = h % 12 == 0 ? 12 : h % 12;
                append_number(out, h, run >= 2 ? 2 : 1);
                break;
            }
            case Kind::minute:
                append_number(out, t.minute, run >= 2 ? 2 : 1);
                break;
            case Kind::second:
                append_number(out, t.second, run >= 2 ? 2 : 1);
                break;
            case Kind::ampm: {
                // The two halves start at 0 and 3 of the matched text, so cutting from it keeps
                // the pattern's letter case. Hour 12 counts as pm.
                const std::size_t at = t.hour < 12 ? 0 : 3;
                out += tok.text.substr(at, 2);
                break;
            }
        }
        if (out.size() >= pattern_limit) break;
    }
    // The loop stops only after a whole token, so the last one can overshoot the limit and is cut
    // here.
    if (out.size() > pattern_limit) out.resize(pattern_limit);
    return out;
}

}  // namespace tavimor::dates
