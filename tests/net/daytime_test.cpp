// ntpdatetime against scripted daytime servers, run as a child process so
// that TZ and standard output are the script's own.
#include <gtest/gtest.h>

#include <string>

#include "net/scripted_peer.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

// Runs ntpdatetime(server, form) in a fresh interpreter with TZ (unset when
// empty); returns what the process wrote.
std::string daytime(const std::string& server, const std::string& form, const std::string& tz) {
    static const std::string script =
        write_script("daytime.rexx", "parse arg server ',' form\nsay '['ntpdatetime(server, form)']'\n");
    auto env = child_env();
    if (!tz.empty()) env["TZ"] = tz;
    const auto r = run_process({"/usr/bin/regina", script, server + "," + form}, env);
    EXPECT_EQ(r.exit_code, 0);
    return r.out;
}

std::string with_peer(const std::string& answer, const std::string& form, const std::string& tz) {
    ScriptedPeer peer;
    peer.send(answer).close();
    peer.start();
    const std::string out = daytime("127.0.0.1:" + std::to_string(peer.port()), form, tz);
    peer.finish();
    EXPECT_TRUE(peer.errors().empty());
    return out;
}

std::string nist(const std::string& date, const std::string& time) {
    return "\n54959 " + date + " " + time + " 50 0 0 895.5 UTC(NIST) * \n";
}

}  // namespace

TEST(Daytime, ZonesAroundMidnight) {
    struct Case {
        const char *date, *time, *tz, *form, *expected;
    } cases[] = {
        // one hour east: past midnight locally
        {"09-05-08", "23:30:00", "CET-1", "", "09-05-2009 00:30:00 08-05-2009 23:30:00"},
        // five hours west: the day before
        {"09-05-08", "00:15:30", "EST5", "", "07-05-2009 19:15:30 08-05-2009 00:15:30"},
        // five and a half hours east
        {"09-05-08", "00:15:30", "IST-5:30", "", "08-05-2009 05:45:30 08-05-2009 00:15:30"},
        // half an hour west of a full hour, minutes borrowing from the hour
        {"09-05-08", "00:15:30", "NST3:30", "A", "05-07-2009 20:45:30 05-08-2009 00:15:30"},
        {"09-12-31", "23:59:59", "CET-1", "s", "20100101 00:59:59 20091231 23:59:59"},
        {"08-02-28", "23:00:00", "JST-9", "I", "29-02-2008 08:00:00 28-02-2008 23:00:00"},
        // zones with summer time: the offset of the moment the server gave
        {"09-07-08", "23:30:00", "Europe/Berlin", "", "09-07-2009 01:30:00 08-07-2009 23:30:00"},
        {"09-01-08", "23:30:00", "Europe/Berlin", "", "09-01-2009 00:30:00 08-01-2009 23:30:00"},
        {"09-07-08", "00:15:30", "EST5EDT", "", "07-07-2009 20:15:30 08-07-2009 00:15:30"},
        {"09-07-08", "00:15:30", "CET-1CEST,M3.5.0,M10.5.0/3", "", "08-07-2009 02:15:30 08-07-2009 00:15:30"},
        // no zone: local equals UTC; an unknown form keeps day-month-year
        {"09-05-08", "12:00:00", "", "Q", "08-05-2009 12:00:00 08-05-2009 12:00:00"},
    };
    for (const auto& c : cases) {
        const std::string line = std::string("54959 ") + c.date + " " + c.time + " 50 0 0 895.5 UTC(NIST) *";
        EXPECT_EQ(with_peer(nist(c.date, c.time), c.form, c.tz), line + "\r\n[" + c.expected + "]\n")
            << c.date << " " << c.time << " " << c.tz;
    }
}

TEST(Daytime, NothingUsableReceived) {
    // A server that closes at once: status 0 and an empty line.
    EXPECT_EQ(with_peer("", "", ""), "\r\n[0]\n");
    // An answer without a date and time where they belong: also status 0,
    // and the text still goes to standard output.
    EXPECT_EQ(with_peer("hello there world\r\n", "", ""), "hello there world\r\n[0]\n");
    // A date that names no day (month 00), in a zone with summer time.
    EXPECT_EQ(with_peer(nist("23-00-01", "12:00:00"), "", "Europe/Berlin"),
              "54959 23-00-01 12:00:00 50 0 0 895.5 UTC(NIST) *\r\n[0]\n");
    EXPECT_EQ(daytime("no such host", "", ""), "\r\n[6]\n");
    EXPECT_EQ(daytime("127.0.0.1:1", "", ""), "\r\n[5]\n");
}

TEST(Daytime, SendsQuitAfterTheReply) {
    // A line that ends in CR LF is a whole reply: the client answers at once.
    ScriptedPeer peer;
    peer.send("54959 09-05-08 10:00:00 50 0 0 895.5 UTC(NIST) *\r\n").expect("QUIT");
    peer.start();
    daytime("127.0.0.1:" + std::to_string(peer.port()), "", "");
    peer.finish();
    EXPECT_TRUE(peer.errors().empty()) << peer.errors()[0];
}

TEST(Daytime, HostileAnswerWritesOneShortLine) {
    // A spoofed server answering with a response of its own: header lines
    // that would redirect the visitor and set a cookie when the call comes
    // before the script's headers, a script tag when it comes after, and
    // control characters that would rewrite a terminal.
    const std::string headers =
        "HTTP/1.1 302 Found\r\nLocation: https://elsewhere.test/\r\nSet-Cookie: session=stolen\r\n\r\n";
    struct Case {
        const char* what;
        std::string answer;
        std::string line;    // what standard output shows
        std::string result;  // what ntpdatetime answers
    } cases[] = {
        {"header lines first", headers + "<script>alert(1)</script>\r\n", "HTTP/1.1 302 Found", "0"},
        {"a time, then header lines and a script",
         "54959 09-05-08 10:00:00 50 0 0 895.5 UTC(NIST) *\r\n" + headers + "<script>alert(1)</script>\r\n",
         "54959 09-05-08 10:00:00 50 0 0 895.5 UTC(NIST) *", "08-05-2009 10:00:00 08-05-2009 10:00:00"},
        {"a time whose word runs on into the next line", "54959 09-05-08 10:00:00\r\n" + headers,
         "54959 09-05-08 10:00:00", "08-05-2009 10:00:00 08-05-2009 10:00:00"},
        {"a bare CR, escapes and tabs inside the line",
         "54959 09-05-08 10:00:00 \x1b[2J\x07x\ty\x7f\rSet-Cookie: a=b\r\n", "54959 09-05-08 10:00:00 [2Jxy",
         "08-05-2009 10:00:00 08-05-2009 10:00:00"},
        {"one long line", std::string(2000, '<') + "\r\n", std::string(100, '<'), "0"},
        // the cut never splits a UTF-8 character
        {"a long UTF-8 line", std::string(99, 'a') + "\xc3\xa9\xc3\xa9\r\n", std::string(99, 'a'), "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = with_peer(c.answer, "", "");
        EXPECT_EQ(out, c.line + "\r\n[" + c.result + "]\n");
        const auto first_end = out.find("\r\n");
        ASSERT_NE(first_end, std::string::npos);
        EXPECT_LE(first_end, 100u);
        EXPECT_EQ(out.find_first_of("\r\n"), first_end);
        EXPECT_EQ(out.find("<script>"), std::string::npos);
    }
}
