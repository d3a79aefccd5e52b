// Writing dates and times as text, and the offset of local time from GMT.
// Every date and time text the library makes from the clock is written by
// format_date_pattern; mail, HTTP, PDF and daytime code share both services.
#pragma once

#include <string>
#include <string_view>

#include "dates/date_engine.h"

namespace tavimor::dates {

// Longest text format_date_pattern writes; the rest is dropped.
constexpr std::size_t pattern_limit = 256;

// The date and time t written by pattern, read left to right.  A run of the
// same letter (same case; letters recognised in either case) is one token:
//   d dd ddd dddd   day, two-digit day, "Mon", "Monday" (weekday by the
//                   Gregorian reckoning)
//   m mm mmm mmmm   month, two-digit month, "Jan", "January"; "m"/"mm"
//                   are minutes when the last run of letters before them
//                   was an hour (as in "hh:mm", not in "hhTmm")
//   yy yyyy         two-digit year, four-digit year with leading zeros
//   h hh            hour, two-digit hour; 12-hour clock (0 written 12)
//                   when "am/pm" follows before any further hour token
//   n nn, s ss      minute, second (nn/ss with two digits)
//   am/pm           "am" or "pm" in the letter case of the pattern
//   /  :            the national date and time separators
//   "..." '...'     copied without the quotes (an unclosed quote runs to
//                   the end)
// Anything else is copied.  Names are English whatever the locale.
// Examples for Monday 5 January 2009 21:07:03:
//   "dd-mm-yyyy"                            05-01-2009
//   "ddd, dd mmm yyyy hh:nn:ss \"GMT\""     Mon, 05 Jan 2009 21:07:03 GMT
//   "ddmmmyyyyhhnnss"                       05Jan2009210703
//   "hh:nn:ss am/pm"                        09:07:03 pm
std::string format_date_pattern(std::string_view pattern, const DateTime& t);

// The offset between local time and GMT, as a sign and two-digit
// components.
// direction "FROMUTC" (any case): the amount to add to GMT to get local
// time; anything else ("FROMLOCAL"): the amount to add to local time to get
// GMT, which is TZ's own sign convention (EST5 gives +05).
// parts: the capital letters "H", "M", "S" it contains select hours,
// minutes and seconds, always in that order.
//
// The offset is that of the C library's zone rules at the moment asked
// about (see platform::utc_offset_at): TZ in POSIX form with summer-time
// rules ("CET-1CEST,M3.5.0,M10.5.0/3", "EST5EDT"), a zone name
// ("Europe/Berlin"), or /etc/localtime when TZ is unset; a zero offset is
// written with "+".  A TZ that is only a fixed offset (a POSIX form without
// a summer-time zone: "EST5", "IST-5:30", "GMT0") is read as it always was:
// its first run of signs, digits and ":" taken apart into components,
// missing ones 00, so "GMT0" gives "-0000" from UTC.
// Examples: TZ=CET-1CEST in January ("FROMUTC", "HM") gives "+0100", in
// July "+0200"; TZ=IST-5:30 ("FROMLOCAL", "HMS") gives "-053000".
//
// At the present moment:
std::string time_zone_offset(std::string_view direction, std::string_view parts);
// At a moment given in seconds since 1970 UTC:
std::string time_zone_offset_at_utc(std::string_view direction, std::string_view parts, long long utc_seconds);
// For a local date and time given as seconds since 1970 of the wall clock.
// A wall time that the zone skips (the hour lost in spring) takes the
// offset before the change, one that it shows twice (the hour repeated in
// autumn) the first of the two: the offsets a reader of the clock meant
// before the clocks moved.
std::string time_zone_offset_at_local(std::string_view direction, std::string_view parts, long long local_seconds);


}  // namespace tavimor::dates
