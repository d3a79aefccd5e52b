// Value-type rules: first the character set of the type, then the rules on
// the value's shape, stopping at the first failure.
#include "cgi/value_type.h"

#include "dates/date_engine.h"
#include "frame/text_helpers.h"
#include "frame/utf8.h"
#include "platform/locale.h"

namespace tavimor::cgi {

namespace {

// The characters a type admits; an empty set admits none.
std::string_view charset(char type, char subtype) {
    switch (type) {
    case 'A': return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.&- ";
    case 'N': return "0123456789.-";
    case 'D':
    case 'I': return "0123456789-";
    case 'P':
        if (subtype == 'D') return "0123456789() ";
        if (subtype == 'I') return "0123456789+ ";
        return {};
    case 'C': return "0123456789$.,";
    case 'E': return "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!#$%&'*+/=?^_`{|}~-.@";
    default: return {};
    }
}

// Type A over UTF-8 text: the ASCII characters of the set, and letters of
// every script as C.UTF-8 classes them; a combining mark (an accent sent
// apart from its letter, a vowel sign) is part of the letter before it.
bool check_alphanumeric_text(std::string_view value, std::string_view set) {
    bool mark_may_follow = false;
    for (std::size_t pos = 0; pos < value.size();) {
        const char32_t c = utf8::next(value, pos);
        if (c < 0x80) {
            if (set.find(static_cast<char>(c)) == std::string_view::npos) return false;
            mark_may_follow = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        } else if (platform::wide_is_alnum(c)) {
            mark_may_follow = true;
        } else if (!(mark_may_follow && platform::wide_is_combining(c))) {
            return false;
        }
    }
    return true;
}

bool all_in(std::string_view value, std::string_view set) {
    return value.find_first_not_of(set) == std::string_view::npos;
}

bool signs_only_first(std::string_view v) {
    if (v == "-" || v == "+") return false;
    return v.find_first_of("-+", 1) == std::string_view::npos;
}

bool check_number(std::string_view v) {
    if (!signs_only_first(v)) return false;
    const std::size_t dot = v.find('.');
    return dot == std::string_view::npos || v.find('.', dot + 1) == std::string_view::npos;
}

bool check_currency(std::string_view v) {
    const std::size_t len = v.size();
    for (std::size_t i = 0; i < len; ++i) {
        const std::size_t pos = i + 1;  // 1-based, as the layout rules count
        const char c = v[i];
        if (c == '.' && pos + 2 != len) return false;
        if (c == '$' && pos != 1) return false;
        if (c == ',' && (pos + 1 == len || pos == len)) return false;
    }
    std::string copy(v);
    if (!copy.empty() && copy[0] == '$') copy[0] = ' ';
    std::string_view work = trim(copy);
    if (work.find('.') != std::string_view::npos) work = work.substr(0, work.size() >= 3 ? work.size() - 3 : 0);
    // Commas separate groups of three digits, counted from the right.
    int counter = 0;
    for (std::size_t i = work.size(); i-- > 0;) {
        counter = counter == 4 ? 1 : counter + 1;
        if (work[i] == ',' && (counter != 4 || i == 0)) return false;
    }
    return true;
}

bool check_domestic_phone(std::string_view v) {
    bool closed = false;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t pos = i + 1;
        const char c = v[i];
        if (pos == 1 && c != '(') return false;
        if (pos > 1 && c == '(') return false;
        if (c == ')') {
            if (closed || pos == 2 || pos == 3) return false;
            closed = true;
        }
        if (c == ' ' && !closed) return false;
        if (pos >= 6 && !closed) return false;
    }
    return true;
}

bool check_international_phone(std::string_view v) {
    if (v.empty() || v[0] != '+' || v.find('+', 1) != std::string_view::npos) return false;
    int blanks = 0;
    std::size_t second_blank = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i] != ' ') continue;
        if (v[i - 1] == '+' || v[i - 1] == ' ') return false;
        ++blanks;
        if (blanks == 2) second_blank = i;
        if (blanks == 3 && i - second_blank - 1 < 3) return false;
    }
    return blanks >= 2;
}

bool all_upper_in(std::string_view text, std::string_view set) {
    for (char c : text)
        if (set.find(upper_ascii(c)) == std::string_view::npos) return false;
    return true;
}

// An address as people have them: a local part of the dot-atom characters
// (letters, digits and !#$%&'*+/=?^_`{|}~-, single dots between), "@", and
// a domain of labels of letters, digits and "-" separated by dots, none
// empty and the last of two characters at least, neither starting nor
// ending with "." or "-".
bool check_email(std::string_view v) {
    const std::size_t at = v.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == v.size()) return false;
    const std::string_view local = v.substr(0, at);
    const std::string_view domain = v.substr(at + 1);

    if (local.front() == '.' || local.back() == '.') return false;
    if (local.find("..") != std::string_view::npos) return false;
    if (!all_upper_in(local, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890!#$%&'*+/=?^_`{|}~-.")) return false;

    if (domain.find('.') == std::string_view::npos) return false;
    if (domain.front() == '.' || domain.front() == '-' || domain.back() == '.' || domain.back() == '-')
        return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = domain.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? domain.size() : dot;
        const std::size_t shortest = dot == std::string_view::npos ? 2 : 1;  // the last label: two
        if (end - start < shortest) return false;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return all_upper_in(domain, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890-.");
}

}  // namespace

bool check_value_type(std::string_view value, char type, char subtype) {
    if (value.empty()) return false;
    if (type == 'T') {
        for (const char c : value) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (u < 32 && u != 9 && u != 10 && u != 13) return false;
        }
        return true;
    }
    const std::string_view set = charset(type, subtype);
    if (type == 'A' && utf8::is_text(value)) return check_alphanumeric_text(value, set);
    if (set.empty() || !all_in(value, set)) return false;
    switch (type) {
    case 'N': return check_number(value);
    case 'C': return check_currency(value);
    case 'I': return signs_only_first(value);
    case 'D': {
        const char layout = (subtype == 'A' || subtype == 'S') ? subtype : 'I';
        return dates::is_valid_date(dates::convert_date(value, layout, 'I'));
    }
    case 'P': return subtype == 'D' ? check_domestic_phone(value) : check_international_phone(value);
    case 'E': return check_email(value);
    default: return true;  // alphanumeric: the set is the whole rule
    }
}

}  // namespace tavimor::cgi
