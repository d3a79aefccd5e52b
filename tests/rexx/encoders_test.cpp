// The text encoders called from REXX programs.
#include <gtest/gtest.h>

#include <string>

#include "rexx/attribute_reader.h"
#include "rexx/rexx_harness.h"

using tavimor::test::Attribute;
using tavimor::test::attributes_of;
using tavimor::test::rexx_value;

namespace {

struct Case {
    const char* what;
    const char* program;
    const char* expected;
};

void run(const Case* begin, const Case* end) {
    for (const Case* c = begin; c != end; ++c) EXPECT_EQ(rexx_value(c->program), c->expected) << c->what;
}

}  // namespace

TEST(Url2ascii, Decoding) {
    const Case cases[] = {
        {"plus and codes", "v = 'a+b%2C%28c%29%3d'; return url2ascii('v') v", "0 a b,(c)="},
        {"P wins over C", "v = 'x%0D%0Ay'; r = url2ascii('v', 'PC'); return r c2x(v)", "0 783C703E79"},
        {"C and L drop", "v = 'x%0D%0Ay'; r = url2ascii('v', 'CL'); return r v", "0 xy"},
        {"L wins over B", "v = 'x%0D%0Ay'; r = url2ascii('v', 'BL'); return r c2x(v)", "0 780D79"},
        {"no options", "v = 'x%0D%0Ay'; r = url2ascii('v'); return r c2x(v)", "0 780D0A79"},
        {"B gives br", "v = 'x%0Ay'; r = url2ascii('v', 'B'); return r v", "0 x<br>y"},
        {"lower-case option", "v = 'x%0Dy'; r = url2ascii('v', 'c'); return r c2x(v)", "0 780D79"},
        {"D and S", "v = '%22a%27'; r = url2ascii('v', 'DS'); return r v", "0 a"},
        {"only encoded quotes drop", "v = '\"a''%22'; r = url2ascii('v', 'DS'); return r v", "0 \"a'"},
        {"trailing percent", "v = '100%'; r = url2ascii('v'); return r v", "0 100%"},
        {"bad pair drops the percent", "v = '%zz1'; r = url2ascii('v'); return r v", "0 zz1"},
        {"percent second-last", "v = '%4'; r = url2ascii('v'); return r v", "0 %4"},
        {"lower-case hex", "v = '%3c%3E'; r = url2ascii('v'); return r v", "0 <>"},
        {"encoded NUL kept", "v = 'a%00b'; r = url2ascii('v'); return r c2x(v)", "0 610062"},
        {"unset variable", "r = url2ascii('nothere'); return r symbol('NOTHERE')", "1 LIT"},
        {"empty result leaves value", "v = '%22'; r = url2ascii('v', 'D'); return r v", "1 %22"},
        {"name upper-cased", "v.k = '%41'; r = url2ascii('v.k'); return r v.K", "0 A"},
        {"refused name", "return url2ascii('a b')", "1"},
    };
    run(std::begin(cases), std::end(cases));
}

TEST(Ascii2html, Escaping) {
    const Case cases[] = {
        {"markup", "v = 'a<b & c>d'; r = ascii2html('v'); return r v", "0 a&lt;b &amp; c&gt;d"},
        {"slash and quotes", "v = 'x/\"y''z'; r = ascii2html('v'); return r v", "0 x&#47;&quot;y&#39;z"},
        {"CR LF", "v = 'one'||'0d0a'x||'two'; r = ascii2html('v'); return r v", "0 one<p>two"},
        {"mode cr", "v = 'one'||'0d0a'x||'two'; r = ascii2html('v', ' cr '); return r v", "0 onetwo"},
        {"other mode", "v = 'a'||'0d'x; r = ascii2html('v', 'x'); return r v", "0 a<p>"},
        {"latin-1 letters", "v = 'E9DFFF'x; r = ascii2html('v'); return r v", "0 &eacute;&szlig;&yuml;"},
        {"unlisted byte", "v = 'A9'x; r = ascii2html('v'); return r c2x(v)", "0 A9"},
        {"empty value is set", "drop v; r = ascii2html('v'); return r symbol('V') '<'v'>'", "0 VAR <>"},
        {"refused name", "return ascii2html('.x')", "1"},
    };
    run(std::begin(cases), std::end(cases));
}

TEST(Ascii2html, AttackValuesStayOneAttributeValue) {
    // Values that end a quoted attribute and start one of their own; the
    // escaped text must come back, unchanged, as the one value it was put in.
    const char* const attacks[] = {
        "x\" onfocus=\"alert(1)\" autofocus=\"",
        "x' onfocus='alert(1)' autofocus='",
        "x' onfocus=alert(1) autofocus x='",
        "\"><script>alert(1)</script>",
        "'/><img src=x onerror=alert(1)>",
        "a&quot;b&#39;c & d",
    };
    for (const char* attack : attacks) {
        const std::string page = rexx_value(
            "parse arg v; call ascii2html 'v';"
            "return '<input title=\"'v'\">' || \"<input title='\"v\"'>\"",
            {std::string(attack)});
        const std::vector<Attribute> expected = {{"input", "title", attack}, {"input", "title", attack}};
        EXPECT_EQ(attributes_of(page), expected) << attack << "\n" << page;
    }
}

TEST(Ascii2html, WholeValueConverted) {
    // Long values are converted whole, not cut near 4,500 characters.
    EXPECT_EQ(rexx_value("v = copies('a', 10000); call ascii2html 'v'; return length(v)"), "10000");
    EXPECT_EQ(rexx_value("v = copies('<', 2000); call ascii2html 'v'; return length(v) (v == copies('&lt;', 2000))"),
              "8000 1");
    EXPECT_EQ(rexx_value("v = copies('a/b'||'0d0a'x, 1000000); call ascii2html 'v';"
                         "return length(v) (v == copies('a&#47;b<p>', 1000000))"),
              "10000000 1");
}

TEST(Doublequoted, Modes) {
    const Case cases[] = {
        {"S", "v = 'it''s \"x\"'; r = doublequoted('v', 'S'); return r v", "0 it''s \"x\""},
        {"D", "v = 'it''s \"x\"'; r = doublequoted('v', 'd'); return r v", "0 it's \"\"x\"\""},
        {"both", "v = 'it''s \"x\"'; r = doublequoted('v'); return r v", "0 it''s \"\"x\"\""},
        {"unknown mode", "v = '''\"'; r = doublequoted('v', 'Q'); return r v", "0 ''\"\""},
        {"third argument", "v = '''\"'; r = doublequoted('v', 'S', 'x'); return r v", "0 ''\"\""},
        {"binary value", "v = '00'x || '''' || '00'x; r = doublequoted('v'); return r c2x(v)", "0 00272700"},
        {"refused name", "return doublequoted('a b')", "1"},
    };
    run(std::begin(cases), std::end(cases));
}

TEST(Disguise, RoundTrip) {
    const Case cases[] = {
        {"encode", "return encodestring('Hi 1')", "90D24062"},
        {"decode", "return decodestring('90D24062')", "Hi 1"},
        {"decode lower", "return decodestring('90d24062')", "Hi 1"},
        {"apostrophe refused", "return '<'encodestring('O''Brien')'>'", "<>"},
        {"high byte refused", "return '<'encodestring('E9'x)'>'", "<>"},
        {"odd length", "return '<'decodestring('ABC')'>'", "<>"},
        {"non-hex", "return '<'decodestring('4G')'>'", "<>"},
        {"FF", "return c2x(decodestring('FF'))", "7F"},
        {"tilde", "return encodestring('~')", "FC"},
        {"empty", "return '<'encodestring('')'>' '<'decodestring('')'>'", "<> <>"},
        {"127 round-trip", "t = copies('z~', 63)'Q'; return decodestring(encodestring(t)) == t", "1"},
        {"128 is cut", "return '<'decodestring(encodestring(copies('a', 128)))'>'", "<>"},
    };
    run(std::begin(cases), std::end(cases));
}
