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

// The offset between local time and GMT from the TZ environment variable
// (its first run of signs, digits and ":"; names and daylight-saving rules
// are ignored), as a sign and two-digit components.
// direction "FROMUTC" (any case): the amount to add to GMT to get local
// time; anything else ("FROMLOCAL"): the amount to add to local time to get
// GMT, which is TZ's own sign convention (EST5 gives +05).
// parts: the capital letters "H", "M", "S" it contains select hours,
// minutes and seconds, always in that order; missing components are 00.
// TZ unset, empty, or without any sign or digit gives "+000000" whatever
// the parts.  Examples: TZ=CET-1CEST ("FROMUTC", "HM") gives "+0100";
// TZ=IST-5:30 ("FROMLOCAL", "HMS") gives "-053000".
std::string time_zone_offset(std::string_view direction, std::string_view parts);

}  // namespace tavimor::dates
