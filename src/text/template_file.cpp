// Template files: the placeholder scanner and gettextfile.
#include "text/template_file.h"

#include <climits>
#include <cstdio>
#include <optional>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "text/text_store.h"

namespace tavimor::templates {

namespace {

// Characters that cannot stand in a placeholder, so that delimiters in
// HTML attribute values and in running text pass through.
bool ends_attempt(char c) { return c == ' ' || c == '"' || c == '>' || c == '\r' || c == '\n'; }

constexpr std::size_t default_width = 10;

// A width that is a whole number from 0 up; anything else (a minus sign
// included) gets the default.
std::size_t width_of(std::string_view text) {
    if (!is_integer(text) || text[0] == '-') return default_width;
    if (text[0] == '+') text.remove_prefix(1);
    std::size_t w = 0;
    for (char c : text) {
        w = w * 10 + static_cast<std::size_t>(c - '0');
        if (w > INT_MAX) return default_width;
    }
    return w;
}

bool has_prefix(std::string_view name, std::string_view prefix) {
    return name.substr(0, prefix.size()) == prefix;
}

class Expander {
public:
    Expander(const Options& options, const Lookup& lookup, std::string& out)
        : options_(options), lookup_(lookup), out_(out) {}

    void line(std::string_view line) {
        const char d = options_.delimiter;
        std::size_t open = std::string_view::npos;
        std::size_t j = 0;
        const std::size_t n = line.size();
        while (j < n) {
            if (open == std::string_view::npos) {
                const std::size_t k = line.find(d, j);
                if (k == std::string_view::npos) {
                    out_.append(line.substr(j));
                    break;
                }
                out_.append(line.substr(j, k - j));
                open = k;
                j = k + 1;
                continue;
            }
            std::size_t k = j;
            while (k < n && line[k] != d && !ends_attempt(line[k])) ++k;
            if (k == n) break;
            if (line[k] == d) {
                if (k - open > 1) {
                    placeholder(line.substr(open + 1, k - open - 1));
                    open = std::string_view::npos;
                } else {
                    // A doubled delimiter gives one delimiter; the second opens.
                    out_ += d;
                    open = k;
                }
                j = k + 1;
            } else {
                out_.append(line.substr(open, k - open));
                open = std::string_view::npos;
                j = k;
            }
        }
        if (open != std::string_view::npos) out_.append(line.substr(open));
        out_.append("\r\n");
    }

private:
    void shown(std::string_view name) {
        if (!options_.show) return;
        out_ += options_.delimiter;
        out_.append(name);
        out_ += options_.delimiter;
    }

    void placeholder(std::string_view raw) {
        text_.assign(raw);
        for (char& c : text_) c = upper_ascii(c);
        const std::string_view t = text_;
        const std::size_t colon = t.find(':');
        if (colon != std::string_view::npos && colon >= 2 && colon + 1 < t.size()) {
            const char justify = t[0];
            if (justify != 'L' && justify != 'R') return;
            const std::string_view name = t.substr(colon + 1);
            if (!has_prefix(name, options_.prefix)) return;
            if (!lookup_(name, value_)) return shown(name);
            const std::size_t width = width_of(t.substr(1, colon - 1));
            const std::string_view cut = std::string_view(value_).substr(0, width);
            const std::size_t pad = width - cut.size();
            if (justify == 'R') out_.append(pad, ' ');
            out_.append(cut);
            if (justify == 'L') out_.append(pad, ' ');
            return;
        }
        if (!has_prefix(t, options_.prefix)) return;
        if (!lookup_(t, value_)) return shown(t);
        out_.append(value_);
    }

    const Options& options_;
    const Lookup& lookup_;
    std::string& out_;
    std::string text_;
    std::string value_;
};

std::optional<std::string> read_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return std::nullopt;
    std::string content;
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, got);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return content;
}

}  // namespace

std::string expand(std::string_view text, const Options& options, const Lookup& lookup) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    Expander expander(options, lookup, out);
    textstore::LineReader reader(text);
    std::string_view line;
    while (reader.next(line)) expander.line(line);
    return out;
}

}  // namespace tavimor::templates

TAVIMOR_FUNCTION(gettextfile) {
    using namespace tavimor;
    const std::string variable = upper(call.arg(1));
    templates::Options options;
    options.show = upper(call.arg(2)) == "SHOW";
    const std::string_view delimiter = trim(call.arg(3));
    if (!delimiter.empty()) options.delimiter = delimiter[0];
    options.prefix = upper(trim(call.arg(4)));

    const auto content = templates::read_file(call.arg(0));
    if (!content) return "1";
    const std::string out =
        templates::expand(*content, options, [](std::string_view name, std::string& value) {
            if (!variableexists(name)) return false;
            value = getvariable(name);
            return true;
        });
    if (out.empty()) return "0";
    return setvariable(variable, out) ? "0" : "1";
}
