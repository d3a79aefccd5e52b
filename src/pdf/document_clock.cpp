// Document moment.  SOURCE_DATE_EPOCH (whole seconds since 1970, UTC) is the
// usual way build systems ask for reproducible output; it is written in UTC
// so that the same markup gives the same bytes whatever the time zone.
#include "pdf/document_clock.h"

#include <optional>

#include "dates/date_pattern.h"
#include "frame/text_helpers.h"
#include "platform/clock.h"
#include "platform/environment.h"

namespace tavimor::pdf {

namespace {

// The setting counts only as plain digits (no sign), at most 15 of them.
std::optional<dates::DateTime> source_epoch() {
    const auto value = platform::environment("SOURCE_DATE_EPOCH");
    if (!value || value->empty() || value->size() > 15 || value->front() < '0' || value->front() > '9')
        return std::nullopt;
    const std::optional<long long> seconds = parse_whole(*value);
    if (!seconds) return std::nullopt;
    const auto c = platform::utc_clock(*seconds);
    if (!c || c->year > 9999) return std::nullopt;
    return dates::DateTime{c->year, c->month, c->day, c->hour, c->minute, c->second};
}

dates::DateTime now() {
    if (const auto fixed = source_epoch()) return *fixed;
    const platform::ClockTime c = platform::local_clock();
    return dates::DateTime{c.year, c.month, c.day, c.hour, c.minute, c.second};
}

}  // namespace

Stamp current_stamp() {
    const dates::DateTime t = now();
    return Stamp{dates::format_date_pattern("yyyymmddhhnnss", t), dates::format_date_pattern("dd-mm-yyyy", t),
                 dates::format_date_pattern("hh:nn:ss am/pm", t)};
}

}  // namespace tavimor::pdf
