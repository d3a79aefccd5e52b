// getfielddata in a process whose locale has its own case rules: field names
// still match without regard to ASCII case, and the U and L sub-types follow
// the locale's code page.
#include <gtest/gtest.h>

#include <string>

#include "rexx/rexx_harness.h"
#include "rexx/test_locales.h"

using tavimor::test::child_env;
using tavimor::test::run_process;
using tavimor::test::test_locales;
using tavimor::test::write_script;

TEST(FormLocale, FieldNamesAndCaseConversions) {
    const std::string script = write_script(
        "fields.rexx",
        "call getformdata;"
        "r1 = getfielddata('city', '', 'T'); r2 = getfielddata('name', '', 'T', 'U', 'up');"
        "r3 = getfielddata('name', '', 'A', 'L', 'low');"
        "call charout , r1 city r2 c2x(up) r3 c2x(low); exit 0");
    // The value is "\xE9te iI"; its "\xE9" is not in the A set (status 2).
    struct Case {
        const char* locale;
        const char* expected;
    } cases[] = {
        {"C", "0 Izmir 0 E95445204949 2 E97465206969"},
        {"de_DE.ISO-8859-1", "0 Izmir 0 C95445204949 2 E97465206969"},
        // "City" still matches "city" although the locale upper-cases "i" to
        // the dotted capital; "I" lower-cases to the dotless letter.
        {"tr_TR.ISO-8859-9", "0 Izmir 0 C9544520DD49 2 E974652069FD"},
    };
    for (const auto& c : cases) {
        const auto r = run_process(
            {"/usr/bin/regina", script},
            child_env({{"LC_ALL", c.locale},
                     {"LOCPATH", test_locales()},
                     {"REQUEST_METHOD", "GET"},
                     {"QUERY_STRING", "City=Izmir&NAME=%E9te+iI"}}));
        EXPECT_EQ(r.out, c.expected) << c.locale;
    }
}
