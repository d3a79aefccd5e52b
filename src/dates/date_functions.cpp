// The everyday date questions of a CGI script: moving a date, checking it,
// counting days between dates, range tests and weekday names.
#include <optional>
#include <string>

#include "dates/date_engine.h"
#include "frame/call.h"
#include "frame/fixed_text.h"
#include "frame/text_helpers.h"

namespace tavimor::dates {
namespace {

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper_ascii(c);
    return out;
}

// The format letter of an argument: its first character, or none when the
// argument is empty.
std::optional<char> letterof(const std::string& arg) {
    if (arg.empty()) return std::nullopt;
    return arg.front();
}

// Today's date text, read from the clock at most once per call so that
// several "TODAY" arguments agree even across midnight.
class Today {
public:
    const std::string& text() {
        if (!text_) text_ = todaydate();
        return *text_;
    }

private:
    std::optional<std::string> text_;
};

// A date argument (already upper-cased) made ready for isvaliddate.
std::string resolve(const std::string& date, std::optional<char> letter, Today& today) {
    if (istoday(date)) return today.text();
    return letter ? convertdate(date, *letter, 'I') : date;
}

// Decimal digits with at most one leading sign, fitting a signed 32-bit
// integer.
std::optional<std::int32_t> wholenumber(std::string_view s) {
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size()) return std::nullopt;
    std::int64_t v = 0;
    for (std::size_t k = i; k < s.size(); ++k) {
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
        v = v * 10 + (s[k] - '0');
        if (v > std::int64_t{1} << 31) return std::nullopt;
    }
    if (s[0] == '-') v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(v);
}

constexpr frame::FixedText<9> long_weekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                              "Friday", "Saturday", "Sunday"};
constexpr frame::FixedText<9> short_weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

}  // namespace
}  // namespace tavimor::dates

using namespace tavimor::dates;

TAVIMOR_FUNCTION(dateadjust) {
    const std::string date = upper(call.arg(0));
    const std::string adjustment = upper(call.arg(1));
    const char letter = call.arg(2).empty() ? 'I' : tavimor::upper_ascii(call.arg(2).front());
    Today today;
    const std::string text = resolve(date, letter, today);
    if (!isvaliddate(text)) return "";

    // Targets are reached through day numbers, so the missing days of
    // October 1582 never shift the first or last day of that month.
    const Date d = fieldsof(text);
    const daynum n = daynumber(d);
    const daynum last = daynumber(d.year, d.month, daysinmonth(d.year, d.month));
    daynum offset = 1;
    if (adjustment == "ENDOFMONTH") {
        offset = last - n;
    } else if (adjustment == "STARTOFMONTH") {
        offset = daynumber(d.year, d.month, 1) - n;
    } else if (adjustment == "LASTBUSINESSDAY") {
        const int weekday = weekdayindex(last);
        offset = last - (weekday == 6 ? 1 : weekday == 7 ? 2 : 0) - n;
    } else if (const auto days = wholenumber(adjustment)) {
        offset = *days;
    }
    const std::string moved = adddays(text, offset);
    if (moved.empty()) return "";
    return convertdate(moved, 'I', letter);
}

TAVIMOR_FUNCTION(dateverify) {
    std::string text = call.arg(0);
    if (call.count() == 2 && !call.arg(1).empty())
        text = convertdate(text, call.arg(1).front(), 'I');
    return isvaliddate(text) ? "0" : "1";
}

TAVIMOR_FUNCTION(datedifference) {
    const auto letter = call.count() == 3 ? letterof(call.arg(2)) : std::nullopt;
    Today today;
    const std::string first = resolve(upper(call.arg(0)), letter, today);
    const std::string second = resolve(upper(call.arg(1)), letter, today);
    if (!isvaliddate(first) || !isvaliddate(second)) return "";
    return std::to_string(daynumber(fieldsof(second)) - daynumber(fieldsof(first)));
}

TAVIMOR_FUNCTION(datewithinrange) {
    const auto letter = call.count() == 4 ? letterof(call.arg(3)) : std::nullopt;
    Today today;
    const std::string start = resolve(upper(call.arg(0)), letter, today);
    const std::string end = resolve(upper(call.arg(1)), letter, today);
    const std::string date = resolve(upper(call.arg(2)), letter, today);
    if (!isvaliddate(start) || !isvaliddate(end) || !isvaliddate(date)) return "";
    const daynum n = daynumber(fieldsof(date));
    return n >= daynumber(fieldsof(start)) && n <= daynumber(fieldsof(end)) ? "0" : "1";
}

TAVIMOR_FUNCTION(dateweekday) {
    Today today;
    const std::string date = resolve(upper(call.arg(0)), letterof(call.arg(1)), today);
    if (!isvaliddate(date)) return "";
    const int index = weekdayindex(daynumber(fieldsof(date)));
    const std::string style = upper(call.arg(2));
    if (style == "INDEX") return std::to_string(index);
    return std::string(style == "SHORT" ? short_weekdays[index - 1] : long_weekdays[index - 1]);
}
