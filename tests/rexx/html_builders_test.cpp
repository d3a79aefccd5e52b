// The HTML builders called from REXX programs: stems and variables of the
// script, the status answers, and every page read back by an independent
// HTML parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "dates/date_engine.h"
#include "html/bar_graph.h"
#include "html/calendar.h"
#include "html/html_list.h"
#include "rexx/attribute_reader.h"
#include "rexx/rexx_harness.h"

using tavimor::test::attributes_of;
using tavimor::test::rexx;
using tavimor::test::rexx_value;

namespace {

// Goes before the call under test, with trapped after it. A call that returns gives 'rc' and its
// value; one that raises SYNTAX jumps to the label, where rc holds the error number.
const char* const trap = "signal on syntax name trapped;";
// The leading newline ends the clause with the call, so callers add no semicolon of their own.
const char* const trapped = "\nreturn 'rc' rc\ntrapped: return 'SYNTAX' rc";

// Python's own HTML parser reads the page; the checker adds what that parser
// leaves out: every element that needs an end tag gets its own, in order, and
// list items stand inside lists.
const char* const checker = R"PY(
import sys
from html.parser import HTMLParser
VOID = {'img', 'image', 'br', 'input'}
IMPLIED = {'li', 'p'}
STRAY = set(sys.argv[1:])  # end tags allowed without an open element
class Check(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack, self.errors = [], []
    def where(self):
        return '%d:%d' % self.getpos()
    def handle_starttag(self, tag, attrs):
        for name, value in attrs:
            if value is not None and ('<' in value or '>' in value):
                self.errors.append('%s: odd value of %s' % (self.where(), name))
        if tag in VOID:
            return
        if tag == 'li':
            while self.stack and self.stack[-1] in IMPLIED:
                self.stack.pop()
            if not self.stack or self.stack[-1] not in ('ul', 'ol'):
                self.errors.append('%s: li outside a list' % self.where())
        self.stack.append(tag)
    def handle_endtag(self, tag):
        while self.stack and self.stack[-1] in IMPLIED and self.stack[-1] != tag:
            self.stack.pop()
        if tag in STRAY and tag not in self.stack:
            return
        if not self.stack or self.stack[-1] != tag:
            self.errors.append('%s: </%s> closes %s' % (self.where(), tag, self.stack[-1:] or 'nothing'))
        else:
            self.stack.pop()
c = Check()
c.feed(sys.stdin.read())
c.close()
left = [t for t in c.stack if t not in IMPLIED]
if left:
    c.errors.append('unclosed: %s' % left)
print('\n'.join(c.errors), end='')
)PY";

// What the parser found wrong with page; empty when nothing.  stray names
// an end tag that may stand where its element is not open.
std::string html_errors(const std::string& page, const std::string& stray = "") {
    // Python run with -c puts the arguments after the program text into sys.argv from index 1, so
    // stray becomes the only allowed end tag; the page itself goes in on standard input.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c", checker};
    if (!stray.empty()) argv.push_back(stray);
    const auto r = tavimor::test::run_process(argv, tavimor::test::tool_env(), page);
    // A checker that crashes may print nothing on its output. The fixed text keeps the answer from
    // being empty, which callers would read as a page without errors.
    if (r.exit_code != 0) return "checker failed: " + r.out;
    return r.out;
}

// REXX statements that fill the data stem d. from lines.
std::string data_stem(const std::vector<std::string>& lines) {
    // Follows the REXX stem custom: the count in d.0 and the elements from 1. Two lines A|1 and
    // B|2 give d.0 = 2, d.1 = 'A|1' and d.2 = 'B|2'. The lines go in unescaped, so they must not
    // hold a single quote.
    std::string s = "d.0 = " + std::to_string(lines.size()) + ";";
    for (std::size_t i = 0; i < lines.size(); ++i) s += "d." + std::to_string(i + 1) + " = '" + lines[i] + "';";
    return s;
}

}  // namespace

// Tests the checker itself, since the other tests take its empty answer as proof that a page is
// well formed.
TEST(HtmlChecker, CatchesBrokenPages) {
    // The second li closes the first, and the closing ul pops the open p and li before it meets
    // its own element, so leaving out those end tags is no error.
    EXPECT_EQ(html_errors("<table><tr><td>x</td></tr></table><ul><li>a<li>b<p>c</ul>"), "");
    // The td is still on top of the stack when the end of the row arrives. It is not an element
    // that closes by itself, so the mismatch is reported and nothing is popped, which leaves all
    // three elements unclosed as well.
    EXPECT_NE(html_errors("<table><tr><td>x</tr></table>"), "");
    EXPECT_NE(html_errors("<ul><li>a</ul><li>b"), "");
    EXPECT_NE(html_errors("<table>"), "");
    // The same page is tried with and without the allowance, to show that a stray end tag passes
    // only when it is named.
    EXPECT_NE(html_errors("<td></a></td>"), "");
    EXPECT_EQ(html_errors("<td></a></td>", "a"), "");
}

TEST(BuildHtmlGraph, StoresThePageOfTheStems) {
    // Fields are label, value, colour and link; the last two may be left out, and a value may be
    // negative.
    const std::vector<std::string> lines = {"Jan|10|red|sales.html", "Feb|20|blue", "Mar|-5"};
    // Stem names in any case, with or without the dot.
    const std::string page = rexx_value("o.0 = 2; o.1 = 'graphtitle: Sales'; o.2 = 'GRAPHDESCRIPTION:2026';" +
                                        data_stem(lines) + "r = buildhtmlgraph('o', 'D.', 'page'); return r || page");
    // The settings are filled in by hand and not parsed from the option lines, so the comparison
    // also covers reading them: keywords in either case, with or without a blank after the colon.
    tavimor::html::GraphSettings s;
    s.title = "Sales";
    s.description = "2026";
    std::vector<tavimor::html::GraphItem> items;
    for (const auto& l : lines) items.push_back(tavimor::html::graph_item(l));
    EXPECT_EQ(page, "0" + tavimor::html::build_graph(s, items));
    // The first character is the status joined on by the program, not part of the page.
    EXPECT_EQ(html_errors(page.substr(1)), "");

    // o.0 is 1, so the second option line lies beyond the count and must not be read.
    const std::string vertical = rexx_value("o.0 = 1; o.1 = 'ORIENTATION: vertical'; o.2 = 'ignored';" +
                                            data_stem({"North|123456|red|n.org", "South|-60000", "East|0"}) +
                                            "call buildhtmlgraph 'o.', 'd', 'v'; return v");
    // The exact layout is not compared here, only that these large values bring the (000) cell
    // onto the page.
    EXPECT_NE(vertical.find(">(000)</td>"), std::string::npos);
    EXPECT_EQ(html_errors(vertical), "");
    // Four items in groups of two, with a border and a negative value, are checked for their tag
    // structure alone.
    const std::string grouped = rexx_value("o.0 = 2; o.1 = 'GROUPSPAN: 2'; o.2 = 'GRAPHBORDER:on';" +
                                           data_stem({"A|1", "B|2", "C|3", "D|-4"}) +
                                           "call buildhtmlgraph 'o.', 'd', 'v'; return v");
    EXPECT_EQ(html_errors(grouped), "");
}

TEST(BuildHtmlGraph, LabelsAndColoursKeepTwentyCharacters) {
    // A label or colour keeps its first 20 characters: whole characters of
    // UTF-8 text, 20 bytes of any other value.
    const struct Case {
        // The rows tell a cut by characters from a cut by bytes. In the Polish row 18 letters and
        // two 2-byte characters are kept, 22 bytes in all, where a cut at 20 bytes would lose the
        // last character. The Latin-1 row is not valid UTF-8 and so is cut at 20 bytes.
        const char* what;
        std::string field;  // 25 characters
        std::string kept;
    } cases[] = {
        {"Polish", std::string(25, 'a').replace(18, 7, "\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87g\xC4\x99"),
         std::string(18, 'a') + "\xC5\xBC\xC3\xB3"},
        {"CJK", [] { std::string t; for (int i = 0; i < 25; ++i) t += "\xE6\xBC\xA2"; return t; }(),
         [] { std::string t; for (int i = 0; i < 20; ++i) t += "\xE6\xBC\xA2"; return t; }()},
        {"emoji", std::string(19, 'x') + "\xF0\x9F\x99\x82\xF0\x9F\x99\x82" + "xyzuv",
         std::string(19, 'x') + "\xF0\x9F\x99\x82"},
        {"Latin-1 bytes", std::string(25, '\xE9'), std::string(20, '\xE9')},
    };
    for (const Case& c : cases) {
        // The field travels as a program argument, so its bytes never stand in the REXX source. It
        // is used as both label and colour around the value 5.
        const std::string page = rexx_value(
            "parse arg f; o.0 = 0; d.0 = 1; d.1 = f'|5|'f; call buildhtmlgraph 'o', 'd', 'v'; return v", {c.field});
        // The closing tag right after the kept text matters: a longer label would still contain
        // the kept part, but not followed by the end of the cell.
        EXPECT_NE(page.find("align=center>" + c.kept + "</td>"), std::string::npos) << c.what;
        // The colour shows up as the name of the bar's image, so its cut is seen in front of .gif.
        EXPECT_NE(page.find("../" + c.kept + ".gif\""), std::string::npos) << c.what;
    }
}

TEST(BuildHtmlGraph, RefusalsAndStatus) {
    // setup runs after the defaults o.0 = 0 and v = 'kept' and may override them; call is the bare
    // expression whose value goes into rc.
    struct Case { const char* setup; const char* call; const char* expected; };
    // Bad data, bad options and a wrong argument count all raise error 40. Only a refused variable
    // name comes back as an ordinary status, 1. An item count of 0 or of 101 is refused, and so is
    // a vertical graph whose only value is 0.
    const Case cases[] = {
        {"d.0 = 1; d.1 = 'ab';", "buildhtmlgraph('o', 'd', 'v')", "SYNTAX 40 kept"},
        {"d.0 = 2; d.1 = 'a|1'; d.2 = 'b|x';", "buildhtmlgraph('o', 'd', 'v')", "SYNTAX 40 kept"},
        {"d.0 = 0;", "buildhtmlgraph('o', 'd', 'v')", "SYNTAX 40 kept"},
        {"d.0 = 101;", "buildhtmlgraph('o', 'd', 'v')", "SYNTAX 40 kept"},
        {"d.0 = 'two';", "buildhtmlgraph('o', 'd', 'v')", "SYNTAX 40 kept"},
        {"o.0 = 'x'; d.0 = 1; d.1 = 'a|1';", "buildhtmlgraph('o', 'd', 'v')", "SYNTAX 40 kept"},
        {"o.0 = 1; o.1 = 'GRAPHWIDTH: wide'; d.0 = 1; d.1 = 'a|1';", "buildhtmlgraph('o', 'd', 'v')", "SYNTAX 40 kept"},
        {"o.0 = 1; o.1 = 'ORIENTATION: v'; d.0 = 1; d.1 = 'a|0';", "buildhtmlgraph('o', 'd', 'v')", "SYNTAX 40 kept"},
        {"d.0 = 1; d.1 = 'a|1';", "buildhtmlgraph('o', 'd')", "SYNTAX 40 kept"},
        {"d.0 = 1; d.1 = 'a|1';", "buildhtmlgraph('o', 'd', 'v', 'x')", "SYNTAX 40 kept"},
        {"d.0 = 1; d.1 = 'a|1';", "buildhtmlgraph('o', 'd', 'a b')", "rc 1 kept"},
        {"d.0 = 1; d.1 = 'a|1';", "buildhtmlgraph('o', 'd', 'v')", "rc 0 <table"},
    };
    for (const auto& c : cases) {
        // A refused call stores nothing: v keeps its value.
        const std::string program = std::string("o.0 = 0; v = 'kept';") + c.setup + trap + "rc = " + c.call +
                                    "; if rc <> 0 then return 'rc' rc v; return 'rc' rc left(v, 6)\n"
                                    "trapped: return 'SYNTAX' rc v";
        // For a stored page only the first six characters are compared, enough to show that v was
        // replaced; the page as a whole is compared in the test of the stems.
        EXPECT_EQ(rexx_value(program), c.expected) << c.setup << c.call;
    }
}

TEST(BuildHtmlList, ModesThroughTheScriptVariable) {
    // args is pasted in right after the variable name, so each non-empty one starts with its own
    // comma, and further commas skip arguments.
    struct Case { const char* text; const char* args; const char* expected; };
    // Without the marker mode each non-empty line becomes an item, and the third argument gives
    // the list type: square is written as its first letter, and x is left out. In marker mode the
    // number of * or # signs sets the depth, a following plain line is joined with <br>, and an
    // empty line turns into <p>. Text without a marker, or a mode that is not recognised, answers
    // 1 and leaves the variable unchanged.
    const Case cases[] = {
        {"'Red' || nl || 'Green'", "", "0 <ul><li>Red<li>Green</ul>"},
        {"'  Red' || nl || nl || nl || 'Green' || nl", "", "0 <ul><li>Red<li>Green</ul>"},
        {"'a' || nl || 'b'", ", 'ordered', 'A'", "0 <ol type=A><li>a<li>b</ol>"},
        {"'a'", ", 'Ordered', 'x'", "0 <ol><li>a</ol>"},
        {"'a'", ", 'u', 'square'", "0 <ul type=s><li>a</ul>"},
        {"'a'", ", , , ''", "0 <ul><li>a</ul>"},
        {"''", "", "0 <ul><li></ul>"},
        {"'*Fruit' || nl || '**Apple' || nl || '**Pear' || nl || '*Vegetables'", ", , , 'marker'",
         "0 <ul type=Disc><li>Fruit<ul type=Disc><li>Apple<li>Pear</ul><li>Vegetables</ul>"},
        {"'#One' || nl || '#Two'", ", 'u', 'x', 'Marker'", "0 <ol type=1><li>One<li>Two</ol>"},
        {"'#a' || nl || 'line 2' || nl || nl || 'line 3'", ", , , 'MARKER'", "0 <ol type=1><li>a<br>line 2<p>line 3</ol>"},
        {"'no items'", ", , , 'MARKER'", "1 no items"},
        {"'#a'", ", , , ' marker'", "1 #a"},
        {"'#a'", ", , , 'outline'", "1 #a"},
    };
    for (const auto& c : cases) {
        // The variable is named with blanks around it, which must be ignored. The same variable
        // supplies the text and receives the list, so r t shows the status and what the call left
        // behind.
        const std::string program = std::string("nl = '0d0a'x; t = ") + c.text + "; r = buildhtmllist(' t '" +
                                    c.args + "); return r t";
        EXPECT_EQ(rexx_value(program), c.expected) << c.text << c.args;
    }
    EXPECT_EQ(rexx_value(std::string(trap) + "rc = buildhtmllist()" + trapped), "SYNTAX 40");
    // A name with a blank inside is no REXX variable, which gives a status and not a SYNTAX error.
    EXPECT_EQ(rexx_value("return buildhtmllist('a b')"), "1");

    // Joining with blanks puts one before each marker after a line break. The text mixes both
    // markers, goes down to a third level and back to the first, and has lines between the items;
    // only the nesting of the tags is checked.
    const std::string nested = rexx_value(
        "nl = '0d0a'x; t = 'Intro' nl '*a' nl '**b' nl 'more' nl nl 'text' nl '***c' nl '#d' nl '##e';"
        "call buildhtmllist 't', , , 'marker'; return t");
    EXPECT_EQ(html_errors(nested), "");
}

namespace {

// Leaves out the time of day, so that two readings on the same day compare equal.
tavimor::dates::Date today() {
    const auto t = tavimor::dates::now();
    return {t.year, t.month, t.day};
}

}  // namespace

TEST(BuildHtmlCalendar, StoresTheMonthWithOptionsAndLinks) {
    // Options stem named without its dot; links stem in lower case.
    const char* const program =
        "opts.0 = 3; opts.1 = 'WEEKSTART: monday'; opts.2 = 'WIDTH: 350'; opts.3 = 'headercolour: Navy';"
        "links.5 = 'http://x.org/5'; links.6 = ''; r = buildhtmlcalendar(' 2', '2009 ', 'cal', 'opts', 'links');"
        "return r || cal";
    // Index 0 stays unused so that the index is the day: 29 entries for the 28 days of February
    // 2009. Day 6 has an empty link in the stem, the same as the default here.
    std::vector<std::string> links(29);
    links[5] = "http://x.org/5";
    // The expected page takes the same option lines through the library's own parser, so this test
    // shows that the stem reaches the builder unchanged, not that the parser is right.
    const auto options = tavimor::html::calendar_options({"WEEKSTART: monday", "WIDTH: 350", "headercolour: Navy"});
    // Today comes from the clock; should the date change during the run, the second try sees one date.
    std::string page, expected;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The date is read before the page is made and again after the expected text is built. If
        // both agree, no midnight fell in between and the two pages were made for the same day.
        const auto before = today();
        page = rexx_value(program);
        expected = "0" + tavimor::html::build_calendar(2, 2009, options, links, before);
        if (today() == before) break;
    }
    EXPECT_EQ(page, expected);
    EXPECT_EQ(html_errors(page.substr(1)), "");

    // With no options the current month marks today's cell, as the clock says.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto now = today();
        const std::string month = rexx_value("call buildhtmlcalendar " + std::to_string(now.month) + ", " +
                                             std::to_string(now.year) + ", 'c'; return c");
        // If the date changed during the call, the page is not checked on this round and the month
        // is built again.
        if (today() != now) continue;
        EXPECT_EQ(month, tavimor::html::build_calendar(now.month, now.year, {}, {}, now));
        // The comparison above would also hold if the builder marked no day at all, so the red
        // cell with today's number is looked for separately.
        EXPECT_NE(month.find("<td bgcolor=\"RED\"  valign=top><font face=\"Verdana,Arial\" color=\"Black\" size=1>" +
                             std::to_string(now.day) + "</font>"),
                  std::string::npos);
        EXPECT_EQ(html_errors(month), "");
        break;
    }
}

TEST(BuildHtmlCssCalendar, StoresTheMonthWithNotes) {
    const char* const program =
        "o.0 = 2; o.1 = 'CGISCRIPT: /cgi-bin/pick'; o.2 = 'BORDER: on'; notes.14 = 'Holiday';"
        "r = buildhtmlcsscalendar(2, 2009, 'cal', 'o.', 'Notes'); return r || cal";
    // As with links, the index is the day and entry 0 is not used.
    std::vector<std::string> notes(29);
    notes[14] = "Holiday";
    const auto options = tavimor::html::css_calendar_options({"CGISCRIPT: /cgi-bin/pick", "BORDER: on"});
    std::string page, expected;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // The same guard against midnight as in the plain calendar.
        const auto before = today();
        page = rexx_value(program);
        expected = "0" + tavimor::html::build_css_calendar(2, 2009, options, notes, before);
        if (today() == before) break;
    }
    EXPECT_EQ(page, expected);
    // The previous-month cell closes a link twice, as pages built by this
    // function always have; nothing else may be out of place.
    EXPECT_EQ(html_errors(page.substr(1), "a"), "");

    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto now = today();
        const std::string month = rexx_value("call buildhtmlcsscalendar " + std::to_string(now.month) + ", " +
                                             std::to_string(now.year) + ", 'c'; return c");
        if (today() != now) continue;
        char date[16];
        // Day and month are padded to two digits: 5 March 2026 becomes 05-03-2026, ten characters
        // and the ending NUL, which fit the buffer.
        std::snprintf(date, sizeof date, "%02d-%02d-%d", now.day, now.month, now.year);
        // Ties the red background to the date handed to returndate, so marking the wrong day fails
        // even though a red cell exists.
        EXPECT_NE(month.find(std::string("<td bgcolor=\"RED\"  valign=top align=right class=\"\"><a class=\"\" "
                                         "href=\"javascript:returndate('") + date + "')\">"),
                  std::string::npos);
        break;
    }
}

TEST(BuildHtmlCalendars, RefusalsAndStatus) {
    // call holds only the argument list, because each row is run against both calendar functions.
    struct Case { const char* call; const char* expected; };
    const Case cases[] = {
        {"(2, 2009)", "SYNTAX 40 kept"},
        {"(13, 2009, 'v')", "SYNTAX 40 kept"},
        {"(0, 2009, 'v')", "SYNTAX 40 kept"},
        {"('feb', 2009, 'v')", "SYNTAX 40 kept"},
        {"(2.5, 2009, 'v')", "SYNTAX 40 kept"},
        {"(2, 'year', 'v')", "SYNTAX 40 kept"},
        {"(2, -1, 'v')", "SYNTAX 40 kept"},
        {"(2, 2009, 'v', 'bad')", "SYNTAX 40 kept"},    // bad.0 is not a count
        {"(2, 2009, 'v', 'wide')", "SYNTAX 40 kept"},   // WIDTH: is not a number
        {"(2, 2009, 'a b')", "rc 1 kept"},
        {"(2, 2009, 'v', '', '')", "rc 0 <"},
        {"('02', '2009', 'v', 'none')", "rc 0 <"},      // none.0 = 0
    };
    // The two functions must refuse the same arguments in the same way; a rule changed in one of
    // them alone fails here.
    for (const char* function : {"buildhtmlcalendar", "buildhtmlcsscalendar"}) {
        for (const auto& c : cases) {
            // The stems bad, none and wide are set in every program but matter only to the rows
            // that name them. v starts as 'kept', so a refused call that still stored something
            // would show.
            const std::string program = std::string("v = 'kept'; bad.0 = 'x'; none.0 = 0; wide.0 = 1;"
                                                    "wide.1 = 'WIDTH: wide';") +
                                        trap + "rc = " + function + c.call +
                                        "; if rc <> 0 then return 'rc' rc v; return 'rc' rc left(v, 1)\n"
                                        "trapped: return 'SYNTAX' rc v";
            // Only the first character of a stored page is compared, so one expected text serves
            // both functions.
            EXPECT_EQ(rexx_value(program), c.expected) << function << c.call;
        }
    }
}

namespace {

// Ends an attribute value and plants one of its own, in every way the four
// escaped characters allow; no single quote, so it can stand in REXX quotes.
const std::string attack = "x.org/?a=1&b=2\" onmouseover=\"alert(1)\" <b>&amp;";

// The values of attribute name in page, and whether any attribute other
// than those the builders write appeared.
struct Read {
    // Values are compared with the raw text a script passed in, so they must arrive here with
    // their escapes already resolved.
    std::vector<std::string> values;
    // Each entry is written as tag, name and value, so that a failed comparison shows what got in
    // and where.
    std::vector<std::string> planted;
};
Read read_attributes(const std::string& page, const std::string& name) {
    // A builder that begins to write another attribute needs its name added here, or every page
    // with it is reported as planted. Event attributes such as onclick and onmouseover must stay
    // off the list, since those are what the attack text tries to add.
    static const std::set<std::string> written = {
        "action", "align",  "alt",    "bgcolor", "border", "cellpadding", "cellspacing", "class", "color",
        "colspan", "face",  "height", "href",    "hspace", "language",    "method",      "name",  "rowspan",
        "size",   "src",    "style",  "target",  "type",   "valign",      "value",       "vspace", "width"};
    Read r;
    for (const auto& a : attributes_of(page)) {
        if (a.name == name) r.values.push_back(a.value);
        // Collected whatever name was asked for, so one reading of a page is enough to check it
        // for planted attributes.
        if (!written.count(a.name)) r.planted.push_back(a.tag + " " + a.name + "=" + a.value);
    }
    return r;
}

bool holds(const std::vector<std::string>& values, const std::string& v) {
    // Whole values are compared, not parts of them, so a value cut short at a quote does not count
    // as found.
    return std::find(values.begin(), values.end(), v) != values.end();
}

}  // namespace

TEST(HtmlBuilders, AttributeTextsCannotPlantAttributes) {
    // The graph: the item's link and colour, and the image address and
    // background of the settings, in both layouts.
    for (const char* layout : {"HORIZONTAL", "VERTICAL"}) {
        // The attack text comes in as a program argument and is joined to each option. The colour
        // has a quote attack of its own, 13 characters long, so the cut at 20 characters leaves it
        // whole.
        const std::string page = rexx_value(
            "parse arg attack; o.0 = 3; o.1 = 'ORIENTATION: " + std::string(layout) +
            "'; o.2 = 'IMAGEURL: ' attack; o.3 = 'BACKGROUNDCOLOUR: ' attack;"
            "d.0 = 2; d.1 = 'Jan|10|r\" onclick=\"x|' || attack; d.2 = 'Feb|-5';"
            "call buildhtmlgraph 'o', 'd', 'v'; return v",
            {attack});
        const Read href = read_attributes(page, "href");
        EXPECT_EQ(href.planted, std::vector<std::string>{}) << layout << "\n" << page;
        EXPECT_TRUE(holds(href.values, "http://" + attack)) << layout << "\n" << page;
        // The image address is the IMAGEURL setting, the colour and .gif joined together, so two
        // hostile texts meet in a single attribute.
        EXPECT_TRUE(holds(read_attributes(page, "src").values, attack + "r\" onclick=\"x.gif")) << layout;
        EXPECT_TRUE(holds(read_attributes(page, "bgcolor").values, attack)) << layout;
    }

    // The plain calendar: a day's link, the colours and the link target.
    const std::string month = rexx_value(
        "parse arg attack; o.0 = 7; o.1 = 'HEADERCOLOUR:' attack; o.2 = 'HEADERTEXTCOLOUR:' attack;"
        "o.3 = 'CALENDARCOLOUR:' attack; o.4 = 'DATETEXTCOLOUR:' attack; o.5 = 'BLANKDAYCOLOUR:' attack;"
        "o.6 = 'DATELINKTARGET:' attack; o.7 = 'SHOWTODAY: no'; l.5 = attack;"
        "call buildhtmlcalendar 2, 2009, 'v', 'o', 'l'; return v",
        {attack});
    const Read calendar = read_attributes(month, "href");
    EXPECT_EQ(calendar.planted, std::vector<std::string>{}) << month;
    // Only day 5 has a link, so the list must hold exactly this one value; a second link or a
    // split one fails.
    EXPECT_EQ(calendar.values, std::vector<std::string>{attack});
    EXPECT_TRUE(holds(read_attributes(month, "target").values, attack));
    EXPECT_TRUE(holds(read_attributes(month, "color").values, attack));

    // The styled calendar: the form's address, the colours and the classes.
    const std::string styled = rexx_value(
        "parse arg attack; o.0 = 9; o.1 = 'CGISCRIPT:' attack; o.2 = 'CALCSSMONTHLINKS:' attack;"
        "o.3 = 'CALCSSHEADERTEXT:' attack; o.4 = 'CALCSSMONTHTEXT:' attack; o.5 = 'CALCSSDAYTEXT:' attack;"
        "o.6 = 'CALCSSDAYLINK:' attack; o.7 = 'HEADERCOLOUR:' attack; o.8 = 'CALENDARCOLOUR:' attack;"
        "o.9 = 'BORDER: on';"
        "call buildhtmlcsscalendar 2, 2009, 'v', 'o'; return v",
        {attack});
    const Read action = read_attributes(styled, "action");
    EXPECT_EQ(action.planted, std::vector<std::string>{}) << styled;
    // The page has a single form, so exactly one action is expected.
    EXPECT_EQ(action.values, std::vector<std::string>{attack});
    const Read classes = read_attributes(styled, "class");
    // Without this the loop below would pass on a page that has no class attribute at all.
    EXPECT_FALSE(classes.values.empty());
    // Every class option was given the same text, so a class left empty or filled from elsewhere
    // stands out.
    for (const auto& c : classes.values) EXPECT_EQ(c, attack);
}
