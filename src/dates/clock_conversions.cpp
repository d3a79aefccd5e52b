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

namespace {

// The absolute value of a whole number (the integer rule of the value-type
// check) reduced the way d2t needs it: the value itself when it is at most
// limit, otherwise its remainder by modulus, with over = true.  Digits of any
// count are handled without overflow.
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

using namespace tavimor;

TAVIMOR_FUNCTION(d2t) {
    const std::string& minutes = call.arg(0);
    if (!whole_number(minutes)) return "";
    const Reduced r = reduce(minutes, 1440, 1440);
    long long m = r.value;
    const bool twentyfour = upper(call.arg(1)) == "24";
    if (twentyfour) {
        if (m >= 1440) m -= 1440;
        return two_digits(m / 60) + ":" + two_digits(m % 60);
    }
    const char* suffix = (m >= 720 && m <= 1439) ? " PM" : " AM";
    if (m < 60) m += 720;
    if (m >= 780) m -= 720;
    return std::to_string(m / 60) + ":" + two_digits(m % 60) + suffix;
}

TAVIMOR_FUNCTION(t2d) {
    const std::string text = upper(trim_blanks(call.arg(0)));
    const std::string_view tail = text.size() >= 2 ? std::string_view(text).substr(text.size() - 2) : "";
    const bool pm = tail == "PM", am = tail == "AM";
    double total = 0;
    int numbers = 0;
    double run = 0;
    bool in_run = false;
    bool too_large = false;  // a number beyond 32 bits: no sound time
    auto end_run = [&] {
        if (!in_run) return;
        ++numbers;
        if (numbers <= 3 && run > 2147483647.0) too_large = true;
        if (numbers == 1) {
            double hours = run;
            if (pm && hours != 12) total += 720;
            if (am && hours == 12) hours = 0;
            total += hours * 60;
        } else if (numbers == 2) {
            total += run;
        } else if (numbers == 3) {
            total += run / 60;
        }
        run = 0;
        in_run = false;
    };
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            run = run * 10 + (c - '0');
            in_run = true;
        } else {
            end_run();
        }
    }
    end_run();
    if (total == 0 || too_large) return "0";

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

TAVIMOR_FUNCTION(d2m) {
    const std::string& number = call.arg(0);
    if (!whole_number(number)) return "";
    const Reduced r = reduce(number, 12, 1000);
    const int month = r.over ? 13 : static_cast<int>(r.value);
    return std::string(dates::monthname(month, upper(call.arg(1))));
}

TAVIMOR_FUNCTION(m2d) {
    const int n = dates::monthnumber(call.arg(0));
    return n > 0 ? two_digits(n) : "";
}
