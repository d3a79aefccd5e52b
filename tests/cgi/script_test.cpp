// A script run by the interpreter as its own process, as a web server runs it.
#include <gtest/gtest.h>

#include "rexx/rexx_harness.h"

using namespace tavimor::test;

TEST(Script, EncodesTheQueryForThePage) {
    const std::string script = write_script("page.rexx",
                                            "q = value('QUERY_STRING', , 'ENVIRONMENT')\n"
                                            "call url2ascii 'q'\n"
                                            "call ascii2html 'q'\n"
                                            "say 'Content-Type: text/html'\n"
                                            "say ''\n"
                                            "say '<p>'q'</p>'\n"
                                            "exit 3\n");
    // Both calls take the name of the variable and change it in place. The query decodes to a<b &
    // c/d, where each plus is a space, and is then encoded as a&lt;b &amp; c&#47;d, with the slash
    // as a numeric entity.
    const auto r = run_process({"/usr/bin/regina", script}, child_env({{"QUERY_STRING", "a%3Cb+%26+c%2Fd"}}));
    // 3 is the script's own exit code, passed through by the interpreter.
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "Content-Type: text/html\n\n<p>a&lt;b &amp; c&#47;d</p>\n");
}
