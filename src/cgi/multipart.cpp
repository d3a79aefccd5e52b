// Multipart reader.  Every search resumes where the previous one stopped (a
// found delimiter is remembered until the scan passes it), so no byte of a
// large upload is scanned more than a few times.
#include "cgi/multipart.h"

#include <string.h>

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "frame/text_helpers.h"
#include "frame/utf8.h"
#include "frame/variables.h"
#include "text/casemap.h"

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
    // Fast paths: candidates found sixteen places at a time, then (for the
    // last bytes) by jumps between occurrences of the first byte.
    // Candidates that fail are charged the pattern's length; once they cost
    // more than the bytes passed over, the rest is left to memmem, which is
    // linear in every case.
    const char* base = data.data();
    std::size_t pos = from;
    std::size_t charged = 0;
    auto rest_by_memmem = [&] {
        const void* found = memmem(base + pos, data.size() - pos, pattern_.data(), m);
        return found == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(found) - base);
    };
#if defined(__SSE2__)
    // Sixteen places at a time, each a candidate only when the pattern's
    // first and last bytes both match: in the random bytes of an upload
    // that is one place in 65,536, against one in 256 for the first byte.
    if (m >= 2) {
        const __m128i first = _mm_set1_epi8(pattern_[0]), last = _mm_set1_epi8(pattern_[m - 1]);
        while (data.size() - pos >= m + 15) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + pos));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + pos + m - 1));
            auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
            while (found != 0) {
                const std::size_t at = pos + static_cast<std::size_t>(__builtin_ctz(found));
                found &= found - 1;
                if (std::memcmp(base + at + 1, pattern_.data() + 1, m - 2) == 0) return at;
                charged += m;
            }
            pos += 16;
            if (charged > (pos - from) + 4096) return rest_by_memmem();
        }
    }
#endif
    while (data.size() - pos >= m) {
        const void* hit = std::memchr(base + pos, pattern_[0], data.size() - pos - m + 1);
        if (hit == nullptr) return npos;
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        if (std::memcmp(base + at + 1, pattern_.data() + 1, m - 1) == 0) return at;
        charged += m;
        pos = at + 1;
        if (charged > (pos - from) + 4096) return rest_by_memmem();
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

namespace {

// The walk over the parts' headers that every search takes, from a
// delimiter to the first blank line after it.  A blank line before the next
// delimiter (inside a part's body) is passed over; the walk ends at the
// closing delimiter line.  Where it goes on depends only on where it stands,
// so two walks that reach the same header go on alike.
class HeaderWalk {
public:
    HeaderWalk(std::string_view data, std::string_view delimiter, std::size_t from)
        : data_(data), size_(delimiter.size()), boundary_(std::string(delimiter)), start_(from) {}

    // The next header, [b, h) from its delimiter to its blank line; false at
    // the end.
    bool next(std::size_t& b, std::size_t& h) {
        // The walk goes on past the last header only when asked for the next.
        if (yielded_) {
            yielded_ = false;
            if (!pass_blank_line()) return false;
        }
        while (!ended_ && data_.size() - start_ > size_) {
            const std::size_t at = delimiter_from(start_);
            blank_ = data_.find(blank_line, start_);
            if (at == npos || blank_ == npos) break;
            if (blank_ > at) {
                b = at;
                h = blank_;
                yielded_ = true;
                return true;
            }
            if (!pass_blank_line()) return false;
        }
        ended_ = true;
        return false;
    }

    // The first delimiter at or after from; one found before is kept until
    // the walk passes it.
    std::size_t delimiter_from(std::size_t from) {
        if (!known_ || (next_ != npos && next_ < from)) {
            next_ = boundary_.find(data_, from);
            known_ = true;
        }
        return next_;
    }

private:
    // On after the blank line last found, unless the next delimiter closes.
    bool pass_blank_line() {
        start_ = blank_ + blank_line.size();
        const std::size_t after = delimiter_from(start_);
        if (after == npos || data_.compare(after + size_, 2, "--") == 0) ended_ = true;
        return !ended_;
    }

    std::string_view data_;
    std::size_t size_;  // of the delimiter
    Finder boundary_;
    std::size_t start_;
    std::size_t blank_ = npos;
    std::size_t next_ = npos;
    bool known_ = false, yielded_ = false, ended_ = false;
};

// The file name of filename="..." in a part's header.
std::string upload_name(std::string_view header) {
    std::string name;
    const std::size_t fn = find_upper(header, "FILENAME=\"");
    if (fn == npos) return name;
    std::string_view rest = header.substr(fn + 10);
    const std::size_t quote = rest.find('"');
    // Control bytes are dropped: a NUL would cut the name where C code
    // reads it ("shell.rexx\0.gif"), a CR LF would start a new header line
    // where a script echoes it.
    for (const char c : quote == npos ? rest : rest.substr(0, quote))
        if (static_cast<unsigned char>(c) >= 32 && c != 127) name += c;
    return name;
}

// The part whose header ends in the blank line at h, its body ended by the
// line break before the delimiter at end (npos: by the end of the data).
// That line break may be the second half of the blank line when the body
// is empty and the line break is missing.
void read_body(Part& part, std::string_view data, std::size_t h, std::size_t end) {
    const std::size_t body = h + blank_line.size();
    if (end == npos) part.value = data.substr(body);
    else if (end > body) part.value = data.substr(body, end - body);
    part.found = true;
    part.ended = end != npos;
    if (part.ended) part.next = end + 2;
}

// Whether a search that goes on at from (the delimiter after a part) stops
// there: at the closing delimiter.
bool closes_at(std::string_view data, std::string_view delimiter, std::size_t from) {
    return from != 0 && data.compare(from + delimiter.size(), 2, "--") == 0;
}

}  // namespace

Part find_part(std::string_view data, std::string_view delimiter, std::string_view field_upper,
               std::size_t from) {
    Part part;
    // A search that goes on after a part ends at the closing delimiter.
    if (closes_at(data, delimiter, from)) return part;
    const std::string name_attr = "NAME=\"" + std::string(field_upper) + "\"";
    // A UTF-8 name is compared by its characters, in any case of every
    // script, with each NAME="..." of a header.
    const bool text = utf8::has_high_bytes(field_upper) && utf8::is_text(field_upper);
    const std::string folded = text ? text::utf8_fold(field_upper) : std::string();
    auto names_field = [&](std::string_view header) {
        if (!text) return find_upper(header, name_attr) != npos;
        for (std::size_t at = find_upper(header, "NAME=\""); at != npos; at = find_upper(header, "NAME=\"", at + 1)) {
            const std::size_t quote = header.find('"', at + 6);
            if (quote == npos) break;
            if (text::utf8_fold(header.substr(at + 6, quote - at - 6)) == folded) return true;
        }
        return false;
    };
    HeaderWalk walk(data, delimiter, from);
    for (std::size_t b, h; walk.next(b, h);) {
        const std::string_view header = data.substr(b, h - b);
        if (!names_field(header)) continue;
        part.filename = upload_name(header);
        read_body(part, data, h, Finder("\r\n" + std::string(delimiter)).find(data, h + 2));
        return part;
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

namespace {

// Names in upper case (ASCII), ordered byte by byte.
int compare_upper(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(upper_ascii(a[i])), y = static_cast<unsigned char>(upper_ascii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

}  // namespace

PartIndex::PartIndex(std::string_view data, std::string_view delimiter) : data_(data) {
    if (data.size() >= none) return;
    const Finder closing_line{"\r\n" + std::string(delimiter)};
    auto over_budget = [&] { return parts_.size() * sizeof(Entry) + names_.size() * sizeof(Listing) > data.size(); };
    auto offset = [](std::size_t at) { return at == npos ? none : static_cast<Offset>(at); };
    // Headers come in order, so the line break and delimiter that end a
    // body, found once, stay the answer for every header before them: the
    // bodies of a crafted form that overlap are not searched again.
    std::size_t end = npos;
    bool end_known = false;
    HeaderWalk walk(data, delimiter, 0);
    for (std::size_t b, h; walk.next(b, h);) {
        if (over_budget()) return;
        const auto index = static_cast<Offset>(parts_.size());
        const std::string_view header = data.substr(b, h - b);
        for (std::size_t at = find_upper(header, "NAME=\""); at != npos; at = find_upper(header, "NAME=\"", at + 1)) {
            const std::size_t quote = header.find('"', at + 6);
            if (quote == npos) break;
            if (over_budget()) return;
            names_.push_back({offset(b + at + 6), offset(quote - at - 6), index});
        }
        // The walk goes on at the first delimiter after the blank line; when
        // a line break stands before it, that is where the body ends too
        // (any line break and delimiter later than the blank line hold a
        // delimiter at least as late), and the body is not read twice.
        const std::size_t after = walk.delimiter_from(h + blank_line.size());
        if (after == npos || data.compare(after - 2, 2, "\r\n") == 0) {
            end = after == npos ? npos : after - 2;
            end_known = true;
        } else if (!end_known || (end != npos && end < h + 2)) {
            end = closing_line.find(data, h + 2);
            end_known = true;
        }
        Part part;
        read_body(part, data, h, end);
        parts_.push_back({offset(b), offset(h), offset(part.value.size()), offset(part.next), none, part.ended});
    }
    // Equal names stay in the order of their parts (a part named twice in
    // its header is listed twice; a search passes over the second).
    std::stable_sort(names_.begin(), names_.end(),
                     [&](const Listing& a, const Listing& b) { return compare_upper(name(a), name(b)) < 0; });
    // Where a search after each part goes on: the part whose header starts
    // at the delimiter after its body, or nowhere when it closes, leaves too
    // little, or has no blank line after it.
    std::size_t last_blank = npos;
    bool last_blank_known = false;
    for (Entry& e : parts_) {
        if (e.next == none || closes_at(data, delimiter, e.next) || data.size() - e.next <= delimiter.size()) continue;
        const auto at = std::lower_bound(parts_.begin(), parts_.end(), e.next,
                                         [](const Entry& p, Offset pos) { return p.start < pos; });
        if (at != parts_.end() && at->start == e.next) {
            e.then = static_cast<Offset>(at - parts_.begin());
            continue;
        }
        if (!last_blank_known) {
            last_blank = data.rfind(blank_line);
            last_blank_known = true;
        }
        if (last_blank != npos && last_blank >= e.next) return;  // the search would read a header not listed
    }
    usable_ = true;
}

std::optional<Field> PartIndex::find(std::string_view field_upper, bool first_only) const {
    // Its lists are ordered by ASCII case only: a UTF-8 name is searched.
    if (!usable_ || field_upper.find('"') != npos) return std::nullopt;
    if (utf8::has_high_bytes(field_upper) && utf8::is_text(field_upper)) return std::nullopt;
    Field field;
    const auto first = std::lower_bound(names_.begin(), names_.end(), field_upper, [&](const Listing& l, std::string_view n) {
        return compare_upper(name(l), n) < 0;
    });
    const auto last = std::upper_bound(first, names_.end(), field_upper, [&](std::string_view n, const Listing& l) {
        return compare_upper(n, name(l)) < 0;
    });
    if (first == last) return field;
    const Entry* entry = &parts_[first->part];
    field.found = true;
    field.ended = entry->ended;
    field.value = value(*entry);
    field.filename = upload_name(data_.substr(entry->start, entry->blank - entry->start));
    // The listings of one name are in the order of their parts.
    auto k = first;
    while (!first_only && entry->then != none) {
        k = std::lower_bound(k + 1, last, entry->then, [](const Listing& l, Offset p) { return l.part < p; });
        if (k == last) break;
        entry = &parts_[k->part];
        if (!field.repeated) field.joined.assign(field.value);
        field.repeated = true;
        field.joined.append("\r\n").append(value(*entry));
        field.ended = entry->ended;
    }
    return field;
}

}  // namespace tavimor::cgi
