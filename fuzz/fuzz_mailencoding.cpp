// The encoders of outgoing mail on any bytes: quoted-printable lines, header
// words and attachment parameters.  The first byte picks the character set
// (UTF-8 or Latin-1) and the room left for the first word; the rest is the
// text.  Each output is decoded here again and must give the text back, and
// keep to its line and word lengths.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "frame/utf8.h"
#include "net/base64.h"
#include "net/mail_encoding.h"

namespace {

using namespace tavimor::net;

void check(bool condition) {
    if (!condition) std::abort();
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    check(false);
    return 0;
}

// The quoted-printable lines decoded: soft breaks joined, codes turned back.
std::string qp_decoded(std::string_view lines) {
    std::string out;
    std::size_t pos = 0;
    while (pos < lines.size()) {
        const auto eol = lines.find("\r\n", pos);
        check(eol != std::string_view::npos);
        std::string_view line = lines.substr(pos, eol - pos);
        check(line.size() <= 76);
        check(line.empty() || (line.back() != ' ' && line.back() != '\t'));
        check(line.empty() || line.front() != '.');
        const bool soft = line.ends_with('=');
        if (soft) line.remove_suffix(1);
        for (std::size_t i = 0; i < line.size(); ++i) {
            const auto c = static_cast<unsigned char>(line[i]);
            check(c >= 32 && c < 127);
            if (line[i] == '=') {
                check(i + 2 < line.size());
                out.push_back(static_cast<char>(hex_value(line[i + 1]) * 16 + hex_value(line[i + 2])));
                i += 2;
            } else {
                out.push_back(line[i]);
            }
        }
        if (!soft) out.append("\r\n");
        pos = eol + 2;
    }
    return out;
}

// One encoded word's bytes.
std::string word_decoded(std::string_view word, std::string_view charset) {
    const std::string head = "=?" + std::string(charset) + "?";
    check(word.substr(0, head.size()) == head && word.size() >= head.size() + 4 && word.ends_with("?="));
    const char kind = word[head.size()];
    check(word[head.size() + 1] == '?');
    const std::string_view body = word.substr(head.size() + 2, word.size() - head.size() - 4);
    if (kind == 'B') return base64_decode(body);
    check(kind == 'Q');
    std::string out;
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '_') {
            out.push_back(' ');
        } else if (body[i] == '=') {
            check(i + 2 < body.size());
            out.push_back(static_cast<char>(hex_value(body[i + 1]) * 16 + hex_value(body[i + 2])));
            i += 2;
        } else {
            check(body[i] != '?' && body[i] != ' ' && body[i] != '"');
            out.push_back(body[i]);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool utf8 = data[0] & 1;
    const std::size_t first_room = 20 + (data[0] >> 1) % 60;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const mail::Charset cs{utf8 ? "utf-8" : "iso-8859-1", utf8, true};

    // A text that does not end a line gains the line end of its last line.
    const std::string lines = mail::quoted_printable(text, utf8);
    const std::string back = qp_decoded(lines);
    check(back == text || back == std::string(text) + "\r\n");

    const std::vector<std::string> words = mail::encoded_words(text, cs, first_room);
    std::string joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string bytes = word_decoded(words[i], cs.name);
        check(!bytes.empty());
        // Words of UTF-8 text hold whole characters.
        if (utf8 && tavimor::utf8::valid(text)) check(tavimor::utf8::valid(bytes));
        // Longer than its room only when a single character does not fit.
        std::size_t end = 0;
        if (utf8) tavimor::utf8::next(bytes, end);
        check(words[i].size() <= (i == 0 ? first_room : mail::word_limit) || std::max<std::size_t>(end, 1) == bytes.size());
        joined += bytes;
    }
    check(joined == text);

    if (tavimor::utf8::has_high_bytes(text)) {
        for (const auto& line : mail::attachment_headers("application/octet-stream", text, cs))
            check(line.size() <= mail::header_line);
        for (const auto& line : mail::text_header("Subject: ", text, cs)) check(line.size() <= mail::header_line);
    }
    return 0;
}
