// t2d writes its fraction with the decimal separator of the environment's
// locale: scripts run as child processes with compiled test locales.
#include <gtest/gtest.h>

#include <string>

#include "rexx/rexx_harness.h"
#include "rexx/test_locales.h"

using tavimor::test::child_env;
using tavimor::test::run_process;
using tavimor::test::test_locales;
using tavimor::test::write_script;

TEST(ClockLocale, DecimalSeparatorOfTheEnvironment) {
    const std::string script =
        write_script("t2d.rexx", "call charout , t2d('9:05:30 am') t2d('0:00:20') t2d('13:30'); exit 0");
    struct Case {
        const char* locale;
        const char* expected;
    } cases[] = {
        {"C", "545.5 .33 810"},
        {"de_DE.ISO-8859-1", "545,5 ,33 810"},
    };
    for (const auto& c : cases) {
        const auto r = run_process({"/usr/bin/regina", script},
                                   child_env({{"LC_ALL", c.locale}, {"LOCPATH", test_locales()}}));
        EXPECT_EQ(r.out, c.expected) << c.locale;
    }
}
