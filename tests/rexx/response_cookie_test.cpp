// Cookie header lines, and the argument-count rules of the response
// functions (checked before anything is written).
#include <gtest/gtest.h>

#include <string>

#include "rexx/rexx_harness.h"

using tavimor::test::rexx_value;

TEST(HttpCookie, HeaderLines) {
    struct Case {
        const char* what;
        const char* program;
        const char* expected;
    } cases[] = {
        {"set with a full address as domain",
         "user = 'joe'; return httpcookie('set', 'http://h.d.tld/dir', 'cgi',"
         "'Fri, 31-Dec-2010 23:59:59 GMT', 'user')",
         "Set-Cookie: USER=joe;expires=Fri, 31-Dec-2010 23:59:59 GMT;domain=.h.d.tld;path=/cgi/"},
        {"delete ignores value and expiry",
         "user = 'joe'; return httpcookie('del', 'd.tld', '', 'Fri, 31-Dec-2010', 'user')",
         "Set-Cookie: USER=/;expires=Thu, 1-January-1970 00:00:00 GMT;domain=.d.tld;path=/"},
        {"any action but SET deletes", "user = 'joe'; return httpcookie('sets', '.d.tld', '/', 'x', 'user')",
         "Set-Cookie: USER=/;expires=Thu, 1-January-1970 00:00:00 GMT;domain=.d.tld;path=/"},
        {"https prefix and unset variable",
         "drop user; return httpcookie('SET', 'HTTPS://s.d.tld', '/a', 'x', 'user')",
         "Set-Cookie: USER=/;expires=x;domain=.s.d.tld;path=/a/"},
        {"empty domain, path with slashes, empty value",
         "c = ''; return httpcookie('set', '', 'a/b/', 'x', 'c')", "Set-Cookie: C=/;expires=x;domain=.;path=/a/b/"},
        {"domain beginning with a slash is kept whole",
         "c = 1; return httpcookie('set', '/x/y', '/', '', 'c')", "Set-Cookie: C=1;expires=;domain=./x/y;path=/"},
        {"arguments trimmed, value as stored",
         "c = ' v w '; return httpcookie('  set ', ' d.tld ', ' p ', ' e ', ' c ')",
         "Set-Cookie: C= v w ;expires=e;domain=.d.tld;path=/p/"},
        {"line ends cannot inject headers",
         "nl = '0d0a'x; c = 'v' || nl || 'Set-Cookie: evil=1';"
         "return httpcookie('set', 'd.tld' || nl || 'X: 1', 'p' || nl, 'e' || nl || 'Y: 2', 'c')",
         "Set-Cookie: C=vSet-Cookie: evil=1;expires=eY: 2;domain=.d.tldX: 1;path=/p/"},
    };
    for (const auto& c : cases) EXPECT_EQ(rexx_value(c.program), c.expected) << c.what;
}

TEST(HttpCookie, ResultCutTo255) {
    const std::string line = rexx_value("c = copies('v', 300); return httpcookie('set', 'd', '/', 'e', 'c')");
    EXPECT_EQ(line, ("Set-Cookie: C=" + std::string(300, 'v')).substr(0, 255));
}

TEST(Responses, CountRulesGiveStatus40) {
    for (const char* call : {"httpcookie('set', 'd', 'p', 'e')", "urlredirect()", "returnbyhttp()"}) {
        EXPECT_EQ(rexx_value(std::string("signal on syntax name t; x = ") + call +
                             "; return 'no error'; t: return 'SYNTAX' rc"),
                  "SYNTAX 40")
            << call;
    }
}
