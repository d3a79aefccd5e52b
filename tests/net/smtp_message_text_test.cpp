// sendsmtp's message beyond ASCII: encoded header words, file names as
// extended parameters, the declared character set and quoted-printable
// line ends, as a scripted relay records them and as real mail readers
// (Python's email package, s-nail, munpack) read them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "net/smtp_peer_scripts.h"

using namespace tavimor::test;

namespace {

// A REXX expression for these bytes, whatever they hold.
std::string rexx_bytes(std::string_view bytes) { return "x2c('" + hex_text(bytes) + "')"; }

// A relay that takes whatever greeting, sender and recipient lines the
// client sends, so that the display names in the addresses do not matter to
// the dialogue; what it records is the message after DATA.
void lenient_relay(ScriptedPeer& peer, std::size_t recipients) {
    peer.send("220 relay.test ESMTP ready\r\n").skip_line().send("250 relay.test\r\n");
    peer.skip_line().send("250 sender ok\r\n");
    for (std::size_t i = 0; i < recipients; ++i) peer.skip_line().send("250 recipient ok\r\n");
    peer.skip_line().send("354 go ahead\r\n").take_until("\r\n.\r\n").send("250 queued\r\n").skip_line();
}

struct Letter {
    std::string sender = "web@site.test";
    std::vector<std::string> to = {"ann@dest.test"};
    std::string subject = "Subject";
    std::string body = "x";
    std::vector<std::pair<std::string, std::string>> files;  // VAR: attachments: name, bytes
    std::string setup;  // more REXX clauses (REPLYTO, SENDSMTP_CHARSET)
};

// Sends the letter through a lenient relay; returns the recorded message.
std::string send_letter(const Letter& l) {
    ScriptedPeer peer;
    lenient_relay(peer, l.to.size());
    peer.start();
    std::string setup = l.setup + "\nbody = " + rexx_bytes(l.body) + "; r.0 = " + std::to_string(l.to.size());
    for (std::size_t i = 0; i < l.to.size(); ++i) setup += "; r." + std::to_string(i + 1) + " = " + rexx_bytes(l.to[i]);
    setup += "; a.0 = " + std::to_string(l.files.size());
    for (std::size_t i = 0; i < l.files.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        setup += "; blob" + n + " = " + rexx_bytes(l.files[i].second) + "; a." + n + " = 'VAR:blob" + n + " NAME:'" +
                 rexx_bytes(l.files[i].first);
    }
    EXPECT_EQ(run_sendsmtp(setup, relay_arg(peer) + ", " + rexx_bytes(l.sender) + ", 'r.', " + rexx_bytes(l.subject) +
                                      ", 'BODY', 'a.'"),
              "0");
    peer.finish();
    expect_clean(peer);
    return peer.message();
}

std::vector<std::string> lines_of(const std::string& text, const std::string& eol) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (auto at = text.find(eol); at != std::string::npos; at = text.find(eol, from = at + eol.size()))
        lines.push_back(text.substr(from, at - from));
    if (from < text.size()) lines.push_back(text.substr(from));
    return lines;
}

// The header of a recorded message, one entry per header line.
std::vector<std::string> header_lines(const std::string& message) {
    return lines_of(message.substr(0, message.find("\r\n\r\n")), "\r\n");
}

// The header field `name` with its continuation lines.
std::string header_field(const std::string& message, const std::string& name) {
    const auto at = message.find("\r\n" + name + ": ");
    if (at == std::string::npos) return "<none>";
    auto end = at + 2;
    do end = message.find("\r\n", end + 1);
    while (end != std::string::npos && end + 2 < message.size() && message[end + 2] == ' ');
    return message.substr(at + 2, end - at - 2);
}

// The message as Python's email package reads it with the default policy:
// the subject, each address's display name and address, each leaf part (a
// text as its charset and content, an attachment as its file name, the
// name of its Content-Type and its bytes), and the number of defects it
// found; texts in hex.  Encoded words inside name="..." are what old
// readers look for, and Python decodes them, but notes them as defects:
// those two notes are not counted.
std::vector<std::string> python_reading(const std::string& message) {
    const std::string dir = temp_dir();
    write_file(dir + "/message.eml", message + "\r\n");
    write_file(dir + "/read.py",
               "import email, sys\nfrom email import policy\n"
               "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)\n"
               "h = lambda s: s.encode('utf-8', 'surrogateescape').hex()\n"
               "print('subject', h(str(m['subject'])))\n"
               "for key in ('from', 'to', 'cc', 'reply-to'):\n"
               "    for a in (m[key].addresses if m[key] is not None else ()):\n"
               "        print(key, h(a.display_name), h(a.addr_spec))\n"
               "known = ('encoded word inside quoted string', 'missing trailing whitespace after encoded-word')\n"
               "defects = 0\n"
               "for p in m.walk():\n"
               "    defects += len(p.defects)\n"
               "    defects += sum(1 for k, v in p.items() for d in v.defects\n"
               "                   if not (k == 'Content-Type' and str(d) in known))\n"
               "    if p.is_multipart(): continue\n"
               "    if p.get_filename() is None:\n"
               "        print('text', p.get_content_charset(), h(p.get_content().replace('\\r\\n', '\\n')))\n"
               "    else:\n"
               "        print('file', h(p.get_filename()), h(p['content-type'].params['name']),\n"
               "              p.get_payload(decode=True).hex())\n"
               "print('defects', defects)\n");
    const auto r = run_process({"/usr/bin/python3", dir + "/read.py", dir + "/message.eml"}, tool_env());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return lines_of(r.out, "\n");
}

// What python_reading gives for a letter, the text with LF line ends and
// the line end that its last line gains.
std::vector<std::string> expected_reading(const Letter& l, const std::string& charset, const std::string& from_name,
                                          const std::vector<std::string>& to_names) {
    std::vector<std::string> lines = {"subject " + hex_text(l.subject)};
    lines.push_back("from " + hex_text(from_name) + " " + hex_text(std::regex_replace(l.sender, std::regex(".*<|>"), "")));
    for (std::size_t i = 0; i < l.to.size(); ++i)
        lines.push_back("to " + hex_text(to_names[i]) + " " + hex_text(std::regex_replace(l.to[i], std::regex(".*<|>"), "")));
    std::string text = std::regex_replace(l.body, std::regex("\r\n"), "\n");
    if (!text.ends_with("\n")) text += "\n";
    lines.push_back("text " + charset + " " + hex_text(text));
    for (const auto& [name, bytes] : l.files) lines.push_back("file " + hex_text(name) + " " + hex_text(name) + " " + hex_text(bytes));
    lines.push_back("defects 0");
    return lines;
}

// Every line of the message is 7-bit; header lines stay within 78
// characters and encoded words within 75; text lines within 76.
void expect_wire_form(const std::string& message) {
    for (const char c : message) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << message;
    for (const auto& line : header_lines(message)) {
        EXPECT_LE(line.size(), 78u) << line;
        const std::regex word(R"(=\?[^?]+\?[QB]\?[^?]*\?=)");
        for (std::sregex_iterator it(line.begin(), line.end(), word), end; it != end; ++it)
            EXPECT_LE(it->length(), 75) << line;
    }
    for (const auto& line : lines_of(message, "\r\n")) EXPECT_LE(line.size(), 78u) << line;
}

}  // namespace

TEST(SendSmtpText, HeaderWordsAndFileNameExactly) {
    Letter l;
    l.sender = "Zo\xC3\xAB \xC3\x91u\xC3\xB1" "ez <zoe@example.org>";
    l.to = {"\"\xC5\x81ukasz Wi\xC5\x9Bniewski\" <lukasz@example.pl>", "CC:Ann Smith <ann@dest.test>"};
    l.subject = "R\xC3\xA9union \xC3\xA0 10 h";
    l.body = "Caf\xC3\xA9";
    l.files = {{"r\xC3\xA9sum\xC3\xA9.pdf", "%PDF"}};
    l.setup = "replyto = " + rexx_bytes("Bureau Gen\xC3\xA8ve <desk@site.test>");
    const std::string m = masked(send_letter(l));
    // Each text as Q or B, whichever is shorter; the ASCII Cc entry as given.
    const std::string expected =
        "To: =?utf-8?Q?=C5=81ukasz_Wi=C5=9Bniewski?= <lukasz@example.pl>\r\n"
        "Cc: Ann Smith <ann@dest.test>\r\n"
        "Reply-To: =?utf-8?Q?Bureau_Gen=C3=A8ve?= <desk@site.test>\r\n"
        "From: =?utf-8?B?Wm/DqyDDkXXDsWV6?= <zoe@example.org>\r\n"
        "Date: <date>\r\n"
        "Message-ID: <id@example.org>\r\n"
        "X-Mailer: TAVIMOR.DLL for OS/2\r\n"
        "Priority: Normal\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed;\r\n"
        "              boundary=\"<b>\"\r\n"
        "Subject: =?utf-8?Q?R=C3=A9union_=C3=A0_10_h?=\r\n"
        "\r\n"
        "--<b>\r\n"
        "Content-Type: text/plain; charset=\"utf-8\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "Caf=C3=A9\r\n"
        "\r\n"
        "--<b>\r\n"
        "Content-Type: application/pdf; name=\"=?utf-8?B?csOpc3Vtw6kucGRm?=\"\r\n"
        "Content-Disposition: attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf\r\n"
        "Content-Transfer-Encoding: base64\r\n"
        "\r\n"
        "JVBERg==\r\n"
        "\r\n"
        "--<b>--";
    EXPECT_EQ(m, expected);
}

// Greek, 90 letters and blanks: four encoded words.
const std::string long_subject =
    "\xCE\xA0\xCF\x81\xCF\x8C\xCF\x83\xCE\xBA\xCE\xBB\xCE\xB7\xCF\x83\xCE\xB7 \xCF\x83\xCF\x84\xCE\xB7\xCE\xBD "
    "\xCE\xB5\xCF\x84\xCE\xAE\xCF\x83\xCE\xB9\xCE\xB1 \xCE\xB3\xCE\xB5\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAE "
    "\xCF\x83\xCF\x85\xCE\xBD\xCE\xAD\xCE\xBB\xCE\xB5\xCF\x85\xCF\x83\xCE\xB7 \xCF\x84\xCF\x89\xCE\xBD "
    "\xCE\xBC\xCE\xB5\xCE\xBB\xCF\x8E\xCE\xBD \xCF\x84\xCE\xBF\xCF\x85 \xCF\x83\xCF\x85\xCE\xBB\xCE\xBB\xCF\x8C\xCE\xB3\xCE\xBF\xCF\x85 "
    "\xCF\x84\xCE\xB7\xCE\xBD \xCE\xA0\xCE\xB1\xCF\x81\xCE\xB1\xCF\x83\xCE\xBA\xCE\xB5\xCF\x85\xCE\xAE";

// Names too long for one word.
const std::string long_greek_name =
    "\xCE\x91\xCE\xB9\xCE\xBA\xCE\xB1\xCF\x84\xCE\xB5\xCF\x81\xCE\xAF\xCE\xBD\xCE\xB7 "
    "\xCE\xA0\xCE\xB1\xCF\x80\xCE\xB1\xCE\xB4\xCE\xBF\xCF\x80\xCE\xBF\xCF\x8D\xCE\xBB\xCE\xBF\xCF\x85-"
    "\xCE\x9A\xCE\xB1\xCF\x81\xCE\xB1\xCE\xB3\xCE\xB9\xCE\xB1\xCE\xBD\xCE\xBD\xCE\xBF\xCF\x80\xCE\xBF\xCF\x8D\xCE\xBB\xCE\xBF\xCF\x85";
const std::string long_german_name =
    "J\xC3\xBCrgen M\xC3\xBCller-L\xC3\xBC" "denscheid von und zu Gro\xC3\x9F-Gr\xC3\xBCnwald-Oberb\xC3\xBChl";

// Python reads display names of one word each exactly; it keeps the blank
// between two words of a display name, so names in several words are read
// by s-nail below.
TEST(SendSmtpText, PythonReadsEveryScriptBack) {
    struct Case {
        const char* what;
        std::string subject, from_name, to_name, file_name, body;
    } cases[] = {
        {"accents", "R\xC3\xA9union du comit\xC3\xA9 : ordre du jour", "Zo\xC3\xAB \xC3\x91u\xC3\xB1" "ez",
         "Ren\xC3\xA9" "e Fran\xC3\xA7oise", "r\xC3\xA9sum\xC3\xA9.pdf",
         "Ch\xC3\xA8re Ren\xC3\xA9" "e,\r\n\r\nLe caf\xC3\xA9 est pr\xC3\xAAt. \r\n.\r\n"},
        {"Polish", "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84",
         "\xC5\x81ukasz Wi\xC5\x9Bniewski", "Ma\xC5\x82gorzata \xC5\xBB\xC3\xB3\xC5\x82w",
         "\xC5\xBC\xC3\xB3\xC5\x82w.txt", "Dzie\xC5\x84 dobry,\r\nza\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84"},
        {"Greek", "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5",
         "\xCE\x93\xCE\xB9\xCF\x8E\xCF\x81\xCE\xB3\xCE\xBF\xCF\x82", "\xCE\x95\xCE\xBB\xCE\xAD\xCE\xBD\xCE\xB7",
         "\xCE\xAD\xCE\xB3\xCE\xB3\xCF\x81\xCE\xB1\xCF\x86\xCE\xBF.pdf",
         // a line far beyond 76 characters, broken among the codes of its letters
         [] { std::string s; for (int i = 0; i < 30; ++i) s += "\xCE\xB1\xCE\xB2\xCE\xB3"; return s; }()},
        {"Cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80",
         "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2", "\xD0\x90\xD0\xBD\xD0\xBD\xD0\xB0",
         "\xD0\xBE\xD1\x82\xD1\x87\xD1\x91\xD1\x82.csv", "\xD0\x97\xD0\xB4\xD1\x80\xD0\xB0\xD0\xB2\xD1\x81\xD1\x82\xD0\xB2\xD1\x83\xD0\xB9\xD1\x82\xD0\xB5!\r\n"},
        {"CJK, a long file name in pieces", "\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE8\xAD\xB0\xE9\xA1\x8C",
         "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E", "\xE6\x9D\x8E\xE5\xB0\x8F\xE9\xBE\x99",
         [] { std::string s; for (int i = 0; i < 12; ++i) s += "\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B\xB8"; return s + ".pdf"; }(),
         "\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\r\n\xE4\xBD\xA0\xE5\xA5\xBD"},
        {"emoji", "Party \xF0\x9F\x8E\x89 tonight \xF0\x9F\xA5\xB3", "Zo\xC3\xAB \xF0\x9F\xA6\x8A", "Bob \xF0\x9F\x90\xBB",
         "\xF0\x9F\x8E\x82.png", "See you \xF0\x9F\x91\x8B\r\n"},
        {"a long subject in several words", long_subject, "Ann", "Bob", "notes.txt", "Short."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Letter l;
        l.sender = c.from_name + " <zoe@example.org>";
        l.to = {c.to_name + " <ann@dest.test>"};
        l.subject = c.subject;
        l.body = c.body;
        l.files = {{c.file_name, std::string("\0\x01\xFF\r\n.\r\n", 8) + c.what}};
        const std::string m = send_letter(l);
        expect_wire_form(m);
        EXPECT_EQ(python_reading(m), expected_reading(l, "utf-8", c.from_name, {c.to_name})) << m;
    }
    // The long subject: four words on four lines.
    Letter l;
    l.subject = long_subject;
    const std::string subject = header_field(send_letter(l), "Subject");
    EXPECT_EQ(subject.substr(0, 20), "Subject: =?utf-8?B?z");
    EXPECT_EQ(std::regex_replace(subject, std::regex(R"(=\?utf-8\?B\?[^?]+\?=)"), "w"), "Subject: w\r\n w\r\n w\r\n w");
}

namespace {

// The message as a local delivery stores it (LF line ends, in an mbox file)
// printed by s-nail with all its header fields, decoded for a UTF-8
// terminal.
std::string snail_print(const std::string& message) {
    const std::string dir = temp_dir();
    write_file(dir + "/mbox", "From web@site.test Fri Dec 25 03:41:37 2026\n" +
                                  std::regex_replace(message, std::regex("\r\n"), "\n") + "\n\n");
    const auto r = run_process({"/usr/bin/s-nail", "-:/", "-#", "-R", "-N", "-Y", "set crt=0", "-Y", "Print 1",
                                "-Y", "x", "-f", dir + "/mbox"},
                               tool_env({{"HOME", dir}, {"LC_ALL", "C.UTF-8"}}));
    EXPECT_EQ(r.exit_code, 0) << r.out;
    return r.out;
}

}  // namespace

TEST(SendSmtpText, SnailShowsLongNamesAndTextLinesWithoutCarriageReturns) {
    Letter l;
    l.sender = long_greek_name + " <zoe@example.org>";
    l.to = {long_german_name + " <ann@dest.test>"};
    l.subject = long_subject;
    l.body = "Premi\xC3\xA8re ligne\r\nzweite Zeile  \r\n\r\n\xCF\x84\xCF\x81\xCE\xAF\xCF\x84\xCE\xB7 " + long_subject;
    const std::string m = send_letter(l);
    expect_wire_form(m);
    EXPECT_NE(header_field(m, "From").find("?=\r\n =?utf-8?"), std::string::npos) << m;
    const std::string shown = snail_print(m);
    EXPECT_NE(shown.find("\nFrom: " + long_greek_name + " <zoe@example.org>\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\nTo: " + long_german_name + " <ann@dest.test>\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\nSubject: " + long_subject + "\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\n\n" + std::regex_replace(l.body, std::regex("\r\n"), "\n") + "\n"), std::string::npos)
        << shown;
    // Neither a CR nor the symbol that shows one (U+240D).
    EXPECT_EQ(shown.find('\r'), std::string::npos);
    EXPECT_EQ(shown.find("\xE2\x90\x8D"), std::string::npos) << shown;
}

TEST(SendSmtpText, MunpackExtractsAttachmentsByteExact) {
    // munpack knows neither encoded words nor extended parameters: it names
    // the file after the encoded name (its own way); the bytes are exact.
    Letter l;
    l.files = {{"data.bin", std::string("\0\xFF\r\n.\r\n", 7) + std::string(500, '\x80')},
               {"\xE5\xA0\xB1\xE5\x91\x8A\xE6\x9B\xB8 r\xC3\xA9sum\xC3\xA9.pdf", "%PDF-1.4\n\xE2\xE3\xCF\xD3\n"}};
    const std::string m = send_letter(l);
    const std::string dir = temp_dir();
    write_file(dir + "/message.eml", m + "\r\n");
    std::filesystem::create_directory(dir + "/out");
    const auto r = run_process({"/usr/bin/munpack", "-q", "-C", dir + "/out", "-f", dir + "/message.eml"}, tool_env());
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::multiset<std::string> contents;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/out"))
        if (e.path().extension() != ".desc") contents.insert(read_file(e.path()));
    EXPECT_EQ(contents, (std::multiset<std::string>{l.files[0].second, l.files[1].second})) << r.out;
    EXPECT_EQ(read_file(dir + "/out/data.bin"), l.files[0].second) << r.out;
}

namespace {

std::string latin1_as_utf8(std::string_view bytes) {
    std::string out;
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace

TEST(SendSmtpText, SetCharsetNamesTheWords) {
    Letter l;
    l.setup = "sendsmtp_charset = 'iso-8859-1'";
    l.sender = "Zo\xEB M\xFCller <zoe@example.org>";
    l.subject = "Caf\xE9 cr\xE8me";
    l.body = "cr\xE8me\r\nbr\xFBl\xE9" "e";
    l.files = {{"caf\xE9.txt", "x"}};
    const std::string m = send_letter(l);
    EXPECT_EQ(header_field(m, "Subject"), "Subject: =?iso-8859-1?Q?Caf=E9_cr=E8me?=");
    EXPECT_EQ(header_field(m, "From"), "From: =?iso-8859-1?Q?Zo=EB_M=FCller?= <zoe@example.org>");
    EXPECT_NE(m.find("\r\nContent-Type: text/plain; charset=\"iso-8859-1\"\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("\r\n\r\ncr=E8me\r\nbr=FBl=E9e\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("\r\nContent-Disposition: attachment; filename*=iso-8859-1''caf%E9.txt\r\n"), std::string::npos)
        << m;
    Letter read = l;
    for (auto* t : {&read.sender, &read.subject, &read.body, &read.files[0].first}) *t = latin1_as_utf8(*t);
    EXPECT_EQ(python_reading(m), expected_reading(read, "iso-8859-1", latin1_as_utf8("Zo\xEB M\xFCller"), {""}));
}

TEST(SendSmtpText, HeadersGoAsGivenWhenNoCharsetFits) {
    // Without a character set that encoded words can name, the header
    // texts go as they did before, and so does the declared character set.
    struct Case {
        const char* what;
        std::string setup, subject, body, charset;
    } cases[] = {
        {"Latin-1 bytes, no charset set", "", "Caf\xE9", "x", "us-ascii"},
        {"a UTF-8 text but a Latin-1 subject", "", "Caf\xE9", "Caf\xC3\xA9", "us-ascii"},
        {"a UTF-8 subject but a Latin-1 text", "", "Caf\xC3\xA9", "Caf\xE9", "us-ascii"},
        {"a charset name that cannot stand in a word", "sendsmtp_charset = 'utf-8; x'", "Caf\xC3\xA9", "x",
         "utf-8; x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Letter l;
        l.setup = c.setup;
        l.subject = c.subject;
        l.body = c.body;
        const std::string m = send_letter(l);
        EXPECT_EQ(header_field(m, "Subject"), "Subject: " + c.subject);
        EXPECT_NE(m.find("\r\nContent-Type: text/plain; charset=\"" + c.charset + "\"\r\n"), std::string::npos) << m;
    }
}

TEST(SendSmtpText, SubjectCutAtTheArgumentLimitKeepsWholeCharacters) {
    // 300 bytes of "é": the calling convention keeps 255, which would end
    // inside the 128th; the subject holds 127 whole ones.
    std::string subject;
    for (int i = 0; i < 150; ++i) subject += "\xC3\xA9";
    Letter l;
    l.subject = subject;
    const std::string m = send_letter(l);
    expect_wire_form(m);
    const auto read = python_reading(m);
    ASSERT_FALSE(read.empty());
    EXPECT_EQ(read[0], "subject " + hex_text(subject.substr(0, 254)));
    EXPECT_NE(m.find("\r\nContent-Type: text/plain; charset=\"utf-8\"\r\n"), std::string::npos) << m;
}

TEST(SendSmtpText, Utf8CharsetSetForBytesThatAreNot) {
    // A run of continuation bytes after a blank near the start of a line:
    // the breaks keep a character's codes together only as far as three
    // codes back, and never before the line's start.
    std::string codes;
    for (int i = 0; i < 30; ++i) codes += "=90";
    Letter l;
    l.setup = "sendsmtp_charset = 'utf-8'";
    l.body = "a " + std::string(30, '\x90');
    const std::string m = send_letter(l);
    EXPECT_TRUE(m.ends_with("\r\n\r\na =\r\n" + codes.substr(0, 63) + "=\r\n" + codes.substr(63))) << m;
}
