// The shared text helpers, table-driven.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "frame/text_helpers.h"

using namespace tavimor;

namespace {

// The step-by-step rewrite the one-pass replace_all must agree with.
std::string replaceall_reference(std::string text, const std::string& repl, const std::string& search,
                                 bool mixed, char op_before, const std::string& before_item,
                                 char op_after, const std::string& after_item) {
    // Takes its argument by value, so folding changes a copy and the text being rewritten keeps
    // its own case.
    auto up = [](std::string s) {
        for (char& c : s) c = upper_ascii(c);
        return s;
    };
    // An empty search has to leave here: find would report it at every start, and each round would
    // insert repl and step past just that, so the loop would never end. The comparison of repl
    // with search is exact, so "ABC" for "abc" still goes through and changes the case.
    if (text.empty() || search.empty() || repl == search) return text;
    std::size_t start = 0;
    while (start < text.size()) {
        // Folding works byte by byte and keeps the length, so a position found in the folded copy
        // is also right in text. The copy is made again in each round because the last replacement
        // may have changed text.
        const std::size_t p = mixed ? up(text).find(up(search), start) : text.find(search, start);
        if (p == std::string::npos) break;
        bool refused = false;
        if (op_before) {
            const std::size_t l = before_item.size();
            // With fewer than l bytes before the occurrence, the window is the first l bytes of
            // the text and can take in the occurrence itself. In "xa" with search "x" and item
            // "x", p is 0 and seen is "x", so "!x" refuses.
            const std::string seen = p >= l ? text.substr(p - l, l) : text.substr(0, l);
            const bool eq = up(seen) == up(before_item);
            // '=' refuses when the two differ, and the other operator used here, '!', refuses when
            // they are equal.
            refused |= (op_before == '=') != eq;
        }
        if (op_after) {
            // The start is at most text.size(), which substr accepts. Near the end it gives a
            // shorter string that can't equal a longer item, so '=' refuses and '!' lets the
            // occurrence through.
            const bool eq = up(text.substr(p + search.size(), after_item.size())) == up(after_item);
            refused |= (op_after == '=') != eq;
        }
        if (refused) {
            // Moves on by one byte, not by the length of search, so that an overlapping occurrence
            // gets its turn. In "aaa" with search "aa" and "!a", position 0 is refused and
            // position 1 is replaced, which gives "ab".
            start = p + 1;
            continue;
        }
        text.replace(p, search.size(), repl);
        // Goes past the inserted text, so a replacement that holds the search string, such as "xx"
        // for "x", is not searched again.
        start = p + repl.size();
    }
    return text;
}

}  // namespace

TEST(ReplaceAll, Cases) {
    struct Case {
        const char *text, *repl, *search, *mode, *before, *after, *expected;
    } cases[] = {
        {"a-b-c", "+", "-", "EXACT", "", "", "a+b+c"},
        {"a-b-c", "", "-", "EXACT", "", "", "abc"},
        {"xax", "xx", "x", "EXACT", "", "", "xxaxx"},
        {"ABC abc AbC", "X", "abc", "MIXED", "", "", "X X X"},
        {"ABC abc AbC", "X", "abc", "EXACT", "", "", "ABC X AbC"},
        {"ABC abc AbC", "X", "abc", "mixed", "", "", "ABC X AbC"},
        {"abc", "abc", "abc", "MIXED", "", "", "abc"},
        {"xabcx", "ABC", "abc", "MIXED", "", "", "xABCx"},
        {"$1 1", "one", "1", "EXACT", "=#36", "", "$one 1"},
        {"$1 1", "one", "1", "EXACT", "!$", "", "$1 one"},
        {"line\r\nline x", "LINE", "line", "EXACT", "", "=#1310", "LINE\r\nline x"},
        {"xa", "y", "x", "EXACT", "!x", "", "xa"},  // at position 1 the occurrence itself is compared
        {"aaa", "b", "aa", "EXACT", "", "!a", "ab"},
        {"a1 b1 c1", "2", "1", "EXACT", "=a b", "", "a1 b1 c1"},  // all "=" items must match
        {"a1 b1 c1", "2", "1", "EXACT", "!a b", "", "a1 b1 c2"},  // any "!" item refuses
        {"a1b", "2", "1", "EXACT", "?a", "", "a2b"},              // unknown operator: no effect
        {"A1b", "2", "1", "EXACT", "=a", "=B", "A2b"},            // conditions ignore case
        {"", "x", "a", "EXACT", "", "", ""},
        {"abc", "x", "", "EXACT", "", "", "abc"},
        {"a#1b", "+", "1", "EXACT", "=#x", "", "a#1b"},           // malformed code item: literal
        {"x#x1", "+", "1", "EXACT", "=#x", "", "x#x+"},
        {"ab\tc", "-", "c", "EXACT", "=#09", "", "ab\t-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(replace_all(c.text, c.repl, c.search, c.mode, c.before, c.after), c.expected)
            << c.text << " / " << c.search << " -> " << c.repl << " " << c.before << " " << c.after;
}

TEST(ReplaceAll, BeforeConditionSeesEarlierReplacements) {
    // After "ab" became "X", the text before the next "b" is "X": the
    // condition looks at the text as rewritten so far.
    EXPECT_EQ(replace_all("abb", "X", "ab", "EXACT", "", ""), "Xb");
    // The first "a" has nothing before it and is compared with "X" itself, so it is refused; the
    // last one follows the "X" of the input.
    EXPECT_EQ(replace_all("aXa", "X", "a", "EXACT", "=X", ""), "aXX");
    // The first "b" is refused because the window is "ab", so no "Q" is ever written, and the
    // second "b" sees "b.".
    EXPECT_EQ(replace_all("ab.b", "Q", "b", "EXACT", "=Q.", ""), "ab.b");
    // The first "x" follows "a" and becomes "y"; that new "y" then refuses the second "x".
    EXPECT_EQ(replace_all("axx", "y", "x", "EXACT", "!y", ""), "ayx");
}

TEST(ReplaceAll, AgreesWithStepByStepRewrite) {
    // Small alphabet, every short text: overlapping and refused occurrences
    // in all combinations.
    const std::string alphabet = "abA";
    // "aa" and "aba" can overlap themselves, which is where the step after a refusal matters.
    const char* searches[] = {"a", "aa", "ab", "aba"};
    // These shrink, keep and lengthen the text, and "a" for "a" reaches the early return.
    const char* repls[] = {"", "a", "b", "aa", "Ab"};
    const struct {
        // Zero stands for no condition.
        char op;
        const char* item;
    } conds[] = {{0, ""}, {'=', "a"}, {'!', "a"}, {'=', "ab"}, {'!', "b"}};
    for (int len = 1; len <= 6; ++len) {
        std::string text(static_cast<std::size_t>(len), 'a');
        int total = 1;
        // Three letters give 3^len texts, 729 at length 6 and 1092 over all lengths; each is tried
        // with 1000 combinations of the other arguments.
        for (int i = 0; i < len; ++i) total *= 3;
        for (int n = 0; n < total; ++n) {
            int v = n;
            // The digits of n in base 3 pick the letters, lowest digit first: n = 5 at length 2
            // has the digits 2 and 1 and gives "Ab".
            for (int i = 0; i < len; ++i, v /= 3) text[static_cast<std::size_t>(i)] = alphabet[static_cast<std::size_t>(v % 3)];
            for (const char* s : searches)
                for (const char* r : repls)
                    for (const auto& b : conds)
                        for (const auto& a : conds)
                            for (bool mixed : {false, true}) {
                                // Without the test for zero, the string would hold one zero byte
                                // instead of being empty, and would no longer mean "no condition".
                                const std::string bl = b.op ? std::string(1, b.op) + b.item : "";
                                const std::string al = a.op ? std::string(1, a.op) + a.item : "";
                                ASSERT_EQ(replace_all(text, r, s, mixed ? "MIXED" : "EXACT", bl, al),
                                          replaceall_reference(text, r, s, mixed, b.op, b.item, a.op, a.item))
                                    << text << " " << s << "->" << r << " [" << bl << "] [" << al << "]";
                            }
        }
    }
}

TEST(ReplaceAll, ConditionTableHoldsAtMostHundredItems) {
    std::string before = "=";
    // Every item is the same "x" that stands before the "1", so the result does not depend on how
    // many of them the table keeps.
    for (int i = 0; i < 127; ++i) before += "x ";
    // The 101st and later items are ignored; the call still completes.
    EXPECT_EQ(replace_all("x1", "2", "1", "EXACT", before, ""), "x2");
}

TEST(TextHelpers, ClassesAndParts) {
    // The twelve nines pass because only the form is checked, not whether the number fits a type.
    for (const char* t : {"12", "-12", "+12", "999999999999"}) EXPECT_TRUE(is_integer(t)) << t;
    for (const char* t : {"", "-", "+", "1-2", "12a", " 12", "1 "}) EXPECT_FALSE(is_integer(t)) << t;
    EXPECT_TRUE(is_hex("1F"));
    EXPECT_FALSE(is_hex("1f"));
    EXPECT_FALSE(is_hex(""));
    EXPECT_EQ(hex_value(""), 0);
    EXPECT_EQ(hex_value("FF"), 255);
    EXPECT_EQ(hex_value("7FFFFFFF"), 2147483647);

    // Words count from 1, and leading or repeated blanks make no empty words. Number 0 and numbers
    // past the last word give an empty string.
    EXPECT_EQ(word_at("  alpha  beta gamma", 2), "beta");
    EXPECT_EQ(word_at("  alpha  beta gamma", 0), "");
    EXPECT_EQ(word_at("  alpha  beta gamma", 4), "");
    EXPECT_EQ(word_at("a \tb\t c", 2), "b");  // TAB is part of a word, trimmed at its ends

}

TEST(TextHelpers, WholeNumbersReadOneWayAndSaturate) {
    constexpr long long most = std::numeric_limits<long long>::max();
    constexpr long long least = std::numeric_limits<long long>::min();
    const struct {
        const char* text;
        std::optional<long long> value;
    } cases[] = {
        {"0", 0},         {"+17", 17},    {"-17", -17},     {"007", 7},
        {"9223372036854775807", most},    {"9223372036854775808", most},
        {"99999999999999999999999", most}, {"-99999999999999999999999", least},
        {"", std::nullopt}, {"+", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"1.0", std::nullopt}, {"1e3", std::nullopt}, {"--1", std::nullopt},
    };
    // Compares whole optionals, so a refused text is told apart from a zero. A number out of range
    // is not refused: 9223372036854775808, one above the maximum, gives the maximum.
    for (const auto& c : cases) EXPECT_EQ(parse_whole(c.text), c.value) << c.text;
}

TEST(TextHelpers, PercentDecodedTakesOnlyWholeCodes) {
    // In "%%41" the first "%" has no two hexadecimal digits after it and stays, then "%41" becomes
    // "A". The "x%00y" case gives its length of 3 because a plain literal would end at the zero
    // byte.
    const std::pair<const char*, std::string> cases[] = {
        {"r%C3%A9sum%c3%a9", "r\xC3\xA9sum\xC3\xA9"}, {"a+b%20c", "a+b c"}, {"%", "%"},
        {"%4", "%4"},  {"%4G", "%4G"},  {"%%41", "%A"}, {"x%00y", std::string("x\0y", 3)},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_decoded(in), out) << in;
}
