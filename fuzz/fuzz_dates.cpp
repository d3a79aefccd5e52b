// Date texts from outside: every date function and the clock-time
// conversions called through their entry points exactly as Regina calls
// them, and the date engine and pattern writer underneath.  Input: up to
// four NUL-separated arguments.
#include <string>

#include "dates/date_engine.h"
#include "dates/date_pattern.h"
#include "fuzz_support.h"

namespace {
RexxFunctionHandler* const functions[] = {gmttimestamp, dateadjust, dateverify, datedifference, datewithinrange,
                                          dateweekday, d2t, t2d, d2m, m2d};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto f = fuzz::fields(fuzz::view(data, size), 4);
    for (auto* fn : functions)
        for (std::size_t n = 1; n <= 4; ++n) fuzz::call(fn, {f.begin(), f.begin() + n});

    using namespace tavimor::dates;
    for (char from : std::string_view("IASOX"))
        for (char to : std::string_view("IASX")) {
            const std::string c = convert_date(f[0], from, to);
            if (is_valid_date(c)) {
                const Date d = fields_of(c);
                const daynum n = day_number(d);
                if (date_from_day_number(n) != d) __builtin_trap();
                day_of_year(d.year, d.month, d.day);
                weekday_index(n);
            }
        }
    long long days = 0;
    for (char c : f[1].substr(0, 12)) days = days * 31 + c;
    add_days(f[0], days);
    month_number(f[0]);
    const DateTime t{static_cast<int>(days % 3001 < 0 ? -(days % 3001) : days % 3001), 1 + static_cast<int>((days & 0xff) % 12),
                     1 + static_cast<int>((days >> 8 & 0xff) % 28), static_cast<int>((days >> 16 & 0xff) % 24), 7, 59};
    if (format_date_pattern(f[2], t).size() > pattern_limit) __builtin_trap();
    return 0;
}
