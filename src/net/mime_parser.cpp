// parsesmtpmsg: a stored mail message laid out in a stem of the calling
// script (To, Cc, From and Subject, then one item per body part), with
// base64 and quoted-printable content decoded and the header's encoded
// words and extended parameters given in UTF-8.  One level of multipart,
// or, when asked, every leaf part of nested multiparts.
//
// Choices where callers leave room, and where messages of other producers
// would otherwise be damaged:
// - the whole file is read before anything is written: a read that fails
//   after the file was opened gives "1" and no variable is written;
// - the line break before a boundary line belongs to the boundary; every
//   other line end is content, as the readers of other mail programs see
//   it.  A single-part message keeps its last line end when the file has
//   one;
// - an unquoted parameter value ends at ";" as well as at a double quote,
//   so a boundary written without quotes before other parameters is found;
// - a part that begins with an empty line has no header: all of it is
//   content; a part whose first line is no field is all content too;
// - nesting is followed to a fixed depth; a multipart deeper than that is
//   one item, as every nested multipart is when not asked to descend.
#include "net/mime_parser.h"

#include <algorithm>
#include <optional>
#include <string>

#include "files/path_check.h"
#include "frame/call.h"
#include "frame/line_reader.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "net/mime_decode.h"
#include "platform/files.h"

namespace tavimor::net {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::size_t deepest_nesting = 32;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A field's value, after its last line, goes on when it ends with ";" or
// ",", trailing blanks aside.
bool continues(std::string_view text) {
    std::size_t n = text.size();
    while (n > 0 && is_blank(text[n - 1])) --n;
    return n > 0 && (text[n - 1] == ';' || text[n - 1] == ',');
}

// "Name:" (printable characters without blanks, then blanks allowed
// before the colon), or the "From " line that starts an mbox message.
bool field_line(std::string_view line) {
    if (line.starts_with("From ")) return true;
    std::size_t i = 0;
    while (i < line.size() && line[i] > ' ' && line[i] < 127 && line[i] != ':') ++i;
    while (i < line.size() && is_blank(line[i])) ++i;
    return i < line.size() && line[i] == ':';
}

// Reads a message held in memory line by line, through the multiparts
// open at the moment (innermost last): headers, and content up to the
// next boundary line of any of them.  Content lines come back joined
// with CR LF whatever line end they had.
class MessageReader {
public:
    enum class Kind { boundary, body, end };
    struct Stop {
        Kind kind;
        std::size_t level = 0;  // for a boundary: the multipart it belongs to, 0 outermost
        bool closing = false;
    };

    explicit MessageReader(std::string_view data) : data_(data), in_(data) {}

    std::size_t open(std::string_view boundary) {
        boundaries_.emplace_back(boundary);
        return boundaries_.size() - 1;
    }
    void close() { boundaries_.pop_back(); }
    std::size_t depth() const { return boundaries_.size(); }
    bool at_end() const { return !pending_ && in_.at_end(); }

    // A header into out (see read_header); body when content follows.
    Stop header(std::string& out) {
        out.clear();
        std::string_view line;
        while (next(line)) {
            if (const auto b = boundary(line)) return *b;
            if (line.empty()) return {Kind::body};
            if (is_blank(line[0])) {
                if (out.empty()) {
                    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
                }
                out.append(line);
            } else if (field_line(line)) {
                if (!out.empty()) out.append("\r\n");
                out.append(line);
            } else if (!out.empty() && continues(out)) {
                out.append(line);
            } else {
                pending_ = true;
                pending_line_ = line;
                return {Kind::body};
            }
        }
        return {Kind::end};
    }

    // Content lines into out (skipped when out is null) up to a boundary
    // line or the end.  The line end before a boundary line is the
    // boundary's; at the end the last line end is kept only when whole
    // is set (a single-part message) and the file has it.
    Stop content(std::string* out, bool whole) {
        if (out) out->clear();
        std::string_view line, last;
        bool any = false;
        while (next(line)) {
            if (const auto b = boundary(line)) {
                if (out && any) out->resize(out->size() - 2);
                return *b;
            }
            if (out) {
                out->append(line);
                out->append("\r\n");
            }
            any = true;
            last = line;
        }
        const bool ended = last.data() + last.size() != data_.data() + data_.size();
        if (out && any && !(whole && ended)) out->resize(out->size() - 2);
        return {Kind::end};
    }

private:
    bool next(std::string_view& line) {
        if (pending_) {
            pending_ = false;
            line = pending_line_;
            return true;
        }
        return in_.next(line);
    }

    // "--" + boundary, then "--" for the closing one, then blanks.
    std::optional<Stop> boundary(std::string_view line) const {
        if (boundaries_.empty() || line.size() < 2 || line[0] != '-' || line[1] != '-') return std::nullopt;
        for (std::size_t level = boundaries_.size(); level-- > 0;) {
            const std::string& b = boundaries_[level];
            if (line.size() < b.size() + 2 || line.compare(2, b.size(), b) != 0) continue;
            std::string_view after = line.substr(2 + b.size());
            const bool closing = after.starts_with("--");
            if (closing) after.remove_prefix(2);
            while (!after.empty() && is_blank(after.front())) after.remove_prefix(1);
            if (after.empty()) return Stop{Kind::boundary, level, closing};
        }
        return std::nullopt;
    }

    std::string_view data_;
    LineReader in_;
    bool pending_ = false;  // a line read while looking for the header's end, which is content
    std::string_view pending_line_;
    std::vector<std::string> boundaries_;
};

// One parameter of a field value; name is without its "*n" or "*".
struct Parameter {
    std::string_view name;
    long section = -1;  // -1: not a section
    bool extended = false;
    std::string value;
};

std::vector<Parameter> parameters(std::string_view value) {
    std::vector<Parameter> out;
    std::size_t p = value.find(';');
    while (p < value.size()) {
        ++p;  // past the ";"
        const std::size_t name_from = p;
        while (p < value.size() && value[p] != '=' && value[p] != ';') ++p;
        std::string_view name = trim(value.substr(name_from, p - name_from));
        if (p >= value.size() || value[p] == ';') continue;
        ++p;  // past the "="
        while (p < value.size() && is_blank(value[p])) ++p;
        Parameter param;
        if (p < value.size() && value[p] == '"') {
            std::string text;
            for (++p; p < value.size() && value[p] != '"'; ++p) {
                if (value[p] == '\\' && p + 1 < value.size()) ++p;
                text.push_back(value[p]);
            }
            param.value = std::move(text);
            p = value.find(';', p);
        } else {
            const std::size_t stop = value.find_first_of("\";", p);
            param.value = trim(value.substr(p, stop == npos ? npos : stop - p));
            p = stop == npos || value[stop] == ';' ? stop : value.find(';', stop);
        }
        if (name.ends_with('*')) {
            param.extended = true;
            name.remove_suffix(1);
        }
        if (const std::size_t star = name.find('*'); star != npos) {
            const std::string_view digits = name.substr(star + 1);
            if (digits.empty() || digits.size() > 6 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            param.section = std::stol(std::string(digits));
            name = name.substr(0, star);
        }
        param.name = name;
        out.push_back(std::move(param));
    }
    return out;
}

// An extended value "charset'language'%XX..." (or its later sections,
// plain %XX text): the charset, and the bytes.
std::string_view extended_charset(std::string_view value, std::string_view& rest) {
    const std::size_t q1 = value.find('\'');
    const std::size_t q2 = q1 == npos ? npos : value.find('\'', q1 + 1);
    if (q2 == npos) {
        rest = value;
        return {};
    }
    rest = value.substr(q2 + 1);
    return value.substr(0, q1);
}

}  // namespace

std::string read_header(std::string_view text) {
    MessageReader reader(text);
    std::string header;
    reader.header(header);
    return header;
}

std::string get_header_field(std::string_view header, std::string_view name) {
    std::size_t pos = 0;
    while (pos <= header.size()) {
        std::size_t eol = header.find("\r\n", pos);
        if (eol == npos) eol = header.size();
        const std::string_view line = header.substr(pos, eol - pos);
        if (startswith_nocase(line, name)) {
            std::size_t colon = name.size();
            while (colon < line.size() && is_blank(line[colon])) ++colon;
            if (colon < line.size() && line[colon] == ':') return std::string(trim(line.substr(colon + 1)));
        }
        pos = eol + 2;
    }
    return {};
}

std::optional<std::string> header_parameter(std::string_view value, std::string_view name, Words words) {
    if (value.find(';') == npos) return std::nullopt;
    std::vector<Parameter> params = parameters(value);
    std::erase_if(params, [&](const Parameter& p) { return !platform::equal_nocase(p.name, name); });

    for (const Parameter& p : params) {
        if (p.extended && p.section < 0) {
            std::string_view rest;
            const std::string_view charset = extended_charset(p.value, rest);
            return charset_to_utf8(percent_decoded(rest), charset);
        }
    }
    // Sections in their order, by number: one that is given twice counts
    // once (the first), one numbered beyond the count of sections cannot
    // belong to an unbroken run and is left out.
    std::size_t count = 0;
    for (const Parameter& p : params) count += p.section >= 0;
    if (count > 0) {
        std::vector<const Parameter*> sections(count, nullptr);
        for (const Parameter& p : params)
            if (p.section >= 0 && static_cast<std::size_t>(p.section) < count && !sections[p.section])
                sections[p.section] = &p;
        std::string bytes;
        std::string_view charset;
        for (const Parameter* p : sections) {
            if (!p) continue;
            if (!p->extended) {
                bytes.append(p->value);
                continue;
            }
            std::string_view rest = p->value;
            if (p->section == 0) charset = extended_charset(p->value, rest);
            bytes.append(percent_decoded(rest));
        }
        return charset_to_utf8(bytes, charset);
    }
    for (const Parameter& p : params)
        if (!p.extended) return words == Words::decode ? decode_words(p.value) : p.value;
    return std::nullopt;
}

std::string file_name(std::string_view header) {
    std::optional<std::string> name =
        header_parameter(get_header_field(header, "Content-Disposition"), "filename", Words::decode);
    if (!name) name = header_parameter(get_header_field(header, "Content-Type"), "name", Words::decode);
    return name ? std::string(trim(*name)) : std::string();
}

std::vector<std::string> split_addresses(std::string_view value) {
    std::vector<std::string> out;
    bool quoted = false, angle = false, group = false;
    int comment = 0;
    std::size_t from = 0;
    auto cut = [&](std::size_t i) {
        const std::string_view piece = trim(value.substr(from, i - from));
        if (!piece.empty()) out.emplace_back(piece);
        from = i + 1;
    };
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted || comment > 0) {
            if (c == '\\') {
                ++i;
            } else if (quoted) {
                quoted = c != '"';
            } else if (c == '(') {
                ++comment;
            } else if (c == ')') {
                --comment;
            }
            continue;
        }
        switch (c) {
        case '"': quoted = true; break;
        case '(': comment = 1; break;
        case '<': angle = true; break;
        case '>': angle = false; break;
        case ',':
            if (!angle) cut(i);
            break;
        case ':':
            if (!angle && !group) {
                group = true;  // the group's name is no address
                from = i + 1;
            }
            break;
        case ';':
            if (!angle && group) {
                cut(i);
                group = false;
            }
            break;
        default: break;
        }
    }
    cut(value.size());
    return out;
}

std::string decode_address(std::string_view address) {
    const std::size_t angle = address.rfind('<');
    if (address.find("=?") == npos || angle == npos || address.front() == '"')
        return decode_words(address);
    const std::string_view display = trim(address.substr(0, angle));
    const std::string name = decode_words(display);
    if (name.find_first_of("()<>[]:;@\\,.\"") == npos || name == display) return decode_words(address);
    std::string out = "\"";
    for (const char c : name) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.append("\" ");
    out.append(address.substr(angle));
    return out;
}

namespace {

class StemWriter {
public:
    explicit StemWriter(std::string stem) : stem_(std::move(stem)) {}

    void put(std::string_view tail, std::string_view value) {
        if (!setvariable(stem_ + std::string(tail), value)) failed_ = true;
    }
    void header_addresses(const char* field, const std::vector<std::string>& addresses) {
        const std::string n = next_item();
        put(n, "HEADER");
        put(n + ".0", "1");
        put(n + ".1", field);
        put(n + ".1.0", std::to_string(addresses.size()));
        for (std::size_t i = 0; i < addresses.size(); ++i)
            put(n + ".1." + std::to_string(i + 1), decode_address(addresses[i]));
    }
    void header_value(const char* field, std::string_view value) {
        const std::string n = next_item();
        put(n, "HEADER");
        put(n + ".0", "2");
        put(n + ".1", field);
        put(n + ".2", decode_words(value));
    }
    void body(std::string_view type, std::string_view file_name, std::string_view content,
              std::string_view encoding) {
        const std::string n = next_item();
        const std::string decoded = decode_body(content, encoding);
        put(n, "BODY");
        put(n + ".0", "4");
        put(n + ".1", file_name.empty() ? type : std::string_view("Attachment"));
        put(n + ".2", file_name);
        put(n + ".3", decoded);
        put(n + ".4", std::to_string(decoded.size()));
    }
    void close() { put("0", std::to_string(items_)); }
    bool failed() const { return failed_; }

private:
    std::string next_item() { return std::to_string(++items_); }

    std::string stem_;
    std::size_t items_ = 0;
    bool failed_ = false;
};

// The fixed type of a single-part message.
std::string_view single_part_type(std::string_view header) {
    const std::string value = get_header_field(header, "Content-Type");
    for (const std::string_view type : {"text/plain", "text/html", "multipart/mixed", "multipart/alternative"})
        if (find_nocase(value, type) != npos) return type;
    return "text/plain";
}

// The boundary of a multipart's Content-Type value; "" for any other.
std::string multipart_boundary(std::string_view type) {
    if (!startswith_nocase(trim(type), "multipart/")) return {};
    return header_parameter(type, "boundary").value_or(std::string());
}

struct Walk {
    MessageReader& reader;
    StemWriter& out;
    bool nested;
    std::string content;  // one buffer for the content of every part

    // The parts of the multipart whose first boundary line is next, each
    // an item (or, nested, the items of its own parts); the stop that
    // ended it: its closing boundary at the top, else the boundary line of
    // an outer multipart or the end.
    MessageReader::Stop multipart(std::string_view boundary, bool digest) {
        using Kind = MessageReader::Kind;
        const std::size_t level = reader.open(boundary);
        MessageReader::Stop s = reader.content(nullptr, false);  // the preamble
        std::string header;
        while (s.kind == Kind::boundary && s.level == level && !s.closing) {
            s = reader.header(header);
            const std::string type = get_header_field(header, "Content-Type");
            content.clear();
            if (s.kind == Kind::body) {
                if (nested && reader.depth() < deepest_nesting) {
                    if (const std::string inner = multipart_boundary(type); !inner.empty()) {
                        s = multipart(inner, startswith_nocase(trim(type), "multipart/digest"));
                        continue;
                    }
                }
                s = reader.content(&content, false);
            }
            out.body(type.empty() ? (digest ? "MESSAGE/RFC822" : "TEXT/PLAIN") : upper(type), file_name(header),
                     content, upper(get_header_field(header, "Content-Transfer-Encoding")));
        }
        reader.close();
        // What follows an inner multipart's closing line, up to the next
        // boundary line of an outer one, is no part.
        if (level > 0 && s.kind == Kind::boundary && s.level == level) s = reader.content(nullptr, false);
        return s;
    }
};

}  // namespace
}  // namespace tavimor::net

using namespace tavimor;
using namespace tavimor::net;

namespace {

// The answers of parsesmtpmsg (docs/clients.md).
constexpr std::string_view laid_out = "0";
constexpr std::string_view unreadable = "1";  // no file name, a refused one, or the file cannot be read; nothing set
constexpr std::string_view not_all_set = "2";  // a variable could not be set; the rest still was

}  // namespace

// parsesmtpmsg(file, stem, unused, unused [, 'NESTED']) -> "0", "1", "2"
TAVIMOR_FUNCTION(parsesmtpmsg) {
    const bool nested = call.option(4, "N", ' ') == 'N';
    if (call.holds_nul(0)) return std::string(unreadable);
    if (call.holds_nul(1)) return std::string(not_all_set);
    const std::string& file = call.arg(0);
    const std::string stem = stemname(call.upper(1));
    if (file.empty() || !files::is_valid_path(file)) return std::string(unreadable);
    std::string data;
    if (!platform::read_file(file, data)) return std::string(unreadable);

    MessageReader reader(data);
    std::string header;
    const MessageReader::Stop s = reader.header(header);

    StemWriter out(stem);
    out.header_addresses("To", split_addresses(get_header_field(header, "To")));
    out.header_addresses("Cc", split_addresses(get_header_field(header, "Cc")));
    out.header_value("From", get_header_field(header, "From"));
    out.header_value("Subject", get_header_field(header, "Subject"));

    if (s.kind == MessageReader::Kind::body && !reader.at_end()) {
        const std::string type = get_header_field(header, "Content-Type");
        const std::string boundary = header_parameter(type, "boundary").value_or(std::string());
        Walk walk{reader, out, nested, {}};
        if (boundary.empty()) {
            reader.content(&walk.content, true);
            out.body(single_part_type(header), file_name(header), walk.content,
                     upper(get_header_field(header, "Content-Transfer-Encoding")));
        } else {
            walk.multipart(boundary, startswith_nocase(trim(type), "multipart/digest"));
        }
    }
    out.close();
    return std::string(out.failed() ? not_all_set : laid_out);
}
