// stringcase follows the locale of the process's environment: scripts run
// as child processes with LANG / LC_ALL set and compiled test locales.
#include <gtest/gtest.h>

#include <string>

#include "rexx/rexx_harness.h"
#include "rexx/test_locales.h"

using tavimor::test::child_env;
using tavimor::test::run_process;
using tavimor::test::test_locales;
using tavimor::test::write_script;

TEST(StringCaseLocale, CodePageOfTheEnvironment) {
    // stringcase changes the variable in place, so v is set afresh from the hex text before
    // lowering. The output is the upper-case bytes, a space and the lower-case bytes, with no line
    // end because charout adds none.
    const std::string script = write_script(
        "case.rexx",
        "parse arg text; v = x2c(text); call stringcase 'v', 'U'; u = c2x(v);"
        "v = x2c(text); call stringcase 'v', 'L'; call charout , u c2x(v); exit 0");
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        // Hex keeps the argument plain ASCII whatever the locale. In the Turkish row, 69 (dotted
        // i) rises to DD and FD (dotless i) to 49; lowering takes 49 to FD and DD to 69.
        const char* text;  // hex
        const char* expected;
    } cases[] = {
        {"C locale: ASCII only", {{"LC_ALL", "C"}}, "61C9E9", "41C9E9 61C9E9"},
        {"no locale variables", {}, "7AE9", "5AE9 7AE9"},
        {"Latin-1 from LANG", {{"LANG", "de_DE.ISO-8859-1"}}, "61C9E9FF", "41C9C9FF 61E9E9FF"},
        {"LC_ALL overrides LANG", {{"LANG", "de_DE.ISO-8859-1"}, {"LC_ALL", "C"}}, "E9", "E9 E9"},
        {"Turkish dotted and dotless i", {{"LC_CTYPE", "tr_TR.ISO-8859-9"}}, "69FD49DD", "DD4949DD 69FDFD69"},
        {"unknown locale falls back to ASCII", {{"LANG", "xx_YY.NOPE"}}, "61E9", "41E9 61E9"},
    };
    for (const auto& c : cases) {
        auto env = c.env;
        // glibc looks in LOCPATH for compiled locales, so the rows need none installed on the
        // system.
        env["LOCPATH"] = test_locales();
        const auto r = run_process({"/usr/bin/regina", script, c.text}, child_env(env));
        EXPECT_EQ(r.out, c.expected) << c.what;
    }
}
