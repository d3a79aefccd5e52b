// The UTF-8 rule and its cuts, replacement and counts.
#include <gtest/gtest.h>

#include <string>

#include "frame/utf8.h"

using namespace tavimor;

TEST(Utf8, TheRuleTellsTextFromBytes) {
    struct Case {
        std::string value;
        bool valid, text;
    } cases[] = {
        {"plain ascii", true, false},        {"Zo\xC3\xAB", true, true},
        {"10 \xE2\x82\xAC", true, true},     {"\xF0\x9F\x98\x80", true, true},
        {"caf\xE9", false, false},           {"\xC0\xAF", false, false},  // overlong
        {"\xED\xA0\x80", false, false},      {"\xF4\x90\x80\x80", false, false},
        {"\xE2\x82", false, false},          {"", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8::valid(c.value), c.valid) << c.value;
        // Under automatic, valid UTF-8 is not enough: plain ASCII is valid but has no multi-byte
        // character, so it is not text.
        EXPECT_EQ(utf8::is_text(c.value, utf8::Charset::automatic), c.text) << c.value;
        // A named charset settles the answer whatever the bytes are, so even "caf\xE9" is text
        // under utf8.
        EXPECT_TRUE(utf8::is_text(c.value, utf8::Charset::utf8));
        EXPECT_FALSE(utf8::is_text(c.value, utf8::Charset::latin1));
    }
}

TEST(Utf8, CutsLandOnCharacterBoundaries) {
    const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀: 1+2+3+4 bytes
    // The index is the byte limit and the value is where the cut lands. A limit of 2 falls inside
    // é and goes back to 1, limits 7 to 9 go back to 6, and 11 is past the end and gives the full
    // 10.
    const std::size_t expect[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10};
    for (std::size_t max = 0; max < std::size(expect); ++max) EXPECT_EQ(utf8::cut_back(s, max), expect[max]) << max;
    EXPECT_EQ(utf8::count(s), 4u);
    EXPECT_EQ(utf8::offset_of(s, 2), 3u);
    EXPECT_EQ(utf8::first_chars(s, 3), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(utf8::first_chars(s, 9), s);
}

TEST(Utf8, IllFormedSequencesBecomeOneReplacementEach) {
    // Maximal-subpart replacement, as Python's decode(errors="replace") does it.
    const std::string fffd = "\xEF\xBF\xBD";
    // "\xE2\x82" is the start of a possible character, so both bytes share one replacement. In
    // "\xED\xA0\x80" the second byte can't follow the first, so each of the three bytes gets its
    // own.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"caf\xE9!", "caf" + fffd + "!"},
        {"\xE2\x82!", fffd + "!"},
        {"\xF0\x9F\x98", fffd},
        {"\xC0\xAF", fffd + fffd},
        {"\xED\xA0\x80", fffd + fffd + fffd},
        {"ok \xC3\xA9", "ok \xC3\xA9"},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8::sanitized(c.in), c.out) << c.in;
    EXPECT_EQ(utf8::from_latin1("Zo\xEB"), "Zo\xC3\xAB");
    std::size_t pos = 0;
    // Besides returning the character, next moves pos past its three bytes, ready for the
    // following call.
    EXPECT_EQ(utf8::next("\xE2\x82\xAC", pos), U'\u20AC');
    EXPECT_EQ(pos, 3u);
}
