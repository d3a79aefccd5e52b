// Document moment.  SOURCE_DATE_EPOCH (whole seconds since 1970, UTC) is the
// usual way build systems ask for reproducible output; it is written in UTC
// so that the same markup gives the same bytes whatever the time zone.
#include "pdf/document_clock.h"

#include <ctime>
#include <optional>

#include "dates/date_pattern.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace tavimor::pdf {

namespace {

std::optional<dates::DateTime> sourceepoch() {
    const auto value = platform::environment("SOURCE_DATE_EPOCH");
    if (!value || value->empty() || value->size() > 15) return std::nullopt;
    long long seconds = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (gmtime_r(&when, &tm) == nullptr || tm.tm_year + 1900 > 9999) return std::nullopt;
    return dates::DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

dates::DateTime now() {
    if (const auto fixed = sourceepoch()) return *fixed;
    const platform::ClockTime c = platform::local_clock();
    return dates::DateTime{c.year, c.month, c.day, c.hour, c.minute, c.second};
}

}  // namespace

Stamp currentstamp() {
    const dates::DateTime t = now();
    return Stamp{dates::format_date_pattern("yyyymmddhhnnss", t), dates::format_date_pattern("dd-mm-yyyy", t),
                 dates::format_date_pattern("hh:nn:ss am/pm", t)};
}

}  // namespace tavimor::pdf
