// The message parser: its pieces (headers and their folding, fields and
// parameters in plain and extended form, encoded words in several
// charsets, address lists, quoted-printable) as tables, then parsesmtpmsg
// from REXX on small message files, item by item, flat and nested.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "net/mime_decode.h"
#include "net/mime_parser.h"
#include "rexx/allocation_count.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::net;
using namespace tavimor::test;

namespace {

// Checks a mail parser on two levels. The MimeParts tests call its functions directly with tables
// of text and expected results. The ParseSmtpMsg tests go through REXX: a message is written to a
// file, a script calls parsesmtpmsg and prints the resulting stem as hex words, and these are
// turned back into lists of strings to compare with expected items built by small helpers. Hex
// lets blanks, line ends and zero bytes survive the trip. In the stem, the items for To, Cc, From
// and Subject come first, in that order, and body items start at number 5.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// When the script returns a status alone, count and items stay empty.
struct Parsed {
    std::string status;
    std::string count;  // MSG.0
    // A To item with two addresses reads HEADER, 1, To, 2, then both addresses. A From or Subject
    // item reads HEADER, 2, name, value. A body item reads BODY, 4, type, file name, content,
    // length.
    std::vector<std::vector<std::string>> items;  // per item: S.n, S.n.0, then its tails
};

// Prints status and item count, then a "/" and the values of each item. Every value is hex with an
// x in front, so an empty one still makes a word and keeps its place. An item whose i.0 is 1 has
// its list one level deeper, under i.1. A tail that was never set yields its own name in REXX, so
// a missing value shows up as a wrong one. The script reads MSG., so the stem passed in has to be
// msg.
const char* const dumper =
    "r = parsesmtpmsg(arg(1), arg(2), 'x', 'y', arg(4))\n"
    "if r <> 0 & symbol('MSG.0') <> 'VAR' then return r\n"
    "out = r msg.0; list = arg(3)\n"
    "if list = '' then do i = 1 to msg.0; list = list i; end\n"
    "do w = 1 to words(list); i = word(list, w)\n"
    "  out = out '/' 'x'c2x(msg.i) 'x'c2x(msg.i.0)\n"
    "  if msg.i = 'BODY' then do j = 1 to 4; out = out 'x'c2x(msg.i.j); end\n"
    "  else if msg.i.0 = 1 then do\n"
    "    out = out 'x'c2x(msg.i.1) 'x'c2x(msg.i.1.0)\n"
    "    do k = 1 to msg.i.1.0; out = out 'x'c2x(msg.i.1.k); end\n"
    "  end\n"
    "  else do j = 1 to 2; out = out 'x'c2x(msg.i.j); end\n"
    "end\n"
    "return out";

// Runs parsesmtpmsg on a file holding message and reads the stem back: the
// items listed (numbers apart by blanks), or all of them.
Parsed parse_file(const std::string& path, const std::string& stem = "msg", const std::string& items = "",
                  const std::string& option = "") {
    const std::string out = rexx_value(dumper, {path, stem, items, option});
    Parsed p;
    std::istringstream words(out);
    words >> p.status >> p.count;
    for (std::string w; words >> w;) {
        // No value can be mistaken for this separator, because each of them starts with x.
        if (w == "/") {
            p.items.emplace_back();
        } else if (!p.items.empty()) {
            // Drops the x; a lone "x" becomes the empty string.
            p.items.back().push_back(from_hex(std::string_view(w).substr(1)));
        }
    }
    return p;
}

Parsed parse(const std::string& message, const std::string& option = "") {
    const std::string path = temp_dir() + "/message.eml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before REXX opens it. Binary mode keeps the line ends exactly as the test wrote them.
    std::ofstream(path, std::ios::binary) << message;
    return parse_file(path, "msg", "", option);
}

using Item = std::vector<std::string>;

// The fourth string is the address count, the tail i.1.0. An empty list gives HEADER, 1, To, 0,
// which is also what a message without that field must produce.
Item to(std::vector<std::string> addresses) {
    Item i{"HEADER", "1", "To", std::to_string(addresses.size())};
    i.insert(i.end(), addresses.begin(), addresses.end());
    return i;
}
// Same layout as a To item; only the name at index 2 differs.
Item cc(std::vector<std::string> addresses) {
    Item i = to(std::move(addresses));
    i[2] = "Cc";
    return i;
}
Item from(std::string v) { return {"HEADER", "2", "From", std::move(v)}; }
Item subject(std::string v) { return {"HEADER", "2", "Subject", std::move(v)}; }
Item body(std::string type, std::string name, std::string content) {
    // Taken before content is moved from in the next statement. It counts decoded bytes, so "%PDF"
    // gives 4 whatever its length in the file.
    const std::string length = std::to_string(content.size());
    return {"BODY", "4", std::move(type), std::move(name), std::move(content), length};
}

}  // namespace

TEST(MimeParts, HeadersUnfoldedAndEnded) {
    struct Case {
        const char* what;
        std::string text, header;
    } cases[] = {
        // CR LF, lone LF and lone CR all end lines; a line starting with a
        // blank or tab continues the field before it, the blank kept.
        {"line ends and folding", "  To: a \r\nFrom: b\n\tSubject: c\r\r\nbody 1\rbody 2\n",
         "To: a \r\nFrom: b\tSubject: c"},
        {"folded over three lines", "Subject: first\r\n  second\r\n\tthird\r\nX: y\r\n\r\n",
         "Subject: first  second\tthird\r\nX: y"},
        // Senders that fold after ";" or "," without a blank still read, but
        // only where the next line starts no field of its own.
        {"fold without a blank", "Content-Type: multipart/mixed;\r\nboundary=x\r\nTo: a,\r\nCc: b\r\n\r\n",
         "Content-Type: multipart/mixed;boundary=x\r\nTo: a,\r\nCc: b"},
        // A line that is no field ends the header: it is the first content line.
        {"content without the empty line", "X: y\r\nnot a field\r\nZ: w\r\n", "X: y"},
        {"mbox separator and a blank before the colon", "From a@x.test Mon Jan  1 10:00:00 2024\r\nSubject : s\r\n\r\n",
         "From a@x.test Mon Jan  1 10:00:00 2024\r\nSubject : s"},
        {"no empty line at the end", "To: a\r\nFrom: b", "To: a\r\nFrom: b"},
        {"starts with the empty line", "\r\nTo: a\r\n", ""},
    };
    // The result joins the unfolded fields with CR LF and has no line end after the last one. In
    // the first case the leading blanks go, the tab line is joined to From, and "c\r\r\n" is a
    // lone CR ending the line followed by an empty line ending the header. In the third,
    // "boundary=x" is joined to the line before it, but "Cc: b" is a field and stays apart
    // although "To: a," ends in a comma.
    for (const auto& c : cases) EXPECT_EQ(read_header(c.text), c.header) << c.what;

    const std::string header = read_header(
        "Reply-To: reply@x.test\r\n"
        "X-From: prefixed@x.test\r\n"
        "from: sender@x.test\r\n"
        "To:close@x.test\r\n"
        "Subject : spaced\r\n"
        "Cc: \r\n"
        "To: second@x.test\r\n");
    struct Field {
        const char* name;
        const char* want;
    } fields[] = {
        {"To", "close@x.test"},  // Reply-To is not To, and the first To counts
        {"FROM", "sender@x.test"},
        {"Subject", "spaced"},
        {"Cc", ""},
        {"Bcc", ""},
        {"Reply", ""},
    };
    // Names match whole and without regard to case, and the value comes back trimmed. An empty
    // field and an absent one both give the empty string, as Cc and Bcc show, so a caller cannot
    // tell them apart.
    for (const auto& f : fields) EXPECT_EQ(get_header_field(header, f.name), f.want) << f.name;
}

TEST(MimeParts, ParametersPlainAndExtended) {
    // Stands for a parameter that is not there, which header_parameter keeps distinct from any
    // string value.
    const std::optional<std::string> none;
    struct Case {
        std::string value;
        const char* name;
        std::optional<std::string> want;
    } cases[] = {
        {"multipart/mixed;\tBOUNDARY= \"b-1 2\"; charset=x", "boundary", "b-1 2"},
        {"multipart/mixed;\tBOUNDARY= \"b-1 2\"; charset=x", "charset", "x"},
        {"multipart/mixed;\tBOUNDARY= \"b-1 2\"; charset=x", "name", none},
        {"multipart/mixed boundary=x", "boundary", none},  // a parameter follows a ";"
        {"attachment; filename=report.pdf; size=10", "filename", "report.pdf"},
        {"inline;filename=last.txt\"junk; x=1", "filename", "last.txt"},  // unquoted ends at a quote
        {"inline;filename=last.txt\"junk; x=1", "x", "1"},
        {"a; name=\"unclosed", "name", "unclosed"},
        {"a; name=\"x;y \\\"q\\\".txt\"; size=3", "name", "x;y \"q\".txt"},
        {"a; filename=a.txt", "name", none},  // name is not the end of filename
        {"a; name", "name", none},
        // Extended values: charset, language, %XX, sections in any order,
        // plain sections among them; the extended form wins over the plain.
        {"a; filename*=utf-8''r%C3%A9sum%C3%A9%20%C3%BC.pdf", "filename", "r\xC3\xA9sum\xC3\xA9 \xC3\xBC.pdf"},
        {"a; filename*0*=utf-8'en'r%C3%A9; filename*1=\"sum \"; filename*2*=%C3%A9.pdf", "filename",
         "r\xC3\xA9sum \xC3\xA9.pdf"},
        {"a; filename*1*=b.pdf; filename*0*=utf-8''a", "filename", "ab.pdf"},
        {"a; filename*0=\"a b\"; filename*1=\"c.txt\"", "filename", "a bc.txt"},
        {"a; filename*0=a; filename*5=z; filename*0=x; filename*1=b", "filename", "ab"},  // no gaps, no repeats
        {"a; filename=\"plain.txt\"; filename*=iso-8859-1''caf%E9.txt", "filename", "caf\xC3\xA9.txt"},
        {"a; filename*=koi8-r''%F0%D2.txt", "filename", "\xD0\x9F\xD1\x80.txt"},
        {"a; filename*=bogus''a%E9.txt", "filename", "a\xE9.txt"},  // unknown charset: the bytes
        {"a; filename*=utf-8''a%E9.txt", "filename", "a\xE9.txt"},  // not UTF-8 after all: the bytes
        {"a; filename*=''a%41%4.txt", "filename", "aA%4.txt"},
        {"a; filename*x=1; filename=ok", "filename", "ok"},  // not a section
    };
    // Sections are put in order by number, and the value stops at the first gap. With *0=a, *5=z,
    // *0=x and *1=b the result is "ab": the second *0 is a repeat, and z is dropped because
    // section 2 is missing. Section *1* before *0* still gives "ab.pdf". A percent sign without
    // two hex digits stays, so "a%41%4.txt" becomes "aA%4.txt".
    for (const auto& c : cases) EXPECT_EQ(header_parameter(c.value, c.name), c.want) << c.value << " " << c.name;
    // Encoded words in a plain value, as mail programs write names.
    const std::string worded = "a; filename=\"=?utf-8?q?caf=C3=A9?=.txt\"";
    // Encoded words are decoded only on request; the call after this one, without the flag, must
    // return them as written.
    EXPECT_EQ(header_parameter(worded, "filename", Words::decode), "caf\xC3\xA9.txt");
    EXPECT_EQ(header_parameter(worded, "filename"), "=?utf-8?q?caf=C3=A9?=.txt");

    struct Name {
        std::string header, want;
    } names[] = {
        {"Content-Type: a/b; name=n.pdf\r\nContent-Disposition: attachment; filename=f.pdf", "f.pdf"},
        {"Content-Type: a/b; name*=utf-8''n%C3%A9.pdf\r\nContent-Disposition: attachment", "n\xC3\xA9.pdf"},
        {"Content-Type: a/b; name=\"  n.pdf \"", "n.pdf"},
        {"Content-Disposition: attachment; filename==?utf-8?b?Y2Fmw6kudHh0?=", "caf\xC3\xA9.txt"},
        {"Content-Type: text/plain\r\nContent-Disposition: inline", ""},
    };
    // The filename of Content-Disposition wins over the name of Content-Type, which serves when
    // there is no filename. Either may be extended or hold encoded words, and blanks around it are
    // trimmed. A header with neither gives the empty string.
    for (const auto& n : names) EXPECT_EQ(file_name(n.header), n.want) << n.header;
}

TEST(MimeParts, EncodedWords) {
    struct Case {
        std::string text, want;
    } cases[] = {
        {"=?utf-8?q?caf=C3=A9?= =?UTF-8?B?w6k=?=", "caf\xC3\xA9\xC3\xA9"},  // blanks between words go
        {"=?UTF-8?Q?a_b?=  \t=?utf-8?b?Yw==?= x =?utf-8?q?d?=", "a bc x d"},
        {"Re: =?iso-8859-1?q?caf=E9?= (2)", "Re: caf\xC3\xA9 (2)"},
        {"=?utf-8?q?=C3?= =?utf-8?q?=A9?=", "\xC3\xA9"},  // a character split between words
        {"=?iso-8859-1?q?=E9?= =?utf-8?q?=C3=A9?=", "\xC3\xA9\xC3\xA9"},
        {"=?koi8-r?b?8NLJ18XU?=", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"=?iso-2022-jp?b?GyRCJDMkcyRLJEEkTxsoQg==?=", "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF"},
        {"=?windows-1252?q?=80?= =?iso-8859-15?q?=A4?=", "\xE2\x82\xAC\xE2\x82\xAC"},
        {"=?gb2312?b?1tDOxA==?= =?shift_jis?b?k/qWew==?=", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x97\xA5\xE6\x9C\xAC"},
        {"=?utf-8*en?q?a_b?=", "a b"},
        {"\"=?utf-8?q?Ren=C3=A9?=\" <r@x.test>", "\"Ren\xC3\xA9\" <r@x.test>"},
        {"foo=?utf-8?q?a?= bar", "fooa bar"},
        {"=?utf-8?q?\?=x", "x"},
        // Bytes that cannot be read in their charset stay bytes.
        {"=?bogus?q?a=E9?=", "a\xE9"},
        {"=?utf-8?q?=FF?=", "\xFF"},
        {"=?us-ascii?q?=E9?=", "\xE9"},
        {"=?iso-8859-1//TRANSLIT?q?=E9?=", "\xE9"},
        // Malformed words stay as written.
        {"=?utf-8?x?a?= =?utf-8?q?a b?= =?utf-8?b?###?= =?utf-8?q?=G1?= =?utf-8?q?a?", ""},
        {"=??q?a?= =?utf-8?q?a?=?=", "=??q?a?= a?="},
        {"no words = ? here =?", "no words = ? here =?"},
    };
    // Not const, because the loop fills in want.
    for (auto& c : cases) {
        // An empty want is shorthand for text that must come back unchanged. No case can therefore
        // expect an empty result this way.
        if (c.want.empty()) c.want = c.text;
        // The halves C3 and A9 of one character, sent in two words, must end up side by side as a
        // valid é, while neighbours in different charsets are each converted from their own. The
        // row with "\?" is just an empty word followed by x. A "?=" after a complete word is
        // ordinary text, so "=?utf-8?q?a?=?=" gives "a?=".
        EXPECT_EQ(decode_words(c.text), c.want) << c.text;
    }
}

TEST(MimeParts, AddressListsAndQuotedPrintable) {
    using V = std::vector<std::string>;
    struct Case {
        std::string value;
        V want;
    } lists[] = {
        {"", {}},
        {"a@x.test", {"a@x.test"}},
        {"\"Doe, Ann\" <ann@x.test>, bob@x.test", {"\"Doe, Ann\" <ann@x.test>", "bob@x.test"}},
        {"a@x.test,  \t b@x.test", {"a@x.test", "b@x.test"}},
        {"\"a \\\", b\" <a@x.test>, c@x.test (Cy, Jr.), <\"d,e\"@x.test>", {"\"a \\\", b\" <a@x.test>", "c@x.test (Cy, Jr.)", "<\"d,e\"@x.test>"}},
        {"(x (y, z)) a@x.test, b@x.test", {"(x (y, z)) a@x.test", "b@x.test"}},
        {"Team: d@x.test, e@x.test;, f@x.test", {"d@x.test", "e@x.test", "f@x.test"}},
        {"undisclosed-recipients:;", {}},
        {"a@x.test,, ,b@x.test", {"a@x.test", "b@x.test"}},
        {"=?utf-8?q?Smith=2C_C?= <s@x.test>", {"=?utf-8?q?Smith=2C_C?= <s@x.test>"}},  // decoded after the split
    };
    for (const auto& l : lists) EXPECT_EQ(split_addresses(l.value), l.want) << l.value;
    struct Address {
        std::string address, want;
    } addresses[] = {
        {"=?utf-8?q?Ren=C3=A9?= Smith <r@x.test>", "Ren\xC3\xA9 Smith <r@x.test>"},
        {"=?utf-8?q?Ren=C3=A9e_Smith=2C_Jr=2E?= <r@x.test>", "\"Ren\xC3\xA9" "e Smith, Jr.\" <r@x.test>"},
        {"=?utf-8?q?a=22b=5C?= <r@x.test>", "\"a\\\"b\\\\\" <r@x.test>"},
        {"\"=?utf-8?q?Ren=C3=A9?=\" <r@x.test>", "\"Ren\xC3\xA9\" <r@x.test>"},
        {"r@x.test (=?utf-8?q?A=2C_B?=)", "r@x.test (A, B)"},
        {"Plain, Name <r@x.test>", "Plain, Name <r@x.test>"},
    };
    // A decoded name that now holds a comma, quote or backslash is put in quotes, with quotes and
    // backslashes escaped, so that the address still reads as one. A word already inside quotes
    // gets no second pair, one inside a parenthesised comment gets none, and text without encoded
    // words is left alone. The "e" of Renée stands in a literal of its own because a hex escape
    // would otherwise swallow it.
    for (const auto& a : addresses) EXPECT_EQ(decode_address(a.address), a.want) << a.address;

    struct Qp {
        std::string text, want;
    } cases[] = {
        {"caf=E9 =3d=3D", "caf\xE9 =="},
        {"soft=\r\nbreak", "softbreak"},
        {"soft=\r\n=41fter", "softAfter"},  // a code right after a soft break
        {"=\r\n=\r\n", ""},
        {"a=\r\nb\r\nc", "ab\r\nc"},
        {"=G1 =4 = =", "=G1 =4 = ="},  // not codes: kept
        {"end=4", "end=4"},
        {"=0D=0A", "\r\n"},
    };
    // An "=" at a line end is a soft break and vanishes with that line end, while other line ends
    // stay. Hex digits may be in either case. An "=" without two hex digits after it is kept, so
    // "=4 " comes back unchanged.
    for (const auto& c : cases) EXPECT_EQ(quoted_printable_decode(c.text), c.want) << c.text;
    // The line end inside the base64 text is skipped, not taken as data.
    EXPECT_EQ(decode_body("Zm9v\r\nYmFy", "BASE64"), "foobar");
    // Under 7BIT "=41" is plain text, not a code for "A".
    EXPECT_EQ(decode_body("a=41", "7BIT"), "a=41");
}

TEST(ParseSmtpMsg, MailWithTextAndAttachment) {
    // Laid out the way our own mail sender writes a message.
    const std::string message =
        "To: ann@dest.test,\r\n"
        "     \"Doe, Bob\" <bob@dest.test>\r\n"
        "Cc: cy@dest.test\r\n"
        "Reply-To: office@site.test\r\n"
        "From: web@site.test\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed;\r\n"
        "              boundary=\"--_=_=_B_1_=_=_\"\r\n"
        "Subject: Monthly report\r\n"
        "\r\n"
        "----_=_=_B_1_=_=_\r\n"
        "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "Caf=E9 prices=3A 100=25=\r\n"
        "=0D=0Anext line\r\n"
        "\r\n"
        "----_=_=_B_1_=_=_\r\n"
        "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
        "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "AAEC/w0KLg0K\r\n"
        "\r\n"
        "----_=_=_B_1_=_=_--\r\n";
    const Parsed p = parse(message);
    EXPECT_EQ(p.status, "0");
    // Items follow the fixed order although Subject comes last in the message, and Reply-To makes
    // no item. The type of a part is upper-cased together with its parameters. In the text, =25 is
    // a percent sign, the "=" after it a soft break, and =0D=0A a real line end; the empty line
    // before the boundary gives up its line end to the boundary. The attachment is built with an
    // explicit length of 9, since its first byte is zero and would end a plain literal.
    EXPECT_EQ(p.items, (std::vector<Item>{
                           to({"ann@dest.test", "\"Doe, Bob\" <bob@dest.test>"}),
                           cc({"cy@dest.test"}),
                           from("web@site.test"),
                           subject("Monthly report"),
                           body("TEXT/PLAIN; CHARSET=\"ISO-8859-1\"", "", "Caf\xE9 prices: 100%\r\nnext line\r\n"),
                           body("Attachment", "data.bin", std::string("\0\x01\x02\xFF\r\n.\r\n", 9)),
                       }));
}

TEST(ParseSmtpMsg, SinglePartMessages) {
    // Without multipart content the type is reported in lower case and without parameters, and
    // image/png without a file name comes out as text/plain. A file name turns the type into
    // Attachment. A lone LF in the content is written as CR LF. A message with nothing after its
    // header gets no body item at all.
    struct Case {
        const char* what;
        std::string message;
        std::vector<Item> body_items;
    } cases[] = {
        // The last line end is there only when the file has it.
        {"no Content-Type", "Subject: s\r\n\r\nline 1\r\nline 2", {body("text/plain", "", "line 1\r\nline 2")}},
        {"html, lone LF line ends", "Content-Type: TEXT/HTML; charset=utf-8\n\n<p>x</p>\n",
         {body("text/html", "", "<p>x</p>\r\n")}},
        {"named file", "Content-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"r.pdf\"\r\n"
                       "Content-Transfer-Encoding: BASE64\r\n\r\nJVBERg==\r\n",
         {body("Attachment", "r.pdf", "%PDF")}},
        {"multipart type without boundary", "Content-Type: multipart/alternative\r\n\r\nraw\r\n",
         {body("multipart/alternative", "", "raw\r\n")}},
        {"unknown type", "Content-Type: image/png\r\n\r\nx", {body("text/plain", "", "x")}},
        {"no empty line after the header", "Subject: s\r\nFrom: f", {}},
        {"nothing after the empty line", "Subject: s\r\n\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse(c.message);
        EXPECT_EQ(p.status, "0");
        // Must come before the next check, which steps four items past the beginning and would run
        // off a shorter list.
        ASSERT_EQ(p.items.size(), 4 + c.body_items.size());
        EXPECT_EQ(std::vector<Item>(p.items.begin() + 4, p.items.end()), c.body_items);
        EXPECT_EQ(p.items[0], to({}));  // always written, empty
    }
}

TEST(ParseSmtpMsg, HeaderFieldsTakenOnlyByTheirOwnName) {
    const Parsed p = parse(
        "Reply-To: reply@x.test\r\n"
        "Resent-From: resent@x.test\r\n"
        "Subject: folded subject\r\n"
        "  continued\r\n"
        "From: \"Ann\" <ann@x.test>\r\n"
        "\r\n"
        "b");
    // Four header items and one body item.
    ASSERT_EQ(p.items.size(), 5u);
    EXPECT_EQ(p.items[0], to({}));
    EXPECT_EQ(p.items[1], cc({}));
    EXPECT_EQ(p.items[2], from("\"Ann\" <ann@x.test>"));
    // The fold loses its line end but keeps both blanks of the continuation line.
    EXPECT_EQ(p.items[3], subject("folded subject  continued"));
}

TEST(ParseSmtpMsg, MultipartShapes) {
    // Ends with the first boundary line, so the text of each case starts right in the header of
    // the first part. The preamble must not show up in any item.
    const std::string head = "Content-Type: multipart/mixed; boundary=xyz\r\n\r\npreamble text\r\n--xyz\r\n";
    struct Case {
        const char* what;
        std::string rest;
        std::vector<Item> body_items;
    } cases[] = {
        // The last part ends at the end of the file.
        {"missing closing boundary",
         "Content-Type: text/plain\r\n\r\none\r\n--xyz\r\nContent-Type: text/html\r\n\r\ntwo\r\n",
         {body("TEXT/PLAIN", "", "one"), body("TEXT/HTML", "", "two")}},
        // No empty line before the boundary: the last line stays whole.
        {"no empty line before boundaries",
         "Content-Transfer-Encoding: base64\r\n\r\nYWJj\r\nZGVm\r\n--xyz\r\n\r\nheaderless\r\n--xyz--\r\n",
         {body("TEXT/PLAIN", "", "abcdef"), body("TEXT/PLAIN", "", "headerless")}},
        {"nested multipart kept raw",
         "Content-Type: multipart/alternative; boundary=\"in\"\r\n\r\n--in\r\n\r\nx\r\n--in--\r\n\r\n--xyz--\r\n",
         {body("MULTIPART/ALTERNATIVE; BOUNDARY=\"IN\"", "", "--in\r\n\r\nx\r\n--in--\r\n")}},
        {"header only part", "Content-Type: text/plain\r\n--xyz--", {body("TEXT/PLAIN", "", "")}},
        // Only the line end before a boundary line is the boundary's; a
        // boundary line may end in blanks.
        {"line ends before boundaries", "\r\ntext\r\n\r\n--xyz \t\r\n\r\n\r\n\r\n--xyz--  \r\n",
         {body("TEXT/PLAIN", "", "text\r\n"), body("TEXT/PLAIN", "", "\r\n")}},
        // A first line that is no field: the part is all content.
        {"no header", "headerless\r\n--xyz\r\nX: 1\r\nstill content\r\n--xyz--",
         {body("TEXT/PLAIN", "", "headerless"), body("TEXT/PLAIN", "", "still content")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse(head + c.rest);
        EXPECT_EQ(p.status, "0");
        // The list needs at least the four header items before it can be cut at the fifth.
        ASSERT_GE(p.items.size(), 4u);
        // "text", an empty line and a boundary give "text" with one line end, because only the
        // last one belongs to the boundary. The part after it has an empty header and two line
        // ends, of which one remains. At a missing closing boundary the final line end is dropped
        // as well, so "two\r\n" becomes "two". The base64 lines decode to "abc" and "def", which
        // shows that the line next to the boundary is not cut short.
        EXPECT_EQ(std::vector<Item>(p.items.begin() + 4, p.items.end()), c.body_items);
    }
    // The closing boundary before any part: header items only.
    EXPECT_EQ(parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b--\r\n--b\r\nx\r\n").items.size(), 4u);
}

TEST(ParseSmtpMsg, DecodedHeadersAndFileNames) {
    const Parsed p = parse(
        "To: \"Smith, Carol\" <c@x.test>, =?utf-8?q?Ren=C3=A9?= <r@x.test>,\r\n"
        " Team: d@x.test;\r\n"
        "Cc: =?iso-8859-1?q?J=F6rg?= <j@x.test> (Chef, IT)\r\n"
        "From: =?UTF-8?B?w4lsb8Ov?=\r\n"
        "  <e@x.test>\r\n"
        "Subject: =?utf-8?q?R=C3=A9sum=C3=A9?=\r\n"
        " =?utf-8?q?_f=C3=BCr?= Smith\r\n"
        "Content-Type: multipart/mixed;\r\n"
        " boundary=\"b\"\r\n"
        "\r\n"
        "--b\r\n"
        "Content-Type: text/plain;\r\n"
        "\tcharset=utf-8\r\n"
        "\r\n"
        "Two files.\r\n"
        "\r\n"
        "--b\r\n"
        "Content-Type: application/pdf; name=\"=?utf-8?q?n=C3=A9.pdf?=\"\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "JVBERg==\r\n"
        "--b\r\n"
        "Content-Type: application/pdf; name=\"other.pdf\"\r\n"
        "Content-Disposition: attachment;\r\n"
        " filename*0*=utf-8''r%C3%A9sum%C3%A9;\r\n"
        " filename*1*=%20%C3%BC.pdf\r\n"
        "Content-Transfer-Encoding: BASE64\r\n"
        "\r\n"
        "JVBERg==\r\n"
        "--b--\r\n");
    EXPECT_EQ(p.status, "0");
    // The blank between the two encoded words of Subject goes with the fold, and the "_" in the
    // second supplies the one before "für". In From the fold follows a word but precedes plain
    // text, so its two blanks stay. The first PDF has no Content-Disposition, and its name alone
    // makes it an attachment; the second takes its extended filename over "other.pdf". The tab of
    // the folded Content-Type is kept in the type.
    EXPECT_EQ(p.items, (std::vector<Item>{
                           to({"\"Smith, Carol\" <c@x.test>", "Ren\xC3\xA9 <r@x.test>", "d@x.test"}),
                           cc({"J\xC3\xB6rg <j@x.test> (Chef, IT)"}),
                           from("\xC3\x89lo\xC3\xAF  <e@x.test>"),
                           subject("R\xC3\xA9sum\xC3\xA9 f\xC3\xBCr Smith"),
                           body("TEXT/PLAIN;\tCHARSET=UTF-8", "", "Two files.\r\n"),
                           body("Attachment", "n\xC3\xA9.pdf", "%PDF"),
                           body("Attachment", "r\xC3\xA9sum\xC3\xA9 \xC3\xBC.pdf", "%PDF"),
                       }));
}

TEST(ParseSmtpMsg, NestedMultipartsOnRequest) {
    const std::string message =
        "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\npreamble\r\n"
        "--o\r\nContent-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
        "--a\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
        "--a\r\nContent-Type: multipart/related; boundary=\"r\"\r\n\r\n"
        "--r\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:i\">\r\n"
        "--r\r\nContent-Type: image/png; name=\"i.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\niVBO\r\n"
        "--r--\r\n--a--\r\nafter the alternatives\r\n"
        // A digest's parts are messages unless they say otherwise.
        "--o\r\nContent-Type: multipart/digest; boundary=\"d\"\r\n\r\n--d\r\n\r\nSubject: inner\r\n\r\nhi\r\n--d--\r\n"
        // An inner multipart that is never closed ends at the outer boundary.
        "--o\r\nContent-Type: multipart/alternative; boundary=\"u\"\r\n\r\n--u\r\n\r\nunclosed\r\n"
        "--o\r\nContent-Disposition: attachment; filename=\"f.txt\"\r\n\r\nfile\r\n--o--\r\n";
    const Parsed flat = parse(message);
    // Four header items and the four parts between the "--o" lines; without the option inner
    // multiparts are not opened.
    ASSERT_EQ(flat.items.size(), 8u);
    EXPECT_EQ(flat.items[4][2], "MULTIPART/ALTERNATIVE; BOUNDARY=\"A\"");
    // These 35 characters are the inner boundary line, its header, the empty line and the first
    // two letters of "plain", so the raw text is neither decoded nor trimmed at its start.
    EXPECT_EQ(flat.items[4][4].substr(0, 35), "--a\r\nContent-Type: text/plain\r\n\r\npl");
    EXPECT_EQ(flat.items[7], body("Attachment", "f.txt", "file"));

    // The full word and a lower-case first letter must both turn nesting on.
    for (const char* option : {"NESTED", "n"}) {
        const Parsed p = parse(message, option);
        EXPECT_EQ(p.status, "0");
        // Inner parts take the place of their multipart, in the order of the file, so the list
        // stays flat however deep a part was. The preamble and the text after the alternatives are
        // dropped. The digest's message stays one item with its own header inside; it is not
        // parsed further.
        EXPECT_EQ(std::vector<Item>(p.items.begin() + 4, p.items.end()),
                  (std::vector<Item>{
                      body("TEXT/PLAIN", "", "plain"),
                      body("TEXT/HTML", "", "<img src=\"cid:i\">"),
                      body("Attachment", "i.png", "\x89PN"),
                      body("MESSAGE/RFC822", "", "Subject: inner\r\n\r\nhi"),
                      body("TEXT/PLAIN", "", "unclosed"),
                      body("Attachment", "f.txt", "file"),
                  }))
            << option;
    }
    // Any other letter, here X, is an incorrect call and not a silent fall back to flat parsing.
    EXPECT_EQ(rexx_value("signal on syntax name t; x = parsesmtpmsg('m', 's', '', '', 'X'); return 'no';"
                         "t: return 'SYNTAX' rc"),
              "SYNTAX 40");

    // Nesting deeper than the parser follows: the deepest multipart it
    // reaches is one item holding the rest.
    std::string deep;
    // The first part of each level is the next multipart and no level is ever closed, so all 5000
    // end together at the end of the file.
    for (int i = 0; i < 5000; ++i) deep += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
    deep += "\r\nleaf\r\n";
    const Parsed d = parse(deep, "NESTED");
    EXPECT_EQ(d.status, "0");
    ASSERT_EQ(d.items.size(), 5u);
    // The message itself is b0. Levels b0 to b31 are opened, 32 in all, and the multipart with
    // boundary b32 is kept as an item.
    EXPECT_EQ(d.items[4][2], "MULTIPART/MIXED; BOUNDARY=B32");
    // Nothing below the limit may be lost: the raw content runs on through the last boundary to
    // the leaf, without the final line end.
    EXPECT_TRUE(d.items[4][4].ends_with("--b4999\r\n\r\nleaf")) << d.items[4][4].substr(d.items[4][4].size() - 30);
}

TEST(ParseSmtpMsg, RefusedFilesAndStems) {
    const std::string dir = temp_dir();
    // A readable message, so that the refusal of the stem name below cannot come from the file.
    std::ofstream(dir + "/m.eml") << "Subject: s\r\n\r\nx\r\n";
    // "1" writes no variable; the dumper then returns the status alone.
    for (const std::string& name : {std::string(), dir + "/missing.eml", dir + "/no/such/folder/m.eml", dir,
                                    std::string("C:\\mail\\m.eml")})
        EXPECT_EQ(parse_file(name).status, "1") << name;
    // A name with a blank cannot be a REXX variable; this has a status of its own, apart from the
    // 1 for files.
    EXPECT_EQ(rexx_value("return parsesmtpmsg(arg(1), 'a b', '', '')", {dir + "/m.eml"}), "2");
    // The stem name is upper-cased and gets its dot.
    EXPECT_EQ(rexx_value("r = parsesmtpmsg(arg(1), 'out', '', ''); return r out.0 out.5 out.5.3", {dir + "/m.eml"}),
              "0 5 BODY x\r\n");
    // Three arguments are too few: the fourth has to be passed even when it is empty.
    EXPECT_EQ(rexx_value("signal on syntax name t; x = parsesmtpmsg('a', 'b', 'c'); return 'no';"
                         "t: return 'SYNTAX' rc"),
              "SYNTAX 40");
}

TEST(ParseSmtpMsg, MessageOfTwentyThousandParts) {
    // A sender's many small parts: each part's tails (i.0 to i.4) once
    // made every write of the stem rebuild the interpreter's table of its
    // tails (80,000 parts took a minute, 20,000 asked some 50 GB of memory).
    // The stem is laid out as for a small message, every thousandth part
    // an attachment, and the call asks memory in proportion to the parts.
    std::string message = "To: a@x.test, b@x.test\r\nContent-Type: multipart/mixed; boundary=\"p\"\r\n\r\n";
    // Part i becomes item i + 4, after the header items.
    for (int i = 1; i <= 20000; ++i) {
        message += "--p\r\n";
        if (i % 1000 == 0)
            message += "Content-Disposition: attachment; filename=\"f" + std::to_string(i) +
                       ".bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAEC\r\n";
        else
            message += "Content-Type: text/plain\r\n\r\npart " + std::to_string(i) + "\r\n";
    }
    message += "--p--\r\n";
    const std::string path = temp_dir() + "/many.eml";
    std::ofstream(path, std::ios::binary) << message;
    Parsed p;
    // Reads back only seven items: To, Subject and parts 1, 1000, 10001, 19999 and 20000. Printing
    // all 20,004 would add the cost of the dump itself to the measured memory, which covers the
    // whole REXX run. The result is assigned to a variable outside the lambda so that it can be
    // checked afterwards.
    const std::size_t bytes = bytes_asked_during([&] { p = parse_file(path, "msg", "1 4 5 1004 10005 20003 20004"); });
    // The memory limit is checked only in builds where allocations are counted.
    if (allocations_counted) {
        // Allows 4096 bytes a part, about 82 million in all. A cost that grew with the square of
        // the number of parts would go far beyond that.
        EXPECT_LT(bytes / 20000, 4096u) << bytes;
    }
    EXPECT_EQ(p.status, "0");
    EXPECT_EQ(p.count, "20004");
    // The message has no Subject, yet its item is there with an empty value. The attachments
    // decode to the bytes 0, 1 and 2, so the expected strings need an explicit length.
    EXPECT_EQ(p.items, (std::vector<Item>{
                           to({"a@x.test", "b@x.test"}),
                           subject(""),
                           body("TEXT/PLAIN", "", "part 1"),
                           body("Attachment", "f1000.bin", std::string("\0\x01\x02", 3)),
                           body("TEXT/PLAIN", "", "part 10001"),
                           body("TEXT/PLAIN", "", "part 19999"),
                           body("Attachment", "f20000.bin", std::string("\0\x01\x02", 3)),
                       }));
}
