// getfielddata and validate: one field found in the request's form data
// (URL-encoded or multipart), normalised by its type, checked, stored, and
// explained to the user in MESSAGE when asked.
#include "cgi/field_data.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cgi/form_input.h"
#include "cgi/multipart.h"
#include "cgi/value_type.h"
#include "dates/date_engine.h"
#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/utf8.h"
#include "frame/variables.h"
#include "platform/environment.h"

namespace {
constexpr std::size_t npos = std::string_view::npos;
}

namespace tavimor::cgi {

namespace {

// "+" is a blank, %XX a byte; a "%" without two following characters is
// dropped, and one before two characters that are not both hexadecimal
// digits is dropped while they are read as ordinary characters.
void decode_onto(std::string& out, std::string_view raw) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            if (i + 2 >= raw.size()) continue;
            const int hi = hex_digit(raw[i + 1]), lo = hex_digit(raw[i + 2]);
            if (hi < 0 || lo < 0) continue;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
}

}  // namespace

std::optional<std::string> text_name(std::string_view name) {
    std::string decoded;
    decode_onto(decoded, name);
    if (!utf8::has_high_bytes(decoded) || !utf8::is_text(decoded)) return std::nullopt;
    return text::utf8_fold(decoded);
}

FieldValue urlencoded_text_field(std::string_view data, std::string_view name_folded) {
    // Every field's name is decoded and folded: a browser sends a name's
    // letters as %XX in either case of hexadecimal digits, or as they are,
    // and only the characters tell whether two names are the same.
    FieldValue field;
    std::string name;
    for (std::size_t p = 0; p <= data.size();) {
        std::size_t end = data.find('&', p);
        if (end == npos) end = data.size();
        const std::size_t equals = data.substr(p, end - p).find('=');
        if (equals != npos) {
            name.clear();
            decode_onto(name, data.substr(p, equals));
            if (text::utf8_fold(name) == name_folded) {
                if (field.found) field.value += "\r\n";
                decode_onto(field.value, data.substr(p + equals + 1, end - p - equals - 1));
                field.found = true;
            }
        }
        p = end + 1;
    }
    return field;
}

namespace {

// "NAME=" as it is tried at each place where a field may begin.  A byte
// matches a name's byte when its code-page upper case or its ASCII upper
// case is that byte: where the locale upper-cases an ASCII letter to another
// byte (Turkish "i"), names still match without regard to ASCII case.
class NameTest {
public:
    NameTest(std::string_view name_upper, const text::CaseMap& map) : name_(name_upper), map_(map) {
        // Bit k of fits_[c]: byte c matches the name's byte k (the first eight).
        const auto& up = map.upper_table();
        head_ = name_.size() < 8 ? name_.size() : 8;
        for (std::size_t k = 0; k < head_; ++k) {
            const auto n = static_cast<unsigned char>(name_[k]);
            for (int c = 0; c < 256; ++c) {
                const auto a = static_cast<unsigned char>(upper_ascii(static_cast<char>(c)));
                fits_[c] = static_cast<unsigned char>(fits_[c] | ((up[c] == n) | (a == n)) << k);
            }
        }
        // Most names are ASCII letters and digits, each matched by itself
        // and its other case only: then the first four bytes of "NAME=" are
        // tried with one masked word compare, which turns away nearly every
        // other field before a byte-by-byte look.
        const std::size_t pattern = name_.size() + 1 < 4 ? name_.size() + 1 : 4;
        int count[4] = {}, first[4] = {}, other[4] = {};
        for (int c = 0; c < 256; ++c) {
            unsigned bits = fits_[c] & 0x0fu;
            if (name_.size() < 4 && same(static_cast<char>(c), '=')) bits |= 1u << name_.size();
            for (std::size_t k = 0; bits != 0 && k < pattern; ++k, bits >>= 1)
                if (bits & 1) (count[k]++ == 0 ? first[k] : other[k]) = c;
        }
        unsigned char mask[4] = {}, value[4] = {};
        for (std::size_t k = 0; k < pattern; ++k) {
            mask[k] = 0xff;
            if (count[k] == 2 && (first[k] ^ other[k]) == 0x20) mask[k] = 0xdf;
            else if (count[k] != 1) word_test_ = false;
            value[k] = static_cast<unsigned char>(first[k] & mask[k]);
        }
        std::memcpy(&word_mask_, mask, 4);  // the bytes in memory order
        std::memcpy(&word_value_, value, 4);
    }

    // Whether "NAME=" starts at p.
    bool at(std::string_view data, std::size_t p) const {
        const std::size_t key = name_.size();
        if (data.size() - p < key + 1) return false;
        if (word_test_ && data.size() - p >= 4) {
            std::uint32_t word;
            std::memcpy(&word, data.data() + p, 4);
            if ((word & word_mask_) != word_value_) return false;
        }
        for (std::size_t k = 0; k < head_; ++k)
            if (!(fits_[static_cast<unsigned char>(data[p + k])] >> k & 1)) return false;
        for (std::size_t k = head_; k < key; ++k)
            if (!same(data[p + k], name_[k])) return false;
        return same(data[p + key], '=');
    }

    std::size_t size() const { return name_.size(); }

private:
    bool same(char c, char name) const { return map_.upper(c) == name || upper_ascii(c) == name; }

    std::string_view name_;
    const text::CaseMap& map_;
    std::size_t head_ = 0;
    unsigned char fits_[256] = {};
    bool word_test_ = true;
    std::uint32_t word_mask_ = 0, word_value_ = 0;
};

// The value of the field whose name starts at p, decoded onto the result.
// Returns where the next field begins.
std::size_t take_value(std::string_view data, std::size_t p, std::size_t key, FieldValue& field) {
    const std::size_t start = p + key + 1;
    std::size_t end = data.find('&', start);
    if (end == npos) end = data.size();
    if (field.found) field.value += "\r\n";
    decode_onto(field.value, data.substr(start, end - start));
    field.found = true;
    return end + 1;
}

}  // namespace

FieldValue urlencoded_field(std::string_view data, std::string_view field_upper, const text::CaseMap& map) {
    // The data is read as "&" + data + "&" and searched for "&FIELD=", in
    // place: no copy of the data is made.  A script asks for each of a
    // form's fields in turn, so this scan runs once per field over the whole
    // form; it finds the "&"s sixteen bytes at a time and tries the name
    // only there.  A value found is not searched for names again.
    FieldValue field;
    const NameTest name(field_upper, map);
    const std::size_t key = name.size();
    std::size_t resume = 0;  // where the last value found ended
    if (name.at(data, 0)) resume = take_value(data, 0, key, field);
    const char* const bytes = data.data();
    const std::size_t size = data.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i amp = _mm_set1_epi8('&');
    for (; i + 64 <= size; i += 64) {
        std::uint64_t found = 0;
        for (int o = 0; o < 64; o += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + o));
            found |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, amp))))
                     << o;
        }
        while (found != 0) {
            const std::size_t p = i + static_cast<std::size_t>(__builtin_ctzll(found)) + 1;
            found &= found - 1;
            if (p >= resume && name.at(data, p)) resume = take_value(data, p, key, field);
        }
    }
#endif
    while (i < size) {
        const void* next = std::memchr(bytes + i, '&', size - i);
        if (next == nullptr) break;
        i = static_cast<std::size_t>(static_cast<const char*>(next) - bytes) + 1;
        if (i >= resume && name.at(data, i)) resume = take_value(data, i, key, field);
    }
    return field;
}

namespace {

// The fields of one form, for answers without a search.  A field begins at
// the start of the data and after each "&"; its name runs to its first "=".
// For a name without "=" or "&", "&NAME=" is found at a field exactly when
// the field's name has the same length and each of its bytes matches: where
// every byte of the form's names has one upper case only (its code-page and
// its ASCII upper case agree), that is "the field's name upper-cased equals
// NAME", a lookup.  A form with any other byte in a name, or a code page that
// upper-cases some other byte to "=", is left to the scan.
class FormIndex {
public:
    // Whether data read with map is the form kept; keeps data when it is
    // another form than the last.
    bool keeps(std::string_view data, const text::CaseMap& map) {
        if (map_ != &map || data.size() != form_.size() || std::memcmp(data.data(), form_.data(), data.size()) != 0) {
            map_ = &map;
            form_.assign(data);
            built_ = false;
            text_built_ = false;
            return false;
        }
        return true;
    }

    // Whether the index answers for data read with map (see keeps).
    bool answers(std::string_view data, const text::CaseMap& map) {
        if (!keeps(data, map)) return false;
        if (!built_) build();
        return usable_;
    }

    FieldValue find(std::string_view field_upper) const { return gather(fields_, field_upper); }

    // The fields whose decoded names fold to name_folded (a UTF-8 name):
    // every form can be listed so, whatever bytes its names hold.
    FieldValue find_text(std::string_view name_folded) {
        if (!text_built_) build_text();
        return gather(text_fields_, name_folded);
    }

private:
    struct Field {
        std::size_t start, value, end;  // where the name and the value begin, where the value ends
    };
    using Names = std::unordered_map<std::string, std::vector<std::size_t>>;

    FieldValue gather(const Names& names, std::string_view key) const {
        FieldValue field;
        const auto hit = names.find(std::string(key));
        if (hit == names.end()) return field;
        for (const std::size_t i : hit->second) {
            const Field& f = all_[i];
            if (field.found) field.value += "\r\n";
            decode_onto(field.value, std::string_view(form_).substr(f.value, f.end - f.value));
            field.found = true;
        }
        return field;
    }

    void build() {
        built_ = true;
        usable_ = false;
        fields_.clear();
        all_.clear();
        const auto& up = map_->upper_table();
        for (int c = 0; c < 256; ++c)
            if (c != '=' && up[c] == '=') return;
        const std::string_view data = form_;
        std::string name;
        for (std::size_t p = 0; p <= data.size();) {
            std::size_t end = data.find('&', p);
            if (end == npos) end = data.size();
            const std::size_t equals = data.substr(p, end - p).find('=');
            if (equals != npos) {
                name.clear();
                for (std::size_t k = p; k < p + equals; ++k) {
                    const auto c = static_cast<unsigned char>(data[k]);
                    if (up[c] != static_cast<unsigned char>(upper_ascii(static_cast<char>(c)))) return;
                    name += static_cast<char>(up[c]);
                }
                fields_[name].push_back(all_.size());
                all_.push_back({p, p + equals + 1, end});
            }
            p = end + 1;
        }
        usable_ = true;
    }

    void build_text() {
        text_built_ = true;
        text_fields_.clear();
        // The fields' places come from the index by bytes, or, where that
        // gave up part way, from a walk of their own.
        if (!built_) build();
        if (!usable_) list_fields();
        const std::string_view data = form_;
        std::string name;
        for (std::size_t i = 0; i < all_.size(); ++i) {
            name.clear();
            decode_onto(name, data.substr(all_[i].start, all_[i].value - 1 - all_[i].start));
            text_fields_[text::utf8_fold(name)].push_back(i);
        }
    }

    // Every field with a "=", in order, without names by bytes.
    void list_fields() {
        all_.clear();
        const std::string_view data = form_;
        for (std::size_t p = 0; p <= data.size();) {
            std::size_t end = data.find('&', p);
            if (end == npos) end = data.size();
            const std::size_t equals = data.substr(p, end - p).find('=');
            if (equals != npos) all_.push_back({p, p + equals + 1, end});
            p = end + 1;
        }
    }

    std::string form_;
    const text::CaseMap* map_ = nullptr;
    bool built_ = false, usable_ = false, text_built_ = false;
    std::vector<Field> all_;
    Names fields_, text_fields_;
};

FormIndex& last_form() {
    static FormIndex last;
    return last;
}

}  // namespace

FieldValue urlencoded_field_of_form(std::string_view data, std::string_view field_upper,
                                    const text::CaseMap& map) {
    // A cache of one entry, keyed by the form data it was built from (its
    // bytes compared in full at every call, and the case map) and rebuilt
    // when either differs, so a script that changes WWWFORMDATA is answered
    // from what it holds now.  It is the one piece of state kept between
    // calls: a CGI request is a process running one script, and the
    // interpreter calls this library from that script's thread only.  It
    // holds one copy of the last form and an entry per field of it, so its
    // memory is bounded by a small multiple of the largest form read; the
    // compare costs one pass over the form, against the scan it saves for
    // every field after the first.  UTF-8 names are listed from the same
    // copy, when one is asked for.
    FormIndex& last = last_form();
    if (field_upper.find_first_of("=&") == npos && last.answers(data, map)) return last.find(field_upper);
    return urlencoded_field(data, field_upper, map);
}

FieldValue urlencoded_text_field_of_form(std::string_view data, std::string_view name_folded,
                                         const text::CaseMap& map) {
    FormIndex& last = last_form();
    if (last.keeps(data, map)) return last.find_text(name_folded);
    return urlencoded_text_field(data, name_folded);
}

}  // namespace tavimor::cgi

using namespace tavimor;

namespace {

std::string env(std::string_view name) { return platform::environment(name).value_or(std::string()); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != npos; }

// getfielddata's answers.
enum class FieldStatus {
    no_form_data = -1,  // WWWFORMDATA is unset or holds only blanks
    stored = 0,         // valid (or a check box's default) and stored
    truncated = 1,      // longer than the limit, cut to it
    invalid = 2,        // fails its type's check; stored all the same
    empty = 3,          // present, but empty
    missing = 4,        // not in the form data
    not_stored = 5,     // the variable could not be set
};

std::string status_text(FieldStatus status) { return std::to_string(static_cast<int>(status)); }

// validate's answers.
constexpr char valid[] = "0";
constexpr char fails_type[] = "1";
constexpr char too_long[] = "2";  // wins over fails_type

// A whole number above 0 (saturated at the largest long long), or 0 (no
// limit).
long long positive_limit(std::string_view text) {
    const long long n = parse_whole(text).value_or(0);
    return n > 0 ? n : 0;
}

// Sign of a checked integer or decimal number: -1, 0 or 1.  Values of any
// size are judged by their sign alone.
int number_sign(std::string_view v) {
    if (v.find_first_of("123456789") == npos) return 0;
    return (!v.empty() && v[0] == '-') ? -1 : 1;
}

// Byte offset after the first n characters of UTF-8 text (each ill-formed
// sequence one character), or the text's size when it has no more.
std::size_t after_chars(std::string_view text, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < n && pos < text.size(); ++k) utf8::next(text, pos);
    return pos;
}

bool only_of(std::string_view text, std::string_view set) {
    return !text.empty() && text.find_first_not_of(set) == npos;
}

std::string insert_blank(std::string_view text, std::size_t pos1) {
    std::string out(text);
    const std::size_t at = pos1 == 0 ? 0 : std::min(pos1 - 1, out.size());
    out.insert(at, 1, ' ');
    return out;
}

// The type argument.  Its first letter chooses the default value, the
// format's default and the character check; the tidying steps and the
// messages belong to a type given as that letter alone, so "PHONE" is
// checked for a telephone number's characters but not tidied as one.
struct FieldType {
    std::string text;  // upper case, trimmed
    char letter = '\0';
    bool alone = false;  // the text is the letter and nothing more

    explicit FieldType(std::string type)
        : text(std::move(type)), letter(text.empty() ? '\0' : text[0]), alone(text.size() == 1) {}
    bool is(char c) const { return alone && letter == c; }
};

// getfielddata's arguments, read once.
struct FieldRequest {
    std::string field;            // upper case, still URL-encoded as the form sends it
    std::optional<std::string> text_field;  // a UTF-8 name: decoded and folded
    std::string_view limit_text;  // as given: the message quotes it
    long long limit;              // 0: no limit
    FieldType type;
    std::string format;  // upper case, "-" when empty; for P and D one of their formats
    char format_letter;
    std::string var;      // receives the value
    char flag;            // 'M': a message for every refusal; 'V': the same, but none for an empty field
    std::string display;  // the field's name in messages
};

FieldRequest read_request(const Call& call) {
    FieldType type(call.upper_trimmed(2));
    std::string format = call.upper(3);
    if (format.empty()) format = "-";
    if (type.letter == 'P' && format != "I") format = "D";
    if (type.letter == 'D' && format != "A" && format != "S") format = "I";
    const char format_letter = format[0];
    std::string field = call.upper(0);
    std::string var = call.upper(4);
    if (var.empty()) var = field;
    const std::string flags = call.upper(5);
    std::string display(call.trimmed(6));
    std::optional<std::string> text_field = cgi::text_name(call.arg(0));
    if (display.empty()) display = utf8::is_text(call.arg(0)) ? text::utf8_upper(call.arg(0)) : field;
    return {std::move(field),
            std::move(text_field),
            call.arg(1),
            positive_limit(call.arg(1)),
            std::move(type),
            std::move(format),
            format_letter,
            std::move(var),
            flags.empty() ? '\0' : flags[0],
            std::move(display)};
}

// Set before the search, so that an absent field leaves a usable value.
void store_default(const FieldRequest& r) {
    switch (r.type.letter) {
    case 'N':
    case 'I': setvariable(r.var, "0"); break;
    case 'C': setvariable(r.var, r.format == "W" ? "0" : "0.00"); break;
    case 'F':
        setvariable(r.var, "");
        setvariable(r.var + "_name", "");
        setvariable(r.var + "_size", "0");
        break;
    default: setvariable(r.var, ""); break;
    }
}

// What the search of the form data found.
struct Search {
    bool form_data = false;  // false: there is no form data at all
    bool found = false;
    std::string_view value;  // the raw value, views the form data or a decoded copy
    std::string filename;    // of an upload
};

// The found value cut to the limit, tidied and checked by its type, and
// stored with the upload's name and size.
FieldStatus check_and_store(const FieldRequest& r, std::string_view value, std::string_view filename) {
    const FieldType& type = r.type;
    const std::string& format = r.format;
    std::string owned;  // the value once it had to be changed
    auto own = [&](std::string s) {
        owned = std::move(s);
        value = owned;
    };

    FieldStatus status = FieldStatus::stored;
    if (value.empty()) status = FieldStatus::empty;
    if (r.limit > 0 && static_cast<unsigned long long>(r.limit) < value.size()) {
        // The limit counts characters in UTF-8 text (a form says how many
        // letters a name may have), bytes in an upload and in other values.
        std::size_t cut = static_cast<std::size_t>(r.limit);
        if (!type.is('F') && utf8::is_text(value)) cut = after_chars(value, cut);
        if (cut < value.size()) {
            value = value.substr(0, cut);
            status = FieldStatus::truncated;
        }
    }
    if (!type.is('F')) value = trim(value);

    // Tidying that the check judges.
    if (type.is('P') && format == "D") {
        std::string s;
        s.reserve(value.size());
        for (char c : value) {
            if (c == ' ') continue;
            if (c == '[' || c == '{') c = '(';
            else if (c == ']' || c == '}') c = ')';
            s += c;
        }
        own(std::move(s));
    }
    if (type.is('P') && format == "I" && !value.empty() && value.find('+') == npos) own("+" + std::string(value));
    if ((type.is('T') || type.is('A')) && (format == "U" || format == "L")) {
        if (utf8::is_text(value)) {
            own(format == "U" ? text::utf8_upper(value) : text::utf8_lower(value));
        } else {
            const text::CaseMap& map = text::CaseMap::instance();
            own(format == "U" ? map.upper(value) : map.lower(value));
        }
    }
    if (type.is('B') && value.empty()) own(format);

    // The check, and the shape the value is stored in.  A date is judged
    // by the date engine, not by the character check.
    if (status == FieldStatus::stored && !type.is('B') && !type.is('D') && !type.is('F') &&
        !cgi::check_value_type(value, type.letter, r.format_letter))
        status = FieldStatus::invalid;
    if (type.is('D') && !value.empty()) {
        std::string s(value);
        for (char& c : s)
            if (c == '/') c = '-';
        own(std::move(s));
        if (!dates::is_valid_date(dates::convert_date(value, r.format_letter, 'I'))) status = FieldStatus::invalid;
    }
    if (status == FieldStatus::stored && type.is('C') && !value.empty()) {
        std::string_view v = value;
        if (format == "W") {
            const std::size_t dot = v.find('.');
            if (dot != npos) v = v.substr(0, dot);
        }
        std::string s;
        for (char c : v)
            if (c != '$' && c != ',' && c != ' ') s += c;
        own(std::move(s));
    }
    if (status == FieldStatus::stored && type.is('P') && format == "D") {
        const std::size_t close = value.find(')');
        const std::size_t after = close == npos ? 0 : close + 1;  // 1-based; 0 when there is none
        own(insert_blank(insert_blank(value, after + 4), after + 1));
    }
    if (status == FieldStatus::stored && (type.is('I') || type.is('N'))) {
        const int sign = number_sign(value);
        if (format == "P" && sign < 0) status = FieldStatus::invalid;
        if (format == "N" && sign > 0) status = FieldStatus::invalid;
        if (type.is('N') && (format == "P" || format == "N") && value.find_first_of("0123456789") == npos)
            status = FieldStatus::invalid;
    }
    // Any type made of these letters alone ("N", but also "NC") gets the 0.
    if (status == FieldStatus::stored && only_of(type.text, "NCI") && !value.empty() && value[0] == '.')
        own("0" + std::string(value));
    // An empty upload is still a file the visitor chose: its name and size
    // 0 tell it from a file field left blank.
    if ((status == FieldStatus::stored || status == FieldStatus::empty) && type.is('F')) {
        setvariable(r.var + "_name", filename);
        setvariable(r.var + "_size", std::to_string(value.size()));
    }
    if (!value.empty() && !setvariable(r.var, value)) status = FieldStatus::not_stored;
    return status;
}

std::string invalid_message(const FieldType& type, std::string_view format) {
    if (type.is('D')) {
        if (format == "A") return " contains an invalid date. Use format: mm/dd/yyyy.";
        if (format == "S") return " contains an invalid date. Use format: yyyymmdd.";
        return " contains an invalid date. Use format: dd/mm/yyyy.";
    }
    if (type.is('C')) return " contains an invalid currency value.";
    if (type.is('E')) return " contains an invalid e-mail address.";
    if (type.is('I')) return " contains an invalid integer number.";
    if (type.is('N')) return " contains an invalid number.";
    if (type.is('P')) {
        if (format == "I")
            return " contains an invalid phone number. Use format +country-code area-code number.";
        return " contains an invalid phone number. Use format (area-code) number.";
    }
    return " contains invalid characters.";
}

// MESSAGE for the user, when the flags ask for one; it is never cleared.
void leave_message(const FieldRequest& r, FieldStatus status) {
    if (r.flag != 'M' && r.flag != 'V') return;
    std::string message;
    if (status == FieldStatus::truncated)
        message = "\" has been truncated. Only " + std::string(r.limit_text) + " characters are permitted.";
    else if (status == FieldStatus::invalid)
        message = std::string("\"") + invalid_message(r.type, r.format);
    else if (status == FieldStatus::empty && r.flag == 'M')
        message = "\" is mandatory.";
    if (!message.empty()) setvariable("MESSAGE", "The field \"" + r.display + message);
}

// Checks and stores what the search found, and explains it.
FieldStatus conclude(const FieldRequest& r, const Search& search) {
    FieldStatus status = FieldStatus::no_form_data;
    if (search.found) {
        status = check_and_store(r, search.value, search.filename);
    } else if (search.form_data) {
        status = FieldStatus::missing;
        // A check box or radio group that was not ticked takes its default.
        if (r.type.is('B')) status = setvariable(r.var, r.format) ? FieldStatus::stored : FieldStatus::not_stored;
    }
    leave_message(r, status);
    return status;
}

FieldStatus from_urlencoded(const FieldRequest& r) {
    // The form data is scanned where the interpreter hands it over: a
    // script reads many fields of one body, and each copy would cost.
    bool form_data = false;
    cgi::FieldValue field;
    lendvariable("WWWFORMDATA", [&](std::string_view formdata) {
        const std::string_view data = trim(formdata);
        if (data.empty()) return;
        form_data = true;
        if (r.text_field) field = cgi::urlencoded_text_field_of_form(data, *r.text_field, text::CaseMap::instance());
        else field = cgi::urlencoded_field_of_form(data, r.field, text::CaseMap::instance());
    });
    return conclude(r, {form_data, field.found, field.value, {}});
}

constexpr std::size_t prefix_size = 64 * 1024;

// The parts of the multipart body getformdata kept, listed once for every
// getfielddata after it: a script reads a form field by field, and with a
// large upload each search would read the whole body again.  Keyed by the
// kept body (its serial) and the delimiter; used only while WWWFORMDATA
// still holds that body, which each call checks by the first 64 KB of the
// variable, fetched and compared: a script that replaces or changes the
// form data there is answered from what it holds now, and the kept body is
// dropped.  The interpreter has no cheaper way to learn a value's length
// than copying the value (5 ms for 50 MB, more than the search it saves),
// so a change past the first 64 KB that leaves them alone goes unseen: the
// answers then come from the body as it was sent.  Only the script itself
// can make such a change, never a visitor, whose request is what was kept.
// It is the one piece of state kept between calls besides the URL-encoded
// index: a CGI request is a process running one script, and the
// interpreter calls this library from that script's thread only.  Its
// memory is the body read, kept instead of freed, and the list, never more
// than the body's size again (see PartIndex).
class KeptParts {
public:
    // The kept body, when WWWFORMDATA (whose first bytes are
    // prefix; longer: it goes on past them) still holds it; else the kept
    // body is dropped and nothing answers.
    std::optional<std::string_view> body(std::string_view prefix, bool longer) {
        cgi::KeptFormBody& kept = cgi::kept_form_body();
        if (built_ && serial_ != kept.serial) forget();  // built on a body dropped since
        const std::string_view bytes = kept.bytes.view();
        if (bytes.empty()) return std::nullopt;
        if (longer && bytes.size() >= prefix_size && prefix.size() == prefix_size &&
            std::memcmp(bytes.data(), prefix.data(), prefix_size) == 0)
            return bytes;
        kept.drop();
        forget();
        return std::nullopt;
    }

    // The index of data (the kept body, closed) for this delimiter.
    const cgi::PartIndex& index(std::string_view data, const std::string& delimiter) {
        const unsigned long serial = cgi::kept_form_body().serial;
        if (!built_ || serial != serial_ || delimiter != delimiter_) {
            index_ = cgi::PartIndex(data, delimiter);
            built_ = true;
            serial_ = serial;
            delimiter_ = delimiter;
        }
        return index_;
    }

private:
    void forget() {
        index_ = cgi::PartIndex();
        built_ = false;
    }

    cgi::PartIndex index_;
    bool built_ = false;
    unsigned long serial_ = 0;
    std::string delimiter_;
};

FieldStatus from_multipart(const FieldRequest& r, std::string_view content_type) {
    const std::string delimiter = cgi::multipart_delimiter(content_type);
    // An upload is its field's first part; any other field gathers every
    // part of its name, as a multiple choice is sent.
    const bool first_only = r.type.is('F');
    // The text fields of a form with an upload mostly come first, and the
    // upload may be megabytes: a form that fits in the first bytes of the
    // data is read from a copy of those alone, and so is an upload whose
    // part lies wholly in them.  That part, ended by the next delimiter, is
    // the part that a search of the whole data finds: the first match of
    // every search lies inside the prefix, and only the end of the data is
    // trimmed or closed.  A field that may have more parts past the prefix
    // needs the whole data.
    const std::unique_ptr<char[]> buffer(new char[prefix_size]);
    bool longer = false;
    const std::string_view prefix(buffer.get(), getvariableprefix("WWWFORMDATA", buffer.get(), prefix_size, longer));
    static KeptParts kept;
    const std::optional<std::string_view> body = kept.body(prefix, longer);
    if (longer && first_only) {
        const cgi::Field field = cgi::find_field(trim(prefix), delimiter, r.field, true);
        if (field.found && field.ended) return conclude(r, {true, true, field.text(), field.filename});
    }

    // The whole data is concluded on while it is still lent, so an upload
    // is stored straight from it without a copy of its own.
    bool form_data = false;
    std::optional<FieldStatus> status;
    auto from_whole = [&](std::string_view whole) {
        if (whole.empty()) return;
        form_data = true;
        if (whole.size() <= 10) return;  // too short to hold a part
        std::string_view data = trim(whole);
        std::string closed;  // the data with the closing delimiter line it lacked
        const std::string closing = delimiter + "--";
        // Closed data most often ends with the closing line.
        const bool was_closed = data.ends_with(closing) || cgi::Finder(closing).find(data) != npos;
        if (!was_closed) {
            closed.reserve(data.size() + closing.size() + 2);
            closed.append(data).append("\r\n").append(closing);
            data = closed;
        }
        std::optional<cgi::Field> field;
        if (body && was_closed) field = kept.index(data, delimiter).find(r.field, first_only);
        if (!field) field = cgi::find_field(data, delimiter, r.field, first_only);
        status = conclude(r, {true, field->found, field->text(), field->filename});
    };
    // A short form was copied whole already; a long one is read from the
    // kept body while the variable holds it, or lent.
    if (!longer) {
        if (!prefix.empty()) from_whole(prefix);
    } else if (body) {
        from_whole(*body);
    } else {
        lendvariable("WWWFORMDATA", from_whole);
    }
    if (status) return *status;
    return conclude(r, {form_data, false, {}, {}});
}

}  // namespace

// getfielddata(field, limit, type [, format [, variable [, flags [, display]]]]) -> "-1".."5"
TAVIMOR_FUNCTION(getfielddata) {
    // The field name is also the variable's name when none is given.
    if (call.any_nul({0, 4})) return status_text(FieldStatus::not_stored);
    const FieldRequest request = read_request(call);
    store_default(request);
    const std::string content_type = env("CONTENT_TYPE");
    const std::string kind = upper(content_type);
    FieldStatus status;
    if (kind.empty() || contains(kind, "APPLICATION/X-WWW-FORM-URLENCODED")) status = from_urlencoded(request);
    else if (contains(kind, "MULTIPART/FORM-DATA")) status = from_multipart(request, content_type);
    else status = conclude(request, {true, false, {}, {}});  // form data of another kind holds no fields
    return status_text(status);
}

// validate(variable [, limit [, type [, format]]]) -> "0" valid, "1" fails its type, "2" too long
TAVIMOR_FUNCTION(validate) {
    if (call.holds_nul(0)) return fails_type;
    const std::string value = getvariable(call.arg(0));
    const std::string type = call.upper(2);
    const char type_letter = type.empty() ? 'T' : type[0];
    const std::string format = call.upper(3);
    const char format_letter = format.empty() ? '-' : format[0];

    const char* status = cgi::check_value_type(value, type_letter, format_letter) ? valid : fails_type;
    // A limit beyond the 32-bit range is no limit.
    const long long limit = parse_whole(call.arg(1)).value_or(0);
    if (limit > 0 && limit <= std::numeric_limits<std::int32_t>::max() &&
        value.size() > static_cast<unsigned long long>(limit) &&
        (!utf8::is_text(value) || after_chars(value, static_cast<std::size_t>(limit)) < value.size()))
        status = too_long;
    return status;
}
