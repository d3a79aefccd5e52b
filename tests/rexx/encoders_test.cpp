// The text encoders called from REXX programs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "rexx/attribute_reader.h"
#include "rexx/rexx_harness.h"

using tavimor::test::Attribute;
using tavimor::test::attributes_of;
using tavimor::test::hex_text;
using tavimor::test::rexx_value;
using tavimor::test::run_process;
using tavimor::test::tool_env;

namespace {

// One row of a table test: a label printed when the row fails, a complete REXX program, and the
// text the program must return. REXX joins terms with a single blank, so "return r v" gives the
// status, a blank and the value, and "0 a b" means status 0 with the value "a b".
struct Case {
    const char* what;
    const char* program;
    const char* expected;
};

void run(const Case* begin, const Case* end) {
    // A failed row does not stop the rows after it. The expected text is a C string that ends at
    // its first NUL, so a program whose value holds NUL bytes must return c2x(v), which is
    // upper-case hex, instead of the value itself.
    for (const Case* c = begin; c != end; ++c) EXPECT_EQ(rexx_value(c->program), c->expected) << c->what;
}

// Standard output of a script run by the interpreter with TAVIMOR_CHARSET
// set, which the library reads once per process.
std::string with_charset(const std::string& charset, const std::string& body) {
    const std::string script = tavimor::test::write_script("charset.rexx", body);
    // Each call starts a new interpreter, so one test can compare several settings although a
    // process keeps the first one it reads.
    const auto r = run_process({"/usr/bin/regina", script}, tavimor::test::child_env({{"TAVIMOR_CHARSET", charset}}));
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed script is
    // reported here and its output still goes back to the caller.
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r.out;
}

}  // namespace

// The options act on decoded characters. With %0D%0A, P gives one <p>, B turns the line feed into
// <br>, and C and L drop the carriage return and the line feed; P wins over C, and L over B. D and
// S drop only quotes that were written as codes. A percent sign with fewer than two characters
// after it stays, while one before two non-hex characters is dropped. If nothing is left after
// decoding, the status is 1 and the variable keeps its old value.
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

// By default a carriage return becomes <p> and a line feed after it vanishes, so CR LF gives one
// <p>. Mode CR, taken in either case and with blanks around it, drops both, and another mode word
// acts like none. An unset variable succeeds here and ends up set to the empty string, so symbol
// answers VAR; url2ascii and ascii2url answer 1 and leave it unset.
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
        // The same escaped value goes into a double-quoted and a single-quoted attribute of one
        // page, because each quoting is ended by a different character.
        const std::string page = rexx_value(
            "parse arg v; call ascii2html 'v';"
            "return '<input title=\"'v'\">' || \"<input title='\"v\"'>\"",
            {std::string(attack)});
        // The list must match exactly: a quote left unescaped would cut a title short or add an
        // entry such as onfocus. The last value already holds entities, and it reads back
        // unchanged only if its own ampersands are escaped too.
        const std::vector<Attribute> expected = {{"input", "title", attack}, {"input", "title", attack}};
        EXPECT_EQ(attributes_of(page), expected) << attack << "\n" << page;
    }
}

TEST(Ascii2html, WholeValueConverted) {
    // Long values are converted whole, not cut near 4,500 characters.
    EXPECT_EQ(rexx_value("v = copies('a', 10000); call ascii2html 'v'; return length(v)"), "10000");
    // Each "<" becomes the four characters of &lt;, so 2000 of them give 8000. The strict == also
    // compares the content, which the length alone would not prove.
    EXPECT_EQ(rexx_value("v = copies('<', 2000); call ascii2html 'v'; return length(v) (v == copies('&lt;', 2000))"),
              "8000 1");
    // Each five-byte piece, a/b with CR LF, grows to the ten characters of a&#47;b<p>, so a
    // million pieces give 10000000.
    EXPECT_EQ(rexx_value("v = copies('a/b'||'0d0a'x, 1000000); call ascii2html 'v';"
                         "return length(v) (v == copies('a&#47;b<p>', 1000000))"),
              "10000000 1");
}

TEST(Ascii2html, Utf8TextKeepsItsCharacters) {
    // Texts in several scripts with every character the table escapes;
    // Python's HTML parser must read each page back, as element text and as
    // a value in either quoting, to the text itself.
    const std::vector<std::string> texts = {
        "Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xC3\xA0 l'\xC3\xA9t\xC3\xA9 <b>&amp;</b> \"Fran\xC3\xA7" "ais\"",
        "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84 & 1/2 <i>",
        "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC: \xCE\xB1 < \xCE\xB2 > \xCE\xB3 'x'",
        "\xD0\x9A\xD0\xB8\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0 \"\xD1\x91\" & \xD0\x81",
        "\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA</td>\xE4\xBA\xA4\xE3\x81\x98\xE3\x82\x8A \xEF\xBD\x9E",
        "\xF0\x9F\x99\x82\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD <3 & \xE2\x82\xAC 10 \xC2\xA0\xC3\xBF\xC3\x87",
    };
    std::string lines;
    for (const std::string& text : texts) {
        // The status is joined to the value without a blank, so the first character is the status
        // and everything after it is the value, leading blanks included.
        const std::string out = rexx_value("parse arg v; r = ascii2html('v'); return r || v", {text});
        // This has to stop the test: on an empty result the substr(1) below would throw, and after
        // a failure status the rest is not escaped text.
        ASSERT_EQ(out.substr(0, 1), "0") << text;
        // Hex keeps the blanks inside a text from being taken for the separator between the two
        // fields. The texts hold no line ends, which would come back as <p> tags and not as the
        // text.
        lines += hex_text(text) + " " + hex_text(out.substr(1)) + "\n";
    }
    // The parser meets the double-quoted title, the element text and the single-quoted title in
    // that order, so the list must be the text three times. With convert_charrefs the entities are
    // resolved inside the text, which then arrives in one piece instead of being split at each
    // entity. Only mismatches are printed.
    const char* const reader = R"PY(
import sys
from html.parser import HTMLParser
class Reader(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.found = []
    def handle_starttag(self, tag, attrs):
        self.found += [v for _, v in attrs]
    def handle_data(self, data):
        self.found.append(data)
for line in sys.stdin:
    text, out = (bytes.fromhex(h).decode('utf-8') for h in line.split())
    page = '<p title="%s">%s</p><p title=\'%s\'>' % (out, out, out)
    r = Reader()
    r.feed(page)
    r.close()
    if r.found != [text, text, text]:
        print('read back %r from %r' % (r.found, out))
)PY";
    const auto r = run_process({"/usr/bin/python3", "-c", reader}, tool_env(), lines);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    // The script is silent when all pairs agree, so any output is a mismatch; the exit status
    // above covers a script that broke off, for instance on bytes that do not decode.
    EXPECT_EQ(r.out, "");
    // Each page is well-formed UTF-8 for an independent decoder too.
    std::string pages;
    for (const std::string& text : texts) pages += rexx_value("parse arg v; call ascii2html 'v'; return v", {text}) + "\n";
    // Converting from UTF-8 to UTF-8 changes nothing in well-formed text, and iconv ends with a
    // failure status on an ill-formed sequence.
    const auto iconv = run_process({"/usr/bin/iconv", "-f", "utf-8", "-t", "utf-8"}, tool_env(), pages);
    EXPECT_EQ(iconv.exit_code, 0);
    EXPECT_EQ(iconv.out, pages);
}

// The choice between bytes and UTF-8 is made once for the whole value. In the row with E9 and a
// UTF-8 pair, the lone E9 turns into &eacute;, which shows byte mode; C3 and A9 have no entity in
// the table and pass through in either mode.
TEST(Ascii2html, BytesOrUtf8TextByValue) {
    const Case cases[] = {
        {"euro sign", "v = '10 \xE2\x82\xAC'; call ascii2html 'v'; return v", "10 \xE2\x82\xAC"},
        {"accents kept, markup escaped", "v = 'caf\xC3\xA9 <b>'||'0d0a'x; call ascii2html 'v'; return v",
         "caf\xC3\xA9 &lt;b&gt;<p>"},
        {"Latin-1 bytes", "v = 'caf'||'E9'x||' <'; call ascii2html 'v'; return v", "caf&eacute; &lt;"},
        // One byte that is no UTF-8 makes the whole value bytes, as before.
        {"Latin-1 with a UTF-8 pair", "v = 'E9'x||' \xC3\xA9'; call ascii2html 'v'; return c2x(v)",
         "266561637574653B20C3A9"},
        {"cut character at the end", "v = '\xC3\xA9'||'C3'x; call ascii2html 'v'; return c2x(v)", "C3A9C3"},
        {"mode cr", "v = '\xC3\xA9'||'0d0a'x||'x'; call ascii2html 'v', 'CR'; return v", "\xC3\xA9x"},
    };
    run(std::begin(cases), std::end(cases));
}

TEST(Ascii2html, CharsetSetting) {
    // utf-8: ill-formed bytes show as U+FFFD; latin-1: the byte entities
    // even for UTF-8 text, and the 255 cut falls where it always did.
    const std::string body =
        "v = 'caf'||'E9'x||' <'||'FF'x||'\xC3\xA9'; call ascii2html 'v'; say c2x(v)\n"
        "v = '10 \xE2\x82\xAC'; call ascii2html 'v'; say c2x(v)\n"
        "say length(getpath('/ab/', '', copies('\xC3\xA9', 200)))\n";
    // E9 and FF each become EFBFBD, while the valid pair C3A9 stays. The 200 two-byte characters
    // make 400 bytes; a cut at 255 would split the 128th, so the result ends after 127 of them, at
    // 254.
    EXPECT_EQ(with_charset("utf-8", body), "636166EFBFBD20266C743BEFBFBDC3A9\n"
                                           "313020E282AC\n"
                                           "254\n");
    // Here E9 and FF become &eacute; and &yuml;, and the first byte of the euro sign, E2, becomes
    // &acirc; with 82AC left behind it. The cut counts bytes, so it may split a character.
    EXPECT_EQ(with_charset("latin-1", body), "636166266561637574653B20266C743B2679756D6C3BC3A9\n"
                                             "3130202661636972633B82AC\n"
                                             "255\n");
}

// A blank is written as %20, and a plus sign as %2B because url2ascii would turn a bare plus into
// a blank. An empty value answers 1, as an unset variable does, but the variable stays set.
TEST(Ascii2url, EncodesInPlace) {
    const Case cases[] = {
        {"unreserved kept", "v = 'AZaz09-._~'; r = ascii2url('v'); return r v", "0 AZaz09-._~"},
        {"reserved and blank", "v = 'a b+c&d=e/f?g#h%'; r = ascii2url('v'); return r v",
         "0 a%20b%2Bc%26d%3De%2Ff%3Fg%23h%25"},
        {"UTF-8 bytes upper-case", "v = 'J\xC3\xB6rg'; r = ascii2url('v'); return r v", "0 J%C3%B6rg"},
        {"binary", "v = '00FF0D0A'x; r = ascii2url('v'); return r v", "0 %00%FF%0D%0A"},
        {"unset variable", "r = ascii2url('nothere'); return r symbol('NOTHERE')", "1 LIT"},
        {"empty value", "v = ''; r = ascii2url('v'); return r symbol('V') '<'v'>'", "1 VAR <>"},
        {"name upper-cased", "v.k = 'a b'; r = ascii2url('v.k'); return r v.K", "0 a%20b"},
        {"refused name", "return ascii2url('a b')", "1"},
        {"long value whole", "v = copies('/', 1000000); call ascii2url 'v'; return length(v) (v == copies('%2F', 1000000))",
         "3000000 1"},
    };
    run(std::begin(cases), std::end(cases));
}

// The length 636 follows from the 66 unreserved characters (52 letters, 10 digits and four marks),
// which stay single, and the other 190 byte values, which take three characters each: 66 + 570.
TEST(Ascii2url, RoundTripAndPythonAgree) {
    // Every byte value comes back through url2ascii, and the encoding is
    // exactly what Python's quote writes with nothing but the unreserved
    // characters left plain.
    EXPECT_EQ(rexx_value("t = xrange('00'x, 'FF'x); v = t; call ascii2url 'v'; e = v; call url2ascii 'v';"
                         "return (v == t) length(e)"),
              "1 636");
    std::string all;
    // The string is built byte by byte because a literal passed as a C string would end at the NUL
    // it starts with.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::vector<std::string> values = {all, "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 \xF0\x9F\x99\x82",
                                             "q=1+1&r=a/b;c,d:e@f!g*h'(i)j$k", "~user/.profile"};
    std::string lines;
    // The first value contains line feeds and blanks, so both fields travel as hex to keep one
    // pair on each input line.
    for (const std::string& v : values)
        lines += hex_text(v) + " " + hex_text(rexx_value("parse arg v; call ascii2url 'v'; return v", {v})) + "\n";
    // quote leaves the slash plain by default; safe='' makes it encode that too, as ascii2url
    // does.
    const char* const quoter = R"PY(
import sys, urllib.parse
for line in sys.stdin:
    value, ours = (bytes.fromhex(h) for h in line.split())
    want = urllib.parse.quote(value, safe='').encode('ascii')
    if ours != want:
        print('%r: %r, Python %r' % (value, ours, want))
)PY";
    const auto r = run_process({"/usr/bin/python3", "-c", quoter}, tool_env(), lines);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "");
}

// S doubles apostrophes only and D double quotes only, in either case of the letter. No mode, an
// unknown mode or a third argument doubles both, even when the mode given is S. The REXX literal
// 'it''s' is the text it's, so the two apostrophes expected are the doubling and not the source
// notation.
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

// Each character code is doubled and written as two hex digits: H is 48 and gives 90, the tilde is
// 7E and gives FC. Decoding halves it again and loses the low bit, so FF gives 7F. Refused input
// gives an empty string and no status. The text of 63 pairs and a Q has 127 characters and needs
// 254 digits; 128 would need 256, and the cut result no longer decodes.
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
