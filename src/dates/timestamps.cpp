// GMT timestamps for cookie expiry dates, and setting the system clock.
#include <optional>
#include <string>

#include "dates/date_engine.h"
#include "dates/date_pattern.h"
#include "frame/call.h"
#include "frame/text_helpers.h"
#include "platform/clock.h"

namespace tavimor::dates {
namespace {

// Answers of setdatetime.
constexpr std::string_view clock_set = "0";
constexpr std::string_view clock_not_set = "1";

// A timestamp for a text that names no real date and time.
constexpr std::string_view no_timestamp = "";

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The value of a short field of digits only (no sign).
std::optional<int> digits_value(std::string_view s) {
    if (!all_digits(s)) return std::nullopt;
    return static_cast<int>(*parse_whole(s));
}

// A sign and two, four or six digits (+hh, +hhmm, +hhmmss) in seconds.
std::optional<std::int64_t> offset_seconds(std::string_view o) {
    if (o.size() < 3 || (o[0] != '+' && o[0] != '-') || (o.size() - 1) % 2 != 0 || o.size() > 7 ||
        !all_digits(o.substr(1)))
        return std::nullopt;
    std::int64_t s = *digits_value(o.substr(1, 2)) * 3600;
    if (o.size() >= 5) s += *digits_value(o.substr(3, 2)) * 60;
    if (o.size() >= 7) s += *digits_value(o.substr(5, 2));
    return o[0] == '-' ? -s : s;
}

// A field of a date or time text at fixed 1-based positions: absent (beyond
// the end) counts as 0; present, it must be a number.
std::optional<int> field_at(std::string_view text, std::size_t pos1, std::size_t len) {
    if (pos1 - 1 >= text.size()) return 0;
    return digits_value(text.substr(pos1 - 1, len));
}

}  // namespace
}  // namespace tavimor::dates

using namespace tavimor::dates;

// gmttimestamp(datetime [, offset [, seconds]]) -> "ddd, dd-Month-yyyy hh:nn:ss GMT", or ""
TAVIMOR_FUNCTION(gmttimestamp) {
    std::string when = call.upper(0);
    std::string offset = call.upper(1);
    const std::string extra = call.upper(2);
    if (when == "RESET")
        when = "01-01-1970 00:00:00";
    else if (when == "NOW")
        when = format_date_pattern("dd\"-\"mm\"-\"yyyy hh:nn:ss", now());
    const bool zone = offset == "TZ";
    if (offset.empty()) offset = "+000000";

    // A text that names no real date and time, or an offset in no known
    // form, has no timestamp: the result is empty.
    const std::string_view text(when);
    if (text.size() < 19 || !is_valid_date(text.substr(0, 10))) return std::string(no_timestamp);
    const auto hour = digits_value(text.substr(11, 2)), minute = digits_value(text.substr(14, 2)),
               second = digits_value(text.substr(17, 2));
    if (!hour || !minute || !second) return std::string(no_timestamp);
    if (*hour > 23 || *minute > 59 || *second > 59) return std::string(no_timestamp);
    const daynum date_number = day_number(fields_of(text.substr(0, 10)));
    // The zone's offset for this wall-clock time, summer time included.
    if (zone) {
        const long long local = (date_number - day_number(1970, 1, 1)) * 86400LL + *hour * 3600 + *minute * 60 + *second;
        offset = time_zone_offset_at_local("FROMLOCAL", "HMS", local);
    }
    const auto shift = offset_seconds(offset);
    if (!shift) return std::string(no_timestamp);

    std::int64_t t = *hour * 3600 + *minute * 60 + *second + *shift;
    // Extra seconds that are no whole number are ignored.  At most 15 digits
    // of them keep the year well inside an int; more have no timestamp.
    if (const auto seconds = tavimor::parse_whole(extra)) {
        const std::size_t sign = extra[0] == '+' || extra[0] == '-' ? 1 : 0;
        if (extra.size() - sign > 15) return std::string(no_timestamp);
        t += *seconds;
    }
    // Whole days move the date, however many there are.
    const std::int64_t days = floor_div(t, 86400);
    t -= days * 86400;
    const daynum n = date_number + days;
    if (n <= 0) return std::string(no_timestamp);
    const Date d = date_from_day_number(n);
    const DateTime gmt{d.year,
                       d.month,
                       d.day,
                       static_cast<int>(t / 3600),
                       static_cast<int>(t % 3600 / 60),
                       static_cast<int>(t % 60)};
    return format_date_pattern("ddd, dd\"-\"mmmm\"-\"yyyy hh:nn:ss \"GMT\"", gmt);
}

// setdatetime([date [, time]]) -> "0" the clock was set, "1" not
TAVIMOR_FUNCTION(setdatetime) {
    // Only blanks are trimmed here, not control characters.
    const std::string_view date = tavimor::trim_blanks(call.arg(0));
    const std::string_view time = tavimor::trim_blanks(call.arg(1));
    if (date.empty() && time.empty()) return std::string(clock_not_set);

    // One request with both parts, so the clock never shows the new date
    // with the old time; not set whenever the system does not take it.
    tavimor::platform::ClockTime c = tavimor::platform::local_clock();
    if (!date.empty()) {
        const auto day = field_at(date, 1, 2), month = field_at(date, 4, 2),
                   year = field_at(date, 7, 4);
        if (!day || !month || !year) return std::string(clock_not_set);
        c.day = *day, c.month = *month, c.year = *year;
    }
    if (!time.empty()) {
        const auto hour = field_at(time, 1, 2), minute = field_at(time, 4, 2),
                   second = field_at(time, 7, 2);
        if (!hour || !minute || !second) return std::string(clock_not_set);
        c.hour = *hour, c.minute = *minute, c.second = *second, c.hundredths = 0;
    }
    return std::string(tavimor::platform::set_local_clock(c) ? clock_set : clock_not_set);
}
