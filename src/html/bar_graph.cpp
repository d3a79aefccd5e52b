// The bar graph builder and buildhtmlgraph.  All sizes are computed in
// doubles and rounded half away from zero, and every number that reaches the
// HTML goes through the general number format, so a fractional size prints
// as it was computed rather than cut to an integer.
#include "html/bar_graph.h"

#include <cmath>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/utf8.h"
#include "frame/variables.h"
#include "frame/whole_numbers.h"
#include "html/options.h"

namespace tavimor::html {

namespace {

// build_graph enforces this limit, and buildhtmlgraph tests the same 100 on the count before it
// reads the items, so the two have to change together.
constexpr std::size_t max_items = 100;
constexpr std::size_t max_field = 20;  // characters of a label or colour
constexpr long long scale_column = 80;  // width of the column of scale labels left of the bars

constexpr std::string_view graph_keywords[] = {
    "GRAPHTITLE:",        "GRAPHDESCRIPTION:", "XLABEL:",      "IMAGEURL:",
    "POSITIVEBARCOLOUR:", "NEGATIVEBARCOLOUR:", "BACKGROUNDCOLOUR:", "GRAPHHEIGHT:",
    "GRAPHWIDTH:",        "GROUPSPAN:",        "ORIENTATION:", "GRAPHBORDER:"};

// The enumerators index the result of match_options in graph_settings, so they must stay in the
// order of graph_keywords. A keyword added or moved in one list needs the same change in the
// other.
enum Key { title, description, xlabel, imageurl, positive, negative, background, height, width,
           groupspan, orientation, graphborder };

const char* const crlf = "\r\n";

std::string num(double v) { return general_number(v); }

// A value as the output format shows it, read back.
double shown(double v) {
    // Infinities and NaN are refused before formatting, so they never reach the fallback of 0
    // below.
    if (!std::isfinite(v)) throw incorrect_call{};
    return parse_number(num(v)).value_or(0);
}

// Appends pieces and ends the line.
template <typename... Pieces>
void line(std::string& out, const Pieces&... pieces) {
    (out.append(pieces), ...);
    // With no pieces the fold appends nothing and the call writes an empty line, which vertical
    // uses between its two parts.
    out += crlf;
}

// A whole-number setting: empty keeps the default, anything else must be whole.
long long whole_setting(const std::optional<std::string>& value, long long fallback) {
    // An absent setting and an empty one are treated alike. A 0 is returned as given;
    // graph_settings decides what it means for each setting.
    if (!value || value->empty()) return fallback;
    const auto n = parse_integral(*value);
    if (!n) throw incorrect_call{};
    return *n;
}

// The first max_field characters of a label or colour: bytes, or the
// characters of UTF-8 text, which a byte cut would split.
std::string field_start(std::string_view field) {
    // A field of at most 20 bytes cannot hold more than 20 characters, so short fields skip the
    // UTF-8 test. Beyond that the result may exceed 20 bytes: 25 two-byte characters are cut to 20
    // of them, which is 40 bytes.
    if (field.size() <= max_field) return std::string(field);
    return std::string(utf8::is_text(field) ? utf8::first_chars(field, max_field) : field.substr(0, max_field));
}

// A secure address keeps its own scheme instead of getting "http://" in
// front of "https://".
bool begins_http(std::string_view link) {
    return startswith_nocase(link, "http://") || startswith_nocase(link, "https://");
}

// The bar image, wrapped in its link when the item has one.
std::string bar_image(const GraphSettings& s, const GraphItem& item, std::string_view width,
                     std::string_view height) {
    // The link, colour and image address go between quotes as they are, so build_graph must have
    // escaped them first. The colour doubles as a file name: "red" asks for red.gif under
    // imageurl.
    std::string cell;
    if (!item.link.empty()) cell += "<a href=\"" + item.link + "\">";
    cell += "<image src=\"" + s.imageurl + item.colour + ".gif\" border=0 width=" + std::string(width) +
            " height=" + std::string(height) + " hspace=0 vspace=0 alt=\"Value=" + num(item.value) + "\">";
    if (!item.link.empty()) cell += "</a>";
    return cell;
}

// The width is written without quotes of its own: horizontal passes a bare number, while vertical
// passes one already quoted.
std::string table_start(const GraphSettings& s, std::string_view width) {
    return "<table width=" + std::string(width) + " cellpadding=10 cellspacing=0 border=0 bgcolor=\"" +
           s.background + "\" " + (s.border ? " style=\"border:1px solid;\"" : "") + ">";
}

void horizontal(std::string& out, const GraphSettings& s, const std::vector<GraphItem>& items,
                double max, double min) {
    const long long w = s.width, h = s.height;
    const long long n = static_cast<long long>(items.size());
    // The 100 taken off equals the scale column of 80 plus the cell padding of 10 that table_start
    // sets on either side.
    const long long p = w - 100;
    const int steps = h < 100 ? 2 : h < 300 ? 4 : 6;
    // sh is the height of one scale step in one half of the graph. A height of 200 gives 4 steps
    // of 200 / 2 / 4 = 25, so a full bar is 100 high.
    const double sh = rounded_half_away(static_cast<double>(h) / 2 / steps);
    const double step = max / steps;
    // Whole division loses the remainder, which filler adds as a last empty cell. With p = 420 and
    // 9 items, b is 46 and the filler is 420 - 414 = 6 wide. The division relies on build_graph
    // refusing an empty list.
    const long long b = p / n;
    const std::string bs = std::to_string(b), ps = std::to_string(p), shs = num(sh);
    const std::string& url = s.imageurl;
    const std::string clearcell = "    <td width=" + bs +
                                  " valign=top align=center><image src=\"" + url +
                                  "clear.gif\" border=0 height=1 width=100% hspace=0 vspace=0></td>";
    // max is the largest magnitude among the items, so no bar outgrows its half. With max 80, sh
    // 25 and 4 steps, a value of -40 gives a height of 50; the sign merely selects the half.
    auto bar_height = [&](double v) { return num(rounded_half_away(absolute(v / max) * sh * steps)); };
    auto filler = [&] {
        if (b * n < p) line(out, "<td width=", std::to_string(p - b * n), "></td>");
    };

    line(out, table_start(s, std::to_string(w)));
    line(out, "<tr><td>");
    line(out, "<table width=100% cellpadding=0 cellspacing=0 border=0>");
    line(out, "<tr><td colspan=2 align=center class=\"graph-title\">", s.title, "</td></tr>");
    if (!s.description.empty())
        line(out, "<tr><td colspan=2 align=center class=\"graph-description\">", s.description, "</td></tr>");
    line(out, "<tr><td colspan=2><img src=\"", url, "clear.gif\" width=1 height=10 border=0></td></tr>");

    const std::string tick = "<img src=\"" + url + "black.gif\" width=5 height=1 border=0>";
    const std::string segment = "<img src=\"" + url + "black.gif\" width=1 height=" + shs + " border=0>";
    // The halves above and below the axis mirror each other: above it the
    // scale counts down towards the axis, each label at the top of its step,
    // and the bars stand on the axis; below it the scale counts away from the
    // axis, each label at the bottom of its step, and the bars hang from it.
    auto half = [&](bool above) {
        const std::string_view label_align = above ? "top" : "bottom";
        const std::string_view bar_align = above ? "bottom" : "top";
        line(out, "<tr><td width=", std::to_string(scale_column), " align=right>");
        line(out, "       <table width=100% cellpadding=0 cellspacing=0 border=0>");
        for (int i = 1; i <= steps; ++i) {
            // With 4 steps and max 80 the upper half writes 80, 60, 40, 20 and the lower half 20,
            // 40, 60, 80. The lower labels carry no minus sign.
            const int k = above ? steps + 1 - i : i;
            line(out, "       <tr><td width=* align=right rowspan=2 valign=", label_align,
                 " class=\"graph-x-data\">", num(k * step), "</td><td align=right width=10>",
                 above ? tick : segment, "</td></tr>");
            // A scale step takes two table rows, with the label spanning both. Swapping tick and
            // segment puts the tick at the same end of the step as the label.
            line(out, "       <tr><td align=right>", above ? segment : tick, "</td></tr>");
        }
        line(out, "       </table>");
        line(out, "    </td>");
        line(out, "    <td width=", ps, " valign=", bar_align, ">");
        line(out, "       <table width=100% cellpadding=0 cellspacing=0 border=0>");
        line(out, "       <tr>");
        for (const auto& item : items) {
            // An item without a bar in this half still gets an empty cell, which keeps the columns
            // of both halves and the labels aligned. A value of 0 has an empty cell in both.
            if (above ? item.value > 0 : item.value < 0)
                line(out, "    <td width=", bs, " valign=", bar_align, " align=center>",
                     bar_image(s, item, "90%", bar_height(item.value)), "</td>");
            else
                line(out, clearcell);
        }
        filler();
        // The upper half's row end has always been indented further.
        line(out, above ? "           </tr>" : "       </tr>");
        line(out, "       </table>");
        line(out, "    </td></tr>");
    };

    // build_graph raises max to the magnitude of min, so negative values alone still draw the
    // upper half, with empty cells. When all values are 0 neither half is drawn, and bar_height,
    // which divides by max, is not called.
    if (max > 0) half(true);
    line(out, "<tr><td align=right>", tick, "</td>");
    line(out, "    <td><img src=\"", url, "black.gif\" width=100% height=1 border=0></td></tr>");
    if (min < 0) half(false);

    line(out, "<tr><td></td>");
    line(out, "    <td width=", ps, ">");
    line(out, "       <table width=100% cellpadding=0 cellspacing=0 border=0>");
    line(out, "       <tr>");
    if (s.groupspan > 1) {
        const std::string gs = std::to_string(s.groupspan);
        // Labels come from the first items in order, not from the first item of each group: 6
        // items with a span of 2 show the labels of items 1, 2 and 3. Columns left over after the
        // last full group get no label.
        for (long long g = 0; g < n / s.groupspan; ++g)
            line(out, "    <td colspan=", gs, " width=", bs, " class=\"graph-x-data\" valign=top align=center>",
                 items[g].label, "</td>");
    } else {
        for (const auto& item : items)
            line(out, "    <td width=", bs, " class=\"graph-x-data\" valign=top align=center>", item.label, "</td>");
    }
    line(out, "       </tr>");
    line(out, "       </table>");
    line(out, "    </td></tr>");
    line(out, "<tr><td></td>");
    line(out, "    <td align=center class=\"graph-x-label\">", s.xlabel, "</td></tr>");
    line(out, "</table>");
    line(out, "</td></tr>");
    line(out, "</table>");
}

}  // namespace

// Finds a round top at or above max that splits evenly into steps. For 1234 and 6 steps the unit
// is 100: the top starts at 1200, goes to 1300 to cover max, then to 1500, the first multiple of
// 6, and the step is 250.
Scale graph_scale(double max, int steps) {
    const std::string t = num(max);
    const std::size_t n = t.size();
    const std::size_t point = t.find('.');
    const bool fraction = point != std::string::npos;
    double unit = 1;
    if (!fraction) {
        if (n >= 3) unit = power_of_10(static_cast<int>(n - 2));
    } else {
        // Fractions are scaled by 100 and worked on as whole numbers, so three decimals need a
        // unit of 10. For 1.234 and 4 steps, 123.4 rises to 130 and then to 140, giving a top of
        // 1.4 and a step of 0.35.
        if (n - point - 1 == 3) unit = 10;
        // Read back through the output format so that 1.1 x 100 is 110, not
        // 110.00000000000001, which would round up a whole unit.
        max = shown(max * 100);
    }
    double top = floored(max / unit) * unit;
    if (top < max) top += unit;
    // The unit divides top, so at most steps - 1 additions reach a multiple;
    // the bound only guards magnitudes where doubles lose whole units.
    for (int guard = 0; !multiple_of(top, steps) && guard < steps; ++guard) top += unit;
    if (fraction) top /= 100;

    Scale scale;
    scale.top = top;
    if (!std::isfinite(top)) throw incorrect_call{};
    scale.step = shown(top / steps);
    const std::size_t integerdigits = fraction ? point : n;
    if (integerdigits >= 5) {
        std::string groups;
        // A group of three zeros moves from the labels into the note for every four integer digits
        // of max. 12345 with 4 steps has a top of 13000 and a step of 3250, shown as 3.25 with the
        // note "(000)"; eight digits give "(000,000)". scale.top stays undivided, because vertical
        // measures the bars against it.
        for (std::size_t k = 4; k <= integerdigits; k += 4) {
            groups += groups.empty() ? "000" : ",000";
            scale.step /= 1000;
        }
        scale.note = "(" + groups + ")";
    }
    return scale;
}

namespace {

void vertical(std::string& out, const GraphSettings& s, const std::vector<GraphItem>& items, double max) {
    const long long w = s.width;
    const long long p = w - 100;
    const int steps = p < 100 ? 2 : p < 400 ? 4 : 6;
    const Scale scale = graph_scale(max, steps);
    // The bar lengths are divided by the top. A graph whose values are all 0 is therefore refused
    // here, whereas horizontal draws its bare axis.
    if (!(scale.top > 0)) throw incorrect_call{};
    // One pixel goes to the narrow first cell of the scale row. For p = 420 and 6 steps, 419 / 6
    // rounds to 70, and the last column is written as "*" to absorb the rounding.
    const double c = rounded_half_away(static_cast<double>(p - 1) / steps);
    const std::string cs = num(c), c2s = num(c / 2);
    const std::string& url = s.imageurl;

    std::string quotedwidth = "\"";
    quotedwidth += std::to_string(w);
    quotedwidth += '"';
    line(out, table_start(s, quotedwidth));
    line(out, "<tr><td>");
    line(out, "<table width=\"100%\" cellpadding=0 cellspacing=0 border=0>");
    line(out, "    <tr><td colspan=2 class=\"graph-title\" align=center>", s.title, "</td></tr>");
    if (!s.description.empty())
        line(out, "    <tr><td colspan=2 class=\"graph-description\" align=center>", s.description, "</td></tr>");
    line(out, "    <tr><td width=", std::to_string(scale_column),
         " class=\"graph-x-label\">&nbsp;</td><td width=* class=\"graph-y-data\" align=right>", scale.note,
         "</td></tr>");
    line(out, "    <tr><td class=\"graph-x-label\" align=right>0</td><td class=\"graph-y-data\">");
    line(out, "        <table width=\"", std::to_string(p), "\" cellpadding=0 cellspacing=0 border=0>");
    line(out, "           <tr><td class=\"graph-y-data\" width=1 align=left><img src=\"", url,
         "clear.gif\" height=5 width=1></td>");
    for (int k = 1; k <= steps; ++k)
        line(out, "               <td class=\"graph-y-data\" width=\"", k == steps ? "*" : cs, "\" align=right>",
             num(k * scale.step), "</td>");
    line(out, "               </tr>");
    line(out, "        </table>");
    line(out, "        <table width=\"100%\" cellpadding=0 cellspacing=0 border=0>");
    line(out, "           <tr><td class=\"graph-y-data\" width=1 align=left><img src=\"", url,
         "black.gif\" height=5 width=1></td>");
    // There are two ticks to a step, so every second one stands under a number and the others mark
    // the halves.
    for (int k = 1; k <= 2 * steps; ++k)
        line(out, "               <td class=\"graph-y-data\" width=\"", k == 2 * steps ? "*" : c2s,
             "\" align=right><img src=\"", url, "black.gif\" height=5 width=1></td>");
    line(out, "               </tr>");
    line(out, "        </table>");
    line(out, "        </td></tr>");
    line(out);
    line(out, "    <tr><td class=\"graph-x-data\">");
    line(out, "        <table width=\"100%\" cellpadding=0 cellspacing=0 border=0>");
    // Labels and bars sit in two separate tables. The clear image of height 18 here matches the
    // bar height of 18 below, which keeps a label level with its bar.
    for (const auto& item : items)
        line(out, "           <tr><td class=\"graph-x-data\">", item.label,
             "</td><td class=\"graph-x-data\" width=1><img src=\"", url, "clear.gif\" height=18 width=1></td></tr>");
    line(out, "        </table>");
    line(out, "        </td><td class=\"graph-x-data\" style=\"border:1px solid;\">");
    line(out, "        <table width=\"100%\" cellpadding=0 cellspacing=0 border=0>");
    for (const auto& item : items) {
        // The magnitude alone counts, so negative bars run in the same direction as positive ones
        // and differ at most in colour. A value of 750 under a top of 1500 with p = 420 is 210
        // long.
        const double length = rounded_half_away(absolute(item.value / scale.top) * static_cast<double>(p));
        line(out, "    <tr><td valign=top align=left>", bar_image(s, item, num(length), "18"), "</td></tr>");
    }
    line(out, "        </table>");
    line(out, "        </td></tr>");
    line(out, "</table>");
    line(out, "</td></tr>");
    line(out, "</table>");
}

}  // namespace

GraphSettings graph_settings(const LineSource& lines) {
    const auto v = match_options(lines, graph_keywords, trim);
    GraphSettings s;
    s.title = value_or_default(v[title], s.title);
    s.description = value_or_default(v[description], "");
    s.xlabel = value_or_default(v[xlabel], s.xlabel);
    s.imageurl = value_or_default(v[imageurl], s.imageurl);
    s.positivecolour = value_or_default(v[positive], "");
    s.negativecolour = value_or_default(v[negative], "");
    s.background = value_or_default(v[background], s.background);
    s.height = whole_setting(v[height], s.height);
    // An explicit 0 gets the usual size as well, here and for the width below.
    if (s.height == 0) s.height = 200;
    s.width = whole_setting(v[width], s.width);
    if (s.width == 0) s.width = 520;
    s.groupspan = whole_setting(v[groupspan], 1);
    if (s.groupspan < 1) s.groupspan = 1;
    const std::string layout = upper(value_or_default(v[orientation], "HORIZONTAL"));
    // Whatever is not HORIZONTAL, a misspelled word included, selects the vertical layout.
    s.horizontal = layout == "HORIZONTAL";
    s.border = upper(value_or_default(v[graphborder], "")) == "ON";
    return s;
}

GraphItem graph_item(std::string_view text) {
    if (text.size() <= 2) throw incorrect_call{};
    std::string_view fields[4];
    std::size_t start = 0;
    // The text reads "label|value|colour|link". Missing trailing fields stay empty, and text after
    // a fourth bar is dropped. The start may equal the size, so "a|5|" ends with an empty colour
    // instead of reading past the text.
    for (int f = 0; f < 4 && start <= text.size(); ++f) {
        const std::size_t bar = text.find('|', start);
        const std::size_t end = bar == std::string_view::npos ? text.size() : bar;
        fields[f] = text.substr(start, end - start);
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    const auto value = parse_number(fields[1]);
    if (!value) throw incorrect_call{};
    GraphItem item;
    item.label = field_start(fields[0]);
    item.value = *value;
    item.colour = field_start(fields[2]);
    if (!fields[3].empty())
        item.link = begins_http(fields[3]) ? std::string(fields[3]) : "http://" + std::string(fields[3]);
    return item;
}

std::string build_graph(const GraphSettings& given, std::vector<GraphItem> items) {
    if (items.empty() || items.size() > max_items) throw incorrect_call{};
    // The texts that stand between attribute quotes are escaped once here;
    // titles and labels are element text and may hold markup on purpose.
    GraphSettings settings = given;
    settings.imageurl = attribute_value(given.imageurl);
    settings.background = attribute_value(given.background);
    double max = 0, min = 0;
    for (auto& item : items) {
        // The colour set for the whole graph wins over the item's own, and a value of 0 keeps its
        // own. This has to come before the escaping below, which then covers the colours from the
        // settings too.
        if (item.value > 0 && !settings.positivecolour.empty()) item.colour = settings.positivecolour;
        if (item.value < 0 && !settings.negativecolour.empty()) item.colour = settings.negativecolour;
        item.colour = attribute_value(item.colour);
        item.link = attribute_value(item.link);
        max = std::max(max, item.value);
        min = std::min(min, item.value);
    }
    // Both halves share one scale: values 30 and -80 give max 80. min stays at -80, and its sign
    // tells horizontal to draw the lower half.
    if (absolute(min) > max) max = absolute(min);
    std::string out;
    if (settings.horizontal)
        horizontal(out, settings, items, max, min);
    else
        vertical(out, settings, items, max);
    return out;
}

}  // namespace tavimor::html

using namespace tavimor;

// buildhtmlgraph(settings, data, variable) -> "0" stored, "1" the variable could not be set
TAVIMOR_FUNCTION(buildhtmlgraph) {
    if (call.any_nul({0, 1, 2})) return std::string(html::not_stored);
    const std::string settingsstem = stemname(call.upper(0));
    const std::string datastem = stemname(call.upper(1));
    const std::string target = call.upper(2);
    const html::GraphSettings settings = html::graph_settings(html::stem_lines(settingsstem));
    const auto count = html::parse_integral(getvariable(datastem + "0"));
    if (!count || *count < 1 || *count > 100) throw incorrect_call{};
    std::vector<html::GraphItem> items;
    // Items are parsed and the graph is built before the target is set, so a bad item or setting
    // ends the call with the target variable unchanged.
    for (long long i = 1; i <= *count; ++i)
        items.push_back(html::graph_item(getvariable(datastem + std::to_string(i))));
    const bool set = setvariable(target, html::build_graph(settings, std::move(items)));
    return std::string(set ? html::stored : html::not_stored);
}
