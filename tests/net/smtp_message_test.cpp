// The message sendsmtp writes, recorded by a scripted relay and compared
// byte for byte: header layout, quoted-printable and 7-bit body lines,
// base64 attachments from files and variables, MIME types, the boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <fstream>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "net/base64.h"
#include "net/smtp_peer_scripts.h"

using namespace tavimor::test;
using tavimor::net::base64_decode;
using tavimor::net::base64_encode;

namespace {

// Given to sendsmtp and to accepting_relay alike. Expected headers below repeat it as a literal,
// as do the calls that are written out in full.
const char* const sender = "web@site.test";

// Sends one message through a fresh accepting relay; returns the recorded
// message (without the final ".").
std::string send_and_record(const std::string& setup, const std::string& tail_args,
                            const std::string& expect_status = "0") {
    ScriptedPeer peer;
    accepting_relay(peer, sender, {"ann@dest.test"});
    peer.start();
    // tail_args goes into the call as it stands, after the subject: first the quoted name of the
    // body variable, then, as a test needs them, attachments, encoding and options.
    EXPECT_EQ(run_sendsmtp(setup, relay_arg(peer) + ", '" + sender + "', 'ann@dest.test', 'Subject', " + tail_args),
              expect_status);
    peer.finish();
    expect_clean(peer);
    // Read after finish, when the dialogue is over and the recording no longer grows.
    return peer.message();
}

// The body lines of a single-part message: what follows the first empty
// line, with the line end that the recorded message leaves before ".".
std::string body_of(const std::string& message) {
    // The added line end also makes an empty body work. Such a recording ends with the last header
    // and one CR LF; the second one completes the empty line searched for, and the result is ""
    // and not "<no body>".
    const std::string whole = message + "\r\n";
    const auto at = whole.find("\r\n\r\n");
    // The marker differs from any expected body in these tests, so a message without an empty line
    // shows up as such and cannot pass for an empty body.
    return at == std::string::npos ? "<no body>" : whole.substr(at + 4);
}

std::string write_file(const std::string& dir, const std::string& name, const std::string& bytes) {
    const std::string path = dir + "/" + name;
    // Binary mode keeps CR, LF and NUL bytes as given. The stream is a temporary: it is closed at
    // the end of this statement, so the bytes are in the file before the path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// Pseudo-random bytes that depend only on n and seed: the standard fixes the sequence of mt19937,
// so a failure can be repeated with the same content. Bytes of any value can occur, which is what
// base64 has to carry.
std::string bytes_of(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// base64 lines of 54-byte runs, each followed by CR LF.
std::string base64_lines(const std::string& bytes) {
    std::string out;
    // 54 bytes give 72 characters. Since 54 is a multiple of 3, padding can appear only in the
    // last line. Empty input gives no line at all.
    for (std::size_t i = 0; i < bytes.size(); i += 54) out += base64_encode(bytes.substr(i, 54)) + "\r\n";
    return out;
}

// Builds an attachment part as it looks after masked has replaced the boundary by <b>. The leading
// CR LF belongs to the delimiter; since the text before it already ends its line, an empty line
// appears. The name is inserted without escaping, so this helper suits only names without quotes
// and backslashes.
std::string part(const std::string& type, const std::string& name, const std::string& bytes) {
    return "\r\n--<b>\r\nContent-Type: " + type + "; name=\"" + name +
           "\"\r\nContent-Disposition: attachment; filename=\"" + name +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64_lines(bytes);
}

// The environment for a child interpreter that loads this build of the
// library.
std::map<std::string, std::string> regina_env() {
    // A fixed UTC zone makes the child's clock text comparable with what a test computes by
    // gmtime.
    auto env = child_env({{"TZ", "UTC0"}});
#ifdef __SANITIZE_ADDRESS__
    // The interpreter is not instrumented: its process needs the address
    // sanitizer's runtime loaded first to load this build of the library.
    if (FILE* p = popen("gcc -print-file-name=libasan.so", "r")) {
        char path[512] = {0};
        // The command's output ends with a newline, which must not become part of the path;
        // strcspn gives the length up to it.
        if (std::fgets(path, sizeof path, p)) env["LD_PRELOAD"] = std::string(path, std::strcspn(path, "\n"));
        pclose(p);
    }
#endif
    return env;
}

// Runs script in a fresh interpreter with the ports of `count` accepting
// relays (and `more`) as its argument; returns the messages they recorded.
std::vector<std::string> messages_of_fresh_process(const std::string& script, int count,
                                                   const std::string& more = "") {
    // Held by pointer, because the relays are already running while the vector grows. Growing
    // moves the pointers and leaves the peers where they are.
    std::vector<std::unique_ptr<ScriptedPeer>> relays;
    std::string args;
    for (int i = 0; i < count; ++i) {
        relays.push_back(std::make_unique<ScriptedPeer>());
        accepting_relay(*relays.back(), sender, {"ann@dest.test"});
        relays.back()->start();
        // The ports are joined with blanks into a single argument, which the script takes apart
        // again with parse arg. The order matters: the first port belongs to the first message
        // returned.
        args += (args.empty() ? "" : " ") + std::to_string(relays.back()->port());
    }
    // Comes after the ports, so the script's parse arg has to name it last.
    if (!more.empty()) args += " " + more;
    const auto r = run_process({"/usr/bin/regina", script, args}, regina_env());
    // The script must say one status for each relay and nothing else. Any other output, such as an
    // interpreter's error text, makes this comparison fail.
    std::string zeros;
    for (int i = 0; i < count; ++i) zeros += "0\n";
    EXPECT_EQ(r.out, zeros);
    std::vector<std::string> messages;
    for (auto& relay : relays) {
        relay->finish();
        expect_clean(*relay);
        messages.push_back(relay->message());
    }
    return messages;
}

// Python's email package reading a recorded message with the policy
// given: one line per leaf part, its type, its file name in hex ("-" when
// it has none) and the number of filename parameters it has; or, with
// "charset", the text part's charset in hex.
std::vector<std::string> python_lines(const std::string& message, const std::string& policy,
                                      bool charset = false) {
    const std::string dir = temp_dir();
    // Adds the line end that the recording leaves out before the closing dot, as body_of does.
    write_file(dir, "message.eml", message + "\r\n");
    // The script walks the leaf parts in message order. File names are printed in hex, so that
    // tabs, quotes or line ends in a name cannot disturb the columns. In charset mode it stops
    // after the first leaf, which is the text part.
    write_file(dir, "parts.py",
               "import email, sys\nfrom email import policy\n"
               "m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=getattr(policy, sys.argv[2]))\n"
               "for p in m.walk():\n"
               "    if p.is_multipart(): continue\n"
               "    if sys.argv[3] == 'charset':\n"
               "        print(p.get_param('charset').encode().hex()); break\n"
               "    n = p.get_filename()\n"
               "    k = [key for key, _ in p.get_params([], header='content-disposition') if key == 'filename']\n"
               "    print(p.get_content_type() + '\\t' + (n.encode().hex() if n is not None else '-') + '\\t' +\n"
               "          str(len(k)))\n");
    const auto r = run_process({"/usr/bin/python3", dir + "/parts.py", dir + "/message.eml", policy,
                                charset ? "charset" : "parts"},
                               tool_env());
    EXPECT_EQ(r.exit_code, 0);
    std::vector<std::string> lines;
    std::size_t from = 0;
    // The new start is stored within the search for the next newline. For "a\nb\n" the first round
    // takes "a" and sets from to 2, the second takes "b". Text after the last newline would be
    // dropped, but print ends each line.
    for (auto eol = r.out.find('\n'); eol != std::string::npos; eol = r.out.find('\n', from = eol + 1))
        lines.push_back(r.out.substr(from, eol - from));
    return lines;
}

std::vector<std::string> python_parts(const std::string& message, const std::string& policy) {
    return python_lines(message, policy);
}

std::string python_charset(const std::string& message) {
    const auto lines = python_lines(message, "default", true);
    // An empty list, as after a failed script, gives an empty text in place of an access to a
    // missing element.
    return lines.empty() ? "" : lines[0];
}

}  // namespace

// The whole message is compared, so the test fixes the header order, the blank lines around the
// delimiters and the numbering of unnamed variables at once.
TEST(SendSmtpMessage, MultipartLayoutWithEveryKindOfAttachment) {
    const std::string dir = temp_dir();
    // 108 bytes are two full runs of 54. The blob has one byte more, which forces a short third
    // line with padding.
    const std::string pdf = bytes_of(108, 1);
    const std::string blob = bytes_of(109, 2);
    write_file(dir, "report.pdf", pdf);
    write_file(dir, "blob", blob);
    // a.3 and a.4 name nothing that can be attached and leave the list before the names are given.
    // a.5 thereby moves to third place, which is where untitled_3.txt comes from. The NUL byte in
    // notes shows that a variable is sent by its length and not up to a terminator.
    const std::string setup =
        "sendsmtp_charset = 'iso-8859-1'; replyto = 'desk@site.test'; body = 'See attached.'\n"
        "data = 'a,b'||'0d0a'x||'1,2'; notes = 'x'||'00'x||'y'; drop unsetvar\n"
        "a.0 = 7; a.1 = '" + dir + "/report.pdf'; a.2 = 'VAR: data NAME: table.csv '; a.3 = '" + dir +
        "/missing.txt'; a.4 = '" + dir + "'; a.5 = 'var:notes'; a.6 = 'VAR:unsetvar'; a.7 = '" + dir + "/blob'";
    // 'notifyonread' accounts for the two receipt headers in the expected text. The masked
    // boundary appears there as <b>.
    const std::string m = masked(send_and_record(setup, "'BODY', 'a.', 'Q', 'notifyonread'"));
    // Missing files and directories are dropped from the list; the unset
    // variable keeps its place (so the notes are untitled_3.txt) but gets no part.
    const std::string expected =
        "To: ann@dest.test\r\n"
        "Reply-To: desk@site.test\r\n"
        "From: web@site.test\r\n"
        "Date: <date>\r\n"
        "Message-ID: <id@site.test>\r\n"
        "Return-Receipt-To: web@site.test\r\n"
        "Disposition-Notification-To: web@site.test\r\n"
        "X-Mailer: TAVIMOR.DLL for OS/2\r\n"
        "Priority: Normal\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed;\r\n"
        "              boundary=\"<b>\"\r\n"
        "Subject: Subject\r\n"
        "\r\n"
        "--<b>\r\n"
        "Content-Type: text/plain; charset=\"iso-8859-1\"\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n"
        "\r\n"
        "See attached=2E\r\n" +
        part("application/pdf", "report.pdf", pdf) + part("application/octet-stream", "table.csv", "a,b\r\n1,2") +
        part("text/plain", "untitled_3.txt", std::string("x\0y", 3)) + part("application/octet-stream", "blob", blob) +
        "\r\n--<b>--";
    EXPECT_EQ(m, expected);
    // 108 bytes make two full lines; 109 a third of four characters.
    EXPECT_NE(m.find("\r\n" + base64_encode(blob.substr(108)) + "\r\n"), std::string::npos);
    // One remaining byte gives a group of four characters, two of them padding.
    EXPECT_EQ(base64_encode(blob.substr(108)).size(), 4u);
}

// A line holds up to 74 characters, to which a soft break adds "=". 200 letters therefore become
// 74, 74 and 52. A code such as =2E is not split: after 73 letters only one place is left, so the
// break comes early and the code opens the next line.
TEST(SendSmtpMessage, QuotedPrintableLines) {
    // rexx_body is an expression for the interpreter to evaluate, which makes control bytes and
    // long runs easy to write. lines is the encoded body with its line ends.
    struct Case {
        const char* what;
        std::string rexx_body;
        std::string lines;
    } cases[] = {
        {"200 letters", "copies('a', 200)",
         std::string(74, 'a') + "=\r\n" + std::string(74, 'a') + "=\r\n" + std::string(52, 'a') + "\r\n"},
        {"exactly one line's worth", "copies('b', 74)", std::string(74, 'b') + "=\r\n"},
        {"dot, digits and line break", "'a.b 1'||'0d0a'x||'c'", "a=2Eb =31\r\nc\r\n"},
        {"a lone CR and a lone LF stay characters", "'a'||'0d'x||'b'||'0a'x||'c'", "a=0Db=0Ac\r\n"},
        {"blanks before line ends", "'a  '||'0d0a'x||'b '", "a =20\r\nb=20\r\n"},
        {"empty lines and a last line end", "'a'||'0d0a0d0a'x||'b'||'0d0a'x", "a\r\n\r\nb\r\n"},
        {"a line break right after a full line", "copies('b', 74)||'0d0a'x||'c'",
         std::string(74, 'b') + "=\r\n\r\nc\r\n"},
        {"a soft break keeps a UTF-8 character's codes together", "copies('c', 71)'c3a9'x",
         std::string(71, 'c') + "=\r\n=C3=A9\r\n"},
        {"Latin-1 bytes may be cut anywhere but inside a code", "copies('c', 71)'c3a9ff'x",
         std::string(71, 'c') + "=C3=\r\n=A9=FF\r\n"},
        {"high bytes and the equals sign", "'='||'e9ff'x", "=3D=E9=FF\r\n"},
        {"cut after the equals sign of a code", "copies('c', 73)'.'copies('d', 10)",
         std::string(73, 'c') + "=\r\n=2E" + std::string(10, 'd') + "\r\n"},
        {"cut after the first digit of a code", "copies('c', 72)'.'copies('d', 10)",
         std::string(72, 'c') + "=\r\n=2E" + std::string(10, 'd') + "\r\n"},
        {"cut after the last blank", "copies('word ', 20)",
         "word word word word word word word word word word word word word word =\r\n"
         "word word word word word word=20\r\n"},
        {"empty body", "''", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No encoding argument is passed, so these cases also show that quoted-printable is the
        // default.
        EXPECT_EQ(body_of(send_and_record("body = " + c.rexx_body, "'BODY'")), c.lines);
    }
}

// The recording keeps the dots as they were sent, so a dot at a line start appears twice in the
// expected lines. Without the doubling a body line of a single dot would end the message early.
TEST(SendSmtpMessage, SevenBitLinesAndDots) {
    // Lines are limited to 998 characters. 1000 letters without a blank are cut into 998 and 2;
    // with a blank as character 991 the cut falls right after it and the blank stays. A cut can
    // also bring a dot to a line start, as in the last case, so doubling has to take the cuts into
    // account.
    struct Case {
        const char* what;
        std::string rexx_body;
        std::string lines;
    } cases[] = {
        {"a lone dot", "'.'", "..\r\n"},
        {"dots at line starts of the last piece", "'one'||'0d0a'x||'.two'||'0d0a'x||'three.'",
         "one\r\n..two\r\nthree.\r\n"},
        {"a dot after a bare line feed", "'a'||'0a'x||'.'||'0a'x||'b'", "a\n..\nb\r\n"},
        {"no blank: cut at 998", "copies('x', 1000)", std::string(998, 'x') + "\r\nxx\r\n"},
        {"cut at the line break, which is dropped", "copies('y', 500)||'0d0a'x||copies('z', 600)",
         std::string(500, 'y') + "\r\n" + std::string(600, 'z') + "\r\n"},
        {"cut after the last blank", "copies('w', 990)' 'copies('v', 20)",
         std::string(990, 'w') + " \r\n" + std::string(20, 'v') + "\r\n"},
        {"a dot that a cut brings to a line start", "copies('x', 998)'.y'", std::string(998, 'x') + "\r\n..y\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty argument holds the place of the attachments, so that 'plain' lands in the
        // place of the encoding.
        const std::string m = send_and_record("body = " + c.rexx_body, "'BODY', '', 'plain'");
        // The search includes the empty line, so the encoding must be the last header before the
        // body.
        EXPECT_NE(m.find("\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"), std::string::npos);
        EXPECT_EQ(body_of(m), c.lines);
    }
    // Any other encoding is quoted-printable.
    const std::string m = send_and_record("body = 'a.'", "'BODY', '', 'X'");
    EXPECT_EQ(body_of(m), "a=2E\r\n");
    EXPECT_NE(m.find("\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"), std::string::npos) << m;
}

// The extension is compared in any case, and only the last one counts: page.html.gz is a gzip
// file. A dot before a backslash belongs to a directory, so dir.d\file has no extension, and
// neither has a name that ends with the dot.
TEST(SendSmtpMessage, MimeTypesByExtension) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"noext", "application/octet-stream"},
        {"archive.gz", "application/x-gzip"},
        {"song.M3U", "audio/x-mpegurl"},
        {"pack.zip", "application/x-zip"},
        {"letter.rtf", "text/rtf"},
        {"page.html.gz", "application/x-gzip"},
        {"photo.JPEG", "image/jpeg"},
        {"style.xslt", "application/xslt+xml"},
        {"style.xsl", "application/xml"},
        {"config.dat", "application/octet-stream"},
        {"dir.d\\file", "application/octet-stream"},
        {"c:file", "application/octet-stream"},
        {"trailing.", "application/octet-stream"},
        {"table.csv", "application/octet-stream"},
    };
    // One variable serves as content for each entry, since only the names matter. No files have to
    // be created for them.
    std::string setup = "v = 'content'; a.0 = " + std::to_string(names.size()) + "\n";
    for (std::size_t i = 0; i < names.size(); ++i)
        setup += "a." + std::to_string(i + 1) + " = 'VAR:v NAME:" + names[i].first + "'\n";
    const std::string m = send_and_record(setup + "body = 'x'", "'BODY', 'A.'");
    // Finds only parts with a name parameter directly after the type, which leaves out the text
    // part with its charset. The name group accepts a backslash together with the character after
    // it, so an escaped quote does not end the name.
    const std::regex type_line(R"re(\r\nContent-Type: ([^;]+); name="((?:[^"\\]|\\.)*)")re");
    std::vector<std::pair<std::string, std::string>> seen;
    for (std::sregex_iterator it(m.begin(), m.end(), type_line), end; it != end; ++it)
        seen.emplace_back(std::regex_replace((*it)[2].str(), std::regex(R"(\\(.))"), "$1"), (*it)[1]);
    // Comparing the complete lists also checks that each entry got one part and that the parts
    // follow the stem's order.
    EXPECT_EQ(seen, names);
}

// Here the argument is the attachment itself and not the name of a stem. In a stem the names keep
// their case, as table.csv does in the layout test.
TEST(SendSmtpMessage, SingleAttachmentArgumentIsUpperCased) {
    const std::string dir = temp_dir();
    write_file(dir, "notes.txt", "hello");
    // The file is found by the name as given; the name shown is upper case.
    std::string m = masked(send_and_record("body = 'x'", "'BODY', '" + dir + "/notes.txt'"));
    EXPECT_NE(m.find(part("text/plain", "NOTES.TXT", "hello")), std::string::npos) << m;
    // The words var: and name: are accepted in lower case too. The content is unchanged; only the
    // displayed name is in upper case.
    m = masked(send_and_record("body = 'x'; data = 'a;b'", "'BODY', 'var: data name: t.csv'"));
    EXPECT_NE(m.find(part("application/octet-stream", "T.CSV", "a;b")), std::string::npos) << m;
    // Neither a file nor a reference: a single-part message.
    m = send_and_record("body = 'x'", "'BODY', '" + dir + "/none.txt'");
    // With nothing to attach, the message must fall back to the plain layout and not become a
    // multipart with a single part.
    EXPECT_EQ(m.find("multipart"), std::string::npos) << m;
}

TEST(SendSmtpMessage, LargeFileAttachmentLinesAndContent) {
    // Larger than the reader's buffer, and not a multiple of 54 bytes.
    const std::string dir = temp_dir();
    // 500001 bytes are 9259 full runs of 54 and a rest of 15, so 9260 lines are expected, the last
    // with 20 characters.
    const std::string bytes = bytes_of(500'001, 3);
    write_file(dir, "big.bin", bytes);
    ScriptedPeer peer;
    accepting_relay(peer, sender, {"ann@dest.test"});
    peer.start();
    EXPECT_EQ(run_sendsmtp("body = 'x'; f.0 = 1; f.1 = '" + dir + "/big.bin'",
                           relay_arg(peer) + ", 'web@site.test', 'ann@dest.test', 'S', 'BODY', 'f.'"),
              "0");
    peer.finish();
    expect_clean(peer);
    const std::string msg = peer.message();
    // 10 is the length of the searched text, so start is the first character of the data. The text
    // part is quoted-printable, which makes this first match the header of the attachment.
    const auto start = msg.find("base64\r\n\r\n") + 10;
    // The match begins at the line end of the last data line, followed by the one before the
    // delimiter. The extracted text thus has no line end after its last line.
    const auto stop = msg.find("\r\n\r\n--", start);
    ASSERT_NE(stop, std::string::npos);
    const std::string text = msg.substr(start, stop - start);
    std::size_t lines = 0, pos = 0;
    while (pos < text.size()) {
        auto eol = text.find("\r\n", pos);
        // Only the last line is without CR LF. Setting eol to the size exempts it from the length
        // check below, and the step by 2 then takes pos past the end and finishes the loop.
        if (eol == std::string::npos) eol = text.size();
        ++lines;
        if (eol != text.size()) {
            ASSERT_EQ(eol - pos, 72u) << "line " << lines;
        }
        pos = eol + 2;
    }
    // Division rounded up: (500001 + 53) / 54 is 9260. A short line in the middle, as a badly
    // joined buffer would give, already fails in the loop.
    EXPECT_EQ(lines, (bytes.size() + 53) / 54);
    EXPECT_EQ(base64_decode(text), bytes);
}

// A POSIX TZ value counts westwards, so its sign is the opposite of the one in the header: CET-1
// gives +0100 and EST5 gives -0500. The two zones with a summer time are expected at their
// standard offset, whatever the date of the run.
TEST(SendSmtpMessage, DateLineZoneFromTz) {
    struct Case {
        const char* tz;  // nullptr: unset
        const char* zone;
    } cases[] = {{nullptr, "+0000"}, {"CET-1CEST", "+0100"}, {"IST-5:30", "+0530"}, {"EST5EDT", "-0500"}};
    const char* saved = std::getenv("TZ");
    // Copied because a later setenv may change or release the text that getenv points to. The
    // pointer saved is afterwards used only to tell an unset variable from an empty one.
    const std::string keep = saved ? saved : "";
    for (const auto& c : cases) {
        if (c.tz)
            setenv("TZ", c.tz, 1);
        else
            unsetenv("TZ");
        const std::string m = send_and_record("body = 'x'", "'BODY'");
        std::smatch match;
        ASSERT_TRUE(std::regex_search(m, match, date_line)) << m;
        // The blank before and the line end after the zone make sure that the whole field is
        // compared.
        EXPECT_TRUE(match.str().ends_with(std::string(" ") + c.zone + "\r\n")) << match.str();
    }
    // Other tests in this process depend on the zone too, so the variable is put back, or removed
    // if it was not set before.
    if (saved)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
}

TEST(SendSmtpMessage, TwoMessagesOfAProcessGetFreshBoundaries) {
    // A fresh process once began at the same number every time (0, then
    // 1004), so the boundary could be told from the clock alone.
    const std::string script = write_script("twice.rexx",
        "parse arg p1 p2; body = 'x'; v = 'y'\n"
        "say sendsmtp('127.0.0.1:'p1, 'web@site.test', 'ann@dest.test', 'S', 'BODY', 'VAR:V')\n"
        "say sendsmtp('127.0.0.1:'p2, 'web@site.test', 'ann@dest.test', 'S', 'BODY', 'VAR:V')");
    std::vector<std::string> boundaries;
    // Two runs with two messages each: this compares boundaries within one process as well as
    // between the first messages of two processes, which may fall into the same second.
    for (int run = 0; run < 2; ++run) {
        const auto messages = messages_of_fresh_process(script, 2);
        for (const auto& m : messages) {
            std::smatch b;
            // The second group holds the part of the boundary that must not be predictable, as the
            // comparisons below show.
            ASSERT_TRUE(std::regex_search(m, b, boundary_pattern)) << m;
            EXPECT_NE(b[2], "0");
            EXPECT_NE(b[2], "1004");
            boundaries.push_back(b[2]);
        }
    }
    // Four messages of two processes: four different boundaries.
    std::sort(boundaries.begin(), boundaries.end());
    // unique only finds equal neighbours, so the list has to be sorted first. It returns the end
    // of the list exactly when nothing was removed.
    EXPECT_EQ(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
}

TEST(SendSmtpMessage, TextCannotAddPartsWithAGuessedBoundary) {
    // A visitor's text holding delimiter lines for every boundary the
    // clock would give around now, each starting a part of its own: the
    // first message of a process, so the old counter's 0 as well.
    const std::time_t now = std::time(nullptr);
    std::string text = "Hello,\r\n";
    std::vector<std::string> guesses;
    for (std::time_t t = now - 5; t <= now + 10; ++t) {
        char stamp[32];
        std::tm tm{};
        // UTC, matching the TZ that regina_env gives the child. With a local zone the guessed
        // stamps would miss the child's clock, and the test would prove nothing.
        gmtime_r(&t, &tm);
        std::strftime(stamp, sizeof stamp, "%d%b%Y%H%M%S", &tm);
        for (const char* n : {"0", "1004"}) {
            guesses.push_back(std::string("--_=_=_Tavimor_") + stamp + "_" + n + "_=_=_");
            text += "--" + guesses.back() +
                    "\r\nContent-Type: application/octet-stream; name=\"evil.exe\"\r\n"
                    "Content-Disposition: attachment; filename=\"evil.exe\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\nTVqQAAMAAAAEAAAA\r\n";
        }
    }
    const std::string dir = temp_dir();
    // The text goes through a file because its line breaks and length do not suit a command
    // argument; the script reads it back whole with charin.
    write_file(dir, "text", text);
    const std::string script = write_script("guess.rexx",
        "parse arg p1 f; body = charin(f, 1, chars(f)); v = 'real'\n"
        "say sendsmtp('127.0.0.1:'p1, 'web@site.test', 'ann@dest.test', 'S', 'BODY', 'VAR:V NAME:notes.txt', 'P')");
    const auto messages = messages_of_fresh_process(script, 1, dir + "/text");
    // Must hold before messages[0] is used.
    ASSERT_EQ(messages.size(), 1u);
    const std::string& m = messages[0];
    std::smatch b;
    ASSERT_TRUE(std::regex_search(m, b, std::regex("boundary=\"([^\"]*)\""))) << m;
    const std::string boundary = b[1];
    // The boundary stands in the header, before each of the two parts and
    // at the end: nowhere in the text.
    std::size_t count = 0;
    // Each search starts one character after the last match, so overlapping occurrences would be
    // counted too.
    for (auto at = m.find(boundary); at != std::string::npos; at = m.find(boundary, at + 1)) ++count;
    EXPECT_EQ(count, 4u) << boundary;
    // Two leaf parts: the body without a file name, and the attachment with its name in upper
    // case, since it was passed as a single argument. A delimiter line in the text that took
    // effect would add a part for evil.exe.
    const std::vector<std::string> parts = {"text/plain\t-\t0", "text/plain\t" + hex_text("NOTES.TXT") + "\t1"};
    // Read with both policies, because Python's older and newer header parsers treat parameters
    // differently and should agree on the structure.
    EXPECT_EQ(python_parts(m, "compat32"), parts);
    EXPECT_EQ(python_parts(m, "default"), parts);
}

// A quote or backslash in a name must not end the quoted value early. If it did, the rest of the
// name would be read as further parameters, and the reader would see a different file name.
TEST(SendSmtpMessage, NamesInHeaderParametersStayOneParameter) {
    // The type follows the last extension: cv.pdf".exe is not a PDF. A name that ends with a
    // backslash has nothing after it, which gives the general type.
    struct Case {
        const char* what;
        std::string name;
        const char* type;
    } cases[] = {
        {"a quote", "cv.pdf\".exe", "application/octet-stream"},
        {"a second parameter", "cv.pdf\"; filename=\"cv.pdf.exe", "application/octet-stream"},
        {"a backslash before the closing quote", "cv.pdf\\", "application/octet-stream"},
        // the type goes by the part after the last backslash, as for paths
        {"a quoted-pair in the name", "a\\\"b.pdf", "application/pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The name is passed in hex and restored with x2c, so its quotes and backslashes need no
        // care in the REXX source. The charset is set to a text of the same kind, to test the
        // header of the text part as well.
        const std::string setup = "v = 'content'; n = x2c('" + hex_text(c.name) +
                                  "'); a.0 = 1; a.1 = 'VAR:v NAME:'n; body = 'x'\n"
                                  "sendsmtp_charset = 'us-ascii\"; format=\"flowed'";
        const std::string m = send_and_record(setup, "'BODY', 'a.'");
        // One filename parameter, holding the whole name.
        const std::vector<std::string> parts = {"text/plain\t-\t0", std::string(c.type) + "\t" + hex_text(c.name) + "\t1"};
        EXPECT_EQ(python_parts(m, "compat32"), parts) << m;
        EXPECT_EQ(python_parts(m, "default"), parts) << m;
        // The charset has to come back as one value, with the quote and the words after it still
        // inside.
        EXPECT_EQ(python_charset(m), hex_text("us-ascii\"; format=\"flowed"));
    }
}
