// The everyday date questions of a CGI script: moving a date, checking it,
// counting days between dates, range tests and weekday names.
#include <cstdint>
#include <optional>
#include <string>

#include "dates/date_engine.h"
#include "frame/call.h"
#include "frame/fixed_text.h"
#include "frame/text_helpers.h"

namespace tavimor::dates {
namespace {

// The yes/no answers of dateverify and datewithinrange; a date that is not
// valid gives no answer at all.
constexpr std::string_view yes = "0";
constexpr std::string_view no = "1";
constexpr std::string_view invalid_date = "";

// The format letter of an argument: its first character, or none when the
// argument is empty.
std::optional<char> letter_of(const std::string& arg) {
    if (arg.empty()) return std::nullopt;
    return arg.front();
}

// Today's date text, read from the clock at most once per call so that
// several "TODAY" arguments agree even across midnight.
class Today {
public:
    const std::string& text() {
        if (!text_) text_ = today_date();
        return *text_;
    }

private:
    std::optional<std::string> text_;
};

// A date argument (already upper-cased) made ready for is_valid_date.
std::string resolve(const std::string& date, std::optional<char> letter, Today& today) {
    if (is_today(date)) return today.text();
    return letter ? convert_date(date, *letter, 'I') : date;
}

// A day count of dateadjust: a whole number that fits a signed 32-bit
// integer; a larger one counts as no number at all.
std::optional<std::int32_t> day_count(std::string_view text) {
    const std::optional<long long> n = parse_whole(text);
    if (!n || *n > INT32_MAX || *n < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(*n);
}

constexpr frame::FixedText<9> long_weekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};
constexpr frame::FixedText<9> short_weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace
}  // namespace tavimor::dates

using namespace tavimor::dates;

// dateadjust(date, adjustment [, format]) -> the moved date, or "" for a date that is not valid
TAVIMOR_FUNCTION(dateadjust) {
    const std::string date = call.upper(0);
    const std::string adjustment = call.upper(1);
    const char letter = call.arg(2).empty() ? 'I' : tavimor::upper_ascii(call.arg(2).front());
    Today today;
    const std::string text = resolve(date, letter, today);
    if (!is_valid_date(text)) return std::string(invalid_date);

    // Targets are reached through day numbers, so the missing days of
    // October 1582 never shift the first or last day of that month.
    const Date d = fields_of(text);
    const daynum n = day_number(d);
    const daynum last = day_number(d.year, d.month, days_in_month(d.year, d.month));
    // Any adjustment that is neither a keyword nor a day count moves one day on.
    daynum offset = 1;
    if (adjustment == "ENDOFMONTH") {
        offset = last - n;
    } else if (adjustment == "STARTOFMONTH") {
        offset = day_number(d.year, d.month, 1) - n;
    } else if (adjustment == "LASTBUSINESSDAY") {
        const int weekday = weekday_index(last);
        offset = last - (weekday == 6 ? 1 : weekday == 7 ? 2 : 0) - n;
    } else if (const auto days = day_count(adjustment)) {
        offset = *days;
    }
    const std::string moved = add_days(text, offset);
    if (moved.empty()) return std::string(invalid_date);
    return convert_date(moved, 'I', letter);
}

// dateverify(date [, format]) -> "0" valid, "1" not valid
TAVIMOR_FUNCTION(dateverify) {
    std::string text = call.arg(0);
    if (call.count() == 2 && !call.arg(1).empty())
        text = convert_date(text, call.arg(1).front(), 'I');
    return std::string(is_valid_date(text) ? yes : no);
}

// datedifference(date1, date2 [, format]) -> days from date1 to date2, or "" for a date that is not valid
TAVIMOR_FUNCTION(datedifference) {
    const auto letter = call.count() == 3 ? letter_of(call.arg(2)) : std::nullopt;
    Today today;
    const std::string first = resolve(call.upper(0), letter, today);
    const std::string second = resolve(call.upper(1), letter, today);
    if (!is_valid_date(first) || !is_valid_date(second)) return std::string(invalid_date);
    return std::to_string(day_number(fields_of(second)) - day_number(fields_of(first)));
}

// datewithinrange(first, last, date [, format]) -> "0" within, "1" outside, "" for a date that is not valid
TAVIMOR_FUNCTION(datewithinrange) {
    const auto letter = call.count() == 4 ? letter_of(call.arg(3)) : std::nullopt;
    Today today;
    const std::string start = resolve(call.upper(0), letter, today);
    const std::string end = resolve(call.upper(1), letter, today);
    const std::string date = resolve(call.upper(2), letter, today);
    if (!is_valid_date(start) || !is_valid_date(end) || !is_valid_date(date)) return std::string(invalid_date);
    const daynum n = day_number(fields_of(date));
    return std::string(n >= day_number(fields_of(start)) && n <= day_number(fields_of(end)) ? yes : no);
}

// dateweekday(date [, format [, style]]) -> "Monday", "Mon" or "1".."7", or "" for a date that is not valid
TAVIMOR_FUNCTION(dateweekday) {
    Today today;
    const std::string date = resolve(call.upper(0), letter_of(call.arg(1)), today);
    if (!is_valid_date(date)) return std::string(invalid_date);
    const int index = weekday_index(day_number(fields_of(date)));
    const std::string style = call.upper(2);
    if (style == "INDEX") return std::to_string(index);
    return std::string(style == "SHORT" ? short_weekdays[index - 1] : long_weekdays[index - 1]);
}
