// The two calendar builders and their REXX functions.  Both share the size
// rules, the first-cell rule and the grid walk; they differ in the markup of
// each piece.
#include "html/calendar.h"

#include <array>
#include <string_view>

#include "frame/call.h"
#include "frame/fixed_text.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "html/options.h"

namespace tavimor::html {

namespace {

constexpr std::string_view crlf = "\r\n";

// Weekday names from Monday (index 0) to Sunday.
constexpr std::array<frame::FixedText<9>, 7> short_days = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};
// Both tables use FixedText<9>, wide enough for "Wednesday", so the conditional that picks between
// a long and a short name has one type on both sides.
constexpr std::array<frame::FixedText<9>, 7> long_days = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};

// Only a one-character number gets the zero: 5 becomes "05" and 12 stays "12". The dates inside
// the returndate links rely on this for day and month.
std::string two_digits(int n) {
    std::string s = std::to_string(n);
    return s.size() < 2 ? "0" + s : s;
}

// The pieces are views, so a temporary such as std::to_string(year) may be passed directly: it
// lives until the full expression ends, and by then its text has been copied into the returned
// string.
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (auto p : pieces) out.append(p);
    return out;
}

// The measurements both builders take from the options and the month. The sizes are kept as ready
// text because they are only pasted into tags, while first and length drive the grid walk.
struct Layout {
    long long width;      // of the whole table, a multiple of 7
    std::string cell;     // width of a day column: a seventh of the table
    std::string height;   // "height=" and the cell width when cells are wider than 28, else empty
    int first;            // day number of the first cell
    int length;           // days in the month
};

Layout layout(int month, int year, const CalendarOptions& o) {
    Layout l;
    // Widths under 200, including negative ones, are raised to 200, then cut down to a multiple of
    // 7 so the seven columns are equal. The default 160 becomes 200 and then 196, giving cells of
    // 28.
    long long w = o.width < 200 ? 200 : o.width;
    l.width = w - w % 7;
    const long long c = l.width / 7;
    l.cell = std::to_string(c);
    // A cell of 28 gets no height attribute, while a width of 203 gives cells of 29 and
    // "height=29", which makes the day cells square.
    l.height = c > 28 ? "height=" + l.cell : "";
    const int f = dates::weekday_index(dates::day_number(year, month, 1));
    // The formula takes f as 1 for Monday to 7 for Sunday. The result is 1 or less, and values
    // below 1 stand for blank cells before the 1st. For a month starting on Wednesday (f = 3), a
    // Monday week gives -1, so two blanks, and a Sunday week gives -2, so three. A Sunday start in
    // a Sunday week needs no blank, hence the special case for 7.
    l.first = o.mondayfirst ? 2 - f : (f == 7 ? 1 : 1 - f);
    l.length = dates::days_in_month(year, month);
    return l;
}

// The weekday of column k (0..6) as an index into the name tables.
int weekday_of_column(int k, bool mondayfirst) { return mondayfirst ? k : (k + 6) % 7; }

// Walks the grid cell by cell in whole weeks until the month has ended.
template <typename Day, typename Blank>
void grid(std::string& out, const Layout& l, Day day, Blank blank) {
    // Cells count from 1 so that remainder 1 opens a row and remainder 0 closes it. The callbacks
    // append their cell to the same out, so their markup lands between the row tags.
    for (int cell = 1;; ++cell) {
        const int d = l.first + cell - 1;
        if (cell % 7 == 1) out += "<tr>";
        if (d < 1 || d > l.length)
            blank();
        else
            day(d);
        if (cell % 7 == 0) {
            out += "</tr>";
            out += crlf;
            // The end is tested only after a full row, so the last week is filled up with blanks.
            // With first = -2 and 30 days, cell 28 is day 25 and the walk goes on; cell 35 would
            // be day 32 and it stops after five rows.
            if (d >= l.length) break;
        }
    }
}

// Returns a reference, so the fallback has to be a static string that outlives the call. An empty
// perday, as when no stem was given, yields the empty text for every day.
const std::string& entry(const std::vector<std::string>& perday, int d) {
    static const std::string none;
    return static_cast<std::size_t>(d) < perday.size() ? perday[d] : none;
}

bool highlights_today(const CalendarOptions& o, int year, int month, int day, const dates::Date& today) {
    return o.showtoday && today == dates::Date{year, month, day};
}

// The option keywords each calendar knows, in one table.
enum Key { headercolour, headertextcolour, calendarcolour, datetextcolour, showtoday, todaycolour,
           weekstart, width, border, dayformat, blankdaycolour, datelinktarget, cgiscript, cgiformfields,
           cgimonthlinks, calcssmonthlinks, calcssheadertext, calcssmonthtext, calcssdaytext, calcssdaylink,
           key_count };
// Indexed by Key, so the order here must match the enumerators. A missing entry would still
// compile and leave an empty keyword at the end, shifting the meaning of those after the gap.
constexpr std::array<std::string_view, key_count> keywords = {
    "HEADERCOLOUR:",   "HEADERTEXTCOLOUR:", "CALENDARCOLOUR:",   "DATETEXTCOLOUR:",  "SHOWTODAY:",
    "TODAYCOLOUR:",    "WEEKSTART:",        "WIDTH:",            "BORDER:",          "DAYFORMAT:",
    "BLANKDAYCOLOUR:", "DATELINKTARGET:",   "CGISCRIPT:",        "CGIFORMFIELDS:",   "CGIMONTHLINKS:",
    "CALCSSMONTHLINKS:", "CALCSSHEADERTEXT:", "CALCSSMONTHTEXT:", "CALCSSDAYTEXT:", "CALCSSDAYLINK:"};

// Looks up only the keywords in known and files each result under its Key. Keys left out of known
// stay nullopt, so a keyword that belongs to the other calendar leaves the default in place.
std::vector<std::optional<std::string>> read_keys(const LineSource& lines,
                                                 std::initializer_list<Key> known) {
    std::vector<std::string_view> words;
    for (Key k : known) words.push_back(keywords[k]);
    const auto found = match_options(lines, words, trim_blanks);
    std::vector<std::optional<std::string>> values(key_count);
    // found is read in the order in which words was filled, so both loops have to walk known the
    // same way.
    std::size_t i = 0;
    for (Key k : known) values[k] = found[i++];
    return values;
}

// An absent keyword keeps the default, but one present with an empty value overwrites it with
// empty text.
void set(std::string& field, const std::optional<std::string>& value) {
    if (value) field = *value;
}

// The options both calendars share.
void read_shared_options(CalendarOptions& o, const std::vector<std::optional<std::string>>& v) {
    set(o.headercolour, v[headercolour]);
    set(o.calendarcolour, v[calendarcolour]);
    set(o.todaycolour, v[todaycolour]);
    // For these switches a present keyword always decides, in any letter case: "yes" turns the
    // highlight on and any other value turns it off. Only an absent keyword keeps the default.
    if (v[showtoday]) o.showtoday = upper(*v[showtoday]) == "YES";
    if (v[weekstart]) o.mondayfirst = upper(*v[weekstart]) == "MONDAY";
    if (v[border]) o.border = upper(*v[border]) == "ON";
    if (v[dayformat]) o.longnames = upper(*v[dayformat]) == "LONG";
    // An empty WIDTH keeps the default instead of failing as a non-number does. The range is not
    // checked here; layout raises small values later.
    if (v[width] && !v[width]->empty()) {
        const auto w = parse_integral(*v[width]);
        if (!w) throw incorrect_call{};
        o.width = *w;
    }
}

// The options with every text that stands between attribute quotes
// escaped; the extra form fields are markup on purpose and stay.
CalendarOptions quoted(const CalendarOptions& given) {
    CalendarOptions o = given;
    // A new option whose text is written between attribute quotes has to be added to this list,
    // since the builders paste the fields as they stand.
    for (std::string* text : {&o.headercolour, &o.headertextcolour, &o.calendarcolour, &o.datetextcolour,
                              &o.todaycolour, &o.blankdaycolour, &o.linktarget, &o.cgiscript, &o.monthlinkclass,
                              &o.headerclass, &o.weekdayclass, &o.dayclass, &o.daylinkclass})
        *text = attribute_value(*text);
    return o;
}

}  // namespace

CalendarOptions calendar_options(const LineSource& lines) {
    const auto v = read_keys(lines, {headercolour, headertextcolour, calendarcolour, datetextcolour, showtoday,
                                    todaycolour, weekstart, width, border, dayformat, blankdaycolour,
                                    datelinktarget});
    CalendarOptions o;
    read_shared_options(o, v);
    set(o.headertextcolour, v[headertextcolour]);
    set(o.datetextcolour, v[datetextcolour]);
    set(o.blankdaycolour, v[blankdaycolour]);
    set(o.linktarget, v[datelinktarget]);
    return o;
}

CalendarOptions css_calendar_options(const LineSource& lines) {
    const auto v = read_keys(lines, {headercolour, calendarcolour, showtoday, todaycolour, weekstart, width,
                                    border, dayformat, blankdaycolour, cgiscript, cgiformfields, cgimonthlinks,
                                    calcssmonthlinks, calcssheadertext, calcssmonthtext, calcssdaytext,
                                    calcssdaylink});
    CalendarOptions o;
    read_shared_options(o, v);
    // Unlike the plain calendar, which keeps this colour as written, the styled one stores it in
    // upper case.
    if (v[blankdaycolour]) o.blankdaycolour = upper(*v[blankdaycolour]);
    set(o.cgiscript, v[cgiscript]);
    set(o.cgiformfields, v[cgiformfields]);
    if (v[cgimonthlinks]) o.monthlinks = upper(*v[cgimonthlinks]) == "ON";
    set(o.monthlinkclass, v[calcssmonthlinks]);
    set(o.headerclass, v[calcssheadertext]);
    set(o.weekdayclass, v[calcssmonthtext]);
    set(o.dayclass, v[calcssdaytext]);
    set(o.daylinkclass, v[calcssdaylink]);
    return o;
}

std::string build_calendar(int month, int year, const CalendarOptions& given,
                          const std::vector<std::string>& perday, const dates::Date& today) {
    // Escaping happens here and not while reading options, so callers pass the plain texts and
    // their own copy stays unchanged.
    const CalendarOptions o = quoted(given);
    const Layout l = layout(month, year, o);
    const std::string w = std::to_string(l.width);
    const std::string fontstart = cat({"<font face=\"Verdana,Arial\" color=\"", o.datetextcolour, "\" size=1>"});
    std::string out;
    out += cat({"<table width=", w, " border=0 cellpadding=0 cellspacing=0>", crlf});
    out += cat({"<tr bgcolor=\"", o.headercolour, "\"><td align=center><font face=\"Verdana,Arial\" color=\"",
                o.headertextcolour, "\" size=2><b>", dates::month_name(month), " ", std::to_string(year),
                "</b></font></td></tr>", crlf});
    // The border is no line of its own: the row's background shows through the one-pixel cell
    // spacing of the inner table, which has no background itself.
    if (o.border)
        out += cat({"<tr bgcolor=\"", o.headercolour, "\"><td align=center>", crlf});
    else
        out += cat({"<tr><td align=center>", crlf});
    out += cat({"<table width=", w, " border=0 cellpadding=1 cellspacing=1>", crlf});
    out += "<tr>";
    for (int k = 0; k < 7; ++k) {
        // In a Sunday week column 0 maps to (0 + 6) % 7 = 6, Sunday, and column 1 to 0, Monday.
        // This must agree with the first cell computed in layout, or the names would stand over
        // the wrong days.
        const int day = weekday_of_column(k, o.mondayfirst);
        // Only the Sunday that opens a week has its blank before "size".
        const bool opening_sunday = day == 6 && !o.mondayfirst;
        out += cat({"<td bgcolor=\"", o.calendarcolour, "\" width=", l.cell,
                    " valign=top align=center><font face=\"Verdana,Arial\" color=\"", o.datetextcolour,
                    opening_sunday ? "\" size=1>" : "\"size=1>", o.longnames ? long_days[day] : short_days[day],
                    "</font></td>"});
    }
    out += cat({"</tr>", crlf});
    grid(
        out, l,
        [&](int d) {
            const std::string& background =
                highlights_today(o, year, month, d, today) ? o.todaycolour : o.calendarcolour;
            // Day links come from perday and not from the options, so quoted has not covered them
            // and they are escaped here.
            const std::string link = attribute_value(entry(perday, d));
            out += cat({"<td bgcolor=\"", background, "\" ", l.height, " valign=top>", fontstart});
            if (link.empty())
                out += std::to_string(d);
            else
                out += cat({"<a href=\"", link, "\" target=\"", o.linktarget, "\">", std::to_string(d), "</a>"});
            out += "</font></td>";
        },
        [&] {
            out += cat({"<td bgcolor=\"", o.blankdaycolour, "\" ", l.height,
                        "><font face=\"Verdana,Arial\" size=1>&nbsp;</font></td>"});
        });
    // Closes the inner table, the row and cell holding it, and the outer table. No line end
    // follows the last tag.
    out += cat({"</table>", crlf, "</td></tr>", crlf, "</table>"});
    return out;
}

std::string build_css_calendar(int month, int year, const CalendarOptions& given,
                             const std::vector<std::string>& perday, const dates::Date& today) {
    const CalendarOptions o = quoted(given);
    const Layout l = layout(month, year, o);
    const std::string w = std::to_string(l.width);
    const std::string y = std::to_string(year);
    // The script reaches the form by this name, so script and form tag must use the same string;
    // March 2024 gives "calendar32024".
    const std::string form = "calendar" + std::to_string(month) + y;
    // Builds a link that submits the first day of the given month, or nothing when month links are
    // off. The caller handles the turn of the year: for January 2024 the back arrow submits
    // '01-12-2023'.
    auto month_link = [&](int m, int yy, std::string_view arrow) {
        if (!o.monthlinks) return std::string();
        return cat({"<a class=\"", o.monthlinkclass, "\" href=\"javascript:returndate('01-", two_digits(m), "-",
                    std::to_string(yy), "')\">", arrow, "</a>"});
    };
    std::string out;
    // Day and month links both call returndate, which puts the chosen date into the hidden
    // event_date field and submits the form.
    out += cat({"<script language=\"JavaScript\">", crlf, "   <!--", crlf, "      var selecteddate = \"-\";", crlf,
                "      function returndate(selecteddate) {", crlf, "         document.", form,
                ".event_date.value = selecteddate;", crlf, "         document.", form, ".submit(); }", crlf,
                "   //-->", crlf, "</script>", crlf});
    out += cat({"<table width=", w, " border=0 cellpadding=0 cellspacing=0>", crlf});
    out += cat({"<form name=\"", form, "\" action=\"", o.cgiscript, "\" method=\"POST\">", crlf});
    // The extra fields go inside the form so that they are submitted along with the date.
    if (!o.cgiformfields.empty()) out += cat({o.cgiformfields, crlf});
    out += cat({"   <input type=\"hidden\" name=\"event_date\" value=\"\">", crlf, "</form>", crlf});
    // The first cell ends with "</a></td>" even after its own link's "</a>".
    out += cat({"<tr bgcolor=\"", o.headercolour, "\"><td width=14% align=center class=\"", o.headerclass, "\">",
                month == 1 ? month_link(12, year - 1, "&lt;") : month_link(month - 1, year, "&lt;"), "</a></td>",
                "<td width=72% align=center class=\"", o.headerclass, "\">", dates::month_name(month), " ", y,
                "</td>", "<td width=14% align=center class=\"", o.headerclass, "\">",
                month == 12 ? month_link(1, year + 1, "&gt;") : month_link(month + 1, year, "&gt;"), "</td></tr>",
                crlf});
    // The header row has three cells (back, month name, forward), so the cell holding the day
    // table must span all three.
    if (o.border)
        out += cat({"<tr bgcolor=\"", o.headercolour, "\"><td colspan=3 align=center>", crlf});
    else
        out += cat({"<tr><td colspan=3 bgcolor=\"", o.calendarcolour, "\" align=center>", crlf});
    out += cat({"<table width=", w, " border=0 cellpadding=1 cellspacing=1>", crlf});
    out += cat({"<tr bgcolor=\"", o.calendarcolour, "\" >"});
    for (int k = 0; k < 7; ++k) {
        const int day = weekday_of_column(k, o.mondayfirst);
        out += cat({"<td width=", l.cell, " valign=top align=center class=\"", o.weekdayclass, "\">",
                    o.longnames ? long_days[day] : short_days[day], "</td>"});
    }
    out += cat({"</tr>", crlf});
    const std::string mm = two_digits(month);
    grid(
        out, l,
        [&](int d) {
            const std::string& background =
                highlights_today(o, year, month, d, today) ? o.todaycolour : o.calendarcolour;
            // The link carries the date as day-month-year with day and month padded, while the
            // visible number is not: 5 March 2024 shows "5" and submits '05-03-2024'.
            out += cat({"<td bgcolor=\"", background, "\" ", l.height, " valign=top align=right class=\"",
                        o.dayclass, "\"><a class=\"", o.daylinkclass, "\" href=\"javascript:returndate('",
                        two_digits(d), "-", mm, "-", y, "')\">", std::to_string(d), "</a>"});
            const std::string& note = entry(perday, d);
            if (!note.empty()) out += cat({"<p align=left>", note});
            out += "</td>";
        },
        [&] {
            out += cat({"<td bgcolor=\"", o.blankdaycolour, "\" ", l.height, " class=\"", o.dayclass,
                        "\">&nbsp;</td>"});
        });
    out += cat({"</table>", crlf, "</td></tr>", crlf, "</table>"});
    return out;
}

}  // namespace tavimor::html

using namespace tavimor;

namespace {

// The checked arguments of one call. perday is indexed by day number with slot 0 unused, and stays
// empty when no fifth argument was given.
struct CalendarCall {
    int month;
    int year;
    std::string target;
    html::LineSource options;
    std::vector<std::string> perday;
};

// Reads the arguments both calendars share; the month and the year must be
// whole numbers, the month 1 to 12 and the year one of four digits at most.
CalendarCall read_call(const Call& call) {
    const auto month = html::parse_integral(call.arg(0));
    const auto year = html::parse_integral(call.arg(1));
    // The tests for a missing number come before each dereference, and the ranges make the casts
    // to int below lossless.
    if (!month || *month < 1 || *month > 12 || !year || *year < 0 || *year > 9999) throw incorrect_call{};
    CalendarCall c{static_cast<int>(*month), static_cast<int>(*year), call.upper(2), {}, {}};
    if (!call.arg(3).empty()) c.options = html::stem_lines(stemname(call.upper(3)));
    if (!call.arg(4).empty()) {
        const std::string stem = stemname(call.upper(4));
        const int length = dates::days_in_month(c.year, c.month);
        // One slot more than the days, so that day d sits at index d as the builders expect.
        c.perday.resize(length + 1);
        // The variable name is the stem followed by the unpadded day number, so day 5 is read
        // under "5", not "05".
        for (int d = 1; d <= length; ++d) c.perday[d] = getvariable(stem + std::to_string(d));
    }
    return c;
}

dates::Date today() {
    const dates::DateTime t = dates::now();
    return {t.year, t.month, t.day};
}

}  // namespace

// buildhtmlcalendar(month, year, variable [, options [, links]]) -> "0" stored, "1" the variable could not be set
TAVIMOR_FUNCTION(buildhtmlcalendar) {
    // Tested before the arguments are read, so such a call returns "1" even if its month or year
    // would make read_call throw.
    if (call.any_nul({2, 3, 4})) return std::string(html::not_stored);
    const CalendarCall c = read_call(call);
    // The local variable html does not hide the namespace here, because a name before :: is never
    // looked up as a variable.
    const std::string html =
        html::build_calendar(c.month, c.year, html::calendar_options(c.options), c.perday, today());
    // The HTML goes into the caller's variable; the function result only tells whether that
    // worked.
    return std::string(setvariable(c.target, html) ? html::stored : html::not_stored);
}

// buildhtmlcsscalendar(month, year, variable [, options [, notes]]) -> "0" stored, "1" the variable could not be set
TAVIMOR_FUNCTION(buildhtmlcsscalendar) {
    if (call.any_nul({2, 3, 4})) return std::string(html::not_stored);
    const CalendarCall c = read_call(call);
    // Same path as the plain calendar, but the options are read with the styled keywords and
    // perday serves as notes instead of links.
    const std::string html =
        html::build_css_calendar(c.month, c.year, html::css_calendar_options(c.options), c.perday, today());
    return std::string(setvariable(c.target, html) ? html::stored : html::not_stored);
}
