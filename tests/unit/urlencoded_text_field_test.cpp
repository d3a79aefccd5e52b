// UTF-8 field names in URL-encoded form data: the scan and the form's index
// against a plain reading (split at "&", the name decoded and folded) on
// random forms whose names are written in either case, as %XX in either
// case of hexadecimal digits or as raw bytes, and under a code page whose
// upper case turns the byte index away.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cgi/field_data.h"
#include "frame/text_helpers.h"
#include "text/casemap.h"

using namespace tavimor;

namespace {

std::string decoded(std::string_view raw) {
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '+') out += ' ';
        else if (raw[i] != '%') out += raw[i];
        else if (i + 2 < raw.size() && hex_digit(raw[i + 1]) >= 0 && hex_digit(raw[i + 2]) >= 0) {
            out += static_cast<char>(hex_digit(raw[i + 1]) * 16 + hex_digit(raw[i + 2]));
            i += 2;
        }
    }
    return out;
}

cgi::FieldValue reference(const std::string& data, const std::string& folded) {
    cgi::FieldValue f;
    for (std::size_t p = 0; p <= data.size();) {
        std::size_t end = data.find('&', p);
        if (end == std::string::npos) end = data.size();
        const std::string piece = data.substr(p, end - p);
        const std::size_t eq = piece.find('=');
        if (eq != std::string::npos && text::utf8_fold(decoded(piece.substr(0, eq))) == folded) {
            if (f.found) f.value += "\r\n";
            f.value += decoded(piece.substr(eq + 1));
            f.found = true;
        }
        p = end + 1;
    }
    return f;
}

// A name's UTF-8 bytes written as a browser or a hand might.
std::string encoded(const std::string& name, std::mt19937& random) {
    std::string out;
    static const char hex_upper[] = "0123456789ABCDEF", hex_lower[] = "0123456789abcdef";
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        const int how = static_cast<int>(random() % 3);
        if (how == 0) {
            out += c;
        } else {
            const char* hex = how == 1 ? hex_upper : hex_lower;
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

}  // namespace

TEST(UrlEncodedTextField, ScanAndIndexAgreeWithAPlainReading) {
    text::CaseMap::Table ascii_table, turkish_table;
    for (int c = 0; c < 256; ++c) ascii_table[c] = static_cast<unsigned char>(upper_ascii(static_cast<char>(c)));
    turkish_table = ascii_table;
    turkish_table['i'] = 0xdd;
    const text::CaseMap ascii(ascii_table), turkish(turkish_table);
    // Each name in two cases: the field is sent in one, asked for in the other.
    const char* const names[][2] = {
        {"stra\u00DFe", "STRA\u00DFE"}, {"\u00E9cole", "\u00C9COLE"}, {"\u03C3\u03BF\u03C6\u03AF\u03B1", "\u03A3\u039F\u03A6\u038A\u0391"},
        {"\u0131sim", "ISIM"}, {"\u6771\u4EAC", "\u6771\u4EAC"}, {"\u00E9=a", "\u00C9=A"},
    };
    std::mt19937 random(5);
    int hits = 0;
    for (int round = 0; round < 1000; ++round) {
        std::string data;
        for (int k = static_cast<int>(random() % 10); k > 0; --k) {
            const auto& n = names[random() % 6];
            if (!data.empty()) data += '&';
            if (random() % 5 == 0) data += "i=1";  // an ASCII field the Turkish map upper-cases away
            else data += encoded(n[random() % 2], random) + "=v%41+" + std::to_string(k);
        }
        for (const text::CaseMap* map : {&ascii, &turkish})
            for (int pass = 0; pass < 2; ++pass)
                for (const auto& n : names) {
                    const std::string folded = text::utf8_fold(n[1]);
                    const cgi::FieldValue want = reference(data, folded);
                    const cgi::FieldValue scan = cgi::urlencoded_text_field(data, folded);
                    const cgi::FieldValue index = cgi::urlencoded_text_field_of_form(data, folded, *map);
                    ASSERT_EQ(scan.found, want.found) << n[1] << " in " << data;
                    ASSERT_EQ(scan.value, want.value) << n[1] << " in " << data;
                    ASSERT_EQ(index.found, want.found) << n[1] << " in " << data;
                    ASSERT_EQ(index.value, want.value) << n[1] << " in " << data;
                    hits += want.found;
                }
    }
    EXPECT_GT(hits, 3000);  // the names do meet
}
