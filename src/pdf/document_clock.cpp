// Document moment.  SOURCE_DATE_EPOCH (whole seconds since 1970, UTC) is the
// usual way build systems ask for reproducible output; it is written in UTC
// so that the same markup gives the same bytes whatever the time zone.
#include "pdf/document_clock.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "platform/environment.h"

namespace tavimor::pdf {

namespace {

std::optional<std::time_t> sourceepoch() {
    const auto value = platform::environment("SOURCE_DATE_EPOCH");
    if (!value || value->empty() || value->size() > 18) return std::nullopt;
    long long seconds = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return std::nullopt;
        seconds = seconds * 10 + (c - '0');
    }
    return static_cast<std::time_t>(seconds);
}

std::string format(const char* pattern, int a, int b, int c) {
    char buf[64];
    std::snprintf(buf, sizeof buf, pattern, a, b, c);
    return buf;
}

}  // namespace

Stamp currentstamp() {
    std::tm tm{};
    if (const auto epoch = sourceepoch()) {
        if (gmtime_r(&*epoch, &tm) == nullptr) tm = std::tm{};
    } else {
        const std::time_t now = std::time(nullptr);
        localtime_r(&now, &tm);
    }
    const int year = tm.tm_year + 1900, month = tm.tm_mon + 1;
    const int hour12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
    Stamp s;
    s.creation = format("%04d%02d%02d", year, month, tm.tm_mday) +
                 format("%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    s.date = format("%02d-%02d-%04d", tm.tm_mday, month, year);
    s.time = format("%02d:%02d:%02d", hour12, tm.tm_min, tm.tm_sec) +
             (tm.tm_hour < 12 ? " am" : " pm");
    return s;
}

}  // namespace tavimor::pdf
