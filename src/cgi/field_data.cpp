// getfielddata and validate: one field found in the request's form data
// (URL-encoded or multipart), normalised by its type, checked, stored, and
// explained to the user in MESSAGE when asked.
#include "cgi/field_data.h"

#include <cstdint>
#include <limits>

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
            const int hi = hexdigit(raw[i + 1]), lo = hexdigit(raw[i + 2]);
            if (hi < 0 || lo < 0) continue;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += c;
        }
    }
}

}  // namespace

FieldValue urlencoded_field(std::string_view data, std::string_view field_upper, const text::CaseMap& map) {
    // The data is read as "&" + data + "&" and searched for "&FIELD=" in
    // its code-page upper case.  Each "&" (and the start) is tried once, in
    // place: no copy of the data is made.
    FieldValue field;
    const std::size_t key = field_upper.size();
    // A byte matches when its code-page upper case or its ASCII upper case
    // is the name's byte: where the locale upper-cases an ASCII letter to
    // another byte (Turkish "i"), names still match without regard to ASCII
    // case.
    auto same = [&](char c, char name) { return map.upper(c) == name || upper_ascii(c) == name; };
    auto matches_at = [&](std::size_t p) {
        if (data.size() - p < key + 1) return false;
        for (std::size_t k = 0; k < key; ++k)
            if (!same(data[p + k], field_upper[k])) return false;
        return same(data[p + key], '=');
    };
    std::size_t p = 0;  // a name may begin here
    for (;;) {
        if (matches_at(p)) {
            const std::size_t start = p + key + 1;
            std::size_t end = data.find('&', start);
            if (end == npos) end = data.size();
            if (field.found) field.value += "\r\n";
            decode_onto(field.value, data.substr(start, end - start));
            field.found = true;
            if (end == data.size()) break;
            p = end + 1;
            continue;
        }
        const std::size_t amp = data.find('&', p);
        if (amp == npos) break;
        p = amp + 1;
    }
    return field;
}

}  // namespace tavimor::cgi

using namespace tavimor;

namespace {

std::string env(std::string_view name) { return platform::environment(name).value_or(std::string()); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != npos; }

// A whole number above 0 within long long, or 0 (no limit).
long long positive_limit(std::string_view text) {
    if (!isinteger(text) || text[0] == '-') return 0;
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
                if (!dates::isvaliddate(dates::convertdate(value, sub_letter, 'I'))) status = 2;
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
            cgi::FieldValue f = cgi::urlencoded_field(data, field, text::CaseMap::instance());
            if (f.found) {
                found = true;
                owned = std::move(f.value);
                value = owned;
            }
        });
    } else if (contains(type_upper, "MULTIPART/FORM-DATA")) {
        const std::string delimiter = cgi::multipart_delimiter(content_type);
        status = -1;
        lendvariable("WWWFORMDATA", [&](std::string_view whole) {
            if (whole.empty()) return;
            status = 0;
            if (whole.size() <= 10) return;
            std::string_view data = trim(whole);
            std::string closed;  // the data with the closing delimiter line it lacked
            const std::string closing = delimiter + "--";
            if (cgi::Finder(closing).find(data) == npos) {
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
        });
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
    if (isinteger(limit_text)) {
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
