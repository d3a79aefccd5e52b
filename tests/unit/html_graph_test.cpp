// The bar graph builder as pure operations: number reading and format, the
// scale of the right-growing layout, both layouts byte for byte, and the
// sizes each setting drives.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "frame/call.h"
#include "html/bar_graph.h"
#include "html/options.h"

using namespace tavimor::html;

namespace {

// Expected pages are written with plain line ends; the builder ends lines with CR LF.
std::string crlf(std::string_view text) {
    // Input must hold bare line feeds, as the raw strings below do: a CR already present would be
    // kept and doubled.
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

GraphItem item(std::string label, double value, std::string colour = "", std::string link = "") {
    return GraphItem{std::move(label), value, std::move(colour), std::move(link)};
}

// The search moves on by one character after each hit, so overlapping matches count too. The
// patterns below are long enough to match one kind of cell each, which lets a count stand for a
// number of rows or columns.
std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(GraphNumbers, ReadAndWrite) {
    // An empty optional stands for text that must be refused. Comparing optionals keeps a refused
    // text apart from one that reads as 0.
    struct Case { const char* text; std::optional<double> value; };
    // Blanks, tabs and CR around the number are dropped, but a blank inside it refuses the text.
    // The whole text must be a decimal number, so "1.2.3" and "1e" fail instead of giving the part
    // that reads. The two ends of the range differ: "1e-999" underflows to 0 and is accepted,
    // while "1e999" overflows and is refused. Hexadecimal, "inf" and "nan" are refused, though
    // strtod would take them.
    const Case reads[] = {
        {"7", 7},       {" 7 ", 7},      {"\t-2.5\r", -2.5}, {"+1.5e2", 150}, {".5", 0.5},
        {"5.", 5},      {"1E-2", 0.01},  {"1e-999", 0},      {"", {}},        {"-", {}},
        {".", {}},      {"1.2.3", {}},   {"1e", {}},         {"1e+", {}},     {"abc", {}},
        {"1 2", {}},    {"0x10", {}},    {"1e999", {}},      {"inf", {}},     {"nan", {}},
    };
    for (const auto& c : reads) EXPECT_EQ(parse_number(c.text), c.value) << c.text;

    // What counts is the value and not the spelling: "3.0" has no fraction left and passes, while
    // 3.5 is refused instead of being rounded. 1e16 is whole but still refused, so there is a
    // limit on size as well.
    EXPECT_EQ(parse_integral("3.0"), 3);
    EXPECT_EQ(parse_integral("-12"), -12);
    EXPECT_EQ(parse_integral("3.5"), std::nullopt);
    EXPECT_EQ(parse_integral("1e16"), std::nullopt);
    EXPECT_EQ(parse_integral(""), std::nullopt);

    struct Write { double value; const char* text; };
    // Numbers are written with up to twelve significant digits and no trailing zeros. 123456789012
    // has exactly twelve and stays plain; 1234567890123 has thirteen, so it turns to the exponent
    // form and loses its last digit. Negative zero must lose its sign, which a plain printf
    // "%.12g" would keep.
    const Write writes[] = {
        {5, "5"},          {0.92, "0.92"}, {-0.0, "0"},         {1.0 / 3, "0.333333333333"},
        {2.0 / 3, "0.666666666667"}, {1e20, "1e+20"}, {2.5e-7, "2.5e-07"}, {123456789012.0, "123456789012"},
        {1234567890123.0, "1.23456789012e+12"}, {100, "100"}, {-42.5, "-42.5"},
    };
    for (const auto& w : writes) EXPECT_EQ(general_number(w.value), w.text) << w.value;
}

TEST(GraphScale, RoundsTheMaximumUpToAnEvenScale) {
    // The top is in the units of the data, while the step is in the units that the note names.
    // With the note "(000)", a top of 150000 over 6 steps is a real step of 25000 and is given as
    // 25.
    struct Case { double max; int steps; double top; double step; const char* note; };
    // The top has to satisfy two conditions at once: it is a multiple of the unit, and it divides
    // evenly into the steps. For 1234 with 6 steps, 1300 and 1400 do not divide by 6 and 1500
    // does, giving 250. The number of steps can therefore change the top for the same maximum:
    // 123456 ends at 150000 with 6 steps but at 130000 with 4.
    const Case cases[] = {
        {1234, 6, 1500, 250, ""},        // unit 100: 1300, then up to a multiple of 6
        {56, 6, 60, 10, ""},             // unit 1
        {20, 4, 20, 5, ""},
        {7, 2, 8, 4, ""},
        {123456, 6, 150000, 25, "(000)"},
        {123456, 4, 130000, 32.5, "(000)"},  // a step of 32500 shows as 32.5 thousands
        {14500, 6, 15000, 2.5, "(000)"},
        {12345678, 6, 15000000, 2.5, "(000,000)"},
        {5.5, 6, 5.52, 0.92, ""},
        {5.555, 6, 5.7, 0.95, ""},       // three decimals: unit 10 on the scaled value
        {2.22, 6, 2.22, 0.37, ""},       // 2.22 x 100 must not round up a whole unit
        {0.5, 2, 0.5, 0.25, ""},
    };
    for (const auto& c : cases) {
        // The results are compared with a tolerance of a few units in the last place, because
        // fractions such as 0.92 have no exact binary form and depend on the order of the
        // arithmetic. The note is text and must match exactly.
        const Scale s = graph_scale(c.max, c.steps);
        EXPECT_DOUBLE_EQ(s.top, c.top) << c.max << " / " << c.steps;
        EXPECT_DOUBLE_EQ(s.step, c.step) << c.max << " / " << c.steps;
        EXPECT_EQ(s.note, c.note) << c.max;
    }
}

TEST(GraphSettingsLines, KeywordsDefaultsAndLastLineWins) {
    // With no lines at all, each setting keeps its default. The default image address ends in a
    // slash because file names are appended to it as they are, giving "../clear.gif"; an address
    // without the slash would run into the file name.
    const GraphSettings d = graph_settings(std::vector<std::string>{});
    EXPECT_EQ(d.title, "Graph Title");
    EXPECT_EQ(d.xlabel, "X-Axis Data");
    EXPECT_EQ(d.imageurl, "../");
    EXPECT_EQ(d.background, "White");
    EXPECT_EQ(d.width, 520);
    EXPECT_EQ(d.height, 200);
    EXPECT_EQ(d.groupspan, 1);
    EXPECT_TRUE(d.horizontal);
    EXPECT_FALSE(d.border);

    // The title comes twice to show that the later line replaces the earlier one, that the case of
    // a keyword does not matter and that blanks around the value are dropped. The unknown keyword
    // at the end must be passed over without an exception.
    const GraphSettings s = graph_settings({"graphtitle: First", "GRAPHTITLE:  Sales \t", " XLABEL: ignored",
                                           "IMAGEURL:/img/", "graphheight: 0", "GraphWidth:600",
                                           "GROUPSPAN:-3", "graphborder: on", "Unknown: x"});
    EXPECT_EQ(s.title, "Sales");
    EXPECT_EQ(s.xlabel, "X-Axis Data");  // a leading blank matches no keyword
    EXPECT_EQ(s.imageurl, "/img/");
    EXPECT_EQ(s.height, 200);             // 0 counts as not given
    EXPECT_EQ(s.width, 600);
    // A negative span does not throw; it ends at 1, which is also the default.
    EXPECT_EQ(s.groupspan, 1);
    EXPECT_TRUE(s.border);
    // A keyword with nothing after it leaves the default in place and does not blank the title.
    EXPECT_EQ(graph_settings({"GRAPHTITLE:"}).title, "Graph Title");

    // Any value other than the full word "horizontal" selects the vertical layout, so even "H"
    // does. Only an empty value falls back to the default, which is horizontal.
    for (const char* o : {"orientation: vertical", "ORIENTATION:H", "ORIENTATION:anything"})
        EXPECT_FALSE(graph_settings({o}).horizontal) << o;
    for (const char* o : {"orientation: horizontal", "ORIENTATION:", "ORIENTATION:HORIZONTAL"})
        EXPECT_TRUE(graph_settings({o}).horizontal) << o;

    // Text that is not a whole number is an error of the caller and throws, unlike 0 or a negative
    // number, which is quietly replaced.
    for (const char* bad : {"GRAPHHEIGHT: tall", "GRAPHWIDTH:12.5", "GROUPSPAN:two"})
        EXPECT_THROW(graph_settings({bad}), tavimor::incorrect_call) << bad;
}

TEST(GraphItems, FieldsCutsAndLinks) {
    const GraphItem a = graph_item("Jan|10|red|sales.html");
    EXPECT_EQ(a.label, "Jan");
    EXPECT_EQ(a.value, 10);
    EXPECT_EQ(a.colour, "red");
    EXPECT_EQ(a.link, "http://sales.html");

    const GraphItem b = graph_item("Feb|7");
    EXPECT_EQ(b.colour, "");
    EXPECT_EQ(b.link, "");

    // Label and colour are cut to 20 characters: the 25 letters end at "t", and the 22 digits lose
    // their last two. The value may have blanks around it, since it is read as a number. The
    // scheme is recognised in any case but written back as given, and a fifth field is dropped.
    const GraphItem c = graph_item("abcdefghijklmnopqrstuvwxy| -3.5 |0123456789012345678901|HTTP://x.org|extra");
    EXPECT_EQ(c.label, "abcdefghijklmnopqrst");
    EXPECT_EQ(c.value, -3.5);
    EXPECT_EQ(c.colour, "01234567890123456789");
    EXPECT_EQ(c.link, "HTTP://x.org");
    // The empty colour between the two bars still holds its place, so the address is read as the
    // link. An https scheme counts as present and gets no prefix.
    EXPECT_EQ(graph_item("s|1||https://x.org/a").link, "https://x.org/a");
    // An empty label is allowed here, so the refusal of "|1" below does not come from its missing
    // label.
    EXPECT_EQ(graph_item("|1|").label, "");

    // A missing, empty or unreadable value throws. In "Mar|1,5" the comma is not taken as a
    // decimal point, nor is the value cut to 1.
    for (const char* bad : {"ab", "", "|1", "Mar", "Mar|", "Mar|ten", "Mar|1,5"})
        EXPECT_THROW(graph_item(bad), tavimor::incorrect_call) << bad;
}

TEST(GraphHorizontal, WholePage) {
    GraphSettings s;
    s.description = "Monthly";
    // The numbers below follow from these three items and the default size. The plot is 520 - 100
    // = 420 pixels wide, so each item gets 140. Half the height of 200 gives 4 steps of 25 pixels,
    // and the largest value, 20, gives labels 5 apart. Bar heights are shares of 100 pixels: 10
    // gives 50, 20 gives 100 and -5 gives 25.
    const std::string html =
        build_graph(s, {item("Jan", 10, "red", "http://sales.html"), item("Feb", 20, "blue"), item("Mar", -5)});
    // Both halves use the same scale, so the lower one is labelled down to 20 although its only
    // bar is 5 deep. An item without a bar in a half still gets a cell with the clear image there,
    // which keeps the bars above and below zero and the labels in the same columns. The comparison
    // is exact, so even the blank before the first closing bracket matters.
    EXPECT_EQ(html, crlf(R"(<table width=520 cellpadding=10 cellspacing=0 border=0 bgcolor="White" >
<tr><td>
<table width=100% cellpadding=0 cellspacing=0 border=0>
<tr><td colspan=2 align=center class="graph-title">Graph Title</td></tr>
<tr><td colspan=2 align=center class="graph-description">Monthly</td></tr>
<tr><td colspan=2><img src="../clear.gif" width=1 height=10 border=0></td></tr>
<tr><td width=80 align=right>
       <table width=100% cellpadding=0 cellspacing=0 border=0>
       <tr><td width=* align=right rowspan=2 valign=top class="graph-x-data">20</td><td align=right width=10><img src="../black.gif" width=5 height=1 border=0></td></tr>
       <tr><td align=right><img src="../black.gif" width=1 height=25 border=0></td></tr>
       <tr><td width=* align=right rowspan=2 valign=top class="graph-x-data">15</td><td align=right width=10><img src="../black.gif" width=5 height=1 border=0></td></tr>
       <tr><td align=right><img src="../black.gif" width=1 height=25 border=0></td></tr>
       <tr><td width=* align=right rowspan=2 valign=top class="graph-x-data">10</td><td align=right width=10><img src="../black.gif" width=5 height=1 border=0></td></tr>
       <tr><td align=right><img src="../black.gif" width=1 height=25 border=0></td></tr>
       <tr><td width=* align=right rowspan=2 valign=top class="graph-x-data">5</td><td align=right width=10><img src="../black.gif" width=5 height=1 border=0></td></tr>
       <tr><td align=right><img src="../black.gif" width=1 height=25 border=0></td></tr>
       </table>
    </td>
    <td width=420 valign=bottom>
       <table width=100% cellpadding=0 cellspacing=0 border=0>
       <tr>
    <td width=140 valign=bottom align=center><a href="http://sales.html"><image src="../red.gif" border=0 width=90% height=50 hspace=0 vspace=0 alt="Value=10"></a></td>
    <td width=140 valign=bottom align=center><image src="../blue.gif" border=0 width=90% height=100 hspace=0 vspace=0 alt="Value=20"></td>
    <td width=140 valign=top align=center><image src="../clear.gif" border=0 height=1 width=100% hspace=0 vspace=0></td>
           </tr>
       </table>
    </td></tr>
<tr><td align=right><img src="../black.gif" width=5 height=1 border=0></td>
    <td><img src="../black.gif" width=100% height=1 border=0></td></tr>
<tr><td width=80 align=right>
       <table width=100% cellpadding=0 cellspacing=0 border=0>
       <tr><td width=* align=right rowspan=2 valign=bottom class="graph-x-data">5</td><td align=right width=10><img src="../black.gif" width=1 height=25 border=0></td></tr>
       <tr><td align=right><img src="../black.gif" width=5 height=1 border=0></td></tr>
       <tr><td width=* align=right rowspan=2 valign=bottom class="graph-x-data">10</td><td align=right width=10><img src="../black.gif" width=1 height=25 border=0></td></tr>
       <tr><td align=right><img src="../black.gif" width=5 height=1 border=0></td></tr>
       <tr><td width=* align=right rowspan=2 valign=bottom class="graph-x-data">15</td><td align=right width=10><img src="../black.gif" width=1 height=25 border=0></td></tr>
       <tr><td align=right><img src="../black.gif" width=5 height=1 border=0></td></tr>
       <tr><td width=* align=right rowspan=2 valign=bottom class="graph-x-data">20</td><td align=right width=10><img src="../black.gif" width=1 height=25 border=0></td></tr>
       <tr><td align=right><img src="../black.gif" width=5 height=1 border=0></td></tr>
       </table>
    </td>
    <td width=420 valign=top>
       <table width=100% cellpadding=0 cellspacing=0 border=0>
       <tr>
    <td width=140 valign=top align=center><image src="../clear.gif" border=0 height=1 width=100% hspace=0 vspace=0></td>
    <td width=140 valign=top align=center><image src="../clear.gif" border=0 height=1 width=100% hspace=0 vspace=0></td>
    <td width=140 valign=top align=center><image src="../.gif" border=0 width=90% height=25 hspace=0 vspace=0 alt="Value=-5"></td>
       </tr>
       </table>
    </td></tr>
<tr><td></td>
    <td width=420>
       <table width=100% cellpadding=0 cellspacing=0 border=0>
       <tr>
    <td width=140 class="graph-x-data" valign=top align=center>Jan</td>
    <td width=140 class="graph-x-data" valign=top align=center>Feb</td>
    <td width=140 class="graph-x-data" valign=top align=center>Mar</td>
       </tr>
       </table>
    </td></tr>
<tr><td></td>
    <td align=center class="graph-x-label">X-Axis Data</td></tr>
</table>
</td></tr>
</table>
)"));
}

TEST(GraphHorizontal, SizesFromHeightWidthAndValues) {
    // Height decides the steps S and the pixels per step SH = H / 2 / S, rounded.
    struct Case { long long height; int steps; const char* sh; };
    // Worked through: 90 / 2 / 2 = 22.5 becomes 23, 250 / 2 / 4 = 31.25 becomes 31, and 299 / 2 /
    // 4 = 37.375 becomes 37. The pair 299 and 300 fixes the point where 4 steps become 6. The
    // pixels are text because they are looked up in the page as they stand.
    const Case cases[] = {{200, 4, "25"}, {99, 2, "25"}, {90, 2, "23"}, {250, 4, "31"},
                          {299, 4, "37"}, {300, 6, "25"}, {600, 6, "50"}};
    for (const auto& c : cases) {
        GraphSettings s;
        s.height = c.height;
        // One positive item is enough to bring out the upper half and its scale while the lower
        // half stays away.
        const std::string html = build_graph(s, {item("a", 12)});
        // Each step above zero has exactly one label cell aligned to the top, so counting these
        // cells gives the number of steps. The lower half aligns its labels to the bottom, which
        // keeps the two apart.
        EXPECT_EQ(count(html, "rowspan=2 valign=top"), static_cast<std::size_t>(c.steps)) << c.height;
        // The text after the number is part of the search, so that 25 cannot match the start of a
        // longer number.
        EXPECT_NE(html.find(std::string("width=1 height=") + c.sh + " border=0"), std::string::npos) << c.height;
        EXPECT_EQ(html.find("rowspan=2 valign=bottom"), std::string::npos);  // nothing below 0
    }

    // Bar heights |v / MAX| x SH x S round halves away from zero, up and down;
    // scale labels are k x MAX / S in the general format.
    GraphSettings s;
    // The largest value, 30, is used as the top without rounding up, unlike the scale of the
    // vertical layout. The 4 steps are then 7.5 apart.
    const std::string html = build_graph(s, {item("a", 30), item("b", 0.75), item("c", -0.75), item("d", -0.2)});
    // 0.75 / 30 x 25 x 4 = 2.5, which must become 3; rounding halves to even would give 2.
    EXPECT_NE(html.find("height=3 hspace=0 vspace=0 alt=\"Value=0.75\""), std::string::npos);
    // The negative value is measured by its magnitude, so its bar is as high as that of 0.75 and
    // only the alt text keeps the sign.
    EXPECT_NE(html.find("height=3 hspace=0 vspace=0 alt=\"Value=-0.75\""), std::string::npos);
    // 0.2 / 30 x 100 is about 0.67, which rounds up to a single pixel.
    EXPECT_NE(html.find("height=1 hspace=0 vspace=0 alt=\"Value=-0.2\""), std::string::npos);
    // The third label is 3 x 30 / 4 = 22.5, which shows that labels keep their fraction.
    EXPECT_NE(html.find("class=\"graph-x-data\">22.5</td>"), std::string::npos);
    // Four items share 420 pixels evenly: no filler cell.  Eight leave 4 over.
    EXPECT_EQ(html.find("<td width=0></td>"), std::string::npos);
    // Each of the 4 items has a cell of 420 / 4 = 105 pixels in three rows: the upper half, the
    // lower half and the labels.
    EXPECT_EQ(count(html, "<td width=105 "), 12u);
    std::vector<GraphItem> eight(8, item("x", 1));
    const std::string wide = build_graph(s, eight);
    // 420 / 8 = 52.5 is cut to 52, and 8 x 52 = 416 leaves the filler of 4 pixels. The line ends
    // in the search make sure that the filler is a line of its own.
    EXPECT_EQ(count(wide, "\r\n<td width=4></td>\r\n"), 1u);  // only the upper half exists
    // The 8 items now appear in two rows only, the upper half and the labels, because no value is
    // below zero.
    EXPECT_EQ(count(wide, "<td width=52 "), 16u);
}

TEST(GraphHorizontal, ZerosColoursBorderAndGroups) {
    GraphSettings s;
    // With nothing but zeros the largest value is 0 and cannot serve as a divisor. The page still
    // has to come out, with the zero line followed directly by the row of labels.
    const std::string flat = build_graph(s, {item("a", 0), item("b", 0)});
    EXPECT_EQ(flat.find("<tr><td width=80 align=right>"), std::string::npos);  // neither half
    EXPECT_NE(flat.find("width=100% height=1 border=0></td></tr>\r\n<tr><td></td>"), std::string::npos);

    // A colour set for the whole graph by sign takes precedence over the colour of an item. All
    // three items ask for blue to make this visible.
    s.positivecolour = "green";
    s.negativecolour = "red";
    s.border = true;
    s.background = "#eeeeee";
    const std::string coloured = build_graph(s, {item("a", 4, "blue"), item("b", -4, "blue"), item("c", 0, "blue")});
    // Only the first line is compared, up to its CR LF. The border style follows the blank that is
    // there without a border too, hence the two blanks before it.
    EXPECT_EQ(coloured.substr(0, coloured.find("\r\n")),
              "<table width=520 cellpadding=10 cellspacing=0 border=0 bgcolor=\"#eeeeee\"  style=\"border:1px solid;\">");
    // 4 and -4 are equally far from zero, so both bars fill their half of 100 pixels.
    EXPECT_NE(coloured.find("../green.gif\" border=0 width=90% height=100"), std::string::npos);
    EXPECT_NE(coloured.find("../red.gif\" border=0 width=90% height=100"), std::string::npos);
    EXPECT_EQ(coloured.find("blue.gif"), std::string::npos);  // the zero item draws no bar

    GraphSettings g;
    // With a span of 2, one label cell stretches over two bars. Six items make 420 / 6 = 70 pixels
    // per bar and three label cells, and the width written in the cell is that of a single bar.
    g.groupspan = 2;
    std::vector<GraphItem> six;
    for (const char* l : {"L1", "L2", "L3", "L4", "L5", "L6"}) six.push_back(item(l, 1));
    const std::string grouped = build_graph(g, six);
    EXPECT_EQ(count(grouped, "<td colspan=2 width=70 class=\"graph-x-data\""), 3u);
    // The labels come from the first items in order and not from the first item of each group. The
    // three groups are named L1, L2 and L3, so a caller has to put the group names on the leading
    // items.
    for (const char* l : {">L1<", ">L2<", ">L3<"}) EXPECT_NE(grouped.find(l), std::string::npos) << l;
    EXPECT_EQ(grouped.find(">L4<"), std::string::npos);
    // 5 / 2 is cut to 2, so the odd item at the end gets no label cell. The search below stops
    // before the width, because five items make each bar 84 pixels wide instead of 70.
    six.pop_back();  // five items with a span of 2: two groups
    EXPECT_EQ(count(build_graph(g, six), "<td colspan=2 width="), 2u);
}

TEST(GraphVertical, WholePage) {
    GraphSettings s;
    s.horizontal = false;
    s.description = "Units";
    s.border = true;
    s.imageurl = "/i/";
    // The larger magnitude, 123456, gives a top of 150000 in 6 steps, labelled 25 to 150 under the
    // note "(000)". Bars are shares of the 420 pixel plot: 123456 / 150000 x 420 = 345.7 becomes
    // 346, and 60000 gives 168. The negative value also grows to the right, and only its alt text
    // shows the sign.
    const std::string html = build_graph(s, {item("North", 123456, "red", "http://n.org"), item("South", -60000, "blue")});
    // The label row has one cell per step and the tick row below it has two, 70 and 35 pixels
    // wide. The last cell of each row has an open width and takes up what rounding leaves: 1 + 5 x
    // 70 = 351 of 420 pixels are fixed in the first row. The border setting shows twice, on the
    // outer table and on the plot cell.
    EXPECT_EQ(html, crlf(R"(<table width="520" cellpadding=10 cellspacing=0 border=0 bgcolor="White"  style="border:1px solid;">
<tr><td>
<table width="100%" cellpadding=0 cellspacing=0 border=0>
    <tr><td colspan=2 class="graph-title" align=center>Graph Title</td></tr>
    <tr><td colspan=2 class="graph-description" align=center>Units</td></tr>
    <tr><td width=80 class="graph-x-label">&nbsp;</td><td width=* class="graph-y-data" align=right>(000)</td></tr>
    <tr><td class="graph-x-label" align=right>0</td><td class="graph-y-data">
        <table width="420" cellpadding=0 cellspacing=0 border=0>
           <tr><td class="graph-y-data" width=1 align=left><img src="/i/clear.gif" height=5 width=1></td>
               <td class="graph-y-data" width="70" align=right>25</td>
               <td class="graph-y-data" width="70" align=right>50</td>
               <td class="graph-y-data" width="70" align=right>75</td>
               <td class="graph-y-data" width="70" align=right>100</td>
               <td class="graph-y-data" width="70" align=right>125</td>
               <td class="graph-y-data" width="*" align=right>150</td>
               </tr>
        </table>
        <table width="100%" cellpadding=0 cellspacing=0 border=0>
           <tr><td class="graph-y-data" width=1 align=left><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="35" align=right><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="35" align=right><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="35" align=right><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="35" align=right><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="35" align=right><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="35" align=right><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="35" align=right><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="35" align=right><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="35" align=right><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="35" align=right><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="35" align=right><img src="/i/black.gif" height=5 width=1></td>
               <td class="graph-y-data" width="*" align=right><img src="/i/black.gif" height=5 width=1></td>
               </tr>
        </table>
        </td></tr>

    <tr><td class="graph-x-data">
        <table width="100%" cellpadding=0 cellspacing=0 border=0>
           <tr><td class="graph-x-data">North</td><td class="graph-x-data" width=1><img src="/i/clear.gif" height=18 width=1></td></tr>
           <tr><td class="graph-x-data">South</td><td class="graph-x-data" width=1><img src="/i/clear.gif" height=18 width=1></td></tr>
        </table>
        </td><td class="graph-x-data" style="border:1px solid;">
        <table width="100%" cellpadding=0 cellspacing=0 border=0>
    <tr><td valign=top align=left><a href="http://n.org"><image src="/i/red.gif" border=0 width=346 height=18 hspace=0 vspace=0 alt="Value=123456"></a></td></tr>
    <tr><td valign=top align=left><image src="/i/blue.gif" border=0 width=168 height=18 hspace=0 vspace=0 alt="Value=-60000"></td></tr>
        </table>
        </td></tr>
</table>
</td></tr>
</table>
)"));
}

TEST(GraphVertical, StepsCellsAndFailures) {
    // The plot width P = W - 100 decides the steps and the cell widths
    // C = (P - 1) / S rounded and C / 2, which may be fractional.
    struct Case { long long width; std::size_t steps; const char* c; const char* c2; };
    // The half cell is taken from the rounded cell. At width 499, (399 - 1) / 4 = 99.5 becomes 100
    // and its half is 50, where the unrounded value would give 49.75. At 401, 300 / 4 = 75 gives
    // 37.5, so the fraction of a half cell is kept and not rounded away.
    const Case cases[] = {{520, 6, "70", "35"}, {499, 4, "100", "50"}, {401, 4, "75", "37.5"}, {320, 4, "55", "27.5"},
                          {310, 4, "52", "26"}, {199, 2, "49", "24.5"}};
    for (const auto& c : cases) {
        GraphSettings s;
        s.horizontal = false;
        s.width = c.width;
        const std::string html = build_graph(s, {item("a", 12)});
        // One less than the number of steps, because the last label cell has the open width
        // instead of a number.
        EXPECT_EQ(count(html, std::string("width=\"") + c.c + "\" align=right>"), c.steps - 1) << c.width;
        // Tick cells hold an image and label cells hold text, so the image in the search keeps the
        // two rows apart. Two ticks per step, less the last open cell, make 2 x S - 1.
        EXPECT_EQ(count(html, std::string("width=\"") + c.c2 + "\" align=right><img"), 2 * c.steps - 1) << c.width;
        // One open cell ends the label row and one the tick row. The cell of the note also has an
        // open width, but written without quotes, so it does not match.
        EXPECT_EQ(count(html, "width=\"*\" align=right>"), 2u) << c.width;
    }

    GraphSettings s;
    s.horizontal = false;
    // Only zeros is an error in this layout, while the horizontal one draws an empty graph from
    // the same items.
    EXPECT_THROW(build_graph(s, {item("a", 0), item("b", 0)}), tavimor::incorrect_call);
    EXPECT_THROW(build_graph(s, {}), tavimor::incorrect_call);
    // A graph takes at most 100 items; this line and the next test both sides of that limit.
    EXPECT_THROW(build_graph(GraphSettings{}, std::vector<GraphItem>(101, item("a", 1))), tavimor::incorrect_call);
    EXPECT_NO_THROW(build_graph(GraphSettings{}, std::vector<GraphItem>(100, item("a", 1))));
    // Extreme magnitudes still give a finite page.
    EXPECT_NO_THROW(build_graph(s, {item("a", 1e300)}));
    EXPECT_NO_THROW(build_graph(s, {item("a", 1e-300)}));
}
