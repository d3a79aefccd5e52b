// parsesmtpmsg on messages made by independent producers: Python's email
// package (both of its APIs, multipart/mixed and multipart/alternative,
// base64 and quoted-printable parts, binary attachments, single-part
// messages) and sendsmtp itself, captured at a scripted relay.  Every
// attachment must come back byte for byte.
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

const char* const python = "/usr/bin/python3";

// Writes N.eml and N.expect into the folder given.  An expect file has
// one line per item: "header", the field and its values, or "bytes" /
// "text", the item's type, file name and content in hex ("text" content
// is compared with line ends as LF and without a final line break,
// because Python's decoder turns CR LF into LF).
const char* const producer = R"PY(
import os, random, sys
from email import policy
from email.message import EmailMessage
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

folder = sys.argv[1]
rnd = random.Random(9)
def data(n): return bytes(rnd.randrange(256) for _ in range(n))

def write(n, msg, headers, compat=False):
    raw = msg.as_bytes(policy=policy.SMTP)
    open(os.path.join(folder, "%d.eml" % n), "wb").write(raw)
    with open(os.path.join(folder, "%d.expect" % n), "w") as f:
        for h in headers:
            f.write("\t".join(["header"] + h) + "\n")
        parts = [msg] if not msg.is_multipart() else msg.get_payload()
        for p in parts:
            payload = p.get_payload(decode=True)
            name = p.get_filename()
            ct = p.get("Content-Type", "")
            if not msg.is_multipart():
                low = ct.lower()
                ct = next((t for t in ("text/plain", "text/html", "multipart/mixed", "multipart/alternative")
                           if t in low), "text/plain")
            else:
                ct = ct.upper()
            kind = "text" if p.get_content_maintype() == "text" else "bytes"
            f.write("\t".join([kind, "Attachment" if name else ct, name or "", payload.hex()]) + "\n")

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
write(1, m, [["To", '"Doe, Ann" <ann@x.test>', "cy@x.test"], ["Cc", "dee@x.test"],
             ["From", "Bob Sender <bob@x.test>"], ["Subject", "Quarterly figures"]])

# 2: alternative, quoted-printable text (long lines, "=", non-ASCII) and
# base64 HTML.
m = EmailMessage()
common(m)
m.set_content("Caf\u00e9 = 100% " * 12 + "\nsecond line \nthird\n", cte="quoted-printable")
m.add_alternative("<p>caf\u00e9 = 100%</p>\n", subtype="html", cte="base64")
write(2, m, [["To", "ann@x.test"], ["Cc"], ["From", "Bob Sender <bob@x.test>"], ["Subject", "Quarterly figures"]])

# 3: the older API; a text without a final line break right before its
# boundary, a base64 application part with a file name, a latin-1 text.
m = MIMEMultipart()
common(m)
m.attach(MIMEText("no final line break", "plain", "us-ascii"))
a = MIMEApplication(data(777), Name="table.xls")
a["Content-Disposition"] = 'attachment; filename="table.xls"'
m.attach(a)
m.attach(MIMEText("latin text caf\u00e9 = ok\n", "plain", "iso-8859-1"))  # quoted-printable
write(3, m, [["To", "ann@x.test"], ["Cc"], ["From", "Bob Sender <bob@x.test>"], ["Subject", "Quarterly figures"]])

# 4: single part, quoted-printable.
m = EmailMessage()
common(m)
m.set_content("Gr\u00fc\u00dfe, " * 20 + "\n", cte="quoted-printable")
write(4, m, [["To", "ann@x.test"], ["Cc"], ["From", "Bob Sender <bob@x.test>"], ["Subject", "Quarterly figures"]])

# 5: single part that is a file.
m = EmailMessage()
common(m)
m.set_content(data(20000), maintype="application", subtype="pdf", disposition="attachment", filename="doc.pdf")
write(5, m, [["To", "ann@x.test"], ["Cc"], ["From", "Bob Sender <bob@x.test>"], ["Subject", "Quarterly figures"]])
)PY";

const char* const dumper =
    "r = parsesmtpmsg(arg(1), 'msg', '', '')\n"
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

std::string from_hex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}


std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (std::size_t at; (at = text.find(sep, pos)) != std::string::npos; pos = at + 1)
        out.push_back(text.substr(pos, at - pos));
    out.push_back(text.substr(pos));
    return out;
}

// Line ends as LF, without one final line break.
std::string normalised(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

using Item = std::vector<std::string>;

// Status and items of parsesmtpmsg on a file.
std::pair<std::string, std::vector<Item>> parse_file(const std::string& path) {
    std::istringstream words(rexx_value(dumper, {path}));
    std::pair<std::string, std::vector<Item>> p;
    words >> p.first;
    for (std::string w; words >> w;) {
        if (w == "/") {
            p.second.emplace_back();
        } else if (!p.second.empty()) {
            p.second.back().push_back(from_hex(std::string_view(w).substr(1)));
        }
    }
    return p;
}

// Compares one item without printing megabytes on a mismatch.
void expect_item(const Item& got, const Item& want, bool as_text) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const bool content = want[0] == "BODY" && i == 4;
        const bool length = want[0] == "BODY" && i == 5;
        if (content && as_text) {
            EXPECT_EQ(normalised(got[i]), normalised(want[i]));
        } else if (length && as_text) {
            continue;  // the line ends differ
        } else {
            EXPECT_TRUE(got[i] == want[i]) << "field " << i << ": got " << got[i].substr(0, 80) << " want "
                                           << want[i].substr(0, 80);
        }
    }
}

}  // namespace

TEST(MimeProducers, MessagesOfPythonsEmailPackage) {
    const std::string dir = temp_dir();
    const std::string script = dir + "/produce.py";
    std::ofstream(script) << producer;
    ASSERT_EQ(run_process({python, script, dir}, child_env()).exit_code, 0);
    for (int n = 1; n <= 5; ++n) {
        SCOPED_TRACE("message " + std::to_string(n));
        const auto [status, items] = parse_file(dir + "/" + std::to_string(n) + ".eml");
        EXPECT_EQ(status, "0");
        std::vector<std::pair<Item, bool>> want;
        std::istringstream expect(read_file(dir + "/" + std::to_string(n) + ".expect"));
        for (std::string line; std::getline(expect, line);) {
            const auto f = split(line, '\t');
            if (f[0] == "header") {
                Item i{"HEADER", f[1] == "To" || f[1] == "Cc" ? "1" : "2", f[1]};
                if (i[1] == "1") i.push_back(std::to_string(f.size() - 2));
                i.insert(i.end(), f.begin() + 2, f.end());
                want.emplace_back(i, false);
            } else {
                const std::string content = from_hex(f[3]);
                want.emplace_back(Item{"BODY", "4", f[1], f[2], content, std::to_string(content.size())},
                                  f[0] == "text");
            }
        }
        ASSERT_EQ(items.size(), want.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            SCOPED_TRACE("item " + std::to_string(i + 1));
            expect_item(items[i], want[i].first, want[i].second);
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
    const std::string big = random_bytes(200'000), odd = random_bytes(109), var = random_bytes(54 * 3);
    std::ofstream(dir + "/photo.jpg", std::ios::binary) << big;
    std::ofstream(dir + "/odd.pdf", std::ios::binary) << odd;
    std::string text = "Dear reader,\r\n.\r\nPrices: 100% = 5.50 EUR; caf\xE9 & \"quotes\" =3D\r\n";
    for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
    text += "\r\nlast line";

    struct Case {
        const char* what;
        std::string attachments;  // sixth argument
        std::string encoding;
        std::vector<Item> bodies;
    } cases[] = {
        {"text and attachments", "'a.'", "",
         {{"BODY", "4", "TEXT/PLAIN; CHARSET=\"ISO-8859-1\"", "", text, std::to_string(text.size())},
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
        peer.send("220 relay.test\r\n").skip_line().send("250 hi\r\n").skip_line().send("250 ok\r\n");
        for (int i = 0; i < 3; ++i) peer.skip_line().send("250 ok\r\n");
        peer.skip_line().send("354 go\r\n").take_until().send("250 done\r\n");
        peer.start();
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
        for (std::size_t i = 0; i < stored.size(); ++i) {
            unstuffed.push_back(stored[i]);
            if (stored[i] == '\n' && stored.compare(i + 1, 2, "..") == 0) ++i;
        }
        const std::string file = dir + "/sent.eml";
        std::ofstream(file, std::ios::binary) << unstuffed;

        const auto [status, items] = parse_file(file);
        EXPECT_EQ(status, "0");
        std::vector<Item> want = {
            {"HEADER", "1", "To", "2", "ann@dest.test", "\"Doe, Bob\" <bob@dest.test>"},
            {"HEADER", "1", "Cc", "1", "cy@dest.test"},
            {"HEADER", "2", "From", "web@site.test"},
            {"HEADER", "2", "Subject", "Monthly report"},
        };
        want.insert(want.end(), c.bodies.begin(), c.bodies.end());
        ASSERT_EQ(items.size(), want.size());
        for (std::size_t i = 0; i < items.size(); ++i) expect_item(items[i], want[i], false);
    }
}
