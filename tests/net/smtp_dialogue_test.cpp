// sendsmtp's SMTP dialogue against scripted relays: every command byte for
// byte, the status of every stopping point, recipient stems and their
// rewrite, and the failures that never reach a relay.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "net/smtp_peer_scripts.h"

using namespace tavimor::test;

namespace {

// Both sides of a test use this address: simple_call passes it to sendsmtp, and accepting_relay
// scripts the MAIL FROM that must carry it. Several scripts and expected texts below spell the
// same address out, so a change here has to be made there as well.
const char* const sender = "web@site.test";

// Builds the text of the sendsmtp argument list up to the name of the body variable. rcpt is a
// REXX expression and brings its own quotes, so "''" passes an empty recipient. 'BODY' names a
// variable, not a text: the setup given to run_sendsmtp sets it as body, which REXX treats as the
// same name.
std::string simple_call(const ScriptedPeer& peer, const std::string& rcpt = "'ann@dest.test'") {
    return relay_arg(peer) + ", '" + sender + "', " + rcpt + ", 'Hello', 'BODY'";
}

}  // namespace

// The script of the relay checks the commands as they arrive; the comparison at the end then
// checks the complete recording, so that an extra line or a changed header order fails too.
TEST(SendSmtpDialogue, WholeSessionByteForByte) {
    ScriptedPeer peer;
    accepting_relay(peer, sender, {"ann@dest.test"});
    peer.start();
    EXPECT_EQ(run_sendsmtp("body = 'Hi Ann'", simple_call(peer)), "0");
    // The date and the Message-ID differ from run to run; masked puts fixed text in their place so
    // that the rest can be compared literally.
    const std::string seen = masked(peer.finish());
    expect_clean(peer);
    // ehlo_line() comes without its line end, which is why CR LF is added here. The body was set
    // without a final line break, and the client still has to end its line before the closing dot.
    EXPECT_EQ(seen,
              ehlo_line() + "\r\n"
              "MAIL FROM:<web@site.test>\r\n"
              "RCPT TO:<ann@dest.test>\r\n"
              "DATA\r\n"
              "To: ann@dest.test\r\n"
              "From: web@site.test\r\n"
              "Date: <date>\r\n"
              "Message-ID: <id@site.test>\r\n"
              "X-Mailer: TAVIMOR.DLL for OS/2\r\n"
              "Priority: Normal\r\n"
              "MIME-Version: 1.0\r\n"
              "Subject: Hello\r\n"
              "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n"
              "\r\n"
              "Hi Ann\r\n"
              ".\r\n"
              "QUIT\r\n");
}

// A reply is complete only at the line with a blank after its code; "220-" and "250-" announce
// more lines. A client that took one receive for one reply would send its next command too early,
// and the order scripted here would no longer hold.
TEST(SendSmtpDialogue, RepliesSplitOverReceivesAndMultiLineGreeting) {
    ScriptedPeer peer;
    // The greeting's "220 " line comes in a later reply, the EHLO answer's
    // lines in pieces; other replies arrive in pieces too.
    peer.send("220-mx.relay.test first line\r\n").pause(60).send_pieces({"220-more\r\n220 ", "ready\r\n"});
    // The cut falls inside the code itself: "25" and "0-hi" must be joined before the number can
    // be read. The reply ends only with "250 8BITMIME".
    peer.expect(ehlo_line()).send_pieces({"25", "0-hi\r\n250-SIZE 100\r\n", "250 8BITMIME\r\n"});
    peer.expect("MAIL FROM:<web@site.test>").send_pieces({"250 o", "k", "\r\n"});
    // 251 is a success code other than 250, and the recipient has to count as accepted: the script
    // goes on to DATA and the call returns 0.
    peer.expect("RCPT TO:<ann@dest.test>").send("251 will forward\r\n");
    peer.expect("DATA").send_pieces({"354 ", "go\r\n"}).take_until().send_pieces({"250 ", "done\r\n"});
    peer.expect("QUIT");
    peer.start();
    EXPECT_EQ(run_sendsmtp("body = 'x'", simple_call(peer)), "0");
    peer.finish();
    expect_clean(peer);
}

// Each case plays a correct dialogue up to one point and then refuses or drops the connection. The
// status tells the stage reached: 5 for the greeting, EHLO and HELO, 3 for the sender, 2 when the
// relay goes before a recipient is accepted, and 4 from DATA on.
TEST(SendSmtpDialogue, StatusOfEveryStoppingPoint) {
    struct Case {
        const char* what;
        std::function<void(ScriptedPeer&)> script;
        const char* status;
        std::string client_sent;  // empty: not compared
    };
    // The three helpers stop right after an expected command, with its reply still open. A case
    // therefore adds just the reply that differs, and a helper that continues the dialogue starts
    // with the accepting reply.
    const auto greet = [](ScriptedPeer& p) {
        p.send("220 relay.test\r\n").expect(ehlo_line());
    };
    // Accepts the EHLO that greet waits for and stops at MAIL FROM, so the next reply a case sends
    // is the answer to the sender.
    const auto helo = [&](ScriptedPeer& p) {
        greet(p);
        p.send("250 hi\r\n").expect("MAIL FROM:<web@site.test>");
    };
    // Runs helo, which runs greet, and accepts the sender and the recipient. It stops at DATA, so
    // a case begins with 354 or a refusal.
    const auto mail = [&](ScriptedPeer& p) {
        helo(p);
        p.send("250 ok\r\n").expect("RCPT TO:<ann@dest.test>").send("250 ok\r\n").expect("DATA");
    };
    const std::string ehlo = ehlo_line() + "\r\n";
    // What the client has sent when it reaches DATA. Cases that stop there add only the QUIT that
    // has to follow the refusal.
    const std::string upto_data = ehlo + "MAIL FROM:<web@site.test>\r\nRCPT TO:<ann@dest.test>\r\nDATA\r\n";
    // The HELO case needs two refusals, because a refused EHLO alone only leads to HELO. The last
    // two cases differ in the moment of the loss: after an accepted sender no recipient has been
    // taken yet, hence 2, while after the 354 the message itself is lost, hence 4.
    const Case cases[] = {
        {"greeting refused", [](ScriptedPeer& p) { p.send("554 go away\r\n"); }, "5", "QUIT\r\n"},
        {"greeting without its 220 line, then a close",
         [](ScriptedPeer& p) { p.send("220-relay.test\r\n").pause(60).close(); }, "5", ""},  // nothing to compare: the relay is gone
        {"EHLO and HELO refused",
         [&](ScriptedPeer& p) { greet(p); p.send("500 what\r\n").expect("HELO " + own_name()).send("501 who\r\n"); },
         "5", ehlo + "HELO " + own_name() + "\r\nQUIT\r\n"},
        {"sender refused", [&](ScriptedPeer& p) { helo(p); p.send("550 no\r\n"); }, "3",
         ehlo + "MAIL FROM:<web@site.test>\r\nQUIT\r\n"},
        {"DATA refused", [&](ScriptedPeer& p) { mail(p); p.send("554 no data\r\n"); }, "4",
         upto_data + "QUIT\r\n"},
        {"message refused",
         [&](ScriptedPeer& p) { mail(p); p.send("354 go\r\n").take_until().send("552 too big\r\n"); }, "4", ""},
        {"relay gone after DATA", [&](ScriptedPeer& p) { mail(p); p.send("354 go\r\n").pause(50).reset(); }, "4",
         ""},
        {"relay gone after MAIL FROM", [&](ScriptedPeer& p) { helo(p); p.send("250 ok\r\n").close(); }, "2",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A peer plays one script, so each case gets its own. The script must be complete before
        // start, since the relay works through it from then on.
        ScriptedPeer peer;
        c.script(peer);
        peer.start();
        EXPECT_EQ(run_sendsmtp("body = 'text'", simple_call(peer)), c.status);
        // The recording is fetched even where it is not compared: finish has to come before
        // expect_clean, which reports whether the relay's script went as planned.
        const std::string seen = peer.finish();
        expect_clean(peer);
        if (!c.client_sent.empty()) {
            EXPECT_EQ(seen, c.client_sent);
        }
    }
}

// The envelope follows the order of the stem, while the headers group the addresses by kind. The
// prefix is matched in any case and blanks around the address are dropped; an entry without a
// prefix counts as To.
TEST(SendSmtpDialogue, RecipientStemKindsAndHeaders) {
    ScriptedPeer peer;
    // List order: To, Cc, Bcc, To.
    accepting_relay(peer, sender, {"ann@dest.test", "cy@dest.test", "dee@dest.test", "bob@dest.test"});
    peer.start();
    // The result shows the stem after the call. r.1 keeps its outer blanks, so the expected text
    // has three blanks after the 4: one from the REXX concatenation and two from the entry.
    const std::string program =
        "r.0 = 4; r.1 = '  ann@dest.test '; r.2 = 'cc:  cy@dest.test'; r.3 = 'BCC:dee@dest.test';"
        "r.4 = 'To: bob@dest.test'; body = ''\n"
        "s = sendsmtp(" + relay_arg(peer) + ", 'web@site.test', 'r.', 'S', 'BODY')\n"
        "return s r.0 r.1";
    // Success leaves the stem alone.
    EXPECT_EQ(rexx_value(program), "0 4   ann@dest.test ");
    peer.finish();
    expect_clean(peer);
    const std::string m = masked(peer.message());
    // The first and fourth entries meet in one To header, folded after the comma with a line that
    // begins with blanks. Without those blanks a reader would take the second address for a new
    // header line.
    EXPECT_TRUE(m.starts_with("To: ann@dest.test,\r\n     bob@dest.test\r\nCc: cy@dest.test\r\nFrom: ")) << m;
    // The relay's script demands a RCPT TO for dee, so the address does get the message; it must
    // just not be shown to the other recipients.
    EXPECT_EQ(m.find("dee@"), std::string::npos) << "a Bcc address in the header";
}

// accepting_relay is given bare addresses, so the script itself fails if a display name reaches
// MAIL FROM or RCPT TO. The checks at the end cover the other half, the names in the header.
TEST(SendSmtpDialogue, DisplayNamesStayInTheHeaderOutOfTheEnvelope) {
    ScriptedPeer peer;
    accepting_relay(peer, sender, {"zoe@dest.test", "bob@dest.test"});
    peer.start();
    // The literal is split before "ez" because a C++ hex escape takes as many hex digits as
    // follow, and the e would become part of \xB1. The comma in "Bob, Jr." stands inside quotes
    // and must not split the entry into two addresses.
    const std::string program =
        "r.0 = 2; r.1 = 'Zo\xC3\xAB \xC3\x91u\xC3\xB1" "ez <zoe@dest.test>'; r.2 = 'cc: \"Bob, Jr.\" <bob@dest.test>';"
        "body = ''\n"
        "return sendsmtp(" + relay_arg(peer) + ", 'Web <web@site.test>', 'r.', 'S', 'BODY')";
    EXPECT_EQ(rexx_value(program), "0");
    peer.finish();
    expect_clean(peer);
    const std::string m = peer.message();
    // Only the address is compared for this entry. Its name holds bytes outside ASCII, and the
    // test leaves open in which form they appear in the header.
    EXPECT_NE(m.find("<zoe@dest.test>"), std::string::npos) << m;
    EXPECT_NE(m.find("\"Bob, Jr.\" <bob@dest.test>"), std::string::npos) << m;
    EXPECT_NE(m.find("From: Web <web@site.test>"), std::string::npos) << m;
}

TEST(SendSmtpDialogue, RefusedRecipientsRewriteTheStem) {
    struct Case {
        // One flag for each recipient, in stem order; the number of flags is also the value given
        // to r.0.
        std::vector<bool> accept;
        const char* result;  // status, then the stem: count and tails 1 to 3
    } cases[] = {
        // Two of three: status 1; tails above the new count keep their values.
        {{true, false, true}, "1 1 b@x.test TO:b@x.test  c@x.test"},
        {{false, true}, "2 1 a@x.test TO:b@x.test old3"},  // one of two: status 2
        {{false, false, false}, "2 3 a@x.test b@x.test c@x.test"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> names{"a@x.test", "b@x.test", "c@x.test"};
        ScriptedPeer peer;
        peer.send("220 relay.test\r\n").expect(ehlo_line()).send("250 hi\r\n");
        peer.expect("MAIL FROM:<web@site.test>").send("250 ok\r\n");
        // The client has to offer the remaining recipients after a refusal: in the first case b
        // gets 550, and the script still waits for the RCPT TO of c.
        for (std::size_t i = 0; i < c.accept.size(); ++i)
            peer.expect("RCPT TO:<" + names[i] + ">").send(c.accept[i] ? "250 ok\r\n" : "550 unknown user\r\n");
        peer.expect("QUIT");  // never DATA
        peer.start();
        // r.3 is assigned even when just two recipients are used; the loop below then replaces it.
        std::string program = "r.0 = " + std::to_string(c.accept.size()) +
                              "; r.1 = 'a@x.test'; r.2 = 'TO:b@x.test'; r.3 = ' c@x.test'; body = 'x'\n";
        // Fills the tails above the count with marks. For two recipients it runs once and sets r.3
        // to 'old3', which the expected result shows again: the rewrite does not touch tails
        // beyond the list. For three recipients it does not run.
        for (std::size_t i = c.accept.size() + 1; i <= 3; ++i)
            program += "r." + std::to_string(i) + " = 'old" + std::to_string(i) + "'\n";
        // The stem is passed as 'R.' but set as r.; both are the same REXX name.
        program += "s = sendsmtp(" + relay_arg(peer) + ", 'web@site.test', 'R.', 'S', 'BODY')\n"
                   "return s r.0 r.1 r.2 r.3";
        EXPECT_EQ(rexx_value(program), c.result);
        peer.finish();
        expect_clean(peer);
    }
}

// The three blocks cover a list that is too long, a dialogue that ends before the recipients, and
// counts that give no recipient.
TEST(SendSmtpDialogue, StemCountsAndEarlyFailuresOfTheStem) {
    {
        // 150 entries: the first 100 are offered.
        std::vector<std::string> all;
        // The relay expects exactly u1 to u100. A RCPT TO for u101 would arrive where the script
        // waits for DATA and fail the test, although the call returns 0 with 50 entries not
        // offered.
        for (int i = 1; i <= 100; ++i) all.push_back("u" + std::to_string(i) + "@x.test");
        ScriptedPeer peer;
        accepting_relay(peer, sender, all);
        peer.start();
        EXPECT_EQ(rexx_value("r.0 = 150; do i = 1 to 150; r.i = 'u'i'@x.test'; end; body = 'x'\n"
                             "return sendsmtp(" + relay_arg(peer) + ", 'web@site.test', 'r.', 'S', 'BODY')"),
                  "0");
        peer.finish();
        expect_clean(peer);
    }
    {
        // The sender is refused before any RCPT: the stem gets count 0 and
        // keeps its entries.
        ScriptedPeer peer;
        peer.send("220 relay.test\r\n").expect(ehlo_line()).send("250 hi\r\n");
        peer.expect("MAIL FROM:<web@site.test>").send("553 bad sender\r\n").expect("QUIT");
        peer.start();
        // A count of 0 tells the caller that no recipient was refused, so that status 3 is not
        // mistaken for a problem with the list. The entry in r.1 stays readable.
        EXPECT_EQ(rexx_value("r.0 = 1; r.1 = 'a@x.test'; body = 'x'\n"
                             "s = sendsmtp(" + relay_arg(peer) + ", 'web@site.test', 'r.', 'S', 'BODY')\n"
                             "return s r.0 r.1"),
                  "3 0 a@x.test");
        peer.finish();
        expect_clean(peer);
    }
    // A count that is no whole number, like an empty stem, means no
    // recipient: status 2, and no connection is made.
    for (const char* count : {"0", "abc", "-3"}) {
        ScriptedPeer peer;
        // No client is expected here. The short timeout limits how long the relay waits for one,
        // so that finish returns soon.
        peer.timeout(300);
        peer.start();
        // The count is quoted because "abc" has to reach the stem as a text. Besides the status,
        // the result shows that r.0 is set to 0 for each of the three values.
        EXPECT_EQ(rexx_value(std::string("r.0 = '") + count + "'; body = 'x'\n"
                             "s = sendsmtp(" + relay_arg(peer) + ", 'web@site.test', 'r.', 'S', 'BODY')\n"
                             "return s r.0"),
                  "2 0")
            << count;
        peer.finish();
        // Asked after finish, when a late connection can no longer change the answer.
        EXPECT_FALSE(peer.accepted()) << count;
    }
}

// The statuses together fix the order of the checks. An unknown relay gives 7 even without a
// recipient, so the name is looked up first; an empty recipient gives 2 without a connection, so
// it is checked before connecting; status 6 then belongs to the connection itself.
TEST(SendSmtpDialogue, FailuresBeforeTheDialogue) {
    ScriptedPeer idle;
    idle.timeout(300);
    idle.start();
    // Empty recipient with a reachable relay: 2, no connection.
    EXPECT_EQ(run_sendsmtp("body = 'x'", simple_call(idle, "''")), "2");
    // Unknown relay: 7, even with no recipient; ":25" and "name:" are
    // looked up whole.
    for (const char* relay : {"':25'", "'localhost:'", "'no such relay'"}) {
        // Tried without and with a recipient: both must give 7. A check of the recipient that came
        // first would turn this call into a 2.
        EXPECT_EQ(run_sendsmtp("body = 'x'", std::string(relay) + ", 'a@b.test', '', 'S', 'BODY'"), "7") << relay;
        EXPECT_EQ(run_sendsmtp("body = 'x'", std::string(relay) + ", 'a@b.test', 'c@d.test', 'S', 'BODY'"), "7");
    }
    idle.finish();
    // Covers the call with the empty recipient above, the only one that names this relay.
    EXPECT_FALSE(idle.accepted());

    // Nothing listens: 6.
    EXPECT_EQ(run_sendsmtp("body = 'x'", "'127.0.0.1:" + std::to_string(free_port()) +
                                             "', 'a@b.test', 'c@d.test', 'S', 'BODY'"),
              "6");

    // Fewer than five arguments: call status 40.
    EXPECT_EQ(rexx_value("signal on syntax name t; x = sendsmtp('h', 'a', 'b', 'c'); return 'no';"
                         "t: return 'SYNTAX' rc"),
              "SYNTAX 40");
}

// CR and LF are removed and the text around them is joined, so each value stays within its one
// command or header line.
TEST(SendSmtpDialogue, LineBreaksCannotAddCommandsOrHeaders) {
    ScriptedPeer peer;
    // The relay expects the joined texts: one MAIL FROM that carries the words of the second
    // command, and one recipient ending in DATA. Had a line break got through, the next line would
    // not match the script.
    accepting_relay(peer, "web@site.testRCPT TO:<evil@x.test>", {"ann@dest.testDATA"});
    peer.start();
    EXPECT_EQ(rexx_value("crlf = '0d0a'x; body = 'x'; replyto = 'me@site.test'crlf'Bcc: evil@x.test'\n"
                         "return sendsmtp(" + relay_arg(peer) +
                         ", 'web@site.test'crlf'RCPT TO:<evil@x.test>', 'ann@dest.test'crlf'DATA',"
                         " 'Hi'crlf'X-Evil: 1', 'BODY')"),
              "0");
    peer.finish();
    expect_clean(peer);
    const std::string m = peer.message();
    // The line end in the searched text matters: it shows that the joined value fills one Reply-To
    // line to its end. The Subject check works the same way.
    EXPECT_NE(m.find("Reply-To: me@site.testBcc: evil@x.test\r\n"), std::string::npos) << m;
    EXPECT_NE(m.find("Subject: HiX-Evil: 1\r\n"), std::string::npos) << m;
}

// Every message carries a Message-ID of its own at the sender's domain:
// mail services refuse messages without one.
TEST(SendSmtpDialogue, EveryMessageHasAMessageIdOfItsOwn) {
    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        ScriptedPeer peer;
        accepting_relay(peer, sender, {"ann@dest.test"});
        peer.start();
        EXPECT_EQ(run_sendsmtp("body = 'Hi'", simple_call(peer)), "0");
        // Not masked, because the value that masked would replace is the one under test.
        const std::string seen = peer.finish();
        expect_clean(peer);
        std::smatch id;
        // Asks for 32 lower-case hex digits and the sender's domain between two line ends. A
        // failed match has to stop the test here, since the group read below would hold nothing.
        ASSERT_TRUE(std::regex_search(seen, id, std::regex("\r\nMessage-ID: (<[0-9a-f]{32}@site\\.test>)\r\n")))
            << seen;
        ids.insert(id[1]);
    }
    // A set drops duplicates, so the size is 3 only if the three identifiers differ.
    EXPECT_EQ(ids.size(), 3u);
}

// EHLO carries our own name (SENDSMTP_HELO, line ends removed, or the
// machine's); HELO follows only a refused EHLO.
TEST(SendSmtpDialogue, GreetsWithItsOwnNameAndFallsBackToHelo) {
    // setup is REXX code run before the call, and name is what the relay must then be greeted
    // with. The same name has to appear in HELO when EHLO is refused.
    struct Case {
        const char* what;
        std::string setup;
        std::string name;  // the name greeted with
        bool ehlo_refused;
    };
    // Blanks around the configured name are dropped, so ' mail.site.test ' is sent without them.
    // In the third case only the line end goes: 'a.test' and 'RSET' become the single word
    // a.testRSET in the EHLO line.
    const Case cases[] = {
        {"the machine's name", "", own_name(), false},
        {"SENDSMTP_HELO", "sendsmtp_helo = ' mail.site.test '", "mail.site.test", false},
        {"line ends cannot add a command", "sendsmtp_helo = 'a.test'||'0d0a'x||'RSET'", "a.testRSET", false},
        {"EHLO refused", "sendsmtp_helo = 'old.site.test'", "old.site.test", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        peer.send("220 relay.test\r\n").expect("EHLO " + c.name);
        if (c.ehlo_refused) peer.send("502 command not implemented\r\n").expect("HELO " + c.name);
        // Answers whichever greeting was expected last, EHLO or, after the 502, HELO.
        // accepting_envelope then scripts the dialogue from the sender on.
        peer.send("250 relay.test\r\n");
        accepting_envelope(peer, sender, {"ann@dest.test"});
        peer.start();
        // With an empty setup the program starts with a semicolon, which REXX takes as an empty
        // clause.
        EXPECT_EQ(run_sendsmtp(c.setup + "; body = 'x'", simple_call(peer)), "0");
        peer.finish();
        expect_clean(peer);
    }
}

// The login the relay's EHLO answer allows, byte for byte, to a loopback
// relay (which may see a secret without TLS: SENDSMTP_TLS=never keeps the
// offered STARTTLS unused here).  No credentials, no AUTH: every other test.
TEST(SendSmtpDialogue, LoginExchangesByteForByte) {
    // The lines in extensions carry their own line ends, and the last one must begin with "250 "
    // to finish the EHLO reply. An empty exchange means that no login is expected.
    struct Case {
        const char* what;
        const char* setup;
        const char* extensions;  // the EHLO answer's lines after the first
        std::vector<std::pair<std::string, std::string>> exchange;  // line sent, reply
    };
    const char* const password = "sendsmtp_user = 'ann'; sendsmtp_password = 's3cret'";
    // Holds a password next to the token on purpose: the cases that use it show that the token
    // decides the mechanism, even where the relay offers PLAIN or LOGIN too.
    const char* const token = "sendsmtp_user = 'ann'; sendsmtp_password = 's3cret'; sendsmtp_token = 'tok-123'";
    // The choice does not follow the relay's order: PLAIN is taken although LOGIN stands before
    // it, and OAUTHBEARER although XOAUTH2 does. Mechanism names match in any case, as "login"
    // shows, and CRAM-MD5 is passed over.
    const Case cases[] = {
        {"PLAIN preferred, initial response", password, "250-STARTTLS\r\n250 AUTH LOGIN PLAIN\r\n",
         {{"AUTH PLAIN AGFubgBzM2NyZXQ=", "235 2.7.0 ok\r\n"}}},
        {"LOGIN when PLAIN is not offered", password, "250-AUTH=LOGIN\r\n250 AUTH login CRAM-MD5\r\n",
         {{"AUTH LOGIN", "334 VXNlcm5hbWU6\r\n"}, {"YW5u", "334 UGFzc3dvcmQ6\r\n"}, {"czNjcmV0", "235 ok\r\n"}}},
        {"a token goes by OAUTHBEARER, never as a password", token, "250 AUTH PLAIN XOAUTH2 OAUTHBEARER\r\n",
         {{"AUTH OAUTHBEARER bixhPWFubiwBYXV0aD1CZWFyZXIgdG9rLTEyMwEB", "235 ok\r\n"}}},
        {"XOAUTH2", token, "250-AUTH LOGIN XOAUTH2\r\n250 8BITMIME\r\n",
         {{"AUTH XOAUTH2 dXNlcj1hbm4BYXV0aD1CZWFyZXIgdG9rLTEyMwEB", "235 ok\r\n"}}},
        {"a user without a secret makes no login", "sendsmtp_user = 'ann'", "250 AUTH PLAIN\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        peer.send("220 relay.test\r\n").expect(ehlo_line()).send(std::string("250-relay.test\r\n") + c.extensions);
        std::string want = ehlo_line() + "\r\n";
        // One table row feeds both sides: the line the relay waits for and the text the recording
        // must start with. For the user without a secret the loop does nothing, and want stays at
        // the EHLO line.
        for (const auto& [line, reply] : c.exchange) {
            peer.expect(line).send(reply);
            want += line + "\r\n";
        }
        accepting_envelope(peer, sender, {"ann@dest.test"});
        peer.start();
        EXPECT_EQ(run_sendsmtp(std::string(c.setup) + "; sendsmtp_tls = 'Never'; body = 'x'", simple_call(peer)), "0");
        const std::string seen = peer.finish();
        expect_clean(peer);
        // MAIL FROM: is part of the compared start, so nothing may stand between the login and the
        // envelope, such as a STARTTLS or a second attempt. The output is cut to 300 characters to
        // keep a failure readable.
        EXPECT_TRUE(seen.starts_with(want + "MAIL FROM:")) << seen.substr(0, 300);
    }
}

// A refused login is status 9, with the exchange ended as the mechanism
// wants and no MAIL FROM.
TEST(SendSmtpDialogue, RefusedLoginsAnswerNine) {
    // replies holds one answer for each line the client sends before QUIT, so LOGIN needs three:
    // after the command, the user name and the password.
    struct Case {
        const char* what;
        const char* setup;
        const char* extensions;
        std::string script_sent;  // what the client sends after EHLO, QUIT included
        std::vector<std::string> replies;
    };
    const char* const password = "sendsmtp_user = 'ann'; sendsmtp_password = 'wrong'";
    // No password is set, so a relay that offers only PLAIN and LOGIN leaves nothing to try. The
    // client must give up with QUIT and status 9 and not go on without a login.
    const char* const token = "sendsmtp_user = 'ann'; sendsmtp_token = 'tok-123'";
    // The last two cases have no replies because no AUTH is sent. Credentials were given, so a
    // relay that cannot take them counts as a refused login. That differs from a user name without
    // a secret, which the test above lets pass without one.
    const Case cases[] = {
        {"PLAIN refused", password, "250 AUTH PLAIN\r\n", "AUTH PLAIN AGFubgB3cm9uZw==\r\nQUIT\r\n",
         {"535 5.7.8 bad credentials\r\n"}},
        {"LOGIN's password refused", password, "250 AUTH LOGIN\r\n", "AUTH LOGIN\r\nYW5u\r\nd3Jvbmc=\r\nQUIT\r\n",
         {"334 VXNlcm5hbWU6\r\n", "334 UGFzc3dvcmQ6\r\n", "535 no\r\n"}},
        {"XOAUTH2's error challenge is answered with an empty line", token, "250 AUTH XOAUTH2\r\n",
         "AUTH XOAUTH2 dXNlcj1hbm4BYXV0aD1CZWFyZXIgdG9rLTEyMwEB\r\n\r\nQUIT\r\n",
         {"334 eyJzdGF0dXMiOiI0MDEifQ==\r\n", "535 no\r\n"}},
        {"OAUTHBEARER's error challenge is answered with ^A", token, "250 AUTH OAUTHBEARER\r\n",
         "AUTH OAUTHBEARER bixhPWFubiwBYXV0aD1CZWFyZXIgdG9rLTEyMwEB\r\nAQ==\r\nQUIT\r\n",
         {"334 eyJzdGF0dXMiOiI0MDEifQ==\r\n", "535 no\r\n"}},
        {"a token, but only password mechanisms", token, "250 AUTH PLAIN LOGIN\r\n", "QUIT\r\n", {}},
        {"credentials, but no AUTH at all", password, "250 8BITMIME\r\n", "QUIT\r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        peer.send("220 relay.test\r\n").expect(ehlo_line()).send(std::string("250-relay.test\r\n") + c.extensions);
        // The line is skipped, not matched, so that the relay goes on with its replies whatever
        // arrives. The comparison after the run then judges the content with the whole dialogue in
        // view.
        for (const auto& reply : c.replies) peer.skip_line().send(reply);
        peer.start();
        EXPECT_EQ(run_sendsmtp(std::string(c.setup) + "; body = 'x'", simple_call(peer)), "9");
        // Compared from EHLO to the end, so a MAIL FROM after the refusal would fail, as would a
        // missing final answer to an error challenge.
        EXPECT_EQ(peer.finish(), ehlo_line() + "\r\n" + c.script_sent);
        expect_clean(peer);
    }
}
