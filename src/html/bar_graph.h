// Bar graphs drawn as nested tables and stretched GIF images, in two
// layouts: bars growing up and down from a horizontal axis, or bars growing
// to the right from a column of labels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "html/options.h"

namespace tavimor::html {

struct GraphSettings {
    std::string title = "Graph Title";
    std::string description;
    std::string xlabel = "X-Axis Data";
    std::string imageurl = "../";
    std::string positivecolour;
    std::string negativecolour;
    std::string background = "White";
    long long height = 200;
    long long width = 520;
    long long groupspan = 1;
    bool horizontal = true;
    bool border = false;
};

struct GraphItem {
    std::string label;
    double value = 0;
    std::string colour;
    std::string link;
};

// The value scale of the right-growing layout: the largest absolute value
// rounded up to an end that the unit of its leading digits and the number of
// steps both divide, the step in the units of the note, and the note, such
// as "(000)" when the scale counts in thousands.
struct Scale {
    double top = 0;
    double step = 0;
    std::string note;
};
Scale graph_scale(double max, int steps);

// Settings from the "KEYWORD: value" lines of the settings stem; throws
// incorrect_call when a size or the group span is not a whole number.
GraphSettings graph_settings(const LineSource& lines);
inline GraphSettings graph_settings(const std::vector<std::string>& lines) { return graph_settings(lines_of(lines)); }

// One "label|value|colour|link" data line; throws incorrect_call for a line
// of 2 characters or fewer and for a value that is not a number.
GraphItem graph_item(std::string_view line);

// The graph's HTML, CR LF after every line.  Needs 1 to 100 items; throws
// incorrect_call otherwise and for a right-growing graph whose values are
// all 0 (it has no scale).
std::string build_graph(const GraphSettings& settings, std::vector<GraphItem> items);

}  // namespace tavimor::html
