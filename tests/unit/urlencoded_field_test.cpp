// Finding a field in URL-encoded form data, against a plain reading of the
// rules on random forms: fields on either side of the scanner's 16- and
// 64-byte blocks, repeated and differently cased names, names holding "&"
// or "=", a locale whose upper case moves a byte elsewhere.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "cgi/field_data.h"
#include "frame/text_helpers.h"
#include "text/casemap.h"

using namespace tavimor;

namespace {

// The form split at every "&" into pieces "name=value"; a piece matches when
// it starts with the name (byte by byte, code-page or ASCII upper case) and
// "=".  A piece that matched swallows the next ones its name ran into.
cgi::FieldValue reference(const std::string& data, const std::string& name, const text::CaseMap& map) {
    cgi::FieldValue f;
    auto same = [&](char c, char n) { return map.upper(c) == n || upper_ascii(c) == n; };
    std::size_t p = 0;
    while (p <= data.size()) {
        bool match = data.size() - p >= name.size() + 1;
        for (std::size_t k = 0; match && k < name.size(); ++k) match = same(data[p + k], name[k]);
        match = match && same(data[p + name.size()], '=');
        std::size_t from = match ? p + name.size() + 1 : p;
        std::size_t end = data.find('&', from);
        if (end == std::string::npos) end = data.size();
        if (match) {
            if (f.found) f.value += "\r\n";
            const std::string raw = data.substr(from, end - from);
            for (std::size_t i = 0; i < raw.size(); ++i) {
                if (raw[i] == '+') f.value += ' ';
                else if (raw[i] != '%') f.value += raw[i];
                else if (i + 2 < raw.size() && hex_digit(raw[i + 1]) >= 0 && hex_digit(raw[i + 2]) >= 0) {
                    f.value += static_cast<char>(hex_digit(raw[i + 1]) * 16 + hex_digit(raw[i + 2]));
                    i += 2;
                }
            }
            f.found = true;
        }
        p = end + 1;
    }
    return f;
}

text::CaseMap asciimap() {
    text::CaseMap::Table t;
    for (int c = 0; c < 256; ++c) t[c] = static_cast<unsigned char>(upper_ascii(static_cast<char>(c)));
    return text::CaseMap(t);
}

}  // namespace

TEST(UrlEncodedField, AgreesWithAPlainReadingOnRandomForms) {
    text::CaseMap ascii = asciimap();
    text::CaseMap::Table turkish_table = ascii.upper_table();
    turkish_table['i'] = 0xdd;  // ISO-8859-9: i upper-cases to a dotted capital I
    text::CaseMap turkish(turkish_table);
    const char* const names[] = {"A", "AB", "ABI", "ABCDEFGHIJ", "A&B", "A=B", "I", "ABCDEFGHI\xdd"};
    const std::string alphabet = "aAbB==&&&%2f+ iI\xdd";
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string data(random() % 300, ' ');
        for (char& c : data) c = alphabet[random() % alphabet.size()];
        // Plant whole fields so that matches are common.
        for (int k = random() % 8; k > 0; --k) {
            const std::string field = std::string(names[random() % 8]) + "=v%41+" + std::to_string(round);
            data.insert(random() % (data.size() + 1), "&" + field + "&");
        }
        for (const char* n : names)
            for (const text::CaseMap* map : {&ascii, &turkish}) {
                const cgi::FieldValue want = reference(data, n, *map);
                const cgi::FieldValue got = cgi::urlencoded_field(data, n, *map);
                ASSERT_EQ(got.found, want.found) << n << " in " << data;
                ASSERT_EQ(got.value, want.value) << n << " in " << data;
            }
        // A script's run of calls on one form: the first scans, the later
        // ones answer from the form's index where it can.
        for (const text::CaseMap* map : {&ascii, &turkish})
            for (int pass = 0; pass < 2; ++pass)
                for (const char* n : names) {
                    const cgi::FieldValue want = reference(data, n, *map);
                    const cgi::FieldValue got = cgi::urlencoded_field_of_form(data, n, *map);
                    ASSERT_EQ(got.found, want.found) << n << " in " << data;
                    ASSERT_EQ(got.value, want.value) << n << " in " << data;
                }
    }
}

TEST(UrlEncodedField, AMatchedNameIsNotSearchedAgain) {
    // "A=&A" matches at the start with an empty value; the "&" inside it
    // starts no second match, though "A=&A=x" follows it.
    const cgi::FieldValue f = cgi::urlencoded_field("A=&A=&A=x", "A=&A", asciimap());
    EXPECT_TRUE(f.found);
    EXPECT_EQ(f.value, "");
    EXPECT_EQ(reference("A=&A=&A=x", "A=&A", asciimap()).value, "");
}
