// Clock-time and month-name conversions: minutes after midnight to a clock
// time and back, month numbers to English names and back.
#include <cstdio>
#include <string>
#include <string_view>

#include "cgi/value_type.h"
#include "dates/date_engine.h"
#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "platform/national.h"

namespace tavimor::dates {
namespace {

// The answer of d2t and d2m when the number is not a whole number.
constexpr std::string_view not_whole = "";

// The absolute value of a whole number (the integer rule of the value-type
// check) reduced the way d2t needs it: the value itself when it is at most
// limit, otherwise its remainder by modulus, with over = true.  Digits of any
// count are handled without overflow; the remainder of a number of any size
// is why this does not read through parse_whole, which saturates.
struct Reduced {
    long long value = 0;
    bool over = false;
};

Reduced reduce(std::string_view digits, long long limit, long long modulus) {
    Reduced r;
    long long exact = 0;  // valid while !big
    bool big = false;
    long long rem = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') continue;  // the sign
        const int d = c - '0';
        rem = (rem * 10 + d) % modulus;
        if (!big) {
            exact = exact * 10 + d;
            if (exact > limit) big = true;
        }
    }
    if (big) {
        r.over = true;
        r.value = rem;
    } else {
        r.value = exact;
    }
    return r;
}

std::string two_digits(long long n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

bool whole_number(std::string_view text) { return tavimor::cgi::check_value_type(text, 'I', '-'); }

}  // namespace
}  // namespace tavimor::dates

using namespace tavimor;
using namespace tavimor::dates;

// d2t(minutes [, clock]) -> "h:mm AM", "h:mm PM" or "hh:mm", or "" when minutes is not a whole number
TAVIMOR_FUNCTION(d2t) {
    const std::string& minutes = call.arg(0);
    if (!whole_number(minutes)) return std::string(not_whole);
    const Reduced r = reduce(minutes, 1440, 1440);
    long long m = r.value;
    const bool twentyfour = call.upper(1) == "24";
    if (twentyfour) {
        if (m >= 1440) m -= 1440;
        return two_digits(m / 60) + ":" + two_digits(m % 60);
    }
    const char* suffix = (m >= 720 && m <= 1439) ? " PM" : " AM";
    if (m < 60) m += 720;
    if (m >= 780) m -= 720;
    return std::to_string(m / 60) + ":" + two_digits(m % 60) + suffix;
}

// t2d(time) -> minutes after midnight, with at most two decimals, or "0"
TAVIMOR_FUNCTION(t2d) {
    // Only blanks are trimmed, so a tab after "PM" hides it.
    const std::string text = upper(trim_blanks(call.arg(0)));
    const std::string_view tail = text.size() >= 2 ? std::string_view(text).substr(text.size() - 2) : "";
    const bool pm = tail == "PM", am = tail == "AM";
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    // Hours, minutes and seconds are the first three runs of digits; any
    // other characters only separate them.
    double total = 0;
    int numbers = 0;
    for (std::size_t i = 0; i < text.size() && numbers < 3;) {
        if (!is_digit(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_digit(text[end])) ++end;
        const long long run = *parse_whole(std::string_view(text).substr(i, end - i));
        i = end;
        ++numbers;
        // A number beyond 32 bits gives no sound time.
        if (run > 2147483647) return "0";
        if (numbers == 1) {
            double hours = static_cast<double>(run);
            if (pm && hours != 12) total += 720;
            if (am && hours == 12) hours = 0;
            total += hours * 60;
        } else if (numbers == 2) {
            total += static_cast<double>(run);
        } else {
            total += static_cast<double>(run) / 60;
        }
    }
    if (total == 0) return "0";

    // "#.##": two decimals at most, no trailing zeros, no leading zero.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", total);
    std::string out(buffer);
    const std::size_t dot = out.find('.');
    if (dot != std::string::npos) {
        while (!out.empty() && out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    if (out.rfind("0.", 0) == 0) out.erase(0, 1);
    if (out.empty() || out == "0") return "0";
    const std::size_t point = out.find('.');
    if (point != std::string::npos) out.replace(point, 1, platform::national().decimal_separator);
    return out;
}

// d2m(number [, style]) -> "January".."December" or "Jan".."Dec", or "" when number is not a whole number
TAVIMOR_FUNCTION(d2m) {
    const std::string& number = call.arg(0);
    if (!whole_number(number)) return std::string(not_whole);
    const Reduced r = reduce(number, 12, 1000);
    // Beyond 12 (however large) the month name falls back to January.
    const int month = r.over ? 13 : static_cast<int>(r.value);
    return std::string(month_name(month, call.arg(1)));
}

// m2d(name) -> "01".."12", or "" for a name that is no English month
TAVIMOR_FUNCTION(m2d) {
    const int n = month_number(call.arg(0));
    return n > 0 ? two_digits(n) : "";
}
