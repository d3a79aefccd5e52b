// Page layout.  The markup is consumed from the front through a position,
// never by cutting the rest; the next CR LF is found once and remembered
// while a long line is taken piece by piece, so the whole run is linear.
#include "pdf/page_layout.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "frame/text_helpers.h"
#include "frame/utf8.h"
#include "frame/variables.h"
#include "pdf/text_encoding.h"
#include "pdf/text_fonts.h"

namespace tavimor::pdf {

using namespace std::string_view_literals;

namespace {

constexpr long long first_reference = 770;
constexpr long long bottom_margin = 42;
constexpr long long leading = 12;
constexpr std::size_t wrap_width = 70;
// Markup numbers beyond this are nonsense on a 612 by 792 page; holding them
// here keeps every sum far from overflow.
constexpr long long number_bound = 1'000'000'000'000LL;

enum class Kind { text, label, rect, line, division, newpage };
enum class State { none, graphic, label, text };

Kind kind_of(std::string_view line) {
    if (line.empty() || line[0] != ':') return Kind::text;
    if (startswith_nocase(line, ":LABEL ")) return Kind::label;
    if (startswith_nocase(line, ":RECT ")) return Kind::rect;
    if (startswith_nocase(line, ":LINE ")) return Kind::line;
    if (startswith_nocase(line, ":DIVISION")) return Kind::division;
    if (startswith_nocase(line, ":NEWPAGE")) return Kind::newpage;
    return Kind::text;
}

// The value of a whole-number word, held within number_bound either way;
// nullopt when the word is not a whole number.
std::optional<long long> markup_number(std::string_view word) {
    const std::optional<long long> n = parse_whole(word);
    if (!n) return std::nullopt;
    return std::clamp(*n, -number_bound, number_bound);
}

long long number_or(std::string_view word, long long fallback) { return markup_number(word).value_or(fallback); }

std::string_view line_width(std::string_view code) {
    if (code == "2") return "1";
    if (code == "3") return "2";
    if (code == "4") return "3";
    return "0.5";
}

// The share of 255 that each byte value stands for, as "%.15g" writes it cut
// to six characters: four decimals, or fewer when the quotient ends there.
struct ShareTable {
    char text[256][7]{};
    constexpr ShareTable() {
        for (int v = 0; v < 256; ++v) {
            char* t = text[v];
            if (v == 0 || v == 255) {
                t[0] = v == 0 ? '0' : '1';
                continue;
            }
            int q = v * 10000 / 255;
            int digits = 4;
            if (v * 10000 % 255 == 0)
                while (q % 10 == 0) q /= 10, --digits;
            t[0] = '0';
            t[1] = '.';
            for (int i = digits; i >= 1; --i, q /= 10) t[1 + i] = static_cast<char>('0' + q % 10);
        }
    }
};
constexpr ShareTable shares;

// The first blank-separated words of a command line, each trimmed as
// word_at trims them; word 1 is the command.
struct Words {
    static constexpr std::size_t most = 7;
    std::string_view word[most];
    explicit Words(std::string_view line) {
        std::size_t i = 0, n = 0;
        while (n < most) {
            while (i < line.size() && line[i] == ' ') ++i;
            if (i >= line.size()) break;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ') ++i;
            word[n++] = trim(line.substr(start, i - start));
        }
    }
    // Word n, counted from 1 as in the markup.
    std::string_view operator[](std::size_t n) const { return word[n - 1]; }
};

class PageBuilder {
public:
    // The content is appended to content, the open stream of the page.
    PageBuilder(const Stamp& stamp, std::size_t page, TextFonts& fonts, std::string& content)
        : stamp_(stamp), page_(page), fonts_(fonts), content_(content) {}

    bool full() const { return used_ + leading > reference_ - bottom_margin; }

    void take(std::string_view line) {
        switch (kind_of(line)) {
        case Kind::label: label(line); break;
        case Kind::rect: rect(line); break;
        case Kind::line: stroke(line); break;
        case Kind::division: division(line); break;
        case Kind::newpage: used_ = 2 * reference_; break;
        case Kind::text: text(line); break;
        }
    }

    void finish() { close_text(); }

private:
    void newline() { content_.append("\r\n"sv); }

    void open_text() {
        if (state_ == State::none || state_ == State::graphic) {
            content_.append("BT"sv);
            newline();
        }
    }
    void close_text() {
        if (state_ == State::label || state_ == State::text) {
            content_.append("ET"sv);
            newline();
        }
    }

    void text(std::string_view line) {
        open_text();
        if (state_ != State::text) {
            content_.append(" 0 0 0 rg /F1 12 Tf 1 0 0 1 65 "sv);
            append_number(content_, reference_ - used_);
            content_.append(" Tm 12 TL"sv);
            newline();
        }
        state_ = State::text;
        fonts_.show_line(line, Style::courier, 12, content_);
        newline();
        used_ += leading;
    }

    void label(std::string_view line) {
        open_text();
        state_ = State::label;
        std::string_view params, body = line;
        if (const auto semi = line.find(';'); semi != std::string_view::npos) {
            params = line.substr(0, semi);
            body = line.substr(semi + 1);
        }
        const Words w(params);
        const std::string font = upper(w[2]);
        Style style = Style::courier;
        if (font == "COURIER-BOLD") style = Style::courier_bold;
        else if (font == "HELVETICA") style = Style::helvetica;
        else if (font == "HELVETICA-BOLD") style = Style::helvetica_bold;
        long long size = number_or(w[3], 12);
        if (size < 2) size = 12;
        long long x = number_or(w[4], 0);
        if (x < 0) x = 0;
        long long y = number_or(w[5], 0);
        if (y < 0) y = 0;
        const auto rgb = colour_operand(w[6]);

        content_.append(rgb ? *rgb : "0 0 0 rg");
        content_.append(" /F"sv);
        append_number(content_, 1 + static_cast<int>(style));
        content_ += ' ';
        append_number(content_, size);
        content_.append(" Tf 1 0 0 1 "sv);
        append_point(x, reference_ - y);
        content_.append(" Tm "sv);
        append_number(content_, size);
        content_.append(" TL"sv);
        newline();

        std::string shown(body);
        if (shown.find('%') != std::string::npos) {
            shown = replace_all(shown, std::to_string(page_), "%PAGE", "MIXED");
            shown = replace_all(shown, stamp_.date, "%DATE", "MIXED");
            shown = replace_all(shown, stamp_.time, "%TIME", "MIXED");
        }
        fonts_.show_line(shown, style, size, content_);
        newline();
    }

    // "x y", as positions and sizes are written.
    void append_point(long long x, long long y) {
        append_number(content_, x);
        content_ += ' ';
        append_number(content_, y);
    }

    // Ends any text object and opens a graphic: saved state, the fill
    // colour when there is one, the line width.
    void begin_graphic(const std::optional<std::string>& fill, std::string_view width) {
        close_text();
        state_ = State::graphic;
        content_.append("q "sv);
        if (fill) {
            content_.append(*fill);
            content_ += ' ';
        }
        content_.append(width);
        content_.append(" w"sv);
        newline();
    }

    // A markup position measured down from the reference line, as the page
    // measures it up from its bottom edge; extent is how far the drawing
    // reaches below it.  No position stands for the reference line itself.
    long long below_reference(std::optional<long long> y, long long extent = 0) const {
        return reference_ - (y.value_or(0) + extent);
    }

    // ":RECT x y width height line colour": filled when a colour is given.
    void rect(std::string_view line) {
        const Words w(line);
        const long long height = number_or(w[5], 100);
        const auto rgb = colour_operand(upper(w[7]));
        begin_graphic(rgb, line_width(w[6]));
        append_point(number_or(w[2], 0), below_reference(markup_number(w[3]), height));
        content_ += ' ';
        append_point(number_or(w[4], 100), height);
        content_.append(rgb ? " re b Q" : " re s Q");
        newline();
    }

    // ":LINE x1 y1 x2 y2 line".
    void stroke(std::string_view line) {
        const Words w(line);
        begin_graphic(std::nullopt, line_width(w[6]));
        append_point(number_or(w[2], 200), below_reference(markup_number(w[3])));
        content_.append(" m "sv);
        append_point(number_or(w[4], 100), below_reference(markup_number(w[5])));
        content_.append(" l s Q"sv);
        newline();
    }

    void division(std::string_view line) {
        close_text();
        state_ = State::none;
        if (const auto v = markup_number(Words(line)[2])) reference_ = first_reference - *v;
        else reference_ -= used_;
        used_ = 0;
    }

    const Stamp& stamp_;
    std::size_t page_;
    TextFonts& fonts_;
    // The reference line, in points above the page's bottom edge: labels,
    // rectangles and lines are placed below it, and text lines start there.
    long long reference_ = first_reference;
    // Height taken below the reference line by the text lines written since
    // the last division (a page break sets it past any page).
    long long used_ = 0;
    State state_ = State::none;
    std::string& content_;
};

// Hands out the markup's lines as the layout consumes them.
class MarkupLines {
public:
    // In UTF-8 text the wrap width counts characters; in bytes, bytes.
    MarkupLines(std::string_view markup, bool utf8) : text_(markup), utf8_(utf8) {}

    bool done() const { return pos_ >= text_.size(); }

    std::string_view next() {
        const std::size_t end = line_end();
        const std::string_view rest = text_.substr(pos_);
        if (end == pos_) {  // an empty line
            pos_ += 2;
            return {};
        }
        if (end != std::string_view::npos) {
            const std::size_t length = end - pos_;
            if (fits(rest.substr(0, length)) || startswith_nocase(rest, ":LABEL ")) {
                pos_ = end + 2;
                return rest.substr(0, length);
            }
        } else if (fits(rest) || startswith_nocase(rest, ":LABEL ")) {
            pos_ = text_.size();
            return rest;
        }
        // Wrap: up to the last blank within the width (kept on this line),
        // or a hard cut at the width.
        const std::string_view window = rest.substr(0, width_bytes(rest));
        const std::size_t blank = window.rfind(' ');
        const std::size_t length = blank == std::string_view::npos ? window.size() : blank + 1;
        pos_ += length;
        return rest.substr(0, length);
    }

private:
    // Bytes of the first wrap_width characters of text (all of it when
    // shorter); never looks further than that.
    std::size_t width_bytes(std::string_view text) const {
        if (!utf8_) return std::min(text.size(), wrap_width);
        return utf8::offset_of(text.substr(0, std::min(text.size(), 4 * wrap_width)), wrap_width);
    }
    bool fits(std::string_view line) const {
        return line.size() <= wrap_width || (utf8_ && width_bytes(line) == line.size());
    }

    // Position of the next CR LF at or after pos_, or npos.
    std::size_t line_end() {
        if (crlf_ != std::string_view::npos && crlf_ >= pos_) return crlf_;
        if (searched_ == std::string_view::npos) return std::string_view::npos;
        std::size_t from = pos_ > searched_ ? pos_ : searched_;
        while (true) {
            const void* hit = from < text_.size()
                                  ? std::memchr(text_.data() + from, '\r', text_.size() - from)
                                  : nullptr;
            if (hit == nullptr) {
                searched_ = crlf_ = std::string_view::npos;
                return crlf_;
            }
            const std::size_t at = static_cast<const char*>(hit) - text_.data();
            if (at + 1 < text_.size() && text_[at + 1] == '\n') {
                crlf_ = at;
                searched_ = at + 1;
                return crlf_;
            }
            from = at + 1;
        }
    }

    std::string_view text_;
    bool utf8_;
    std::size_t pos_ = 0;
    std::size_t crlf_ = std::string_view::npos;  // last CR LF found
    std::size_t searched_ = 0;                   // searching resumes here
};

}  // namespace

std::optional<std::string> colour_operand(std::string_view word) {
    if (word.size() != 6 || !is_hex(word)) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < 6; i += 2) {
        out.append(shares.text[hex_value(word.substr(i, 2))]);
        out += ' ';
    }
    out += "rg";
    return out;
}

void layout_pages(std::string_view markup, const Stamp& stamp, TextFonts& fonts, FileWriter& writer) {
    if (markup.empty()) markup = "       ";
    // The document is a little larger than its markup: reserve once.
    writer.reserve(markup.size() + markup.size() / 4 + 4096);
    MarkupLines lines(markup, fonts.utf8());
    while (!lines.done()) {
        PageBuilder page(stamp, writer.pages() + 1, fonts, writer.begin_page());
        while (!lines.done() && !page.full()) page.take(lines.next());
        page.finish();
        writer.end_page();
    }
}

std::string make_document(std::string_view markup, std::string_view title, std::string_view subject,
                         std::string_view author, const Stamp& stamp) {
    TextFonts fonts(markup);
    DocumentInfo info{stamp.creation, std::string(title), std::string(subject), std::string(author)};
    info.encoded = fonts.encoded() || !is_ascii(title) || !is_ascii(subject) || !is_ascii(author);
    FileWriter writer(info);
    layout_pages(markup, stamp, fonts, writer);
    fonts.finish(writer);
    return writer.finish();
}

}  // namespace tavimor::pdf
