// The historical calendar behind every date of the library.
#include "dates/date_engine.h"

#include <array>
#include <cstdio>

#include "frame/fixed_text.h"
#include "frame/text_helpers.h"
#include "platform/clock.h"

namespace tavimor::dates {

namespace {

// Days before each month in a common year.
constexpr std::array<int, 12> days_before{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
// Neither table knows of leap years or of October 1582, so counting_length, days_in_month and
// day_of_year add those cases themselves.
constexpr std::array<int, 12> month_days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr std::array<frame::FixedText<9>, 12> long_names{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<frame::FixedText<9>, 12> short_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Fields beyond the end of the text are empty; one running past it is cut.
std::string_view field(std::string_view text, std::size_t pos1, std::size_t len) {
    // substr throws when its start lies past the end, so this test comes first; a length reaching
    // past the end is merely shortened.
    if (pos1 - 1 >= text.size()) return {};
    return text.substr(pos1 - 1, len);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_date_separator(char c) { return c == '/' || c == '\\' || c == '-' || c == '.'; }
// The value of a fixed-width field already checked to hold only digits.
int digits_value(std::string_view s) {
    // Each digit moves the earlier ones up a place: "2009" runs through 2, 20, 200 and 2009.
    // Callers pass at most four characters, so int cannot overflow.
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Length of a month for counting days: October 1582 has 21.
int counting_length(int year, int month) {
    if (year == 1582 && month == 10) return 21;
    return month == 2 && is_leap_year(year) ? 29 : month_days[month - 1];
}

// Must equal the sum of counting_length over the twelve months, since date_of_day_of_year relies
// on it to stop within December.
int year_length(int year) { return year == 1582 ? 355 : is_leap_year(year) ? 366 : 365; }

}  // namespace

std::string convert_date(std::string_view text, char from, char to) {
    std::string_view day, month;
    std::string year;
    switch (from) {
        case 'I':
            day = field(text, 1, 2), month = field(text, 4, 2), year = field(text, 7, 4);
            break;
        case 'A':
            day = field(text, 4, 2), month = field(text, 1, 2), year = field(text, 7, 4);
            break;
        case 'S':
            day = field(text, 7, 2), month = field(text, 5, 2), year = field(text, 1, 4);
            break;
        case 'O': {
            day = field(text, 7, 2), month = field(text, 4, 2);
            // A two-digit year that is not a number leaves the year empty, so
            // the result can never pass is_valid_date.
            const std::string_view yy = field(text, 1, 2);
            bool number = !yy.empty();
            for (char c : yy) number = number && is_digit(c);
            if (number) year = std::to_string(2000 + digits_value(yy));
            break;
        }
        default:
            break;
    }
    // A partly filled text keeps both separators, so "12" read as 'I' and written as 'I' becomes
    // "12--", which is_valid_date rejects.
    const std::string_view sep = (day.empty() && month.empty() && year.empty()) ? "" : "-";
    std::string out;
    switch (to) {
        case 'I':
            out.append(day).append(sep).append(month).append(sep).append(year);
            break;
        case 'A':
            out.append(month).append(sep).append(day).append(sep).append(year);
            break;
        case 'S':
            out.append(year).append(month).append(day);
            break;
        default:
            out.assign(text);
            break;
    }
    return out;
}

bool is_leap_year(int year) {
    if (year % 4 != 0) return false;
    if (year > 1582 && year % 100 == 0) return year % 400 == 0;
    return true;
}

bool is_valid_date(std::string_view t) {
    if (t.size() != 10 || !is_date_separator(t[2]) || !is_date_separator(t[5])) return false;
    // fields_of subtracts '0' from characters unchecked, so each of these positions must hold a
    // digit before it is called.
    for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!is_digit(t[i])) return false;
    const Date d = fields_of(t);
    // The month range must be settled before days_in_month uses it as an array index.
    if (d.year > 3000 || d.month < 1 || d.month > 12) return false;
    if (d.day < 1 || d.day > days_in_month(d.year, d.month)) return false;
    // days_in_month answers 31 for October 1582, so the ten missing days need a test of their own.
    return !(d.year == 1582 && d.month == 10 && d.day >= 5 && d.day <= 14);
}

int days_in_month(int year, int month) {
    return month == 2 && is_leap_year(year) ? 29 : month_days[month - 1];
}

int day_of_year(int year, int month, int day) {
    int n = days_before[month - 1] + day;
    if (month > 2 && is_leap_year(year)) ++n;
    // 15 October 1582 gives 273 + 15 - 10 = 278, right after 4 October at 277. Without this, day
    // numbers would jump across the gap.
    if (year == 1582) {
        if (month > 10)
            n -= 10;
        else if (month == 10 && day > 4)
            n -= 10;
    }
    return n;
}

Date date_of_day_of_year(int year, int ordinal) {
    if (ordinal < 1 || ordinal > year_length(year)) return {year, 0, 0};
    // Whole months are taken off until the rest fits. Ordinal 278 of 1582 loses 273 for January to
    // September, leaving 5 in October, which the step after the loop turns into 15. The range test
    // above keeps month from passing 12.
    int month = 1;
    while (ordinal > counting_length(year, month)) ordinal -= counting_length(year, month++);
    if (year == 1582 && month == 10 && ordinal > 4) ordinal += 10;
    return {year, month, ordinal};
}

daynum day_number(int year, int month, int day) {
    const daynum y = year;
    daynum n = 365 * y;
    // Leap years among 0 .. year-1, year 0 being one.
    if (y >= 1) {
        // Counts the multiples of 4 from 0 to y inclusive, so a leap y is taken off again: its own
        // 29 February belongs to day_of_year. For 2000 that is 501 - 1, less 4 - 1 century years,
        // or 497.
        daynum leaps = y / 4 + 1;
        if (is_leap_year(year)) --leaps;
        if (y > 1600) leaps -= (y - 1600) / 100 - (y - 1600) / 400;
        n += leaps;
    }
    // Years after 1582 start ten days earlier. Within 1582 day_of_year makes the cut, so it must
    // not be made here as well.
    if (y > 1582) n -= 10;
    return n + day_of_year(year, month, day);
}

Date date_from_day_number(daynum n) {
    if (n < 1) return {};
    // An estimate within a year or two, by the mean year length of the
    // calendar in force, then corrected; a fixed amount of work for any n.
    daynum y = n <= 578181 ? (n - 1) * 4 / 1461 : 1583 + (n - day_number(1583, 1, 1)) * 400 / 146097;
    // Ends once n falls inside year y. For 730488 the estimate is 1583 + 416 = 1999, whose 365
    // days end just before n, so one step up gives 2000 and ordinal 1.
    for (;;) {
        const daynum start = day_number(static_cast<int>(y), 1, 1);
        if (n < start) {
            --y;
        } else if (n - start >= year_length(static_cast<int>(y))) {
            ++y;
        } else {
            return date_of_day_of_year(static_cast<int>(y), static_cast<int>(n - start + 1));
        }
    }
}

// floor_div keeps the remainder in 0..6 even for negative n. Day 578103 gives 3 + 1 = 4, Thursday,
// and 578104 gives 5, Friday.
int weekday_index(daynum n) { return static_cast<int>(n + 2 - 7 * floor_div(n + 2, 7)) + 1; }

std::string add_days(std::string_view text, std::int64_t days) {
    std::string date = is_today(text) ? today_date() : std::string(text);
    if (!is_valid_date(date)) return {};
    // Far beyond any calendar the library writes; keeps the year an int.
    constexpr daynum limit = daynum{1} << 36;
    if (days > limit || days < -limit) return {};
    const daynum n = day_number(fields_of(date)) + days;
    if (n <= 0) return {};
    return standard_date(date_from_day_number(n));
}

std::string_view month_name(int month, std::string_view style) {
    if (month < 1 || month > 12) month = 1;
    const bool short_style = equal_nocase(style, "SHORT") || equal_nocase(style, "S");
    return short_style ? short_names[month - 1] : long_names[month - 1];
}

int month_number(std::string_view name) {
    for (int i = 0; i < 12; ++i)
        if (equal_nocase(name, long_names[i]) || equal_nocase(name, short_names[i])) return i + 1;
    return 0;
}

std::string standard_date(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d.day, d.month, d.year);
    return buf;
}

Date fields_of(std::string_view t) {
    return {digits_value(t.substr(6, 4)), digits_value(t.substr(3, 2)), digits_value(t.substr(0, 2))};
}

bool is_today(std::string_view text) { return equal_nocase(text, "TODAY"); }

DateTime now() {
    const platform::ClockTime c = platform::local_clock();
    return {c.year, c.month, c.day, c.hour, c.minute, c.second};
}

std::string today_date() {
    // A single clock reading supplies all three fields, so a midnight passing between reads cannot
    // mix two dates.
    const DateTime t = now();
    return standard_date({t.year, t.month, t.day});
}

}  // namespace tavimor::dates
