// Multipart reader.  Every search resumes where the previous one stopped (a
// found delimiter is remembered until the scan passes it), so no byte of a
// large upload is scanned more than a few times.
#include "cgi/multipart.h"

#include <string.h>

#include <cstring>

#include "frame/text_helpers.h"
#include "frame/variables.h"

namespace tavimor::cgi {

namespace {
constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view blank_line = "\r\n\r\n";

// Case-insensitive (ASCII) search of an upper-case needle.
std::size_t find_upper(std::string_view hay, std::string_view needle, std::size_t from = 0) {
    if (needle.empty()) return from <= hay.size() ? from : npos;
    const char first = needle[0];
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        if (upper_ascii(hay[i]) != first) continue;
        std::size_t k = 1;
        while (k < needle.size() && upper_ascii(hay[i + k]) == needle[k]) ++k;
        if (k == needle.size()) return i;
    }
    return npos;
}
}  // namespace

std::size_t Finder::find(std::string_view data, std::size_t from) const {
    const std::size_t m = pattern_.size();
    if (from > data.size()) return npos;
    if (m == 0) return from;
    // Fast path: jump between occurrences of the first byte.  Candidates
    // that fail are charged the pattern's length; once they cost more than
    // the bytes passed over, the rest is left to memmem, which is linear in
    // every case.
    const char* base = data.data();
    std::size_t pos = from;
    std::size_t charged = 0;
    while (data.size() - pos >= m) {
        const void* hit = std::memchr(base + pos, pattern_[0], data.size() - pos - m + 1);
        if (hit == nullptr) return npos;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        if (std::memcmp(base + at + 1, pattern_.data() + 1, m - 1) == 0) return at;
        charged += m;
        pos = at + 1;
        if (charged > (pos - from) + 4096) {
            const void* found = memmem(base + pos, data.size() - pos, pattern_.data(), m);
            return found == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(found) - base);
        }
    }
    return npos;
}

std::string multipart_delimiter(std::string_view content_type) {
    std::string_view b;
    const std::size_t at = find_upper(content_type, "BOUNDARY=");
    if (at == npos) {
        b = content_type.size() > 8 ? content_type.substr(8) : std::string_view{};
    } else {
        b = content_type.substr(at + 9);
        const std::size_t end = b.find_first_of("\r;");
        if (end != npos) b = b.substr(0, end);
        b = trim(b);
        if (!b.empty() && b.front() == '"') {
            b.remove_prefix(1);
            const std::size_t close = b.find('"');
            if (close != npos) b = b.substr(0, close);
        }
    }
    std::string delimiter = "--";
    delimiter.append(b);
    return delimiter;
}

Part find_part(std::string_view data, std::string_view delimiter, std::string_view field_upper,
               std::size_t from) {
    Part part;
    // A search that goes on after a part ends at the closing delimiter.
    if (from != 0 && data.compare(from + delimiter.size(), 2, "--") == 0) return part;
    const std::string name_attr = "NAME=\"" + std::string(field_upper) + "\"";
    const Finder boundary{std::string(delimiter)};
    const Finder closing_line{"\r\n" + std::string(delimiter)};

    std::size_t start = from;    // the data still to read begins here
    std::size_t next_b = npos;   // a delimiter found at or after start, if known
    bool next_b_known = false;
    auto delimiter_from = [&](std::size_t from) {
        if (!next_b_known || (next_b != npos && next_b < from)) {
            next_b = boundary.find(data, from);
            next_b_known = true;
        }
        return next_b;
    };

    while (data.size() - start > delimiter.size()) {
        const std::size_t b = delimiter_from(start);
        const std::size_t h = data.find(blank_line, start);
        if (b == npos || h == npos) break;
        if (h > b) {
            const std::string_view header = data.substr(b, h - b);
            if (find_upper(header, name_attr) != npos) {
                const std::size_t fn = find_upper(header, "FILENAME=\"");
                if (fn != npos) {
                    std::string_view rest = header.substr(fn + 10);
                    const std::size_t quote = rest.find('"');
                    // Control bytes are dropped: a NUL would cut the name
                    // where C code reads it ("shell.rexx\0.gif"), a CR LF
                    // would start a new header line where a script echoes it.
                    for (const char c : quote == npos ? rest : rest.substr(0, quote))
                        if (static_cast<unsigned char>(c) >= 32 && c != 127) part.filename += c;
                }
                const std::size_t body = h + blank_line.size();
                // The body ends at the line break before the next delimiter;
                // that line break may be the second half of the blank line
                // when the body is empty and the line break is missing.
                const std::size_t end = closing_line.find(data, h + 2);
                if (end == npos) part.value = data.substr(body);
                else if (end > body) part.value = data.substr(body, end - body);
                part.found = true;
                part.ended = end != npos;
                if (part.ended) part.next = end + 2;
                return part;
            }
        }
        start = h + blank_line.size();
        const std::size_t after = delimiter_from(start);
        if (after == npos || data.compare(after + delimiter.size(), 2, "--") == 0) break;
    }
    return part;
}

Field find_field(std::string_view data, std::string_view delimiter, std::string_view field_upper,
                 bool first_only) {
    Field field;
    Part part = find_part(data, delimiter, field_upper);
    if (!part.found) return field;
    field.found = true;
    field.ended = part.ended;
    field.value = part.value;
    field.filename = std::move(part.filename);
    while (!first_only && part.next != npos) {
        part = find_part(data, delimiter, field_upper, part.next);
        if (!part.found) break;
        if (!field.repeated) field.joined.assign(field.value);
        field.repeated = true;
        field.joined.append("\r\n").append(part.value);
        field.ended = part.ended;
    }
    return field;
}

}  // namespace tavimor::cgi
