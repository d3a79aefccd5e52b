// parsesmtpmsg: a stored mail message laid out in a stem of the calling
// script (To, Cc, From and Subject, then one item per body part), with
// base64 and quoted-printable content decoded.  One level of multipart.
//
// Choices where callers leave room, and where messages of other producers
// would otherwise be damaged:
// - the whole file is read before anything is written: a read that fails
//   after the file was opened gives "1" and no variable is written;
// - a part loses the empty line before its boundary line only when that
//   line is there (see read_block); content whose last line holds text
//   is kept whole, so parts made without that empty line keep their last
//   characters;
// - an unquoted parameter value ends at ";" as well as at a double quote,
//   so a boundary written without quotes before other parameters is found;
// - a part that begins with an empty line has no header: all of it is
//   content.
#include "net/mime_parser.h"

#include <string>

#include "files/path_check.h"
#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "net/mime_decode.h"
#include "platform/files.h"

namespace tavimor::net {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// A header line ending with ";" or "," (trailing blanks aside) goes on.
bool continues(std::string_view line) {
    std::size_t n = line.size();
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) --n;
    return n > 0 && (line[n - 1] == ';' || line[n - 1] == ',');
}

// A line "--" + boundary, or "--" + boundary + "--" (closing).
enum class BoundaryLine { no, next, closing };

BoundaryLine boundary_line(std::string_view line, std::string_view boundary) {
    if (line.size() < boundary.size() + 2 || line[0] != '-' || line[1] != '-' ||
        line.substr(2, boundary.size()) != boundary)
        return BoundaryLine::no;
    const std::string_view after = line.substr(2 + boundary.size());
    if (after.empty()) return BoundaryLine::next;
    if (after == "--") return BoundaryLine::closing;
    return BoundaryLine::no;
}

}  // namespace

void read_block(LineReader& in, BlockKind kind, std::string_view boundary, std::string& out, bool& finished) {
    out.clear();
    finished = false;
    std::string_view line;
    switch (kind) {
    case BlockKind::header:
        while (in.next(line)) {
            const std::string_view t = trim(line);
            if (t.empty()) break;
            out.append(t);
            out.append("\r\n");
        }
        if (!out.empty()) out.resize(out.size() - 2);
        break;
    case BlockKind::rest:
        while (in.next(line)) {
            out.append(line);
            out.append("\r\n");
        }
        break;
    case BlockKind::part: {
        std::size_t lines = 0;
        bool last_empty = false;
        while (in.next(line)) {
            const BoundaryLine b = boundary_line(line, boundary);
            if (b == BoundaryLine::closing) finished = true;
            if (b != BoundaryLine::no) break;
            out.append(line);
            out.append("\r\n");
            ++lines;
            last_empty = line.empty();
        }
        if (lines > 0) out.resize(out.size() - 2);
        if (lines > 1 && last_empty) out.resize(out.size() - 2);
        break;
    }
    }
    if (in.at_end()) finished = true;
}

std::string get_header_field(std::string_view header, std::string_view name, std::string_view parameter,
                           FieldMode mode) {
    // Find the line that begins with name + ":".
    std::size_t pos = 0;
    while (true) {
        if (startswith_nocase(header.substr(pos), name) && pos + name.size() < header.size() &&
            header[pos + name.size()] == ':')
            break;
        const std::size_t eol = header.find("\r\n", pos);
        if (eol == npos) return {};
        pos = eol + 2;
    }
    const std::size_t start = pos + name.size() + 1;
    std::size_t line_start = start;
    std::size_t end;
    while (true) {
        const std::size_t eol = header.find("\r\n", line_start);
        end = eol == npos ? header.size() : eol;
        if (eol == npos || !continues(header.substr(line_start, end - line_start))) break;
        line_start = eol + 2;
    }
    const std::string_view value = trim(header.substr(start, end - start));
    if (parameter.empty()) return std::string(value);

    const std::size_t at = find_nocase(value, parameter);
    if (at == npos) return {};
    if (mode == FieldMode::exists) return std::string(parameter);
    const std::size_t after = at + parameter.size() + 1;  // past the "="
    std::size_t open = npos;
    if (after < value.size() && value[after] == '"') {
        open = after;
    } else if (after + 1 < value.size() && value[after + 1] == '"') {
        open = after + 1;
    }
    if (open != npos) {
        const std::size_t close = value.find('"', open + 1);
        const std::size_t stop = close == npos ? value.size() : close;
        return std::string(trim(value.substr(open + 1, stop - open - 1)));
    }
    if (after >= value.size()) return {};
    const std::size_t stop = value.find_first_of("\";", after);
    return std::string(trim(value.substr(after, stop == npos ? npos : stop - after)));
}

std::vector<std::string> split_addresses(std::string_view value) {
    std::vector<std::string> out;
    if (trim(value).empty()) return out;
    bool quoted = false;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && value[i] == '"') quoted = !quoted;
        if (i == value.size() || (value[i] == ',' && !quoted)) {
            out.emplace_back(trim(value.substr(from, i - from)));
            from = i + 1;
        }
    }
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
        for (std::size_t i = 0; i < addresses.size(); ++i) put(n + ".1." + std::to_string(i + 1), addresses[i]);
    }
    void header_value(const char* field, std::string_view value) {
        const std::string n = next_item();
        put(n, "HEADER");
        put(n + ".0", "2");
        put(n + ".1", field);
        put(n + ".2", value);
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
    for (const std::string_view type : {"text/plain", "text/html", "multipart/mixed", "multipart/alternative"})
        if (!get_header_field(header, "Content-Type", type, FieldMode::exists).empty()) return type;
    return "text/plain";
}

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

// parsesmtpmsg(file, stem, unused, unused) -> "0", "1", "2"
TAVIMOR_FUNCTION(parsesmtpmsg) {
    if (call.holds_nul(0)) return std::string(unreadable);
    if (call.holds_nul(1)) return std::string(not_all_set);
    const std::string& file = call.arg(0);
    const std::string stem = stemname(call.upper(1));
    if (file.empty() || !files::is_valid_path(file)) return std::string(unreadable);
    std::string data;
    if (!platform::read_file(file, data)) return std::string(unreadable);

    LineReader in(data);
    std::string header;
    bool finished = false;
    read_block(in, BlockKind::header, {}, header, finished);

    StemWriter out(stem);
    out.header_addresses("To", split_addresses(get_header_field(header, "To")));
    out.header_addresses("Cc", split_addresses(get_header_field(header, "Cc")));
    out.header_value("From", get_header_field(header, "From"));
    out.header_value("Subject", get_header_field(header, "Subject"));

    if (!finished) {
        const std::string boundary = get_header_field(header, "Content-Type", "boundary");
        std::string block;
        if (boundary.empty()) {
            read_block(in, BlockKind::rest, {}, block, finished);
            out.body(single_part_type(header), get_header_field(header, "Content-Disposition", "filename"), block,
                     upper(get_header_field(header, "Content-Transfer-Encoding")));
        } else {
            read_block(in, BlockKind::part, boundary, block, finished);  // the preamble
            while (!finished) {
                read_block(in, BlockKind::part, boundary, block, finished);
                const std::string_view part = block;
                std::string_view part_header, content;
                if (part.starts_with("\r\n")) {
                    content = part.substr(2);
                } else if (const std::size_t split = part.find("\r\n\r\n"); split != npos) {
                    part_header = part.substr(0, split);
                    content = part.substr(split + 4);
                } else {
                    part_header = part;
                }
                out.body(upper(get_header_field(part_header, "Content-Type")),
                         get_header_field(part_header, "Content-Disposition", "filename"), content,
                         upper(get_header_field(part_header, "Content-Transfer-Encoding")));
            }
        }
    }
    out.close();
    return std::string(out.failed() ? not_all_set : laid_out);
}
