// Month calendars as HTML tables: the plain calendar with font tags and
// optional day links, and the styled one whose days and month links submit
// a date through a small script and a hidden form field.
#pragma once

#include <string>
#include <vector>

#include "dates/date_engine.h"
#include "html/options.h"

namespace tavimor::html {

// The settings of both calendars; each reads only its own keywords.
struct CalendarOptions {
    std::string headercolour = "Black";
    std::string headertextcolour = "White";
    std::string calendarcolour = "White";
    std::string datetextcolour = "Black";
    bool showtoday = true;
    std::string todaycolour = "RED";
    bool mondayfirst = false;
    long long width = 160;
    bool border = false;
    bool longnames = false;
    std::string blankdaycolour = "White";
    std::string linktarget = "_self";
    // The styled calendar's own.
    std::string cgiscript;
    std::string cgiformfields;
    bool monthlinks = true;
    std::string monthlinkclass;
    std::string headerclass;
    std::string weekdayclass;
    std::string dayclass;
    std::string daylinkclass;
};

// Options from the option lines; throws incorrect_call for a width that is
// not a whole number.
CalendarOptions calendar_options(const LineSource& lines);
CalendarOptions css_calendar_options(const LineSource& lines);
inline CalendarOptions calendar_options(const std::vector<std::string>& lines) {
    return calendar_options(lines_of(lines));
}
inline CalendarOptions css_calendar_options(const std::vector<std::string>& lines) {
    return css_calendar_options(lines_of(lines));
}

// The HTML of month (1..12) of year.  perday[d] is day d's link (plain
// calendar) or note (styled calendar), empty for none; entries beyond the
// vector count as empty.  today is the date whose cell may be highlighted.
std::string build_calendar(int month, int year, const CalendarOptions& options,
                          const std::vector<std::string>& perday, const dates::Date& today);
std::string build_css_calendar(int month, int year, const CalendarOptions& options,
                             const std::vector<std::string>& perday, const dates::Date& today);

}  // namespace tavimor::html
