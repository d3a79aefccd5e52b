// Template files: the placeholder scanner and gettextfile.
#include "text/template_file.h"

#include <climits>
#include <cstdio>
#include <optional>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "text/text_store.h"

namespace tavimor::text {

namespace {

// Characters that cannot stand in a placeholder, so that delimiters in
// HTML attribute values and in running text pass through.
bool ends_attempt(char c) { return c == ' ' || c == '"' || c == '>' || c == '\r' || c == '\n'; }

constexpr std::size_t default_width = 10;

// A width that is a whole number from 0 to INT_MAX; anything else (any
// minus sign included, even on "-0") gets the default.
std::size_t width_of(std::string_view text) {
    // The minus test catches "-0", which would otherwise pass as the valid width 0. Testing w
    // first means front() is not reached when parsing gave no number.
    const std::optional<long long> w = parse_whole(text);
    if (!w || text.front() == '-' || *w > INT_MAX) return default_width;
    return static_cast<std::size_t>(*w);
}

// Expands one line at a time into out. It keeps references to the options, the lookup and out, so
// all three must outlive it. text_ and value_ are members so that their buffers are reused from
// one placeholder to the next.
class Expander {
public:
    Expander(const TemplateOptions& options, const TemplateLookup& lookup, std::string& out)
        : options_(options), lookup_(lookup), out_(out) {}

    void line(std::string_view line) {
        const char d = options_.delimiter;
        // open is the position of a delimiter not yet written out, or npos when there is none;
        // everything before it has already been dealt with.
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
            // No closing delimiter on this line: open stays set, and the tail is copied as it
            // stands after the loop.
            if (k == n) break;
            if (line[k] == d) {
                if (k - open > 1) {
                    placeholder(line.substr(open + 1, k - open - 1));
                    open = std::string_view::npos;
                } else {
                    // A doubled delimiter gives one delimiter; the second opens.
                    out_ += d;
                    // With % as the delimiter, %%A% gives one % and then the value of A. A line
                    // ending in %% keeps both, the second written as the tail.
                    open = k;
                }
                j = k + 1;
            } else {
                out_.append(line.substr(open, k - open));
                open = std::string_view::npos;
                // The ending character is not skipped but scanned again as plain text: in "5% of
                // %A%" the first % is copied, the blank follows, and %A% is still expanded.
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
        // The justified form needs at least one character between the letter and the colon, and a
        // name after it. R5:N qualifies; L:N and R5: are looked up whole as plain names.
        if (colon != std::string_view::npos && colon >= 2 && colon + 1 < t.size()) {
            const char justify = t[0];
            // Another letter, or a name without the prefix, makes the whole placeholder vanish,
            // delimiters included, even under show.
            if (justify != 'L' && justify != 'R') return;
            const std::string_view name = t.substr(colon + 1);
            if (!name.starts_with(options_.prefix)) return;
            // An unknown name is shown upper-cased and without its width part: %r5:abc% comes out
            // as %ABC%.
            if (!lookup_(name, value_)) return shown(name);
            const std::size_t width = width_of(t.substr(1, colon - 1));
            const std::string_view cut = std::string_view(value_).substr(0, width);
            // Cannot wrap below zero, because cut is never longer than width. Widths count bytes:
            // for the value 42, R5 gives three blanks and 42, L1 gives just 4.
            const std::size_t pad = width - cut.size();
            if (justify == 'R') out_.append(pad, ' ');
            out_.append(cut);
            if (justify == 'L') out_.append(pad, ' ');
            return;
        }
        if (!t.starts_with(options_.prefix)) return;
        if (!lookup_(t, value_)) return shown(t);
        out_.append(value_);
    }

    const TemplateOptions& options_;
    const TemplateLookup& lookup_;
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
    // Must be asked before fclose, after which the stream is gone. A read error part way discards
    // what was read, so a truncated template is never expanded.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return content;
}

}  // namespace

std::string expand_template(std::string_view text, const TemplateOptions& options,
                            const TemplateLookup& lookup) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    Expander expander(options, lookup, out);
    LineReader reader(text);
    std::string_view line;
    while (reader.next(line)) expander.line(line);
    return out;
}

}  // namespace tavimor::text

// gettextfile(file, variable [, option [, delimiter [, prefix]]]) -> "0" stored, "1" not
TAVIMOR_FUNCTION(gettextfile) {
    using namespace tavimor;
    constexpr char stored[] = "0";
    constexpr char not_stored[] = "1";
    // A shorter prefix would fill in variables the script kept out.
    if (call.any_nul({0, 1, 4})) return not_stored;
    const std::string variable = call.upper(1);
    text::TemplateOptions options;
    options.show = call.upper(2) == "SHOW";
    const std::string_view delimiter = call.trimmed(3);
    if (!delimiter.empty()) options.delimiter = delimiter[0];
    options.prefix = call.upper_trimmed(4);

    const auto content = text::read_file(call.arg(0));
    if (!content) return not_stored;
    const std::string out =
        text::expand_template(*content, options, [](std::string_view name, std::string& value) {
            // Keeps an unset variable apart from one that is set but empty: the first may be shown
            // by name, the second is replaced by its empty value.
            if (!variableexists(name)) return false;
            value = getvariable(name);
            return true;
        });
    // An empty template leaves the variable as it was.
    if (out.empty()) return stored;
    // Stored only after the whole expansion, so a template that names the target variable itself
    // gets its old value.
    return setvariable(variable, out) ? stored : not_stored;
}
