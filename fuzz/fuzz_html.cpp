// The HTML builders' option and data stems: "KEYWORD: value" option lines
// and "label|value|colour|link" data lines for the bar graph, option lines
// and per-day entries for both calendars, and the list markup.  Input:
// lines separated by LF; the first byte chooses month and layout.
#include <string>
#include <vector>

#include "frame/call.h"
#include "fuzz_support.h"
#include "html/bar_graph.h"
#include "html/calendar.h"
#include "html/html_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tavimor::html;
    if (size < 1) return 0;
    const std::string_view text = fuzz::view(data + 1, size - 1);
    std::vector<std::string> lines;
    for (std::string_view rest = text; !rest.empty() && lines.size() < 200;) {
        const auto lf = rest.find('\n');
        lines.emplace_back(rest.substr(0, lf));
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    }
    try {
        GraphSettings s = graph_settings(lines);
        std::vector<GraphItem> items;
        for (const auto& l : lines) {
            try {
                items.push_back(graph_item(l));
            } catch (const tavimor::incorrect_call&) {
            }
        }
        s.horizontal = data[0] & 1;
        // Sizes come from the input; keep the output of one run small.
        if (s.height > 4000 || s.width > 4000 || s.height < -4000 || s.width < -4000) s.height = s.width = 100;
        if (s.groupspan > 100 || s.groupspan < -100) s.groupspan = 1;
        build_graph(s, items);
    } catch (const tavimor::incorrect_call&) {
    }
    const int month = 1 + data[0] % 12;
    try {
        CalendarOptions c = calendar_options(lines);
        if (c.width > 4000 || c.width < -4000) c.width = 160;
        build_calendar(month, 1582 + data[0], c, lines, {2009, 1, 5});
        CalendarOptions s = css_calendar_options(lines);
        if (s.width > 4000 || s.width < -4000) s.width = 160;
        build_css_calendar(month, 1582 + data[0], s, lines, {2009, 1, 5});
    } catch (const tavimor::incorrect_call&) {
    }
    simple_list(text, "uo"[data[0] >> 7], static_cast<char>(data[0] & 0x7f));
    marker_list(text);
    for (const auto& l : lines) {
        parse_number(l);
        parse_integral(l);
    }
    return 0;
}
