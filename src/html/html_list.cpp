// The list builder and buildhtmllist.  Both modes walk the text once with
// positions; nothing is searched or copied twice.
#include "html/html_list.h"

#include <vector>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "html/options.h"

namespace tavimor::html {

namespace {

constexpr std::string_view crlf = "\r\n";
constexpr std::string_view markers = "*+@#AaIi";

bool is_marker(char c) { return markers.find(c) != std::string_view::npos; }

struct OpenList {
    std::string_view element;
    int level;  // level of the item that opened it
};

// Copies text into out line by line; at each CR LF, line_end(at) writes
// what stands for it and answers where copying resumes.
template <typename LineEnd>
void copy_lines(std::string& out, std::string_view text, LineEnd line_end) {
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t at = text.find(crlf, i);
        if (at == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, at - i));
        i = line_end(at);
    }
}

// Appends text with every CR LF CR LF made "<p>" and every other CR LF "<br>".
void append_breaks(std::string& out, std::string_view text) {
    copy_lines(out, text, [&](std::size_t at) {
        if (text.substr(at, 4) == "\r\n\r\n") {
            out += "<p>";
            return at + 4;
        }
        out += "<br>";
        return at + 2;
    });
}

// Closes the innermost open list.
void close_list(std::string& html, std::vector<OpenList>& open) {
    html += "</";
    html += open.back().element;
    html += '>';
    open.pop_back();
}

}  // namespace

std::string simple_list(std::string_view text, char type, char style) {
    bool kept = false;
    if (type == 'u')
        kept = style != 0 && std::string_view("DdCcSs").find(style) != std::string_view::npos;
    else if (type == 'o')
        kept = style != 0 && std::string_view("1AaIi").find(style) != std::string_view::npos;
    else
        kept = style != 0;

    // Each line end becomes "<li>", two bytes more: room for lines of eight
    // characters or more from the start, so that a list of many megabytes
    // is not copied again at every doubling.
    std::string out;
    out.reserve(text.size() + text.size() / 4 + 32);
    out += '<';
    out += type;
    out += 'l';
    if (kept) {
        out += " type=";
        out += style;
    }
    out += "><li>";
    copy_lines(out, text, [&](std::size_t at) {
        while (text.substr(at, 2) == crlf) at += 2;  // empty lines give no items
        out += "<li>";
        return at;
    });
    out += "</";
    out += type;
    out += "l>";
    return out;
}

std::optional<std::string> marker_list(std::string_view text) {
    // Start positions of the item lines; the text counts as preceded by a
    // line end, so its first line can be one.
    std::vector<std::size_t> starts;
    if (!text.empty() && is_marker(text[0])) starts.push_back(0);
    for (std::size_t at = text.find(crlf); at != std::string_view::npos; at = text.find(crlf, at + 2))
        if (at + 2 < text.size() && is_marker(text[at + 2])) starts.push_back(at + 2);
    if (starts.empty()) return std::nullopt;

    std::string html;
    std::vector<OpenList> open;
    int previous = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t start = starts[k];
        // The item runs to the line end before the next item line.
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 2 : text.size();
        // The level counts the repeats of the line's first marker, so a
        // second-level "**Apple" keeps the "A" of its text.
        std::size_t body = start;
        while (body < end && text[body] == text[start]) ++body;
        const int level = static_cast<int>(body - start);
        const std::string_view item = trim(text.substr(body, end - body));

        if (level < previous) {
            // Close the lists opened deeper than this item, so a level that
            // jumped by more than one is undone by the same step back.
            while (!open.empty() && open.back().level > level) close_list(html, open);
        }
        if (level > previous || open.empty()) {
            const char first = text[start];
            std::string_view element = "ol", type;
            switch (first) {
            case '*': element = "ul", type = "Disc"; break;
            case '+': element = "ul", type = "Square"; break;
            case '@': element = "ul", type = "Circle"; break;
            case '#': type = "1"; break;
            default: type = text.substr(start, 1); break;
            }
            html += '<';
            html += element;
            html += " type=";
            html += type;
            html += '>';
            open.push_back({element, level});
        }
        html += "<li>";
        append_breaks(html, item);
        previous = level;
    }
    while (!open.empty()) close_list(html, open);
    return html;
}

}  // namespace tavimor::html

using namespace tavimor;

// buildhtmllist(variable [, type [, style [, mode]]]) -> "0" stored, "1" not stored
TAVIMOR_FUNCTION(buildhtmllist) {
    if (call.holds_nul(0)) return std::string(html::not_stored);
    const std::string name = call.upper_trimmed(0);
    const std::string mode = call.upper(3);
    // An unknown mode, like a marker text without items, leaves the variable as it was.
    if (!mode.empty() && mode != "MARKER") return std::string(html::not_stored);
    const std::string value = getvariable(name);
    const std::string_view text = trim(value);
    if (mode.empty()) {
        char type = call.arg(1).empty() ? 'u' : call.arg(1)[0];
        if (type >= 'A' && type <= 'Z') type = static_cast<char>(type - 'A' + 'a');
        const char style = call.arg(2).empty() ? 0 : call.arg(2)[0];
        return std::string(setvariable(name, html::simple_list(text, type, style)) ? html::stored : html::not_stored);
    }
    const auto list = html::marker_list(text);
    if (!list) return std::string(html::not_stored);
    return std::string(setvariable(name, *list) ? html::stored : html::not_stored);
}
