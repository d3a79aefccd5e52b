// sendsmtp's TLS rules against scripted relays that cannot finish a
// handshake: what is required fails with status 8 and never falls back to
// plain, bytes pipelined after the STARTTLS reply stop the session before
// any handshake, and a bare host uses STARTTLS only when it is offered.
// The secured sessions themselves run against Postfix (tests/interop).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "net/smtp_peer_scripts.h"

using namespace tavimor::test;

namespace {

const std::string call_tail = ", 'web@site.test', 'ann@dest.test', 'Hello', 'BODY'";

std::string relay(const std::string& scheme, const ScriptedPeer& peer, bool v6 = false) {
    return "'" + scheme + (v6 ? "[::1]:" : "127.0.0.1:") + std::to_string(peer.port()) + "'";
}

}  // namespace

TEST(SendSmtpTls, RequiredTlsNeverFallsBackToPlain) {
    struct Case {
        const char* what;
        const char* scheme;
        const char* setup;
        const char* extensions;
        const char* starttls_reply;  // null: the client must not send STARTTLS
        std::string client_sent;     // after the EHLO line
        bool v6 = false;
    };
    const Case cases[] = {
        {"smtp:// without STARTTLS offered", "smtp://", "", "250 AUTH PLAIN\r\n", nullptr, "QUIT\r\n"},
        {"smtp:// to an IPv6 relay", "smtp://", "", "250 8BITMIME\r\n", nullptr, "QUIT\r\n", true},
        {"SENDSMTP_TLS=required on a bare host", "", "sendsmtp_tls = 'required'", "250 8BITMIME\r\n", nullptr,
         "QUIT\r\n"},
        {"SENDSMTP_TLS=never cannot weaken smtp://", "smtp://", "sendsmtp_tls = 'never'", "250 8BITMIME\r\n", nullptr,
         "QUIT\r\n"},
        {"smtp:// with STARTTLS refused", "smtp://", "", "250 STARTTLS\r\n", "454 TLS not available\r\n",
         "STARTTLS\r\nQUIT\r\n"},
        // Nothing may be read as a reply of the secured session that came
        // before it, nor may a handshake start after such bytes.
        {"smtp:// with a reply pipelined after 220", "smtp://", "", "250 STARTTLS\r\n", "220 go\r\n250 fake\r\n",
         "STARTTLS\r\n"},
        {"bare host with a reply pipelined after 220", "", "", "250 STARTTLS\r\n", "220 go\r\n250 fake\r\n",
         "STARTTLS\r\n"},
        // A password for a relay that is not loopback would end here too;
        // loopback relays may take it (see the login tests).
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer(c.v6);
        peer.send("220 relay.test\r\n").expect(ehlo_line()).send(std::string("250-relay.test\r\n") + c.extensions);
        if (c.starttls_reply) peer.expect("STARTTLS").send(c.starttls_reply);
        peer.start();
        EXPECT_EQ(run_sendsmtp(std::string(c.setup) + "; body = 'x'", relay(c.scheme, peer, c.v6) + call_tail), "8");
        EXPECT_EQ(peer.finish(), ehlo_line() + "\r\n" + c.client_sent);
        expect_clean(peer);
    }
}

// A handshake that fails ends the session with status 8, whether TLS was
// asked for or only offered, and nothing goes out in plain after it.
TEST(SendSmtpTls, FailedHandshakeEndsTheSession) {
    for (const char* scheme : {"smtp://", ""}) {
        SCOPED_TRACE(scheme);
        ScriptedPeer peer;
        peer.send("220 relay.test\r\n").expect(ehlo_line()).send("250-relay.test\r\n250 STARTTLS\r\n");
        peer.expect("STARTTLS").send("220 go ahead\r\n").pause(100).send("this is no TLS server\r\n");
        peer.start();
        EXPECT_EQ(run_sendsmtp("body = 'x'", relay(scheme, peer) + call_tail), "8");
        const std::string seen = peer.finish();
        const std::string before = ehlo_line() + "\r\nSTARTTLS\r\n";
        ASSERT_TRUE(seen.starts_with(before)) << seen;
        // The client's hello (a TLS handshake record), then nothing else.
        ASSERT_GT(seen.size(), before.size());
        EXPECT_EQ(seen[before.size()], '\x16');
        EXPECT_EQ(seen.find("QUIT"), std::string::npos);
        EXPECT_EQ(seen.find("MAIL FROM"), std::string::npos);
    }
    // A relay that goes silent in the handshake is a failed connection (6)
    // as any silent peer is, not a refused TLS.
    {
        ::setenv("TAVIMOR_NET_TIMEOUT", "1", 1);
        ScriptedPeer silent;
        silent.send("220 relay.test\r\n").expect(ehlo_line()).send("250-relay.test\r\n250 STARTTLS\r\n");
        silent.expect("STARTTLS").send("220 go ahead\r\n").pause(2500);
        silent.start();
        EXPECT_EQ(run_sendsmtp("body = 'x'", relay("smtp://", silent) + call_tail), "6");
        silent.finish();
        ::unsetenv("TAVIMOR_NET_TIMEOUT");
    }
    // smtps:// speaks TLS first: a relay that greets in plain fails it.
    ScriptedPeer plain;
    plain.send("220 relay.test\r\n");
    plain.start();
    EXPECT_EQ(run_sendsmtp("body = 'x'", relay("smtps://", plain) + call_tail), "8");
    const std::string seen = plain.finish();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], '\x16');
    EXPECT_EQ(seen.find("EHLO"), std::string::npos);
}

// A bare host whose relay offers no STARTTLS, or refuses it, gets the
// message in plain, as before TLS existed.
TEST(SendSmtpTls, OpportunisticTlsLeavesPlainRelaysWorking) {
    for (const bool offered : {false, true}) {
        SCOPED_TRACE(offered ? "STARTTLS refused" : "not offered");
        ScriptedPeer peer;
        peer.send("220 relay.test\r\n").expect(ehlo_line());
        if (offered)
            peer.send("250-relay.test\r\n250 STARTTLS\r\n").expect("STARTTLS").send("454 not now\r\n");
        else
            peer.send("250 relay.test\r\n");
        accepting_envelope(peer, "web@site.test", {"ann@dest.test"});
        peer.start();
        EXPECT_EQ(run_sendsmtp("body = 'x'", relay("", peer) + call_tail), "0");
        peer.finish();
        expect_clean(peer);
    }
}
