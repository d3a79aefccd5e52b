// Cookie header lines, and the argument-count rules of the response
// functions (checked before anything is written).
#include <gtest/gtest.h>

#include <string>

#include "rexx/rexx_harness.h"

using tavimor::test::rexx_value;

// Each row is a whole REXX program run through rexx_value, and the answered line is compared in
// full, so the order and separators of the attributes are pinned as well as their values. The last
// argument of httpcookie is the name of a REXX variable, not its value: with user = 'joe', 'user'
// is written as USER=joe.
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
        {"empty domain: a host-only cookie; path with slashes, empty value",
         "c = ''; return httpcookie('set', '', 'a/b/', 'x', 'c')", "Set-Cookie: C=/;expires=x;path=/a/b/"},
        {"a domain beginning with a slash names no host",
         "c = 1; return httpcookie('set', '/x/y', '/', '', 'c')", "Set-Cookie: C=1;expires=;path=/"},
        {"arguments trimmed, value as stored but for its blanks",
         "c = ' v w '; return httpcookie('  set ', ' d.tld ', ' p ', ' e ', ' c ')",
         "Set-Cookie: C=%20v%20w%20;expires=e;domain=.d.tld;path=/p/"},
        {"line ends cannot inject headers",
         "nl = '0d0a'x; c = 'v' || nl || 'Set-Cookie: evil=1';"
         "return httpcookie('set', 'd.tld' || nl || 'X: 1', 'p' || nl, 'e' || nl || 'Y: 2', 'c')",
         "Set-Cookie: C=v%0D%0ASet-Cookie:%20evil=1;expires=eY: 2;domain=.d.tldX: 1;path=/p/"},
    };
    for (const auto& c : cases) EXPECT_EQ(rexx_value(c.program), c.expected) << c.what;
}

// Browsers drop a cookie whose domain is an address, a single-label name or
// carries a port: those cookies stay with their host (no domain attribute).
TEST(HttpCookie, DomainsBrowsersKeep) {
    const struct {
        const char* domain;
        const char* attribute;  // "" for none
    } cases[] = {
        {"127.0.0.1:9000", ""},          {"127.0.0.1", ""},          {"http://127.0.0.1:9000/x", ""},
        {"[::1]:8080", ""},              {"[::1]", ""},              {"::1", ""},
        {"fe80::1", ""},                 {"localhost", ""},          {"localhost:8080", ""},
        {".localhost", ""},              {"", ""},                   {"   ", ""},
        {"shop.example.org:8080", ";domain=.shop.example.org"},     {"example.org", ";domain=.example.org"},
        {".example.org", ";domain=.example.org"},                   {"https://a.b.example/c", ";domain=.a.b.example"},
    };
    for (const auto& c : cases) {
        // The domain is pasted into a single-quoted REXX literal, so a row must not contain a
        // single quote.
        const std::string line =
            rexx_value(std::string("v = 1; return httpcookie('set', '") + c.domain + "', '/', 'e', 'v')");
        EXPECT_EQ(line, std::string("Set-Cookie: V=1;expires=e") + c.attribute + ";path=/") << c.domain;
    }
}

// The optional sixth argument is a list separated by blanks or semicolons. Names match in any case
// but are written in one fixed spelling and in the order given: "SAMESITE=NONE Secure" becomes
// ";SameSite=None;Secure". A list of separators alone adds nothing.
TEST(HttpCookie, AttributesChosenFromTheKnownOnes) {
    const struct {
        const char* attributes;
        const char* written;
    } cases[] = {
        {"HttpOnly SameSite=Lax", ";HttpOnly;SameSite=Lax"},
        {"secure;httponly; samesite=strict", ";Secure;HttpOnly;SameSite=Strict"},
        {"SAMESITE=NONE Secure", ";SameSite=None;Secure"},
        {"Max-Age=3600", ";Max-Age=3600"},
        {"max-age=0 ; ", ";Max-Age=0"},
        {"", ""},
        {" ; ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rexx_value(std::string("v = 1; return httpcookie('set', 'd.tld', '/', 'e', 'v', '") +
                             c.attributes + "')"),
                  std::string("Set-Cookie: V=1;expires=e;domain=.d.tld;path=/") + c.written)
            << c.attributes;
    // A delete keeps the requested attributes after the path, and needs no value: v is never
    // assigned in this program.
    EXPECT_EQ(rexx_value("return httpcookie('del', 'd.tld', '/', '', 'v', 'Secure')"),
              "Set-Cookie: V=/;expires=Thu, 1-January-1970 00:00:00 GMT;domain=.d.tld;path=/;Secure");
    // Anything else is an incorrect call: an attribute the browser would
    // take (Domain, Path, Expires) or misread must not slip in.
    for (const char* refused : {"Domain=evil.org", "SameSite=Lazy", "Max-Age=-1", "Max-Age=", "Max-Age=1x",
                                "Path=/", "HttpOnly=1", "Secure,HttpOnly", "Expires=Thu"}) {
        // This calls rexx and not rexx_value, because rexx_value would itself record a test
        // failure for the nonzero rc expected here.
        const auto r = tavimor::test::rexx(std::string("v = 1; return httpcookie('set', 'd', '/', 'e', 'v', '") +
                                           refused + "')");
        // An untrapped REXX error comes back as its negated number, so -40 is the error 40 that
        // CountRulesGiveStatus40 traps inside the program.
        EXPECT_EQ(r.rc, -40) << refused;
    }
}

TEST(HttpCookie, ValueCannotAddAttributesOrEndTheLine) {
    struct Case {
        const char* what;
        const char* value;  // REXX expression
        const char* written;
    } cases[] = {
        {"semicolon attributes", "'x; Max-Age=315360000; SameSite=None'", "x%3B%20Max-Age=315360000%3B%20SameSite=None"},
        {"NUL", "'a' || '00'x || 'b'", "a%00b"},
        {"quotes, comma, backslash, percent, plus", "'\"a,b\\c%d+e'", "%22a%2Cb%5Cc%25d%2Be"},
        {"DEL and high bytes", "'7F80FF'x", "%7F%80%FF"},
        {"allowed punctuation stays", "'!#$&''()*-./:<=>?@[]^_`{|}~'", "!#$&'()*-./:<=>?@[]^_`{|}~"},
    };
    for (const auto& c : cases) {
        // The value is pasted in as an expression, without quotes around it, so a row can build
        // raw bytes with hexadecimal literals such as '00'x. Inside a REXX literal a doubled
        // single quote stands for one, which is why the punctuation row has two in its value and
        // one in its result.
        const std::string program = std::string("c = ") + c.value + "; return httpcookie('set', 'd.tld', 'p', 'e', 'c')";
        EXPECT_EQ(rexx_value(program), std::string("Set-Cookie: C=") + c.written + ";expires=e;domain=.d.tld;path=/p/")
            << c.what;
    }
}

TEST(HttpCookie, LongLineKeepsDomainAndPath) {
    // The header line is answered whole, however long: a cut would drop
    // the domain and path and leave the cookie to the browser's defaults.
    const std::string line = rexx_value("c = copies('v', 200); return httpcookie('set', 'shop.d.tld', 'cgi', 'e', 'c')");
    EXPECT_EQ(line, "Set-Cookie: C=" + std::string(200, 'v') + ";expires=e;domain=.shop.d.tld;path=/cgi/");
    // Only the length is returned. Each of the 20000 percent signs becomes the three bytes %25,
    // giving 60000, and the fixed text around the value is 45 bytes, so the answer is 60045.
    const std::string huge = rexx_value("c = copies('%', 20000); return length(httpcookie('set', 'd.tld', '/', 'e', 'c'))");
    EXPECT_EQ(huge, std::to_string(std::string("Set-Cookie: C=;expires=e;domain=.d.tld;path=/").size() + 60000));
    // Every other function keeps its 255-character cut.
    EXPECT_EQ(rexx_value("return length(encodestring(copies('a', 200)))"), "255");
}

// The value is all 256 bytes followed by '%41%zz+', text that looks like a valid escape, a broken
// one and an encoded blank. It survives only if percent and plus are themselves escaped on the way
// out.
TEST(HttpCookie, EveryByteComesBackThroughUrl2ascii) {
    // The cookie recipe: the value goes out with httpcookie and comes back
    // from the browser's Cookie header through url2ascii.
    const char* const program =
        "v = xrange('00'x, 'FF'x) || '%41%zz+'; line = httpcookie('set', 'd.tld', '/', 'e', 'v');"
        "parse var line 'Set-Cookie: V=' back ';expires=e;domain=.d.tld;path=/' rest;"
        "r = url2ascii('back'); return r (back == v) (rest == '') verify(line, xrange('21'x, '7E'x) || ' ')";
    // The four results are url2ascii's return value, the strict comparison of the decoded variable
    // with the original (== ignores no blanks), nothing left after the path, and verify's 0,
    // meaning that the line holds no byte outside printable ASCII.
    EXPECT_EQ(rexx_value(program), "0 1 1 0");
}

TEST(Responses, CountRulesGiveStatus40) {
    for (const char* call : {"httpcookie('set', 'd', 'p', 'e')", "urlredirect()", "returnbyhttp()"}) {
        // The trap turns the error into a normal return, so rexx_value sees a successful run, and
        // rc holds the error number at label t. A call that was accepted would answer 'no error'
        // instead.
        EXPECT_EQ(rexx_value(std::string("signal on syntax name t; x = ") + call +
                             "; return 'no error'; t: return 'SYNTAX' rc"),
                  "SYNTAX 40")
            << call;
    }
}
