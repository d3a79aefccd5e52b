// The two month calendars as pure operations: whole months byte for byte,
// the grid's first cell and rows, the size rules, the options and today's
// cell.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "frame/call.h"
#include "html/calendar.h"

using namespace tavimor::html;
using tavimor::dates::Date;

namespace {

// Calls build_calendar and build_css_calendar as plain functions of month, year, options, one text
// per day and a date for today, and examines the HTML they return. Two tests compare a whole month
// byte for byte; the others pick single facts out of the text with grid, count or find. Options
// come from calendar_options and css_calendar_options, which parse keyword lines, or from a
// default CalendarOptions whose fields a test sets itself. far_away is passed as today where no
// cell should take today's colour; no test builds January 1990.
const Date far_away{1990, 1, 1};

// The grid as rows of day numbers, 0 for a blank cell, read from either
// calendar's day cells.
std::vector<std::vector<int>> grid(const std::string& html) {
    std::vector<std::vector<int>> rows;
    // The row of weekday names is the first place with this text in both calendars. The search
    // goes on to the end of that row, and 7 is the length of "</tr>\r\n", so start lies on the
    // first week.
    const std::size_t start = html.find("</tr>\r\n", html.find("valign=top align=center")) + 7;
    // The lazy match stops at the first </tr>, and a dot matches no line end, so each week must
    // stand on one line. The closing tags of the outer table have no <tr> after start and add no
    // row.
    const std::regex row("<tr>(.*?)</tr>\r\n");
    // The font and link tags are optional, so one pattern reads the plain and the styled cells,
    // with or without a link. The single capture is the day number or the blank; a note behind the
    // number is ignored.
    const std::regex cell("<td bgcolor=[^>]*>(?:<font[^>]*>)?(?:<a [^>]*>)?(\\d+|&nbsp;)");
    for (auto r = std::sregex_iterator(html.begin() + start, html.end(), row); r != std::sregex_iterator(); ++r) {
        std::vector<int> days;
        // The iterator keeps pointing into the string it walks through, so the row is copied into
        // a named variable that outlives the inner loop.
        const std::string text = (*r)[1];
        for (auto c = std::sregex_iterator(text.begin(), text.end(), cell); c != std::sregex_iterator(); ++c)
            days.push_back((*c)[1] == "&nbsp;" ? 0 : std::stoi((*c)[1]));
        rows.push_back(days);
    }
    return rows;
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    // Goes on one character after each hit, so overlapping hits would count too.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(Calendar, WholeMonth) {
    // The list is indexed by the day itself, so 28 days need 29 entries and entry 0 is unused.
    std::vector<std::string> links(29);
    links[5] = "day5.html";
    const std::string html = build_calendar(2, 2009, calendar_options(std::vector<std::string>{}), links, Date{2009, 2, 10});
    // 1 February 2009 is a Sunday, so 28 days fill four rows without a blank cell. The bytes that
    // are easy to lose: the first name cell has a blank before "size" and the other six have none,
    // day cells keep two blanks where a height would go, only day 10 is RED, only day 5 has a
    // link, and no line end follows the last </table>.
    EXPECT_EQ(html,
        "<table width=196 border=0 cellpadding=0 cellspacing=0>\r\n"
        "<tr bgcolor=\"Black\"><td align=center><font face=\"Verdana,Arial\" color=\"White\" size=2><b>February 2009</b></font></td>"
        "</tr>\r\n"
        "<tr><td align=center>\r\n"
        "<table width=196 border=0 cellpadding=1 cellspacing=1>\r\n"
        "<tr><td bgcolor=\"White\" width=28 valign=top align=center><font face=\"Verdana,Arial\" color=\"Black\" size=1>Su</font></td>"
        "<td bgcolor=\"White\" width=28 valign=top align=center><font face=\"Verdana,Arial\" color=\"Black\"size=1>Mo</font></td>"
        "<td bgcolor=\"White\" width=28 valign=top align=center><font face=\"Verdana,Arial\" color=\"Black\"size=1>Tu</font></td>"
        "<td bgcolor=\"White\" width=28 valign=top align=center><font face=\"Verdana,Arial\" color=\"Black\"size=1>We</font></td>"
        "<td bgcolor=\"White\" width=28 valign=top align=center><font face=\"Verdana,Arial\" color=\"Black\"size=1>Th</font></td>"
        "<td bgcolor=\"White\" width=28 valign=top align=center><font face=\"Verdana,Arial\" color=\"Black\"size=1>Fr</font></td>"
        "<td bgcolor=\"White\" width=28 valign=top align=center><font face=\"Verdana,Arial\" color=\"Black\"size=1>Sa</font></td>"
        "</tr>\r\n"
        "<tr><td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>1</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>2</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>3</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>4</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1><a href=\"day5.html\" target=\"_self\">5</a></font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>6</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>7</font></td>"
        "</tr>\r\n"
        "<tr><td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>8</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>9</font></td>"
        "<td bgcolor=\"RED\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>10</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>11</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>12</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>13</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>14</font></td>"
        "</tr>\r\n"
        "<tr><td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>15</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>16</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>17</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>18</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>19</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>20</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>21</font></td>"
        "</tr>\r\n"
        "<tr><td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>22</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>23</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>24</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>25</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>26</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>27</font></td>"
        "<td bgcolor=\"White\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>28</font></td>"
        "</tr>\r\n"
        "</table>\r\n"
        "</td>"
        "</tr>\r\n"
        "</table>");
}

TEST(StyledCalendar, WholeMonth) {
    std::vector<std::string> notes(29);
    // The note of day 14 appears in its cell as a paragraph behind the link, not as the target of
    // the link.
    notes[14] = "Holiday";
    // The lines mix upper and lower case in the keywords, and values with and without a blank
    // after the colon. The CGIFORMFIELDS value goes into the form as it stands, on a line of its
    // own, and "silver" comes out as SILVER.
    const CalendarOptions o = css_calendar_options(
        {"weekstart: Monday", "CGISCRIPT: /cgi-bin/cal.cmd", "CGIFORMFIELDS:<input type=\"hidden\" name=\"user\" value=\"ann\">",
         "CALCSSMONTHLINKS:ml", "CALCSSHEADERTEXT:ht", "CALCSSMONTHTEXT:mt", "CALCSSDAYTEXT:dt", "CALCSSDAYLINK:dl",
         "BLANKDAYCOLOUR:silver"});
    const std::string html = build_css_calendar(2, 2009, o, notes, Date{2009, 2, 20});
    // With weeks from Monday the same month starts in the seventh cell: six blanks, then day 1,
    // and one blank after day 28, five rows in all. The form name joins month and year without
    // padding (2 and 2009 give calendar22009), while day and month in the dates have two digits.
    // The header links lead to the first day of the months before and after.
    EXPECT_EQ(html,
        "<script language=\"JavaScript\">\r\n"
        "   <!--\r\n"
        "      var selecteddate = \"-\";\r\n"
        "      function returndate(selecteddate) {\r\n"
        "         document.calendar22009.event_date.value = selecteddate;\r\n"
        "         document.calendar22009.submit(); }\r\n"
        "   //-->\r\n"
        "</script>\r\n"
        "<table width=196 border=0 cellpadding=0 cellspacing=0>\r\n"
        "<form name=\"calendar22009\" action=\"/cgi-bin/cal.cmd\" method=\"POST\">\r\n"
        "<input type=\"hidden\" name=\"user\" value=\"ann\">\r\n"
        "   <input type=\"hidden\" name=\"event_date\" value=\"\">\r\n"
        "</form>\r\n"
        "<tr bgcolor=\"Black\"><td width=14% align=center class=\"ht\"><a class=\"ml\" href=\"javascript:returndate('01-01-2009')\">&lt;</a></a></td>"
        "<td width=72% align=center class=\"ht\">February 2009</td>"
        "<td width=14% align=center class=\"ht\"><a class=\"ml\" href=\"javascript:returndate('01-03-2009')\">&gt;</a></td>"
        "</tr>\r\n"
        "<tr><td colspan=3 bgcolor=\"White\" align=center>\r\n"
        "<table width=196 border=0 cellpadding=1 cellspacing=1>\r\n"
        "<tr bgcolor=\"White\" ><td width=28 valign=top align=center class=\"mt\">Mo</td>"
        "<td width=28 valign=top align=center class=\"mt\">Tu</td>"
        "<td width=28 valign=top align=center class=\"mt\">We</td>"
        "<td width=28 valign=top align=center class=\"mt\">Th</td>"
        "<td width=28 valign=top align=center class=\"mt\">Fr</td>"
        "<td width=28 valign=top align=center class=\"mt\">Sa</td>"
        "<td width=28 valign=top align=center class=\"mt\">Su</td>"
        "</tr>\r\n"
        "<tr><td bgcolor=\"SILVER\"  class=\"dt\">&nbsp;</td>"
        "<td bgcolor=\"SILVER\"  class=\"dt\">&nbsp;</td>"
        "<td bgcolor=\"SILVER\"  class=\"dt\">&nbsp;</td>"
        "<td bgcolor=\"SILVER\"  class=\"dt\">&nbsp;</td>"
        "<td bgcolor=\"SILVER\"  class=\"dt\">&nbsp;</td>"
        "<td bgcolor=\"SILVER\"  class=\"dt\">&nbsp;</td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('01-02-2009')\">1</a></td>"
        "</tr>\r\n"
        "<tr><td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('02-02-2009')\">2</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('03-02-2009')\">3</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('04-02-2009')\">4</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('05-02-2009')\">5</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('06-02-2009')\">6</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('07-02-2009')\">7</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('08-02-2009')\">8</a></td>"
        "</tr>\r\n"
        "<tr><td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('09-02-2009')\">9</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('10-02-2009')\">10</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('11-02-2009')\">11</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('12-02-2009')\">12</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('13-02-2009')\">13</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('14-02-2009')\">14</a><p align=left>Holiday</td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('15-02-2009')\">15</a></td>"
        "</tr>\r\n"
        "<tr><td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('16-02-2009')\">16</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('17-02-2009')\">17</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('18-02-2009')\">18</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('19-02-2009')\">19</a></td>"
        "<td bgcolor=\"RED\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('20-02-2009')\">20</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('21-02-2009')\">21</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('22-02-2009')\">22</a></td>"
        "</tr>\r\n"
        "<tr><td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('23-02-2009')\">23</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('24-02-2009')\">24</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('25-02-2009')\">25</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('26-02-2009')\">26</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('27-02-2009')\">27</a></td>"
        "<td bgcolor=\"White\"  valign=top align=right class=\"dt\"><a class=\"dl\" href=\"javascript:returndate('28-02-2009')\">28</a></td>"
        "<td bgcolor=\"SILVER\"  class=\"dt\">&nbsp;</td>"
        "</tr>\r\n"
        "</table>\r\n"
        "</td>"
        "</tr>\r\n"
        "</table>");
}

TEST(Calendar, FirstCellAndRows) {
    // first is the number the top left cell would have when counting back from day 1, and last is
    // that of the bottom right cell. They always span whole weeks: -5 to 29 is 35 cells, so five
    // rows, with day 1 in the seventh cell.
    struct Case { int month, year; bool monday; std::size_t rows; int first; int last; };
    // 2000 and 1900 are here for the century rule: 2000 is divisible by 400 and has 29 days in
    // February, 1900 is not and has 28.
    const Case cases[] = {
        {2, 2009, false, 4, 1, 28},   // starts on a Sunday: no blank at all
        {2, 2009, true, 5, -5, 29},   // six blanks, then 23 to 28 and one blank
        {5, 2010, false, 6, -5, 36},  // a Saturday start with 31 days
        {5, 2010, true, 6, -4, 37},
        {3, 2010, false, 5, 0, 34},   // a Monday start: one blank on Sunday weeks
        {3, 2010, true, 5, 1, 35},
        {2, 2010, true, 4, 1, 28},    // Monday start and 28 days: four whole rows
        {2, 2000, false, 5, -1, 33},  // 29 days
        {2, 1900, false, 5, -3, 31},  // 28 days
        {8, 2026, false, 6, -5, 36},
    };
    for (const auto& c : cases) {
        CalendarOptions o;
        o.mondayfirst = c.monday;
        // Both calendars must lay out the same grid, so each case runs through both and is judged
        // by the same numbers.
        for (const bool styled : {false, true}) {
            // An empty list of links or notes is allowed and means that no day has one.
            const std::string html = styled ? build_css_calendar(c.month, c.year, o, {}, far_away)
                                            : build_calendar(c.month, c.year, o, {}, far_away);
            const auto rows = grid(html);
            // The row count is settled before the cells, since last depends on it; a wrong count
            // ends the test here instead of causing a run of follow-up failures.
            ASSERT_EQ(rows.size(), c.rows) << c.month << "-" << c.year << " monday " << c.monday;
            // Outside February the table has only months of 31 days. A case with a 30-day month
            // would need this line extended.
            const int length = c.month == 2 ? (c.year == 2000 ? 29 : 28) : 31;
            int expected = c.first;
            for (const auto& row : rows) {
                ASSERT_EQ(row.size(), 7u);
                for (int d : row) {
                    // expected also counts through the blank cells, and a number outside 1 to
                    // length stands for a blank, which grid gives as 0. In February 2009 from
                    // Monday, -5 to 0 are the six leading blanks and 29 is the trailing one.
                    EXPECT_EQ(d, expected >= 1 && expected <= length ? expected : 0) << c.month << "-" << c.year;
                    ++expected;
                }
            }
            // After the loops expected is one past the last cell.
            EXPECT_EQ(expected - 1, c.last);
        }
    }
}

TEST(Calendar, WidthCellAndHeight) {
    // A null line stands for no option line at all. cell is the width of one day column, and
    // daystart is the opening tag of a day cell in the plain calendar.
    struct Case { const char* line; const char* width; const char* cell; const char* daystart; };
    // The width is cut to a multiple of 7 and each column gets a seventh: 250 gives 35 per column
    // and 245 in all. Widths up to 202 fall back to 196 with columns of 28 and no height. From 203
    // on the cells also get a height equal to the column width. A keyword with nothing behind it
    // counts as not given.
    const Case cases[] = {
        {nullptr, "196", "28", "<td bgcolor=\"White\"  valign=top>"},
        {"WIDTH: 100", "196", "28", "<td bgcolor=\"White\"  valign=top>"},
        {"WIDTH:202", "196", "28", "<td bgcolor=\"White\"  valign=top>"},
        {"WIDTH:203", "203", "29", "<td bgcolor=\"White\" height=29 valign=top>"},
        {"width: 250", "245", "35", "<td bgcolor=\"White\" height=35 valign=top>"},
        {"WIDTH: 350", "350", "50", "<td bgcolor=\"White\" height=50 valign=top>"},
        {"WIDTH:", "196", "28", "<td bgcolor=\"White\"  valign=top>"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        if (c.line) lines.push_back(c.line);
        const std::string html = build_calendar(5, 2010, calendar_options(lines), {}, far_away);
        // Two tables carry the width, the outer one and the grid inside it. c.line may be null
        // here; a gtest message prints a null pointer as "(null)".
        EXPECT_EQ(count(html, std::string("<table width=") + c.width + " border=0"), 2u) << c.line;
        EXPECT_EQ(count(html, std::string(" width=") + c.cell + " valign=top align=center>"), 7u) << c.line;
        // Only day cells match, one for each of the 31 days: blank cells have no valign, and name
        // cells have a width in this place.
        EXPECT_EQ(count(html, c.daystart), 31u) << c.line;
        // The height attribute alone, or nothing when the cells have none. The patterns below put
        // it between fixed blanks, which is why cells without a height show two blanks in a row.
        const std::string h = std::string(c.daystart).find("height") == std::string::npos
                                  ? ""
                                  : std::string("height=") + c.cell;
        // May 2010 starts on a Saturday: 6 blanks, 31 days and 5 blanks make 42 cells, so 11 are
        // blank.
        EXPECT_EQ(count(html, "<td bgcolor=\"White\" " + h + "><font face=\"Verdana,Arial\" size=1>&nbsp;"), 11u)
            << c.line;
        const std::string styled = build_css_calendar(5, 2010, css_calendar_options(lines), {}, far_away);
        EXPECT_EQ(count(styled, std::string("<td width=") + c.cell + " valign=top"), 7u) << c.line;
        // The class is empty because no CALCSSDAYTEXT line is given; the attribute is written all
        // the same.
        EXPECT_EQ(count(styled, "<td bgcolor=\"White\" " + h + " class=\"\">&nbsp;</td>"), 11u) << c.line;
    }
    // A value that is not a whole number is refused when the options are parsed. Trailing text is
    // not dropped: "250px" is an error and not 250.
    for (const char* bad : {"WIDTH: wide", "WIDTH:250px", "WIDTH: 2.5"}) {
        EXPECT_THROW(calendar_options({bad}), tavimor::incorrect_call) << bad;
        EXPECT_THROW(css_calendar_options({bad}), tavimor::incorrect_call) << bad;
    }
}

TEST(Calendar, OptionLines) {
    // No lines at all, so these are the defaults that the later checks in this test start from.
    const CalendarOptions d = calendar_options(std::vector<std::string>{});
    EXPECT_EQ(d.headercolour, "Black");
    EXPECT_EQ(d.headertextcolour, "White");
    EXPECT_EQ(d.calendarcolour, "White");
    EXPECT_EQ(d.datetextcolour, "Black");
    EXPECT_TRUE(d.showtoday);
    EXPECT_EQ(d.todaycolour, "RED");
    EXPECT_FALSE(d.mondayfirst);
    EXPECT_FALSE(d.border);
    EXPECT_FALSE(d.longnames);
    EXPECT_EQ(d.blankdaycolour, "White");
    EXPECT_EQ(d.linktarget, "_self");

    // Keywords match in any case, and blanks around a value are removed. SHOWTODAY is on by
    // default, so "maybe" shows that an unknown value switches it off rather than leaving the
    // default.
    const CalendarOptions o = calendar_options({"HEADERCOLOUR:", "headertextcolour:  Yellow  ", "SHOWTODAY: maybe",
                                               "DAYFORMAT: long", "BORDER:on", "BLANKDAYCOLOUR: grey",
                                               "DATELINKTARGET: main", " TODAYCOLOUR: Blue", "WEEKSTART: Mon",
                                               "CALENDARCOLOUR: Ivory", "CALENDARCOLOUR: Linen", "CGISCRIPT:x"});
    EXPECT_EQ(o.headercolour, "");  // nothing after the keyword: the empty colour
    EXPECT_EQ(o.headertextcolour, "Yellow");
    EXPECT_FALSE(o.showtoday);
    EXPECT_TRUE(o.longnames);
    EXPECT_TRUE(o.border);
    EXPECT_EQ(o.blankdaycolour, "grey");
    EXPECT_EQ(o.linktarget, "main");
    EXPECT_EQ(o.todaycolour, "RED");  // a leading blank matches no keyword
    // The abbreviation is not enough; only the full word Monday, in any case, moves the start of
    // the week.
    EXPECT_FALSE(o.mondayfirst);
    // Of two lines with the same keyword the later one wins.
    EXPECT_EQ(o.calendarcolour, "Linen");
    EXPECT_EQ(o.cgiscript, "");  // not a keyword of this calendar

    // The styled calendar has its own set of keywords. HEADERTEXTCOLOUR and DATELINKTARGET are not
    // among them and leave the defaults untouched, without an error.
    const CalendarOptions s = css_calendar_options({"BLANKDAYCOLOUR: grey", "HEADERTEXTCOLOUR: Red", "CGIMONTHLINKS: off",
                                                  "DATELINKTARGET: main", "weekstart: MONDAY", "showtoday: yes"});
    // This parser turns the blank day colour into upper case, while calendar_options above keeps
    // "grey" as written.
    EXPECT_EQ(s.blankdaycolour, "GREY");
    EXPECT_EQ(s.headertextcolour, "White");
    EXPECT_EQ(s.linktarget, "_self");
    EXPECT_FALSE(s.monthlinks);
    EXPECT_TRUE(s.mondayfirst);
    // "yes" is accepted for a switch, just as "on" is.
    EXPECT_TRUE(s.showtoday);
    EXPECT_TRUE(css_calendar_options({"CGIMONTHLINKS: On"}).monthlinks);
    // The month links are on by default, so a keyword with nothing behind it is not the same as no
    // line: it switches them off.
    EXPECT_FALSE(css_calendar_options({"CGIMONTHLINKS:"}).monthlinks);
}

TEST(Calendar, NamesBorderAndLinks) {
    CalendarOptions o = calendar_options({"DAYFORMAT: LONG", "WEEKSTART: monday", "BORDER: ON", "DATELINKTARGET: _top"});
    // 31 days need 32 entries. Setting only the last one shows that the loop over the days reaches
    // it.
    std::vector<std::string> links(32);
    links[31] = "last.html";
    const std::string html = build_calendar(1, 2026, o, links, far_away);
    // Weeks from Monday: every name cell lacks the blank before "size", the
    // closing Sunday too.
    const char* names[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    // Each search starts at the previous hit, so finding all seven also proves their order from
    // Monday to Sunday.
    std::size_t at = 0;
    for (const char* n : names) {
        const std::size_t next = html.find(std::string("color=\"Black\"size=1>") + n + "</font>", at);
        ASSERT_NE(next, std::string::npos) << n;
        at = next;
    }
    // On weeks from Sunday the opening name cell has the blank; here Sunday closes the row and
    // must not have it.
    EXPECT_EQ(count(html, "\" size=1>Sunday"), 0u);
    // With the border on, the row around the inner table takes the header colour. Without it, that
    // row has no colour of its own, as in WholeMonth.
    EXPECT_NE(html.find("<tr bgcolor=\"Black\"><td align=center>\r\n<table width=196 border=0 cellpadding=1"),
              std::string::npos);
    EXPECT_NE(html.find("size=1><a href=\"last.html\" target=\"_top\">31</a></font></td>"), std::string::npos);
    // Entries left empty must give plain numbers and no link with an empty target.
    EXPECT_EQ(count(html, "<a href"), 1u);
    EXPECT_NE(html.find("<b>January 2026</b>"), std::string::npos);
}

TEST(Calendar, TodayCell) {
    // red is the number of cells in today's colour, expected to be the same in both calendars.
    struct Case { Date today; bool show; std::size_t red; };
    // Day, month and year must all match: the 10th of another month, or of February in another
    // year, marks nothing. The 28th covers the last day of the month.
    const Case cases[] = {
        {{2009, 2, 10}, true, 1},  {{2009, 2, 10}, false, 0}, {{2009, 3, 10}, true, 0},
        {{2010, 2, 10}, true, 0},  {{2009, 2, 28}, true, 1},
    };
    for (const auto& c : cases) {
        CalendarOptions o;
        o.showtoday = c.show;
        // RED is the default of todaycolour, and no other colour in these options has that value,
        // so counting it counts the marked cells.
        EXPECT_EQ(count(build_calendar(2, 2009, o, {}, c.today), "bgcolor=\"RED\""), c.red);
        EXPECT_EQ(count(build_css_calendar(2, 2009, o, {}, c.today), "bgcolor=\"RED\""), c.red);
    }
    CalendarOptions o;
    o.todaycolour = "Gold";
    const std::string html = build_calendar(2, 2009, o, {}, Date{2009, 2, 28});
    // The search text ends in "28<", which ties the colour to that very day and not just to some
    // cell.
    EXPECT_NE(html.find("<td bgcolor=\"Gold\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>28<"),
              std::string::npos);
}

TEST(StyledCalendar, MonthLinksFormAndFrame) {
    struct Case { int month, year; const char* previous; const char* next; const char* form; };
    // January has to step back to December of the year before, and December on to January of the
    // next. Year 985 shows that a year is not padded to four digits, neither in the dates nor in
    // the form name.
    const Case cases[] = {
        {1, 2010, "01-12-2009", "01-02-2010", "calendar12010"},
        {12, 2009, "01-11-2009", "01-01-2010", "calendar122009"},
        {10, 985, "01-09-985", "01-11-985", "calendar10985"},
    };
    for (const auto& c : cases) {
        const std::string html = build_css_calendar(c.month, c.year, CalendarOptions{}, {}, far_away);
        EXPECT_NE(html.find(std::string("returndate('") + c.previous + "')\">&lt;</a></a></td>"), std::string::npos);
        EXPECT_NE(html.find(std::string("returndate('") + c.next + "')\">&gt;</a></td></tr>"), std::string::npos);
        // The script names the form twice: once to store the chosen date in event_date and once to
        // submit it.
        EXPECT_EQ(count(html, std::string("document.") + c.form + "."), 2u);
        // Without a CGISCRIPT line the action is empty, and without CGIFORMFIELDS the hidden field
        // follows directly on the form tag, with no empty line between them.
        EXPECT_EQ(count(html, std::string("<form name=\"") + c.form + "\" action=\"\" method=\"POST\">\r\n"
                              "   <input type=\"hidden\""), 1u);
    }
    // With the month links off, the two side cells of the header stay, so it keeps its three
    // columns. With the border on, the row below takes the header colour, and its cell no longer
    // has the White background seen in WholeMonth.
    const std::string off = build_css_calendar(2, 2009, css_calendar_options({"CGIMONTHLINKS: off", "BORDER: on"}), {}, far_away);
    EXPECT_NE(off.find("<tr bgcolor=\"Black\"><td width=14% align=center class=\"\"></a></td><td width=72%"),
              std::string::npos);
    EXPECT_NE(off.find("2009</td><td width=14% align=center class=\"\"></td></tr>\r\n"
                       "<tr bgcolor=\"Black\"><td colspan=3 align=center>\r\n"),
              std::string::npos);
    // The arrow back must be gone from the whole text, not just from its cell.
    EXPECT_EQ(off.find("&lt;"), std::string::npos);
    // A day without a note ends with its link.
    EXPECT_NE(off.find("returndate('05-02-2009')\">5</a></td>"), std::string::npos);
}
