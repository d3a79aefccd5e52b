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

const char* const sender = "web@site.test";

std::string simple_call(const ScriptedPeer& peer, const std::string& rcpt = "'ann@dest.test'") {
    return relay_arg(peer) + ", '" + sender + "', " + rcpt + ", 'Hello', 'BODY'";
}

}  // namespace

TEST(SendSmtpDialogue, WholeSessionByteForByte) {
    ScriptedPeer peer;
    accepting_relay(peer, sender, {"ann@dest.test"});
    peer.start();
    EXPECT_EQ(run_sendsmtp("body = 'Hi Ann'", simple_call(peer)), "0");
    const std::string seen = masked(peer.finish());
    expect_clean(peer);
    EXPECT_EQ(seen,
              "HELO relay.test\r\n"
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

TEST(SendSmtpDialogue, RepliesSplitOverReceivesAndMultiLineGreeting) {
    ScriptedPeer peer;
    // The greeting's first line names the relay; its "220 " line comes in
    // a later reply.  Other replies arrive in pieces.
    peer.send("220-mx.relay.test first line\r\n").pause(60).send_pieces({"220-more\r\n220 ", "ready\r\n"});
    peer.expect("HELO mx.relay.test").send_pieces({"25", "0 hi\r\n"});
    peer.expect("MAIL FROM:<web@site.test>").send_pieces({"250 o", "k", "\r\n"});
    peer.expect("RCPT TO:<ann@dest.test>").send("251 will forward\r\n");
    peer.expect("DATA").send_pieces({"354 ", "go\r\n"}).take_until().send_pieces({"250 ", "done\r\n"});
    peer.expect("QUIT");
    peer.start();
    EXPECT_EQ(run_sendsmtp("body = 'x'", simple_call(peer)), "0");
    peer.finish();
    expect_clean(peer);
}

TEST(SendSmtpDialogue, StatusOfEveryStoppingPoint) {
    struct Case {
        const char* what;
        std::function<void(ScriptedPeer&)> script;
        const char* status;
        std::string client_sent;  // empty: not compared
    };
    const auto greet = [](ScriptedPeer& p) {
        p.send("220 relay.test\r\n").expect("HELO relay.test");
    };
    const auto helo = [&](ScriptedPeer& p) {
        greet(p);
        p.send("250 hi\r\n").expect("MAIL FROM:<web@site.test>");
    };
    const auto mail = [&](ScriptedPeer& p) {
        helo(p);
        p.send("250 ok\r\n").expect("RCPT TO:<ann@dest.test>").send("250 ok\r\n").expect("DATA");
    };
    const std::string upto_data = "HELO relay.test\r\nMAIL FROM:<web@site.test>\r\nRCPT TO:<ann@dest.test>\r\nDATA\r\n";
    const Case cases[] = {
        {"greeting refused", [](ScriptedPeer& p) { p.send("554 go away\r\n"); }, "5", "QUIT\r\n"},
        {"greeting without its 220 line, then a close",
         [](ScriptedPeer& p) { p.send("220-relay.test\r\n").pause(60).close(); }, "5", ""},  // nothing to compare: the relay is gone
        {"HELO refused", [&](ScriptedPeer& p) { greet(p); p.send("501 who\r\n"); }, "5",
         "HELO relay.test\r\nQUIT\r\n"},
        {"sender refused", [&](ScriptedPeer& p) { helo(p); p.send("550 no\r\n"); }, "3",
         "HELO relay.test\r\nMAIL FROM:<web@site.test>\r\nQUIT\r\n"},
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
        ScriptedPeer peer;
        c.script(peer);
        peer.start();
        EXPECT_EQ(run_sendsmtp("body = 'text'", simple_call(peer)), c.status);
        const std::string seen = peer.finish();
        expect_clean(peer);
        if (!c.client_sent.empty()) {
            EXPECT_EQ(seen, c.client_sent);
        }
    }
}

TEST(SendSmtpDialogue, RecipientStemKindsAndHeaders) {
    ScriptedPeer peer;
    // List order: To, Cc, Bcc, To.
    accepting_relay(peer, sender, {"ann@dest.test", "cy@dest.test", "dee@dest.test", "bob@dest.test"});
    peer.start();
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
    EXPECT_TRUE(m.starts_with("To: ann@dest.test,\r\n     bob@dest.test\r\nCc: cy@dest.test\r\nFrom: ")) << m;
    EXPECT_EQ(m.find("dee@"), std::string::npos) << "a Bcc address in the header";
}

TEST(SendSmtpDialogue, RefusedRecipientsRewriteTheStem) {
    struct Case {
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
        peer.send("220 relay.test\r\n").expect("HELO relay.test").send("250 hi\r\n");
        peer.expect("MAIL FROM:<web@site.test>").send("250 ok\r\n");
        for (std::size_t i = 0; i < c.accept.size(); ++i)
            peer.expect("RCPT TO:<" + names[i] + ">").send(c.accept[i] ? "250 ok\r\n" : "550 unknown user\r\n");
        peer.expect("QUIT");  // never DATA
        peer.start();
        std::string program = "r.0 = " + std::to_string(c.accept.size()) +
                              "; r.1 = 'a@x.test'; r.2 = 'TO:b@x.test'; r.3 = ' c@x.test'; body = 'x'\n";
        for (std::size_t i = c.accept.size() + 1; i <= 3; ++i)
            program += "r." + std::to_string(i) + " = 'old" + std::to_string(i) + "'\n";
        program += "s = sendsmtp(" + relay_arg(peer) + ", 'web@site.test', 'R.', 'S', 'BODY')\n"
                   "return s r.0 r.1 r.2 r.3";
        EXPECT_EQ(rexx_value(program), c.result);
        peer.finish();
        expect_clean(peer);
    }
}

TEST(SendSmtpDialogue, StemCountsAndEarlyFailuresOfTheStem) {
    {
        // 150 entries: the first 100 are offered.
        std::vector<std::string> all;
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
        peer.send("220 relay.test\r\n").expect("HELO relay.test").send("250 hi\r\n");
        peer.expect("MAIL FROM:<web@site.test>").send("553 bad sender\r\n").expect("QUIT");
        peer.start();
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
        peer.timeout(300);
        peer.start();
        EXPECT_EQ(rexx_value(std::string("r.0 = '") + count + "'; body = 'x'\n"
                             "s = sendsmtp(" + relay_arg(peer) + ", 'web@site.test', 'r.', 'S', 'BODY')\n"
                             "return s r.0"),
                  "2 0")
            << count;
        peer.finish();
        EXPECT_FALSE(peer.accepted()) << count;
    }
}

TEST(SendSmtpDialogue, FailuresBeforeTheDialogue) {
    ScriptedPeer idle;
    idle.timeout(300);
    idle.start();
    // Empty recipient with a reachable relay: 2, no connection.
    EXPECT_EQ(run_sendsmtp("body = 'x'", simple_call(idle, "''")), "2");
    // Unknown relay: 7, even with no recipient; ":25" and "name:" are
    // looked up whole.
    for (const char* relay : {"':25'", "'localhost:'", "'no such relay'"}) {
        EXPECT_EQ(run_sendsmtp("body = 'x'", std::string(relay) + ", 'a@b.test', '', 'S', 'BODY'"), "7") << relay;
        EXPECT_EQ(run_sendsmtp("body = 'x'", std::string(relay) + ", 'a@b.test', 'c@d.test', 'S', 'BODY'"), "7");
    }
    idle.finish();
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

TEST(SendSmtpDialogue, LineBreaksCannotAddCommandsOrHeaders) {
    ScriptedPeer peer;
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
        const std::string seen = peer.finish();
        expect_clean(peer);
        std::smatch id;
        ASSERT_TRUE(std::regex_search(seen, id, std::regex("\r\nMessage-ID: (<[0-9a-f]{32}@site\\.test>)\r\n")))
            << seen;
        ids.insert(id[1]);
    }
    EXPECT_EQ(ids.size(), 3u);
}
