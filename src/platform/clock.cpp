// Reading and setting the system clock in local time.
#include "platform/clock.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "platform/environment.h"

namespace tavimor::platform {

namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Linux would quietly carry an out-of-range field into the next one
// (month 13 becoming January); the system's refusal is made explicit here.
bool in_range(const ClockTime& t) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it indexes days.
    if (t.year < 1970 || t.year > 9999 || t.month < 1 || t.month > 12) return false;
    const int dim = days[t.month - 1] + (t.month == 2 && leap(t.year) ? 1 : 0);
    return t.day >= 1 && t.day <= dim && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
           t.minute <= 59 && t.second >= 0 && t.second <= 59 && t.hundredths >= 0 &&
           t.hundredths <= 99;
}

bool record(const std::string& path, const ClockTime& t) {
    std::FILE* f = std::fopen(path.c_str(), "a");
    if (f == nullptr) return false;
    const int n = std::fprintf(f, "%04d-%02d-%02d %02d:%02d:%02d.%02d\n", t.year, t.month, t.day,
                               t.hour, t.minute, t.second, t.hundredths);
    // fprintf may only have filled the buffer, so a full disk can first show up when fclose writes
    // it out; both results count.
    return std::fclose(f) == 0 && n > 0;
}

bool set_real(const ClockTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // Lets mktime decide from the zone rules whether summer time is in effect at that date.
    tm.tm_isdst = -1;
    // -1 is also a valid result, the second before 1970 UTC: one hour east of UTC it is 00:59:59
    // on 1 January 1970. Only errno, cleared beforehand, tells that from a failure.
    errno = 0;
    const std::time_t when = std::mktime(&tm);
    if (when == static_cast<std::time_t>(-1) && errno != 0) return false;
    timespec ts{};
    ts.tv_sec = when;
    // One hundredth is 10,000,000 ns, so 25 hundredths become 250,000,000 ns.
    ts.tv_nsec = static_cast<long>(t.hundredths) * 10'000'000L;
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

}  // namespace

ClockTime local_clock() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    const std::time_t secs = ts.tv_sec;
    // localtime_r reads TZ only once per process; a script may have changed it since.
    tzset();
    localtime_r(&secs, &tm);
    ClockTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second reads as :59
    // Division cuts rather than rounds, so 999,999,999 ns gives 99 and the field never reaches
    // 100.
    t.hundredths = static_cast<int>(ts.tv_nsec / 10'000'000L);
    return t;
}

bool set_local_clock(const ClockTime& t) {
    // Tested before the action is chosen, so a recorded request obeys the same ranges as a real
    // one.
    if (!in_range(t)) return false;
    const std::string action = environment("TAVIMOR_SETCLOCK").value_or("");
    if (action.empty()) return set_real(t);
    // The path is what follows the 7 characters of "record:".
    if (action.rfind("record:", 0) == 0) return record(action.substr(7), t);
    return false;  // "refuse", or a setting this library does not know
}

std::optional<ClockTime> utc_clock(long long seconds) {
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm tm{};
    // A moment whose year does not fit in tm_year makes gmtime_r return null.
    if (gmtime_r(&when, &tm) == nullptr) return std::nullopt;
    return ClockTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0};
}

long utc_offset_at(long long utc_seconds) {
    const std::time_t when = static_cast<std::time_t>(utc_seconds);
    std::tm tm{};
    // Picks up the current TZ first, as localtime_r need not read it again by itself.
    tzset();
    // A caller cannot tell this 0 from the offset of a zone that is at UTC.
    if (localtime_r(&when, &tm) == nullptr) return 0;
    return tm.tm_gmtoff;
}

long long utc_seconds_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

}  // namespace tavimor::platform
