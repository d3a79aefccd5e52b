// getfielddata and validate: one field found in the request's form data
// (URL-encoded or multipart), normalised by its type, checked, stored, and
// explained to the user in MESSAGE when asked.
#include "cgi/field_data.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "cgi/multipart.h"
#include "cgi/value_type.h"
#include "dates/date_engine.h"
#include "frame/call.h"
#include "frame/text_helpers.h"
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
                const int a = (c >= 'a' && c <= 'z') ? c - 32 : c;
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
    // Whether the index answers for data read with map; keeps data when it
    // is another form than the last.
    bool answers(std::string_view data, const text::CaseMap& map) {
        if (map_ != &map || data.size() != form_.size() || std::memcmp(data.data(), form_.data(), data.size()) != 0) {
            map_ = &map;
            form_.assign(data);
            built_ = false;
            return false;
        }
        if (!built_) build();
        return usable_;
    }

    FieldValue find(std::string_view field_upper) const {
        FieldValue field;
        const auto hit = fields_.find(std::string(field_upper));
        if (hit == fields_.end()) return field;
        for (const std::size_t i : hit->second) {
            const Field& f = all_[i];
            if (field.found) field.value += "\r\n";
            decode_onto(field.value, std::string_view(form_).substr(f.value, f.end - f.value));
            field.found = true;
        }
        return field;
    }

private:
    struct Field {
        std::size_t value, end;  // where the value begins and ends
    };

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
                all_.push_back({p + equals + 1, end});
            }
            p = end + 1;
        }
        usable_ = true;
    }

    std::string form_;
    const text::CaseMap* map_ = nullptr;
    bool built_ = false, usable_ = false;
    std::vector<Field> all_;
    std::unordered_map<std::string, std::vector<std::size_t>> fields_;
};

}  // namespace

FieldValue urlencoded_field_of_form(std::string_view data, std::string_view field_upper,
                                    const text::CaseMap& map) {
    static FormIndex last;
    if (field_upper.find_first_of("=&") == npos && last.answers(data, map)) return last.find(field_upper);
    return urlencoded_field(data, field_upper, map);
}

}  // namespace tavimor::cgi

using namespace tavimor;

namespace {

std::string env(std::string_view name) { return platform::environment(name).value_or(std::string()); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != npos; }

// A whole number above 0 within long long, or 0 (no limit).
long long positive_limit(std::string_view text) {
    if (!is_integer(text) || text[0] == '-') return 0;
    long long n = 0;
    for (std::size_t i = (text[0] == '+') ? 1 : 0; i < text.size(); ++i) {
        const int d = text[i] - '0';
        if (n > (std::numeric_limits<long long>::max() - d) / 10) return std::numeric_limits<long long>::max();
        n = n * 10 + d;
    }
    return n;
}

// Sign of a checked integer or decimal number: -1, 0 or 1.  Values of any
// size are judged by their sign alone.
int number_sign(std::string_view v) {
    if (v.find_first_of("123456789") == npos) return 0;
    return (!v.empty() && v[0] == '-') ? -1 : 1;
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

std::string invalid_message(std::string_view type, std::string_view format) {
    if (type == "D") {
        if (format == "A") return " contains an invalid date. Use format: mm/dd/yyyy.";
        if (format == "S") return " contains an invalid date. Use format: yyyymmdd.";
        return " contains an invalid date. Use format: dd/mm/yyyy.";
    }
    if (type == "C") return " contains an invalid currency value.";
    if (type == "E") return " contains an invalid e-mail address.";
    if (type == "I") return " contains an invalid integer number.";
    if (type == "N") return " contains an invalid number.";
    if (type == "P") {
        if (format == "I")
            return " contains an invalid phone number. Use format +country-code area-code number.";
        return " contains an invalid phone number. Use format (area-code) number.";
    }
    return " contains invalid characters.";
}

}  // namespace

TAVIMOR_FUNCTION(getfielddata) {
    const std::string field = upper(call.arg(0));
    const std::string& limit_text = call.arg(1);
    const long long limit = positive_limit(upper(limit_text));
    const std::string type(trim(upper(call.arg(2))));
    const char type_letter = type.empty() ? '\0' : type[0];
    std::string format = upper(call.arg(3));
    if (format.empty()) format = "-";
    if (type_letter == 'P' && format != "I") format = "D";
    if (type_letter == 'D' && format != "A" && format != "S") format = "I";
    const char sub_letter = format[0];
    std::string var = upper(call.arg(4));
    if (var.empty()) var = field;
    const std::string flags = upper(call.arg(5));
    const char flag = flags.empty() ? '\0' : flags[0];
    std::string display(trim(call.arg(6)));
    if (display.empty()) display = field;

    // Type defaults, so that an absent field leaves a usable value.
    switch (type_letter) {
    case 'N':
    case 'I': setvariable(var, "0"); break;
    case 'C': setvariable(var, format == "W" ? "0" : "0.00"); break;
    case 'F':
        setvariable(var, "");
        setvariable(var + "_name", "");
        setvariable(var + "_size", "0");
        break;
    default: setvariable(var, ""); break;
    }

    int status = 0;
    bool found = false;
    bool concluded = false;
    std::string owned;          // the value when it had to be built or changed
    std::string_view value;     // the value as it stands
    std::string filename;

    // Checking and storing the value, once it is found or known to be
    // missing; it runs while the form data is still lent, so an upload is
    // stored straight from the body without a copy of its own.
    auto conclude = [&]() {
        if (!found) {
            if (status != -1) {
                status = 4;
                if (type == "B") {
                    status = 0;
                    if (!setvariable(var, format)) status = 5;
                }
            }
        } else {
            status = 0;
            auto own = [&](std::string s) {
                owned = std::move(s);
                value = owned;
            };
            if (value.empty()) status = 3;
            if (limit > 0 && static_cast<unsigned long long>(limit) < value.size()) {
                value = value.substr(0, static_cast<std::size_t>(limit));
                status = 1;
            }
            if (type != "F") value = trim(value);
            if (type == "P" && format == "D") {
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
            if (type == "P" && format == "I" && !value.empty() && value.find('+') == npos)
                own("+" + std::string(value));
            if ((type == "T" || type == "A") && (format == "U" || format == "L")) {
                const text::CaseMap& map = text::CaseMap::instance();
                own(format == "U" ? map.upper(value) : map.lower(value));
            }
            if (type == "B" && value.empty()) own(format);
            if (status == 0 && type != "B" && type != "D" && type != "F" &&
                !cgi::checkvaluetype(value, type_letter, sub_letter))
                status = 2;
            if (type == "D" && !value.empty()) {
                std::string s(value);
                for (char& c : s)
                    if (c == '/') c = '-';
                own(std::move(s));
                if (!dates::is_valid_date(dates::convert_date(value, sub_letter, 'I'))) status = 2;
            }
            if (status == 0 && type == "C" && !value.empty()) {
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
            if (status == 0 && type == "P" && format == "D") {
                const std::size_t close = value.find(')');
                const std::size_t r = close == npos ? 0 : close + 1;  // 1-based; 0 when there is none
                own(insert_blank(insert_blank(value, r + 4), r + 1));
            }
            if (status == 0 && (type == "I" || type == "N")) {
                const int sign = number_sign(value);
                if (format == "P" && sign < 0) status = 2;
                if (format == "N" && sign > 0) status = 2;
                if (type == "N" && (format == "P" || format == "N") && value.find_first_of("0123456789") == npos)
                    status = 2;
            }
            if (status == 0 && only_of(type, "NCI") && !value.empty() && value[0] == '.') own("0" + std::string(value));
            if (status == 0 && type == "F") {
                setvariable(var + "_name", filename);
                setvariable(var + "_size", std::to_string(value.size()));
            }
            if (!value.empty() && !setvariable(var, value)) status = 5;
        }

        if (flag == 'M' || flag == 'V') {
            std::string message;
            if (status == 1)
                message = "\" has been truncated. Only " + limit_text + " characters are permitted.";
            else if (status == 2)
                message = std::string("\"") + invalid_message(type, format);
            else if (status == 3 && flag == 'M')
                message = "\" is mandatory.";
            if (!message.empty()) setvariable("MESSAGE", "The field \"" + display + message);
        }
    };

    const std::string content_type = env("CONTENT_TYPE");
    const std::string type_upper = upper(content_type);
    if (type_upper.empty() || contains(type_upper, "APPLICATION/X-WWW-FORM-URLENCODED")) {
        // The form data is scanned where the interpreter hands it over: a
        // script reads many fields of one body, and each copy would cost.
        status = -1;
        lendvariable("WWWFORMDATA", [&](std::string_view formdata) {
            const std::string_view data = trim(formdata);
            if (data.empty()) return;
            status = 0;
            cgi::FieldValue f = cgi::urlencoded_field_of_form(data, field, text::CaseMap::instance());
            if (f.found) {
                found = true;
                owned = std::move(f.value);
                value = owned;
            }
        });
    } else if (contains(type_upper, "MULTIPART/FORM-DATA")) {
        const std::string delimiter = cgi::multipart_delimiter(content_type);
        // The text fields of a form with an upload mostly come first, and
        // the upload may be megabytes: a field whose part lies wholly in the
        // first bytes of the data is taken from a copy of those alone.  A
        // part found there, ended by the next delimiter, is the part that a
        // search of the whole data finds: the first match of every search
        // lies inside the prefix, and only the end of the data is trimmed
        // or closed.
        constexpr std::size_t prefix_size = 64 * 1024;
        const std::unique_ptr<char[]> buffer(new char[prefix_size]);
        bool longer = false;
        const std::string_view prefix(buffer.get(),
                                      getvariableprefix("WWWFORMDATA", buffer.get(), prefix_size, longer));
        if (longer) {
            cgi::Part part = cgi::find_part(trim(prefix), delimiter, field);
            if (part.found && part.ended) {
                status = 0;
                found = true;
                value = part.value;
                filename = std::move(part.filename);
                conclude();
                return std::to_string(status);
            }
        }
        status = -1;
        auto from_whole = [&](std::string_view whole) {
            if (whole.empty()) return;
            status = 0;
            if (whole.size() <= 10) return;
            std::string_view data = trim(whole);
            std::string closed;  // the data with the closing delimiter line it lacked
            const std::string closing = delimiter + "--";
            // Closed data most often ends with the closing line.
            if (!data.ends_with(closing) && cgi::Finder(closing).find(data) == npos) {
                closed.reserve(data.size() + closing.size() + 2);
                closed.append(data).append("\r\n").append(closing);
                data = closed;
            }
            cgi::Part part = cgi::find_part(data, delimiter, field);
            if (part.found) {
                found = true;
                value = part.value;
                filename = std::move(part.filename);
            }
            conclude();
            concluded = true;
        };
        // A short form was copied whole already.
        if (!longer && !prefix.empty()) from_whole(prefix);
        else lendvariable("WWWFORMDATA", from_whole);
    }

    if (!concluded) conclude();
    return std::to_string(status);
}

TAVIMOR_FUNCTION(validate) {
    const std::string value = getvariable(call.arg(0));
    const std::string type = upper(call.arg(2));
    const char type_letter = type.empty() ? 'T' : type[0];
    const std::string format = upper(call.arg(3));
    const char sub_letter = format.empty() ? '-' : format[0];

    const char* status = cgi::checkvaluetype(value, type_letter, sub_letter) ? "0" : "1";
    const std::string& limit_text = call.arg(1);
    if (is_integer(limit_text)) {
        long long limit = 0;
        bool fits = true;
        for (std::size_t i = (limit_text[0] == '-' || limit_text[0] == '+') ? 1 : 0; i < limit_text.size() && fits; ++i) {
            limit = limit * 10 + (limit_text[i] - '0');
            fits = limit <= std::numeric_limits<std::int32_t>::max();
        }
        if (fits && limit_text[0] != '-' && limit > 0 && value.size() > static_cast<unsigned long long>(limit))
            status = "2";
    }
    return status;
}
