// Header words, extended parameters and quoted-printable lines for the
// messages sendsmtp writes.
//
// Choices where the mail formats leave room:
// - a header text is encoded whole (the blanks inside the words), Q or B
//   chosen once per text by which is shorter, so readers that decode only
//   whole headers and readers that decode word by word show the same; a
//   text too long for one word is split after a blank where one fits;
// - a character set name with anything but letters, digits, "-", "_" and
//   "+" cannot stand in an encoded word: with it the header texts go as
//   given, as they did before;
// - in quoted-printable text only CR LF is a line end; a lone CR or LF
//   stays a character of the line (=0D, =0A), so the text comes back with
//   exactly the bytes it had, and the dot, digits and punctuation are
//   encoded too, so no line can start with a dot or be changed by a relay.
#include "net/mail_encoding.h"

#include "frame/text_helpers.h"
#include "frame/utf8.h"
#include "net/base64.h"

namespace tavimor::net::mail {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";
// Longest quoted-printable line before its soft break.
constexpr std::size_t qp_line = 74;

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Characters that stand for themselves in a Q word anywhere a word may
// stand, a display name included.
bool q_plain(unsigned char c) { return is_alnum(c) || c == '!' || c == '*' || c == '+' || c == '-' || c == '/'; }

std::size_t q_size(unsigned char c) { return q_plain(c) || c == ' ' ? 1 : 3; }

void append_hex(std::string& out, char prefix, unsigned char c) {
    out.push_back(prefix);
    out.push_back(hex_digits[c >> 4]);
    out.push_back(hex_digits[c & 15]);
}

bool word_charset(std::string_view name) {
    if (name.empty()) return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (!is_alnum(c) && c != '-' && c != '_' && c != '+') return false;
    }
    return true;
}

// End of the character that starts at pos: UTF-8 sequences (an ill-formed
// one as far as it goes) or single bytes.
std::size_t character_end(std::string_view text, std::size_t pos, const Charset& cs) {
    if (!cs.utf8) return pos + 1;
    utf8::next(text, pos);
    return pos;
}

// Bytes that stand for themselves in an extended parameter value.
bool attribute_char(unsigned char c) {
    if (is_alnum(c)) return true;
    switch (c) {
        case '!': case '#': case '$': case '&': case '+': case '-': case '.':
        case '^': case '_': case '`': case '{': case '|': case '}': case '~':
            return true;
        default:
            return false;
    }
}

void append_percent(std::string& out, std::string_view bytes) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (attribute_char(c))
            out.push_back(ch);
        else
            append_hex(out, '%', c);
    }
}

// "attribute*=charset''value" when it fits a continuation line, else
// "attribute*0*=charset''..." and further numbered pieces, each cut at a
// character boundary so that every piece decodes on its own.
std::vector<std::string> extended_parameter(std::string_view attribute, std::string_view value, const Charset& cs) {
    std::string whole = std::string(attribute) + "*=" + cs.name + "''";
    append_percent(whole, value);
    if (whole.size() + 1 <= header_line) return {whole};
    std::vector<std::string> atoms;
    const std::size_t room = header_line - 2;  // the leading blank and the ";"
    std::string piece;
    for (std::size_t pos = 0, n = 0; pos < value.size(); ++n) {
        std::string atom = std::string(attribute) + "*" + std::to_string(n) + "*=" + (n == 0 ? cs.name + "''" : "");
        const std::size_t empty = atom.size();
        while (pos < value.size()) {
            const std::size_t end = character_end(value, pos, cs);
            piece.clear();
            append_percent(piece, value.substr(pos, end - pos));
            if (atom.size() + piece.size() > room && atom.size() > empty) break;
            atom += piece;
            pos = end;
        }
        if (pos < value.size()) atom.push_back(';');
        atoms.push_back(std::move(atom));
    }
    return atoms;
}

// True when line holds the code of a UTF-8 continuation byte at pos.
bool continuation_code(std::string_view line, std::size_t pos) {
    if (pos + 1 >= line.size() || line[pos] != '=') return false;
    const char d = line[pos + 1];
    return d == '8' || d == '9' || d == 'A' || d == 'B';
}

// Appends one encoded hard line, broken after the last blank that fits (or
// at 74 characters, never inside an "=XX", and for UTF-8 never inside a
// character's codes) with soft breaks.  The rest is its own line when it
// holds something or the text goes on after it.
void append_broken(std::string& out, std::string_view line, bool line_end, bool utf8) {
    std::size_t pos = 0;
    while (line.size() - pos >= qp_line) {
        const std::string_view rest = line.substr(pos);
        const auto blank = rest.substr(0, qp_line).rfind(' ');
        std::size_t cut = blank != std::string_view::npos ? blank + 1 : qp_line;
        if (rest[cut - 1] == '=')
            cut -= 1;
        else if (cut >= 2 && rest[cut - 2] == '=')
            cut -= 2;
        // A character has at most three continuation bytes.
        for (int i = 0; utf8 && i < 3 && cut > 3 && continuation_code(rest, cut) && rest[cut - 3] == '='; ++i) cut -= 3;
        out.append(rest.substr(0, cut));
        out.append("=\r\n");
        pos += cut;
    }
    if (pos < line.size() || line_end) {
        out.append(line.substr(pos));
        out.append("\r\n");
    }
}

}  // namespace

Charset message_charset(std::string_view set, const std::vector<std::string_view>& texts) {
    if (!set.empty())
        return {std::string(set), equal_nocase(set, "utf-8") || equal_nocase(set, "utf8"), word_charset(set)};
    bool beyond = false;
    for (const std::string_view t : texts) {
        if (!utf8::has_high_bytes(t)) continue;
        if (!utf8::is_text(t)) return {"us-ascii", false, false};
        beyond = true;
    }
    if (beyond) return {"utf-8", true, true};
    return {"us-ascii", false, false};
}

std::string_view whole_characters(std::string_view text) {
    std::size_t back = 0;
    while (back < 3 && back < text.size() &&
           utf8::is_continuation(static_cast<unsigned char>(text[text.size() - 1 - back])))
        ++back;
    if (back == text.size()) return text;
    const std::size_t lead = text.size() - 1 - back;
    if (utf8::sequence_length(static_cast<unsigned char>(text[lead])) <= back + 1) return text;
    const std::string_view rest = text.substr(0, lead);
    return utf8::is_text(rest) ? rest : text;
}

std::vector<std::string> encoded_words(std::string_view text, const Charset& cs, std::size_t first_room) {
    std::size_t q_total = 0;
    for (const char ch : text) q_total += q_size(static_cast<unsigned char>(ch));
    const bool q = q_total <= base64_length(text.size());
    const std::string head = "=?" + cs.name + (q ? "?Q?" : "?B?");
    const std::size_t overhead = head.size() + 2;

    std::vector<std::string> words;
    std::size_t room = first_room;
    for (std::size_t pos = 0; pos < text.size(); room = word_limit) {
        const std::size_t capacity = room > overhead ? room - overhead : 0;
        // Characters go into the word while its encoding fits; the first
        // goes in whatever its size, so the loop always moves on.
        std::size_t end = pos;
        std::size_t size = 0;
        while (end < text.size()) {
            const std::size_t next = character_end(text, end, cs);
            std::size_t grown = base64_length(next - pos);
            if (q) {
                grown = size;
                for (std::size_t i = end; i < next; ++i) grown += q_size(static_cast<unsigned char>(text[i]));
            }
            if (grown > capacity && end > pos) break;
            size = grown;
            end = next;
        }
        // A full word ends after its last blank, so that a reader that keeps
        // the blanks between words (as some do in display names) shows at
        // worst two blanks, never one inside a word.
        if (end < text.size()) {
            const auto blank = text.substr(pos, end - pos).rfind(' ');
            if (blank != std::string_view::npos && blank > 0) end = pos + blank + 1;
        }
        std::string word = head;
        if (q) {
            for (std::size_t i = pos; i < end; ++i) {
                const auto c = static_cast<unsigned char>(text[i]);
                if (c == ' ')
                    word.push_back('_');
                else if (q_plain(c))
                    word.push_back(static_cast<char>(c));
                else
                    append_hex(word, '=', c);
            }
        } else {
            base64_append(word, text.substr(pos, end - pos));
        }
        word.append("?=");
        words.push_back(std::move(word));
        pos = end;
    }
    return words;
}

void fold(std::vector<std::string>& lines, std::string start, const std::vector<std::string>& atoms) {
    std::string line = std::move(start);
    bool only_start = true;
    for (const auto& atom : atoms) {
        if (only_start) {
            line += atom;
            only_start = false;
        } else if (line.size() + 1 + atom.size() <= header_line) {
            line.push_back(' ');
            line += atom;
        } else {
            lines.push_back(std::move(line));
            line = " " + atom;
        }
    }
    lines.push_back(std::move(line));
}

std::vector<std::string> text_header(std::string_view label, std::string_view text, const Charset& cs) {
    std::vector<std::string> lines;
    if (!cs.encodes || !utf8::has_high_bytes(text) || header_line <= label.size()) {
        lines.push_back(std::string(label) + std::string(text));
        return lines;
    }
    fold(lines, std::string(label), encoded_words(text, cs, header_line - label.size()));
    return lines;
}

std::vector<std::string> address_header(std::string_view label, std::string_view entry, std::string_view tail,
                                        const Charset& cs) {
    std::vector<std::string> lines;
    const std::string_view whole = trim(entry);
    const auto lt = whole.rfind('<');
    if (cs.encodes && utf8::has_high_bytes(whole) && whole.ends_with('>') && lt != std::string_view::npos &&
        header_line > label.size()) {
        std::string_view display = trim(whole.substr(0, lt));
        if (utf8::has_high_bytes(display)) {
            std::string name;
            if (display.size() >= 2 && display.front() == '"' && display.back() == '"') {
                display = display.substr(1, display.size() - 2);
                for (std::size_t i = 0; i < display.size(); ++i) {
                    if (display[i] == '\\' && i + 1 < display.size()) ++i;
                    name.push_back(display[i]);
                }
            } else {
                name.assign(display);
            }
            std::vector<std::string> atoms = encoded_words(name, cs, header_line - label.size());
            atoms.push_back(std::string(whole.substr(lt)) + std::string(tail));
            fold(lines, std::string(label), atoms);
            return lines;
        }
    }
    lines.push_back(std::string(label) + std::string(entry) + std::string(tail));
    return lines;
}

std::vector<std::string> attachment_headers(std::string_view type, std::string_view name, const Charset& cs) {
    std::vector<std::string> lines;
    if (!cs.encodes || !utf8::has_high_bytes(name)) {
        lines.push_back("Content-Type: " + std::string(type) + "; name=" + quoted_string(name));
        lines.push_back("Content-Disposition: attachment; filename=" + quoted_string(name));
        return lines;
    }
    // The words stand inside the quotes of name="...", which the readers
    // that know no extended parameters look for; room for ` name="` and `"`.
    std::vector<std::string> atoms = encoded_words(name, cs, header_line - 8);
    atoms.front().insert(0, "name=\"");
    atoms.back().push_back('"');
    atoms.insert(atoms.begin(), std::string(type) + ";");
    fold(lines, "Content-Type: ", atoms);
    atoms = extended_parameter("filename", name, cs);
    atoms.insert(atoms.begin(), "attachment;");
    fold(lines, "Content-Disposition: ", atoms);
    return lines;
}

std::string quoted_string(std::string_view value) {
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (const char ch : value) {
        if (ch == '\r' || ch == '\n') continue;
        if (ch == '"' || ch == '\\') out.push_back('\\');
        out.push_back(ch);
    }
    out.push_back('"');
    return out;
}

std::string quoted_printable(std::string_view text, bool utf8) {
    std::string out;
    out.reserve(text.size() * 3 + text.size() / 24);
    std::string line;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto eol = text.find("\r\n", pos);
        const std::size_t stop = eol == std::string_view::npos ? text.size() : eol;
        line.clear();
        for (std::size_t i = pos; i < stop; ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == ' ' || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'))
                line.push_back(static_cast<char>(c));
            else
                append_hex(line, '=', c);
        }
        // Readers drop blanks at a line's end, so the last one is kept as a code.
        if (!line.empty() && line.back() == ' ') {
            line.pop_back();
            line.append("=20");
        }
        append_broken(out, line, eol != std::string_view::npos, utf8);
        pos = eol == std::string_view::npos ? text.size() : eol + 2;
    }
    return out;
}

}  // namespace tavimor::net::mail
