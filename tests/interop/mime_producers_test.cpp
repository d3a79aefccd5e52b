// parsesmtpmsg on messages made by independent producers: Python's email
// package (both of its APIs; mixed, alternative and related parts nested in
// each other; base64 and quoted-printable parts; binary attachments;
// encoded words in several charsets; extended file names in sections;
// folded fields; single-part messages), mutt, s-nail and mpack, and
// sendsmtp itself, captured at a scripted relay.  Each message is read by
// Python's email package too (policy=default): every header field, and
// every part (flat and nested), must come out as it reads them, and every
// attachment byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "net/scripted_peer.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

// Checks a mail parser against a second, independent reader of the same message files. Messages
// come from a Python script, from mail programs and from sendsmtp, and are stored as files with CR
// LF line ends. Each file then goes through parsesmtpmsg, run by the dumper script in REXX, and
// through the reader script in Python; both print hex words that are turned into the same Item
// layout and compared field by field. A HEADER item for To or Cc carries a count and its
// addresses, other headers one value, and a BODY item type, name, content and size. The order is
// fixed: To, Cc, From, Subject, then the parts, so tests address parts from items[4] on.
const char* const python = "/usr/bin/python3";

// Writes 1.eml, 2.eml, ... into the folder given, with CR LF line ends as
// a mail server hands them out.
const char* const producer = R"PY(
import os, random, sys
from email import policy
from email.header import Header
from email.headerregistry import Address, Group
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.utils import formataddr

folder = sys.argv[1]
rnd = random.Random(9)
def data(n): return bytes(rnd.randrange(256) for _ in range(n))

def write(n, msg, compat=False):
    p = policy.compat32.clone(linesep="\r\n") if compat else policy.SMTP
    open(os.path.join(folder, "%d.eml" % n), "wb").write(msg.as_bytes(policy=p))

def common(m, to="ann@x.test", cc=None):
    m["To"] = to
    if cc: m["Cc"] = cc
    m["From"] = "Bob Sender <bob@x.test>"
    m["Subject"] = "Quarterly figures"

# 1: mixed, a text and binary attachments of several sizes (one empty).
m = EmailMessage()
common(m, to='"Doe, Ann" <ann@x.test>, cy@x.test', cc="dee@x.test")
m.set_content("Hello,\nthe figures are attached.\n.\nBob\n")
m.add_attachment(data(100000), maintype="application", subtype="octet-stream", filename="report.bin")
m.add_attachment(data(1), maintype="application", subtype="octet-stream", filename="one.bin")
m.add_attachment(b"", maintype="application", subtype="octet-stream", filename="empty.bin")
m.add_attachment(data(3001), maintype="image", subtype="png", filename="pic.png")
write(1, m)

# 2: alternative, quoted-printable text (long lines, "=", non-ASCII) and
# base64 HTML.
m = EmailMessage()
common(m)
m.set_content("Caf\u00e9 = 100% " * 12 + "\nsecond line \nthird\n", cte="quoted-printable")
m.add_alternative("<p>caf\u00e9 = 100%</p>\n", subtype="html", cte="base64")
write(2, m)

# 3: the older API; a text without a final line break right before its
# boundary, a base64 application part with a file name, a latin-1 text.
m = MIMEMultipart()
common(m)
m.attach(MIMEText("no final line break", "plain", "us-ascii"))
a = MIMEApplication(data(777), Name="table.xls")
a["Content-Disposition"] = 'attachment; filename="table.xls"'
m.attach(a)
m.attach(MIMEText("latin text caf\u00e9 = ok\n", "plain", "iso-8859-1"))  # quoted-printable
write(3, m)

# 4: single part, quoted-printable.
m = EmailMessage()
common(m)
m.set_content("Gr\u00fc\u00dfe, " * 20 + "\n", cte="quoted-printable")
write(4, m)

# 5: single part that is a file.
m = EmailMessage()
common(m)
m.set_content(data(20000), maintype="application", subtype="pdf", disposition="attachment", filename="doc.pdf")
write(5, m)

# 6: a text and an HTML body with an inline image (alternative holding
# related) inside mixed, with a file beside them.
m = EmailMessage()
common(m)
m.set_content("The plan, in plain text.\n")
m.add_alternative('<p>The plan <img src="cid:logo"></p>\n', subtype="html")
m.get_payload()[1].add_related(data(500), "image", "png", cid="<logo>", filename="logo.png")
m.add_attachment(data(900), maintype="application", subtype="zip", filename="plan.zip")
write(6, m)

# 7: encoded words in several charsets, in the subject and a sender's name.
m = MIMEText("Text in latin-9: \u20ac\n", "plain", "iso-8859-15")
h = Header("Gr\u00fc\u00dfe \u20ac", "iso-8859-15")
h.append("\u041f\u0440\u0438\u0432\u0435\u0442", "koi8-r")
h.append("\u3053\u3093\u306b\u3061\u306f", "iso-2022-jp")
h.append("\u4e2d\u6587", "gb2312")
h.append("\u201cquoted\u201d", "windows-1252")
m["Subject"] = h
m["From"] = formataddr(("J\u00f6rg", "j@x.test"), charset="iso-8859-1")
m["To"] = formataddr(("\u0418\u0432\u0430\u043d", "i@x.test"), charset="koi8-r")
write(7, m, compat=True)

# 8: a long subject folded over lines, names with commas (one quoted, one
# in an encoded word), a group, long non-ASCII file names in sections, and
# a latin-1 extended name.
m = EmailMessage()
m["To"] = [Address("Ren\u00e9e Smith, Jr.", username="r", domain="x.test"), Address("Doe, Ann", username="a", domain="x.test")]
m["Cc"] = Group("Team", [Address("Cy", username="cy", domain="x.test"), Address(username="dee", domain="x.test")])
m["From"] = Address("\u00c9lo\u00efse Martin", username="e", domain="x.test")
m["Subject"] = ("A long subject line with \u00fcn\u00efc\u00f6d\u00e9 words that must be folded over more "
                "than one line by the policy of the package")
m.set_content("Names.\n")
m.add_attachment(data(40), maintype="application", subtype="pdf",
                 filename="R\u00e9sum\u00e9 of the very long file name that needs continuation lines \u00fc \u00fc.pdf")
m.add_attachment(data(41), maintype="text", subtype="csv", filename="caf\u00e9.csv")
part = m.get_payload()[2]
del part["Content-Disposition"]
part.add_header("Content-Disposition", "attachment", filename=("iso-8859-1", "", "caf\u00e9.csv"))
write(8, m)
)PY";

// Prints how Python's email package reads a message (argv[1]), flat or
// nested (argv[2]): one line per item, the fields in hex after an "x".
const char* const reader = R"PY(
import sys
from email import policy, message_from_bytes

m = message_from_bytes(open(sys.argv[1], "rb").read(), policy=policy.default)
nested = sys.argv[2] == "nested"
def x(v):
    return "x" + (v.encode("utf-8", "surrogateescape") if isinstance(v, str) else v).hex()

for name in ("To", "Cc"):
    v = m[name]
    print("header", name, *[x(str(a)) for a in (v.addresses if v is not None else [])])
for name in ("From", "Subject"):
    print("header", name, x(str(m[name] or "")))

def raw_type(p):
    for k, v in p.raw_items():
        if k.lower() == "content-type": return "".join(v.splitlines()).strip()
    return None

def item(p, single):
    name = p.get_filename() or ""
    t = raw_type(p)
    if single:
        low = (t or "").lower()
        t = next((s for s in ("text/plain", "text/html", "multipart/mixed", "multipart/alternative") if s in low),
                 "text/plain")
    else:
        t = (t or p.get_content_type()).upper()
    content = "-" if p.is_multipart() else x(p.get_payload(decode=True) or b"")
    print("body", x("Attachment" if name else t), x(name), content)

if not m.is_multipart():
    item(m, True)
else:
    for p in (m.walk() if nested else m.get_payload()):
        if not (nested and p.is_multipart()): item(p, False)
)PY";

// Prints the status, then for each item a "/" and its fields in hex. Hex keeps blanks, line breaks
// and binary bytes from splitting a field, and the "x" in front keeps an empty field visible as a
// word of its own. For a header with msg.i.0 = 1 the values sit one level deeper, in msg.i.1.1 to
// msg.i.1.n, with their count in msg.i.1.0; so two addresses give HEADER, 1, To, 2 and the two
// addresses.
const char* const dumper =
    "r = parsesmtpmsg(arg(1), 'msg', '', '', arg(2))\n"
    "out = r\n"
    "do i = 1 to msg.0\n"
    "  out = out '/' 'x'c2x(msg.i) 'x'c2x(msg.i.0)\n"
    "  if msg.i = 'BODY' then do j = 1 to 4; out = out 'x'c2x(msg.i.j); end\n"
    "  else if msg.i.0 = 1 then do\n"
    "    out = out 'x'c2x(msg.i.1) 'x'c2x(msg.i.1.0)\n"
    "    do k = 1 to msg.i.1.0; out = out 'x'c2x(msg.i.1.k); end\n"
    "  end\n"
    "  else do j = 1 to 2; out = out 'x'c2x(msg.i.j); end\n"
    "end\n"
    "return out";

// Undoes c2x of REXX and hex() of Python: each pair of digits becomes one byte, so "4A6F" gives
// "Jo". Both letter cases are read, as REXX prints capitals and Python small letters. An empty
// input gives an empty string, and a digit without a partner at the end is dropped.
std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Makes byte strings fit for an x2c('...') literal in REXX source, where quotes or line breaks in
// the raw text would end the literal early.
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned here: as a signed char, E9 would be negative and c >> 4 would
    // index before the table. Unsigned, it gives digits 14 and 9, "E9".
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}


using Item = std::vector<std::string>;

// Status and items of parsesmtpmsg on a file.
std::pair<std::string, std::vector<Item>> parse_file(const std::string& path, const std::string& option = "") {
    // Reading by words relies on the dumper's output holding no blanks inside a field.
    std::istringstream words(rexx_value(dumper, {path, option}));
    std::pair<std::string, std::vector<Item>> p;
    words >> p.first;
    for (std::string w; words >> w;) {
        // A slash cannot occur within a hex field, so it marks the start of an item without doubt.
        // Words between the status and the first slash belong to no item and are dropped.
        if (w == "/") {
            p.second.emplace_back();
        } else if (!p.second.empty()) {
            // substr(1) takes off the "x"; for an empty field nothing remains and an empty string
            // is stored, which keeps the later fields at their positions.
            p.second.back().push_back(from_hex(std::string_view(w).substr(1)));
        }
    }
    return p;
}

// Compares one item without printing megabytes on a mismatch; a content
// of "-" (a multipart, which Python gives no bytes for) is not compared.
//
// Addresses are compared with runs of blanks as one: Python's address
// parser keeps the blank between two encoded words of a name, which the
// rules of encoded words drop and the subject parser drops too (s-nail
// writes "=?utf-8?B?SsO2cmc=?= =?utf-8?Q?_M=C3=BCller?=", "Jörg Müller").
void expect_item(const Item& got, const Item& want) {
    // A difference in length ends this helper only, not the calling test, and keeps the indexes
    // below within both items.
    ASSERT_EQ(got.size(), want.size());
    // In a BODY item field 4 is the content and field 5 its size; for a multipart both are left
    // out, while type and name are still compared.
    const bool skip = want[0] == "BODY" && want[4] == "-";
    // This covers To, Cc and From; the subject must match exactly, blanks included.
    const bool address = want[0] == "HEADER" && want[2] != "Subject";
    auto blanks_as_one = [](const std::string& v) {
        std::string out;
        // A blank is dropped only if the last character kept is a blank too, so "a   b" becomes "a
        // b". Tabs and other white space stay as they are.
        for (const char c : v)
            if (!(c == ' ' && !out.empty() && out.back() == ' ')) out.push_back(c);
        return out;
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (skip && i >= 4) continue;
        const bool same = address ? blanks_as_one(got[i]) == blanks_as_one(want[i]) : got[i] == want[i];
        // EXPECT_TRUE on a ready result, rather than EXPECT_EQ on the strings, is what keeps the
        // failure text to 80 bytes a side.
        EXPECT_TRUE(same) << "field " << i << ": got " << got[i].substr(0, 80) << " want " << want[i].substr(0, 80);
    }
}

// The items of a message as Python's email package reads it.
std::vector<Item> python_reading(const std::string& dir, const std::string& file, bool nested) {
    const std::string script = dir + "/reader.py";
    // The script is written once for each folder and used again for later messages. The temporary
    // stream is closed at the end of this statement, so the script is complete on disk before
    // Python starts.
    if (read_file(script).empty()) std::ofstream(script) << reader;
    const ProcessResult r = run_process({python, script, file, nested ? "nested" : "flat"}, tool_env());
    EXPECT_EQ(r.exit_code, 0);
    std::vector<Item> items;
    std::istringstream lines(r.out);
    // One line is one item: line breaks inside a value are hidden by the hex.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind;
        std::vector<std::string> f;
        // The header's name is printed as plain text and must be taken off before the loop below,
        // which treats the remaining words as hex.
        if (kind == "header" && words >> name) f.push_back(name);
        // The bare "-" that stands for a multipart's content has no "x" and is kept as it is, for
        // expect_item to recognise.
        for (std::string w; words >> w;) f.push_back(w == "-" ? w : from_hex(std::string_view(w).substr(1)));
        if (kind == "header") {
            const bool list = f[0] == "To" || f[0] == "Cc";
            Item i{"HEADER", list ? "1" : "2", f[0]};
            // f[0] is the header's name, so the addresses number one less than the fields. A
            // message without Cc gives HEADER, 1, Cc, 0, not a missing item.
            if (list) i.push_back(std::to_string(f.size() - 1));
            i.insert(i.end(), f.begin() + 1, f.end());
            items.push_back(i);
        } else {
            // The size is worked out here from the decoded bytes, so the size parsesmtpmsg reports
            // is checked against the content and not just against itself.
            items.push_back({"BODY", "4", f[0], f[1], f[2], f[2] == "-" ? "-" : std::to_string(f[2].size())});
        }
    }
    return items;
}

// The message file with each lone LF made CR LF, as a server stores it.
std::string with_crlf(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The character before is looked up in the input, not in the output, so "a\nb\r\nc"
        // becomes "a\r\nb\r\nc" and a second pass would change nothing. The test for i == 0 comes
        // first, as a line feed at the very start has nothing before it.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

// parsesmtpmsg reads file, flat and nested, as Python's email package does;
// the items read nested, for checks of their own.
std::vector<Item> expect_read_alike(const std::string& dir, const std::string& file) {
    std::vector<Item> nested_items;
    // Flat lists only the top-level parts, a multipart among them showing "-" as content; nested
    // lists the innermost parts and leaves the multiparts out. Message 6 of the producer has 4
    // headers and 2 parts flat, but 4 headers and 4 parts nested.
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested" : "flat");
        const std::vector<Item> want = python_reading(dir, file, nested);
        const auto [status, items] = parse_file(file, nested ? "NESTED" : "");
        EXPECT_EQ(status, "0");
        // The checks here are EXPECT because a fatal ASSERT needs a function returning void. A
        // wrong count is therefore reported and the loop goes on over the shorter of the two
        // lists.
        EXPECT_EQ(items.size(), want.size());
        for (std::size_t i = 0; i < std::min(items.size(), want.size()); ++i) {
            SCOPED_TRACE("item " + std::to_string(i + 1));
            expect_item(items[i], want[i]);
        }
        // Nested comes second in the loop, but the test on the flag, not the order, decides which
        // reading is returned.
        if (nested) nested_items = items;
    }
    return nested_items;
}

}  // namespace

TEST(MimeProducers, MessagesOfPythonsEmailPackage) {
    const std::string dir = temp_dir();
    const std::string script = dir + "/produce.py";
    std::ofstream(script) << producer;
    // Without the messages nothing below has meaning, so a failed script ends the test. Its random
    // generator has a fixed seed, so the attachments hold the same bytes on each run.
    ASSERT_EQ(run_process({python, script, dir}, tool_env()).exit_code, 0);
    // The bound matches the numbers given to write() in the producer; a message added there is
    // read only if this bound grows with it.
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE("message " + std::to_string(n));
        const std::vector<Item> items = expect_read_alike(dir, dir + "/" + std::to_string(n) + ".eml");
        // What the comparison rests on: the decoders were reached.
        if (n == 6) {
            // Four headers, then the text, the HTML body, the logo and the zip file make 8. The
            // check is fatal because the lines below index into the items.
            ASSERT_EQ(items.size(), 8u);
            EXPECT_EQ(items[5][2].substr(0, 10), "TEXT/HTML;");
            EXPECT_EQ(items[6][3], "logo.png");
        } else if (n == 7) {
            // Five encoded words in five charsets come out as one UTF-8 string with no blank
            // between them, as white space between adjacent encoded words is not part of the text.
            // The literals are split after some escapes because a hex escape takes in all hex
            // digits that follow: "\x9F" and "e" in one literal would be read as a single, too
            // large number.
            EXPECT_EQ(items[3][3], "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"
                                   "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\xE4\xB8\xAD\xE6\x96\x87"
                                   "\xE2\x80\x9Cquoted\xE2\x80\x9D");
        } else if (n == 8) {
            // The comma in the name makes the quotes necessary; without them "Jr." would read as
            // the start of another address. Field 4 is the first address, after the count in field
            // 3.
            EXPECT_EQ(items[0][4], "\"Ren\xC3\xA9" "e Smith, Jr.\" <r@x.test>");
            EXPECT_EQ(items[5][3], "R\xC3\xA9sum\xC3\xA9 of the very long file name that needs continuation lines "
                                   "\xC3\xBC \xC3\xBC.pdf");
            // This name was sent as latin-1, where the last letter is the single byte E9, and must
            // come out in UTF-8 as C3 A9.
            EXPECT_EQ(items[6][3], "caf\xC3\xA9.csv");
        }
    }
}

TEST(MimeProducers, MessagesOfMailPrograms) {
    const std::string dir = temp_dir();
    // The fixed seed gives the same attachment bytes on each run.
    std::mt19937 gen(5);
    std::string blob(3000, '\0');
    for (auto& c : blob) c = static_cast<char>(gen() & 0xFF);
    const std::string long_name = "Ein sehr langer Dateiname mit Umlauten \xC3\xA4\xC3\xB6\xC3\xBC und noch mehr Text.txt";
    const std::string short_name = "r\xC3\xA9sum\xC3\xA9 \xC3\xBC.txt";
    write_file(dir + "/" + long_name, "first file\n");
    write_file(dir + "/" + short_name, "second file\n");
    write_file(dir + "/blob.bin", blob);
    write_file(dir + "/body.txt", "Gr\xC3\xBC\xC3\x9F" "e,\nzwei Dateien.\n");
    // The mail programs hand the message to a "sendmail" that keeps it.
    write_file(dir + "/store.sh", "#!/bin/sh\ncat > \"$STORE\"\n");
    // The mail programs start the script as a program of its own, so it needs the execute
    // permission.
    ASSERT_EQ(run_process({"/bin/chmod", "+x", dir + "/store.sh"}, tool_env()).exit_code, 0);
    const std::string subject = "R\xC3\xA9sum\xC3\xA9 f\xC3\xBCr Smith, und ein langer Betreff, der \xC3\xBC" "ber "
                                "mehrere Zeilen gefaltet wird";
    const std::string body = read_file(dir + "/body.txt");

    // Each command line leaves its message in mail.eml: mutt and s-nail through store.sh, which
    // writes to the path in STORE, and mpack by itself through -o. The attachments are given in
    // the order of file_names, with blob.bin last in each row; the checks below depend on both.
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::vector<std::string> file_names;  // of the nested items after the text
    } cases[] = {
        {"mutt",
         {"/usr/bin/mutt", "-F", "/dev/null", "-n", "-e",
          "set sendmail=" + dir + "/store.sh; set from='Rene <r@x.test>'; set use_from=yes; set charset=utf-8; "
          "set send_charset=utf-8; set allow_8bit=no",
          "-c", "J\xC3\xB6rg M\xC3\xBCller <j@x.test>", "-s", subject, "-a", dir + "/" + long_name,
          dir + "/" + short_name, dir + "/blob.bin", "--", "\"Smith, Carol\" <c@x.test>", "d@x.test"},
         {long_name, short_name, "blob.bin"}},
        {"s-nail",
         {"/usr/bin/s-nail", "-:/", "-S", "mta=" + dir + "/store.sh", "-S", "ttycharset=utf-8", "-S",
          "sendcharsets=utf-8", "-S", "fullnames", "-S", "from=Rene <r@x.test>", "-c",
          "J\xC3\xB6rg M\xC3\xBCller <j@x.test>", "-s", subject, "-a", dir + "/" + long_name, "-a",
          dir + "/" + short_name, "-a", dir + "/blob.bin", "\"Smith, Carol\" <c@x.test>", "d@x.test"},
         {long_name, short_name, "blob.bin"}},
        {"mpack",
         {"/usr/bin/mpack", "-s", "Plans f\xC3\xBCr 2025", "-d", dir + "/body.txt", "-o", dir + "/mail.eml",
          dir + "/blob.bin"},
         {"blob.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, a program that stored nothing would be checked against the message of the
        // one before it and could pass. On the first round there is no file yet and the failure is
        // ignored.
        std::remove((dir + "/mail.eml").c_str());
        // HOME points at the test's folder, so that settings of the user who runs the tests are
        // not picked up, and the UTF-8 locale lets the programs read the non-ASCII arguments as
        // intended.
        const ProcessResult r = run_process(
            c.argv, tool_env({{"HOME", dir}, {"LC_ALL", "C.UTF-8"}, {"STORE", dir + "/mail.eml"}}), body);
        ASSERT_EQ(r.exit_code, 0) << r.out;
        const std::string file = dir + "/" + c.what + ".eml";
        // The programs may write lines ending in a lone LF, while the comparison of body texts
        // further down expects CR LF.
        write_file(file, with_crlf(read_file(dir + "/mail.eml")));
        const std::vector<Item> items = expect_read_alike(dir, file);
        // The 5 stands for four headers and the text part: 8 items for mutt and s-nail with three
        // files, 6 for mpack with one.
        ASSERT_EQ(items.size(), 5 + c.file_names.size());
        for (std::size_t i = 0; i < c.file_names.size(); ++i) {
            EXPECT_EQ(items[5 + i][3], c.file_names[i]);
        }
        // The content is compared in full, not only the name, so a fault in decoding any byte
        // shows.
        EXPECT_EQ(items.back()[4], blob);
        // mpack is given no recipients and another subject, so the expectations below do not hold
        // for it.
        if (std::string(c.what) != "mpack") {
            // The parentheses around Item{...} are needed: the preprocessor does not group by
            // braces and would take the commas as separating macro arguments.
            EXPECT_EQ(items[0], (Item{"HEADER", "1", "To", "2", "\"Smith, Carol\" <c@x.test>", "d@x.test"}));
            // Unlike expect_item, this compares the address exactly, so a doubled blank between
            // the two names would fail here.
            EXPECT_EQ(items[1], (Item{"HEADER", "1", "Cc", "1", "J\xC3\xB6rg M\xC3\xBCller <j@x.test>"}));
            // The subject is long enough to be folded; it must come back as one line with its
            // blanks unchanged.
            EXPECT_EQ(items[3][3], subject);
            EXPECT_EQ(items[4][4], "Gr\xC3\xBC\xC3\x9F" "e,\r\nzwei Dateien.\r\n");
        }
    }
}

TEST(MimeProducers, MessagesOfSendSmtp) {
    const std::string dir = temp_dir();
    std::mt19937 gen(21);
    auto random_bytes = [&](std::size_t n) {
        std::string s(n, '\0');
        for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
        return s;
    };
    // Divided by 3, the group size of base64, the lengths leave 2, 1 and 0 bytes over (200,000,
    // 109 and 162), so wherever the parts travel in base64 each form of padding occurs: one "=",
    // two, and none.
    const std::string big = random_bytes(200'000), odd = random_bytes(109), var = random_bytes(54 * 3);
    std::ofstream(dir + "/photo.jpg", std::ios::binary) << big;
    std::ofstream(dir + "/odd.pdf", std::ios::binary) << odd;
    // Each piece is a trap for one step: the line holding a single dot would end the SMTP data if
    // it were not doubled, E9 is a latin-1 letter outside ASCII, and the literal "=3D" would turn
    // into "=" if quoted-printable were decoded once too often.
    std::string text = "Dear reader,\r\n.\r\nPrices: 100% = 5.50 EUR; caf\xE9 & \"quotes\" =3D\r\n";
    // The words add up to one line of 270 characters (10 of 6 and 30 of 7, blanks included), well
    // over the 76 that quoted-printable allows, so that encoding has to break it softly and the
    // reader must join it again.
    for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
    text += "\r\nlast line";

    // attachments is a piece of REXX source put into the call as it stands, hence the quotes
    // within it: 'a.' names the stem set up below, '' passes no attachments. For a message of
    // several parts the type is the whole field in capitals, for a single part just the plain
    // type.
    struct Case {
        const char* what;
        std::string attachments;  // sixth argument
        std::string encoding;
        std::vector<Item> bodies;
    } cases[] = {
        // The text's last line end is the one before the empty line our
        // sender puts ahead of the boundary.
        {"text and attachments", "'a.'", "",
         {{"BODY", "4", "TEXT/PLAIN; CHARSET=\"ISO-8859-1\"", "", text + "\r\n", std::to_string(text.size() + 2)},
          {"BODY", "4", "Attachment", "photo.jpg", big, std::to_string(big.size())},
          {"BODY", "4", "Attachment", "data.bin", var, std::to_string(var.size())},
          {"BODY", "4", "Attachment", "odd.pdf", odd, std::to_string(odd.size())}}},
        // A single part is the rest of the file: its last line keeps its break.
        {"quoted-printable text alone", "''", "",
         {{"BODY", "4", "text/plain", "", text + "\r\n", std::to_string(text.size() + 2)}}},
        {"7-bit text alone", "''", "P",
         {{"BODY", "4", "text/plain", "", text + "\r\n", std::to_string(text.size() + 2)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        // The peer plays one SMTP session in fixed order: greeting, hello, sender, one reply for
        // each of the three recipients, then the data up to its end. It serves a single message,
        // so each case needs a new one, and another recipient in r. would need another round in
        // the loop.
        peer.send("220 relay.test\r\n").skip_line().send("250 hi\r\n").skip_line().send("250 ok\r\n");
        for (int i = 0; i < 3; ++i) peer.skip_line().send("250 ok\r\n");
        peer.skip_line().send("354 go\r\n").take_until().send("250 done\r\n");
        peer.start();
        // The text and the blob hold line breaks, quotes and arbitrary bytes, so they go into the
        // script as hex. The stem a. is filled for all cases but has an effect only where the call
        // names it.
        const std::string setup = "sendsmtp_charset = 'iso-8859-1'; body = x2c('" + hex(text) +
                                  "'); blob = x2c('" + hex(var) +
                                  "')\n"
                                  "r.0 = 3; r.1 = 'ann@dest.test'; r.2 = '\"Doe, Bob\" <bob@dest.test>'; "
                                  "r.3 = 'cc: cy@dest.test'\n"
                                  "a.0 = 3; a.1 = '" + dir + "/photo.jpg'; a.2 = 'VAR:blob NAME:data.bin'; a.3 = '" +
                                  dir + "/odd.pdf'\n";
        ASSERT_EQ(rexx_value(setup + "return sendsmtp('127.0.0.1:" + std::to_string(peer.port()) +
                             "', 'web@site.test', 'r.', 'Monthly report', 'BODY', " + c.attachments + ", '" +
                             c.encoding + "')"),
                  "0");
        peer.finish();
        // The message as the relay stores it: its last line ended, dots unstuffed.
        std::string stored = peer.message() + "\r\n", unstuffed;
        // After a line feed, the first of two dots is passed over: "\n..\r\n" becomes "\n.\r\n".
        // The inner ++i lands on the first dot and the loop's own ++i on the second, which is
        // kept. At the last character compare() starts exactly at the end of the string, which is
        // allowed and finds no match.
        for (std::size_t i = 0; i < stored.size(); ++i) {
            unstuffed.push_back(stored[i]);
            if (stored[i] == '\n' && stored.compare(i + 1, 2, "..") == 0) ++i;
        }
        const std::string file = dir + "/sent.eml";
        std::ofstream(file, std::ios::binary) << unstuffed;

        const auto [status, items] = parse_file(file);
        EXPECT_EQ(status, "0");
        // Here the expected items are written out by hand from what was given to sendsmtp.
        // Agreement of two readers alone would not show a message that was sent wrongly but read
        // alike. The recipient marked "cc:" must appear under Cc without that mark, the other two
        // under To.
        std::vector<Item> want = {
            {"HEADER", "1", "To", "2", "ann@dest.test", "\"Doe, Bob\" <bob@dest.test>"},
            {"HEADER", "1", "Cc", "1", "cy@dest.test"},
            {"HEADER", "2", "From", "web@site.test"},
            {"HEADER", "2", "Subject", "Monthly report"},
        };
        want.insert(want.end(), c.bodies.begin(), c.bodies.end());
        // Fatal, because the loop below indexes both lists by the same count.
        ASSERT_EQ(items.size(), want.size());
        for (std::size_t i = 0; i < items.size(); ++i) expect_item(items[i], want[i]);
        // The same file is then read by Python, flat and nested, so the sender's format is also
        // checked by a reader that does not belong to this library.
        expect_read_alike(dir, file);
    }
}
