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
constexpr std::array<int, 12> month_days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr std::array<frame::FixedText<9>, 12> long_names{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<frame::FixedText<9>, 12> short_names{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Fields beyond the end of the text are empty; one running past it is cut.
std::string_view field(std::string_view text, std::size_t pos1, std::size_t len) {
    if (pos1 - 1 >= text.size()) return {};
    return text.substr(pos1 - 1, len);
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }
bool isseparator(char c) { return c == '/' || c == '\\' || c == '-' || c == '.'; }
int digits(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// Length of a month for counting days: October 1582 has 21.
int countinglength(int year, int month) {
    if (year == 1582 && month == 10) return 21;
    return month == 2 && isleapyear(year) ? 29 : month_days[month - 1];
}

int yearlength(int year) { return year == 1582 ? 355 : isleapyear(year) ? 366 : 365; }

daynum floordiv(daynum a, daynum b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

std::string convertdate(std::string_view text, char from, char to) {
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
            // the result can never pass isvaliddate.
            const std::string_view yy = field(text, 1, 2);
            bool number = !yy.empty();
            for (char c : yy) number = number && isdigit(c);
            if (number) year = std::to_string(2000 + digits(yy));
            break;
        }
        default:
            break;
    }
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

bool isleapyear(int year) {
    if (year % 4 != 0) return false;
    if (year > 1582 && year % 100 == 0) return year % 400 == 0;
    return true;
}

bool isvaliddate(std::string_view t) {
    if (t.size() != 10 || !isseparator(t[2]) || !isseparator(t[5])) return false;
    for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!isdigit(t[i])) return false;
    const Date d = fieldsof(t);
    if (d.year > 3000 || d.month < 1 || d.month > 12) return false;
    if (d.day < 1 || d.day > daysinmonth(d.year, d.month)) return false;
    return !(d.year == 1582 && d.month == 10 && d.day >= 5 && d.day <= 14);
}

int daysinmonth(int year, int month) {
    return month == 2 && isleapyear(year) ? 29 : month_days[month - 1];
}

int dayofyear(int year, int month, int day) {
    int n = days_before[month - 1] + day;
    if (month > 2 && isleapyear(year)) ++n;
    if (year == 1582) {
        if (month > 10)
            n -= 10;
        else if (month == 10 && day > 4)
            n -= 10;
    }
    return n;
}

Date dateofdayofyear(int year, int ordinal) {
    if (ordinal < 1 || ordinal > yearlength(year)) return {year, 0, 0};
    int month = 1;
    while (ordinal > countinglength(year, month)) ordinal -= countinglength(year, month++);
    if (year == 1582 && month == 10 && ordinal > 4) ordinal += 10;
    return {year, month, ordinal};
}

daynum daynumber(int year, int month, int day) {
    const daynum y = year;
    daynum n = 365 * y;
    // Leap years among 0 .. year-1, year 0 being one.
    if (y >= 1) {
        daynum leaps = y / 4 + 1;
        if (isleapyear(year)) --leaps;
        if (y > 1600) leaps -= (y - 1600) / 100 - (y - 1600) / 400;
        n += leaps;
    }
    if (y > 1582) n -= 10;
    return n + dayofyear(year, month, day);
}

Date datefromdaynumber(daynum n) {
    if (n < 1) return {};
    // An estimate within a year or two, by the mean year length of the
    // calendar in force, then corrected; a fixed amount of work for any n.
    daynum y = n <= 578181 ? (n - 1) * 4 / 1461 : 1583 + (n - daynumber(1583, 1, 1)) * 400 / 146097;
    for (;;) {
        const daynum start = daynumber(static_cast<int>(y), 1, 1);
        if (n < start) {
            --y;
        } else if (n - start >= yearlength(static_cast<int>(y))) {
            ++y;
        } else {
            return dateofdayofyear(static_cast<int>(y), static_cast<int>(n - start + 1));
        }
    }
}

int weekdayindex(daynum n) { return static_cast<int>(n + 2 - 7 * floordiv(n + 2, 7)) + 1; }

std::string adddays(std::string_view text, std::int64_t days) {
    std::string date = istoday(text) ? todaydate() : std::string(text);
    if (!isvaliddate(date)) return {};
    // Far beyond any calendar the library writes; keeps the year an int.
    constexpr daynum limit = daynum{1} << 36;
    if (days > limit || days < -limit) return {};
    const daynum n = daynumber(fieldsof(date)) + days;
    if (n <= 0) return {};
    return standarddate(datefromdaynumber(n));
}

std::string_view monthname(int month, std::string_view style) {
    std::string s;
    for (char c : style) s += upper_ascii(c);
    if (month < 1 || month > 12) month = 1;
    return (s == "SHORT" || s == "S") ? short_names[month - 1] : long_names[month - 1];
}

int monthnumber(std::string_view name) {
    const auto same = [name](std::string_view form) {
        if (name.size() != form.size()) return false;
        for (std::size_t i = 0; i < form.size(); ++i)
            if (upper_ascii(name[i]) != upper_ascii(form[i])) return false;
        return true;
    };
    for (int i = 0; i < 12; ++i)
        if (same(long_names[i]) || same(short_names[i])) return i + 1;
    return 0;
}

std::string standarddate(const Date& d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", d.day, d.month, d.year);
    return buf;
}

Date fieldsof(std::string_view t) {
    return {digits(t.substr(6, 4)), digits(t.substr(3, 2)), digits(t.substr(0, 2))};
}

bool istoday(std::string_view text) {
    constexpr std::string_view today = "TODAY";
    if (text.size() != today.size()) return false;
    for (std::size_t i = 0; i < today.size(); ++i)
        if (upper_ascii(text[i]) != today[i]) return false;
    return true;
}

DateTime now() {
    const platform::ClockTime c = platform::local_clock();
    return {c.year, c.month, c.day, c.hour, c.minute, c.second};
}

std::string todaydate() {
    const DateTime t = now();
    return standarddate({t.year, t.month, t.day});
}

}  // namespace tavimor::dates
