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

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper_ascii(c);
    return out;
}

bool alldigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int digitsvalue(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

// A sign and two, four or six digits (+hh, +hhmm, +hhmmss) in seconds.
std::optional<std::int64_t> offsetseconds(std::string_view o) {
    if (o.size() < 3 || (o[0] != '+' && o[0] != '-') || (o.size() - 1) % 2 != 0 || o.size() > 7 ||
        !alldigits(o.substr(1)))
        return std::nullopt;
    std::int64_t s = digitsvalue(o.substr(1, 2)) * 3600;
    if (o.size() >= 5) s += digitsvalue(o.substr(3, 2)) * 60;
    if (o.size() >= 7) s += digitsvalue(o.substr(5, 2));
    return o[0] == '-' ? -s : s;
}

// Decimal digits with at most one leading sign.  A number too large for
// any calendar date gives nullopt in `fits`.
bool wholenumber(std::string_view s, std::optional<std::int64_t>& fits) {
    const std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (!alldigits(s.substr(i))) return false;
    fits.reset();
    if (s.size() - i > 15) return true;
    std::int64_t v = 0;
    for (std::size_t k = i; k < s.size(); ++k) v = v * 10 + (s[k] - '0');
    fits = s[0] == '-' ? -v : v;
    return true;
}

std::int64_t floordiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// A field of a date or time text at fixed 1-based positions: absent (beyond
// the end) counts as 0; present, it must be a number.
std::optional<int> fieldat(std::string_view text, std::size_t pos1, std::size_t len) {
    if (pos1 - 1 >= text.size()) return 0;
    const std::string_view f = text.substr(pos1 - 1, len);
    if (!alldigits(f)) return std::nullopt;
    return digitsvalue(f);
}

}  // namespace
}  // namespace tavimor::dates

using namespace tavimor::dates;

TAVIMOR_FUNCTION(gmttimestamp) {
    std::string when = upper(call.arg(0));
    std::string offset = upper(call.arg(1));
    const std::string extra = upper(call.arg(2));
    if (when == "RESET")
        when = "01-01-1970 00:00:00";
    else if (when == "NOW")
        when = formatdatepattern("dd\"-\"mm\"-\"yyyy hh:nn:ss", now());
    if (offset.empty())
        offset = "+000000";
    else if (offset == "TZ")
        offset = timezoneoffset("FROMLOCAL", "HMS");

    // A text that names no real date and time, or an offset in no known
    // form, has no timestamp: the result is empty.
    const std::string_view text(when);
    if (text.size() < 19 || !isvaliddate(text.substr(0, 10))) return "";
    const std::string_view hh = text.substr(11, 2), nn = text.substr(14, 2),
                           ss = text.substr(17, 2);
    if (!alldigits(hh) || !alldigits(nn) || !alldigits(ss)) return "";
    const int hour = digitsvalue(hh), minute = digitsvalue(nn), second = digitsvalue(ss);
    if (hour > 23 || minute > 59 || second > 59) return "";
    const auto shift = offsetseconds(offset);
    if (!shift) return "";

    std::int64_t t = hour * 3600 + minute * 60 + second + *shift;
    std::optional<std::int64_t> seconds;
    if (wholenumber(extra, seconds)) {
        if (!seconds) return "";
        t += *seconds;
    }
    // Whole days move the date, however many there are.
    const std::int64_t days = floordiv(t, 86400);
    t -= days * 86400;
    // At most 15 digits of extra seconds keep the year well inside an int.
    const daynum n = daynumber(fieldsof(text.substr(0, 10))) + days;
    if (n <= 0) return "";
    const Date d = datefromdaynumber(n);
    const DateTime gmt{d.year,
                       d.month,
                       d.day,
                       static_cast<int>(t / 3600),
                       static_cast<int>(t % 3600 / 60),
                       static_cast<int>(t % 60)};
    return formatdatepattern("ddd, dd\"-\"mmmm\"-\"yyyy hh:nn:ss \"GMT\"", gmt);
}

TAVIMOR_FUNCTION(setdatetime) {
    const std::string_view date = tavimor::trim_blanks(call.arg(0));
    const std::string_view time = tavimor::trim_blanks(call.arg(1));
    if (date.empty() && time.empty()) return "1";

    // One request with both parts, so the clock never shows the new date
    // with the old time; "1" whenever the system does not take it.
    tavimor::platform::ClockTime c = tavimor::platform::local_clock();
    if (!date.empty()) {
        const auto day = fieldat(date, 1, 2), month = fieldat(date, 4, 2),
                   year = fieldat(date, 7, 4);
        if (!day || !month || !year) return "1";
        c.day = *day, c.month = *month, c.year = *year;
    }
    if (!time.empty()) {
        const auto hour = fieldat(time, 1, 2), minute = fieldat(time, 4, 2),
                   second = fieldat(time, 7, 2);
        if (!hour || !minute || !second) return "1";
        c.hour = *hour, c.minute = *minute, c.second = *second, c.hundredths = 0;
    }
    return tavimor::platform::set_local_clock(c) ? "0" : "1";
}
