// The system clock: reading the local date and time, and setting it.
//
// Setting the clock is a replaceable action, chosen by the environment
// variable TAVIMOR_SETCLOCK, read at each request:
//   unset or empty    the real clock (CLOCK_REALTIME; needs CAP_SYS_TIME)
//   "refuse"          every request is refused, as an unprivileged process sees it
//   "record:PATH"     nothing is set; each accepted request is appended to the
//                     file PATH as a line "yyyy-mm-dd hh:nn:ss.cc"
// The test suite always uses a replacement (or runs without the right to
// set the clock), so no test ever changes the machine's clock.
#pragma once

#include <optional>

namespace tavimor::platform {

struct ClockTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};

// The current local date and time.
ClockTime local_clock();

// The UTC date and time of a moment given in whole seconds since 1970;
// nullopt when the C library cannot break it down (a year beyond its range).
std::optional<ClockTime> utc_clock(long long seconds);

// The offset of local time from UTC, in seconds east of UTC, in effect at
// a moment given in whole seconds since 1970 UTC, by the C library's zone
// rules: TZ as it stands now (POSIX form, with or without summer-time
// rules, or a name from the zone database), /etc/localtime when TZ is
// unset.  0 when the C library cannot break the moment down.
long utc_offset_at(long long utc_seconds);

// Whole seconds since 1970 UTC, now.
long long utc_seconds_now();

// Asks the system to set its clock to the local time t.  False when the
// system refuses: a field out of range (month 13, hour 25, 30 February, a
// year before 1970), no right to set the clock, or the replacement says so.
bool set_local_clock(const ClockTime& t);

}  // namespace tavimor::platform
