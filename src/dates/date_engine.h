// The date engine: the library's one calendar.  Every date a function reads
// or writes goes through here: layouts of date texts, validity, continuous
// day numbers, weekdays and English month names.
//
// The calendar is the historical one: Julian up to Thursday 4 October 1582,
// Gregorian from Friday 15 October 1582 (the ten days between never
// existed), years 0 to 3000.  Day number 1 is 1 January of year 0; the day
// number is the Julian Day Number less 1721057 (01-01-2000 is 730488).
//
// Date texts: the standard text is "dd-mm-yyyy" with "-" separators; on
// input each separator may be any of "/", "\", "-", ".".  Format letters
// describe the layout of a text, fields taken from fixed 1-based positions:
//   'I' dd-mm-yyyy (the default)   'A' mm-dd-yyyy   'S' yyyymmdd
//   'O' yy-mm-dd, year 2000 + yy (read only, never written)
//
// Every operation is a pure function of its arguments (and of the clock
// for "TODAY"); nothing is kept between calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavimor::dates {

// Day numbers are held in 64 bits so that arithmetic on any 32-bit day
// count from a valid date cannot overflow.
using daynum = std::int64_t;

struct Date {
    int year = 0;
    int month = 0;  // 1..12
    int day = 0;    // 1..31
    friend bool operator==(const Date&, const Date&) = default;
};

// A local date and time of day.
struct DateTime {
    int year = 0;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Division rounding toward minus infinity, for counts of days and seconds
// that may lie before their epoch.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Day numbers of the last Julian and the first Gregorian day.
constexpr daynum last_julian_day = 578103;      // 04-10-1582
constexpr daynum first_gregorian_day = 578104;  // 15-10-1582

// The text `text` (layout `from`) rearranged into the layout `to`.  Fields
// lying beyond the end of the text are empty or cut short; the separators in
// the input are never examined.  An unknown `from` gives empty fields (so
// the result is "" for to = 'I' or 'A'); a `to` other than 'I', 'A', 'S'
// returns the input unchanged.  Never fails: an unusable text comes out as
// one that is_valid_date rejects.
std::string convert_date(std::string_view text, char from, char to);

// Julian rule up to 1582, Gregorian after it (1500 leap, 1700 not, 2000 leap).
bool is_leap_year(int year);

// True when text is a real date "dd-mm-yyyy" (separators from "/\-."),
// year 0..3000, and not one of the missing days 5..14 October 1582.
bool is_valid_date(std::string_view text);

// Days in the month as a calendar shows them: the number of its last day
// (October 1582 too has a 31st).  month must be 1..12.
int days_in_month(int year, int month);

// Ordinal day within the year, 1..366 (1..355 in 1582, whose October has
// 21 days).  Expects a real date.
int day_of_year(int year, int month, int day);

// Month and day of the ordinal day of year (inverse of day_of_year).  An
// ordinal outside the year gives {year, 0, 0}.
Date date_of_day_of_year(int year, int ordinal);

// Continuous day number of a real date (01-01-0000 is 1).
daynum day_number(int year, int month, int day);
inline daynum day_number(const Date& d) { return day_number(d.year, d.month, d.day); }

// The date of day number n (n >= 1); constant time.  Dates after 3000 come
// out in the Gregorian calendar as well.
Date date_from_day_number(daynum n);

// Weekday index of day number n: 1 = Monday ... 7 = Sunday.  Runs on
// unbroken across October 1582.
int weekday_index(daynum n);

// The date `days` days after the date in text ("TODAY" in any case, or a
// date "dd-mm-yyyy"), as a standard date text.  "" when the text is not a
// valid date or the result falls before day number 1.  The result is not
// checked against the year 3000 limit.
std::string add_days(std::string_view text, std::int64_t days);

// English month name of month 1..12 (anything else counts as 1).  style
// "SHORT" or "S" (any case) gives "Jan".."Dec"; anything else the long name.
std::string_view month_name(int month, std::string_view style = "LONG");

// 1..12 for an English month name or its three-letter abbreviation in any
// letter case; 0 for anything else (blanks are not removed).
int month_number(std::string_view name);

// The standard text "dd-mm-yyyy" of a date (year with at least 4 digits).
std::string standard_date(const Date& d);

// Day, month and year from characters 1-2, 4-5 and 7-10 of a text that
// is_valid_date accepted.
Date fields_of(std::string_view validtext);

// True when text, after ASCII upper-casing, is "TODAY".
bool is_today(std::string_view text);

// Today's local date (from the system clock) as a standard date text.
std::string today_date();

// The current local date and time from the system clock.
DateTime now();

}  // namespace tavimor::dates
