// The code-page case map: tables from locales and the inverse rule.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/locale.h"
#include "rexx/test_locales.h"
#include "text/casemap.h"

using tavimor::platform::upper_table;
using tavimor::text::CaseMap;

// The C library keeps the folder list of LOCPATH for the life of the
// process; the leak checker of a sanitizer build should not count it.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

class LocaleTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("LOCPATH", tavimor::test::test_locales().c_str(), 1); }
    static void TearDownTestSuite() { unsetenv("LOCPATH"); }
};

int changed_bytes(const CaseMap::Table& t) {
    int n = 0;
    for (int c = 0; c < 256; ++c) n += t[static_cast<std::size_t>(c)] != c;
    return n;
}

}  // namespace

TEST(CaseMapInverse, LowestSourceByteWinsAndOthersStay) {
    CaseMap::Table t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = static_cast<unsigned char>(c);
    t['a'] = 'A';
    t[0xE1] = 'A';  // a second byte with the same upper case
    t[0xF0] = 0xD0;
    t[0xD0] = 0xD0;
    const CaseMap map(t);
    EXPECT_EQ(map.lower('A'), 'a');
    EXPECT_EQ(map.lower(static_cast<unsigned char>(0xD0)), 0xF0);
    EXPECT_EQ(map.lower('a'), 'a');  // not the upper case of anything
    EXPECT_EQ(map.lower('B'), 'B');
    EXPECT_EQ(map.upper(std::string_view("a\xE1z")), "AAz");
    EXPECT_EQ(map.lower(std::string_view("A\xD0Z")), "a\xF0Z");
}

TEST_F(LocaleTables, CLocaleIsAscii) {
    for (const char* name : {"C", "POSIX", "no_SUCH.locale"}) {
        const auto t = upper_table(name);
        EXPECT_EQ(changed_bytes(t), 26) << name;
        EXPECT_EQ(t['q'], 'Q') << name;
        EXPECT_EQ(t[0xE9], 0xE9) << name;
    }
    const CaseMap ascii(upper_table("C"));
    for (int c = 0; c < 256; ++c) {
        const int expected = (c >= 'A' && c <= 'Z') ? c + 32 : c;
        EXPECT_EQ(ascii.lower(static_cast<unsigned char>(c)), expected) << c;
    }
}

TEST_F(LocaleTables, Utf8LocaleLeavesHighBytes) {
    const auto t = upper_table("C.UTF-8");
    for (int c = 128; c < 256; ++c) EXPECT_EQ(t[static_cast<std::size_t>(c)], c) << c;
    EXPECT_EQ(t['z'], 'Z');
}

TEST_F(LocaleTables, Latin1AndTurkish) {
    const CaseMap latin1(upper_table("de_DE.ISO-8859-1"));
    EXPECT_EQ(latin1.upper(std::string_view("\xE9t\xE9 \xFC\xDF\xFF")), "\xC9T\xC9 \xDC\xDF\xFF");
    EXPECT_EQ(latin1.lower(std::string_view("\xC9T\xC9 \xDC\xD7")), "\xE9t\xE9 \xFC\xD7");

    // Turkish: "i" has the dotted capital and the dotless small letter has
    // "I", so the inverse sends "I" to the dotless letter.
    const CaseMap turkish(upper_table("tr_TR.ISO-8859-9"));
    EXPECT_EQ(turkish.upper('i'), static_cast<char>(0xDD));
    EXPECT_EQ(turkish.upper(static_cast<char>(0xFD)), 'I');
    EXPECT_EQ(turkish.lower('I'), static_cast<char>(0xFD));
    EXPECT_EQ(turkish.lower(static_cast<char>(0xDD)), 'i');
}

TEST(CaseMapInstance, FollowsTheEnvironmentAndIsBuiltOnce) {
    // Whatever locale the test runner has, the C locale asked for here
    // changes only ASCII letters (each test runs in a process of its own).
    setenv("LC_ALL", "C", 1);
    const CaseMap& a = CaseMap::instance();
    EXPECT_EQ(&a, &CaseMap::instance());
    EXPECT_EQ(a.upper(std::string_view("ab\xE9")), "AB\xE9");
}
