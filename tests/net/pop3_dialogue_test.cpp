// pop3mail against scripted POP3 servers: every command byte for byte,
// multi-line answers in pieces, dot-stuffing, every status, message
// numbers, FETCH's deletes, refusals and servers that go away mid-message;
// CAPA and STLS up to the handshake, AUTH PLAIN and XOAUTH2, and the
// refusals of TLS and of plaintext logins.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "net/base64.h"
#include "net/scripted_peer.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

std::string server_arg(const ScriptedPeer& peer) { return "'127.0.0.1:" + std::to_string(peer.port()) + "'"; }

// The greeting, and a CAPA refused as a server that predates it refuses it.
ScriptedPeer& greet_with(ScriptedPeer& peer, const std::string& capa) {
    return peer.send("+OK POP3 ready\r\n").expect("CAPA").send(capa);
}
ScriptedPeer& greet(ScriptedPeer& peer) { return greet_with(peer, "-ERR unknown\r\n"); }

// Greeting, USER ann, PASS s3cret, STAT answered with count messages.
void login(ScriptedPeer& peer, int count) {
    greet(peer).expect("USER ann").send("+OK\r\n").expect("PASS s3cret").send("+OK in\r\n");
    peer.expect("STAT").send("+OK " + std::to_string(count) + " 4711\r\n");
}

// Answers LIST n and RETR n (or TOP n 0) with answer.
void serve(ScriptedPeer& peer, int n, const std::string& answer, const std::string& command = "RETR") {
    peer.expect("LIST " + std::to_string(n)).send("+OK " + std::to_string(n) + " 120\r\n");
    peer.expect(command + " " + std::to_string(n) + (command == "TOP" ? " 0" : "")).send(answer);
}

struct Outcome {
    std::string status;
    std::vector<std::string> items;  // tail 0, then tails 1 to tail 0
};

// Calls pop3mail(server, user, password, mode, 'box', number) from REXX.
Outcome run_pop3(const std::string& server, const std::string& mode, const std::string& number = "",
                 const std::string& user = "'ann'", const std::string& password = "'s3cret'") {
    const std::string out = rexx_value(
        "r = pop3mail(" + server + ", " + user + ", " + password + ", '" + mode + "', 'box'" +
        (number.empty() ? "" : ", '" + number + "'") +
        ")\n"
        "out = r || '00'x || box.0\n"
        "if datatype(box.0, 'W') then do i = 1 to box.0; out = out || '00'x || box.i; end\n"
        "return out");
    Outcome o;
    std::vector<std::string> pieces;
    std::size_t pos = 0;
    for (std::size_t at; (at = out.find('\0', pos)) != std::string::npos; pos = at + 1)
        pieces.push_back(out.substr(pos, at - pos));
    pieces.push_back(out.substr(pos));
    o.status = pieces[0];
    o.items.assign(pieces.begin() + 1, pieces.end());
    return o;
}

void expect_clean(const ScriptedPeer& peer) {
    for (const auto& e : peer.errors()) ADD_FAILURE() << "peer: " << e;
}

const std::string login_bytes = "CAPA\r\nUSER ann\r\nPASS s3cret\r\nSTAT\r\n";

}  // namespace

TEST(Pop3Dialogue, ReadSessionByteForByteWithAnswersInPieces) {
    std::string big;
    for (int i = 0; i < 200; ++i) big += "line " + std::to_string(i) + " of a message longer than one receive\r\n";
    ScriptedPeer peer;
    login(peer, 2);
    peer.expect("LIST 1").send_pieces({"+OK 1 ", "120\r\n"});
    // Status line, dot-stuffed lines and the terminating line all cut apart.
    peer.expect("RETR 1").send_pieces({"+O", "K 120 octets\r\nSubject: a\r\n", "\r\n..leading\r\n..\r\nlast", " line\r\n",
                                       ".", "\r\n"});
    serve(peer, 2, "+OK\r\n" + big + ".\r\n");
    peer.expect("QUIT");
    peer.start();
    const Outcome o = run_pop3(server_arg(peer), "read");
    EXPECT_EQ(peer.finish(), login_bytes + "LIST 1\r\nRETR 1\r\nLIST 2\r\nRETR 2\r\nQUIT\r\n");
    expect_clean(peer);
    EXPECT_EQ(o.status, "0");
    ASSERT_EQ(o.items.size(), 3u);
    EXPECT_EQ(o.items[0], "2");
    EXPECT_EQ(o.items[1], "Subject: a\r\n\r\n.leading\r\n.\r\nlast line");
    EXPECT_EQ(o.items[2], big.substr(0, big.size() - 2));  // no line break after the last line
}

TEST(Pop3Dialogue, EmptyAnswersAndHeaderMode) {
    ScriptedPeer peer;
    login(peer, 2);
    // An empty message: the terminator's CR LF is the status line's own.
    serve(peer, 1, "+OK\r\n.\r\n", "TOP");
    serve(peer, 2, "+OK\r\nFrom: a@b.test\r\nSubject: s\r\n\r\n.\r\n", "TOP");
    peer.expect("QUIT");
    peer.start();
    // TOP carries a line count of 0; the stem name may end with a dot.
    const std::string out = rexx_value("r = pop3mail(" + server_arg(peer) +
                                       ", 'ann', 's3cret', 'HEADER', 'hdr.'); return r hdr.0 c2x(hdr.1) hdr.2");
    EXPECT_EQ(peer.finish(), login_bytes + "LIST 1\r\nTOP 1 0\r\nLIST 2\r\nTOP 2 0\r\nQUIT\r\n");
    expect_clean(peer);
    EXPECT_EQ(out, "0 2  From: a@b.test\r\nSubject: s\r\n");
}

TEST(Pop3Dialogue, MessageNumberPicksOneMessage) {
    struct Case {
        const char* mode;
        const char* number;
        std::function<void(ScriptedPeer&)> script;
        std::string sent;
        std::string status;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        {"READ", "3", [](ScriptedPeer& p) { serve(p, 3, "+OK\r\nthird\r\n.\r\n"); }, "LIST 3\r\nRETR 3\r\n", "0",
         {"1", "third"}},
        {"READ", "+3", [](ScriptedPeer& p) { serve(p, 3, "+OK\r\nthird\r\n.\r\n"); }, "LIST 3\r\nRETR 3\r\n", "0",
         {"1", "third"}},
        {"READ", "6", [](ScriptedPeer&) {}, "", "2", {"0"}},
        // The server's own number is deleted, though the message is tail 1.
        {"FETCH", "2",
         [](ScriptedPeer& p) { serve(p, 2, "+OK\r\nsecond\r\n.\r\n"); p.expect("DELE 2").send("+OK gone\r\n"); },
         "LIST 2\r\nRETR 2\r\nDELE 2\r\n", "0", {"1", "second"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + c.number);
        ScriptedPeer peer;
        login(peer, 5);
        c.script(peer);
        peer.expect("QUIT");
        peer.start();
        const Outcome o = run_pop3(server_arg(peer), c.mode, c.number);
        EXPECT_EQ(peer.finish(), login_bytes + c.sent + "QUIT\r\n");
        expect_clean(peer);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.items, c.items);
    }
}

TEST(Pop3Dialogue, FetchDeletesOnlyWhatItStored) {
    ScriptedPeer peer;
    login(peer, 3);
    serve(peer, 1, "+OK\r\none\r\n.\r\n");
    peer.expect("DELE 1").send("+OK\r\n");
    peer.expect("LIST 2").send("-ERR no such message\r\n");  // skipped: neither stored nor deleted
    serve(peer, 3, "+OK\r\nthree\r\n.\r\n");
    peer.expect("DELE 3").send("+OK\r\n").expect("QUIT");
    peer.start();
    const Outcome o = run_pop3(server_arg(peer), "FETCH");
    EXPECT_EQ(peer.finish(),
              login_bytes + "LIST 1\r\nRETR 1\r\nDELE 1\r\nLIST 2\r\nLIST 3\r\nRETR 3\r\nDELE 3\r\nQUIT\r\n");
    expect_clean(peer);
    EXPECT_EQ(o.status, "0");
    // Tail 2 was never set: REXX gives its name back.
    EXPECT_EQ(o.items, (std::vector<std::string>{"3", "one", "BOX.2", "three"}));
}

TEST(Pop3Dialogue, FailuresDuringRetrievalStopWithStatus2) {
    struct Case {
        const char* what;
        const char* mode;
        std::function<void(ScriptedPeer&)> script;
        std::string sent;  // after the login; empty: not compared
        std::vector<std::string> items;
    };
    const Case cases[] = {
        // A refusal is one line: QUIT must follow at once, without waiting
        // for a terminating line.
        {"RETR refused", "READ", [](ScriptedPeer& p) { serve(p, 1, "-ERR message locked\r\n"); p.expect("QUIT"); },
         "LIST 1\r\nRETR 1\r\nQUIT\r\n", {"0"}},
        {"TOP refused in pieces", "HEADER",
         [](ScriptedPeer& p) { p.expect("LIST 1").send("+OK\r\n").expect("TOP 1 0").send_pieces({"-E", "RR no\r\n"}); p.expect("QUIT"); },
         "LIST 1\r\nTOP 1 0\r\nQUIT\r\n", {"0"}},
        {"DELE refused", "FETCH",
         [](ScriptedPeer& p) { serve(p, 1, "+OK\r\none\r\n.\r\n"); p.expect("DELE 1").send("-ERR read-only\r\n"); p.expect("QUIT"); },
         "LIST 1\r\nRETR 1\r\nDELE 1\r\nQUIT\r\n", {"1", "one"}},
        // A cut-off message is not stored, and so not deleted.
        {"closed mid-message", "FETCH",
         [](ScriptedPeer& p) { serve(p, 1, "+OK\r\nhalf a mes"); p.pause(60).close(); }, "", {"0"}},
        {"reset mid-message", "READ", [](ScriptedPeer& p) { serve(p, 1, "+OK\r\nhalf\r\n"); p.pause(60).reset(); },
         "", {"0"}},
        {"closed before the status line", "READ", [](ScriptedPeer& p) { p.expect("LIST 1").send("+OK\r\n").close(); },
         "", {"0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        peer.timeout(3000);
        login(peer, 2);
        c.script(peer);
        peer.start();
        const Outcome o = run_pop3(server_arg(peer), c.mode);
        const std::string seen = peer.finish();
        expect_clean(peer);
        EXPECT_EQ(o.status, "2");
        EXPECT_EQ(o.items, c.items);
        if (!c.sent.empty()) {
            EXPECT_EQ(seen, login_bytes + c.sent);
        }
        EXPECT_EQ(seen.find("LIST 2"), std::string::npos);
    }
}

TEST(Pop3Dialogue, LoginStatusesAndQuery) {
    struct Case {
        const char* what;
        std::function<void(ScriptedPeer&)> script;
        std::string mode;
        std::string status;
        std::string count;  // the count variable afterwards
        std::string sent;
    };
    const auto to_stat = [](ScriptedPeer& p) {
        greet(p).expect("USER ann").send("+OK\r\n").expect("PASS s3cret").send("+OK\r\n").expect("STAT");
    };
    const Case cases[] = {
        {"count", [&](ScriptedPeer& p) { to_stat(p); p.send("+OK 7 9000\r\n"); }, "query", "0", "7",
         login_bytes + "QUIT\r\n"},
        {"other mode counts", [&](ScriptedPeer& p) { to_stat(p); p.send("+OK 3 10\r\n"); }, "LIST", "0", "3",
         login_bytes + "QUIT\r\n"},
        {"count not a number", [&](ScriptedPeer& p) { to_stat(p); p.send("+OK many\r\n"); }, "QUERY", "0", "0", ""},
        // The count's bounds: a sign is read, a negative count or one past a
        // million millions counts as 0.
        {"count with a plus sign", [&](ScriptedPeer& p) { to_stat(p); p.send("+OK +3 10\r\n"); }, "QUERY", "0", "3", ""},
        {"negative count", [&](ScriptedPeer& p) { to_stat(p); p.send("+OK -2 10\r\n"); }, "QUERY", "0", "0", ""},
        {"largest count", [&](ScriptedPeer& p) { to_stat(p); p.send("+OK 1000000000000 1\r\n"); }, "QUERY", "0",
         "1000000000000", ""},
        {"count past the largest", [&](ScriptedPeer& p) { to_stat(p); p.send("+OK 1000000000001 1\r\n"); }, "QUERY",
         "0", "0", ""},
        {"count past every whole number", [&](ScriptedPeer& p) { to_stat(p); p.send("+OK 99999999999999999999 1\r\n"); },
         "QUERY", "0", "0", ""},
        {"STAT refused", [&](ScriptedPeer& p) { to_stat(p); p.send("-ERR busy\r\n"); }, "QUERY", "0", "0", ""},
        {"greeting refused", [](ScriptedPeer& p) { p.send("-ERR not now\r\n"); }, "QUERY", "5", "0", "QUIT\r\n"},
        {"user refused", [](ScriptedPeer& p) { greet(p).expect("USER ann").send("-ERR who\r\n"); }, "QUERY",
         "4", "0", "CAPA\r\nUSER ann\r\nQUIT\r\n"},
        {"password refused",
         [](ScriptedPeer& p) { greet(p).expect("USER ann").send("+OK\r\n").expect("PASS s3cret").send("-ERR no\r\n"); },
         "QUERY", "3", "0", "CAPA\r\nUSER ann\r\nPASS s3cret\r\nQUIT\r\n"},
        {"closed after the greeting", [](ScriptedPeer& p) { p.send("+OK\r\n").close(); }, "QUERY", "4", "0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        c.script(peer);
        peer.start();
        const std::string out = rexx_value("n = 'old'; r = pop3mail(" + server_arg(peer) + ", 'ann', 's3cret', '" +
                                           c.mode + "', 'n'); return r n");
        const std::string seen = peer.finish();
        expect_clean(peer);
        EXPECT_EQ(out, c.status + " " + c.count);
        if (!c.sent.empty()) {
            EXPECT_EQ(seen, c.sent);
        }
    }

    // No server: the variable still starts at 0.
    EXPECT_EQ(rexx_value("n = 'old'; r = pop3mail('127.0.0.1:" + std::to_string(free_port()) +
                         "', 'a', 'b', 'QUERY', 'n'); return r n"),
              "5 0");
    EXPECT_EQ(rexx_value("box.0 = 9; r = pop3mail('no such host', 'a', 'b', 'READ', 'box'); return r box.0"), "6 0");
    EXPECT_EQ(rexx_value("signal on syntax name t; x = pop3mail('h', 'a', 'b', 'QUERY'); return 'no';"
                         "t: return 'SYNTAX' rc"),
              "SYNTAX 40");
}

TEST(Pop3Dialogue, EmptyMailboxAndModeWithExtraWord) {
    for (const char* mode : {"READ", "READ ALL"}) {
        SCOPED_TRACE(mode);
        ScriptedPeer peer;
        login(peer, std::string(mode) == "READ" ? 0 : 4);
        peer.expect("QUIT");
        peer.start();
        const Outcome o = run_pop3(server_arg(peer), mode);
        EXPECT_EQ(peer.finish(), login_bytes + "QUIT\r\n");
        expect_clean(peer);
        EXPECT_EQ(o.status, "0");
        EXPECT_EQ(o.items, std::vector<std::string>{"0"});
    }
}

TEST(Pop3Dialogue, LineBreaksInUserAndPasswordAreDropped) {
    ScriptedPeer peer;
    greet(peer).expect("USER annDELE 1").send("+OK\r\n").expect("PASS s3cretDELE 2").send("-ERR no\r\n");
    peer.expect("QUIT");
    peer.start();
    const Outcome o = run_pop3(server_arg(peer), "READ", "", "'ann'||'0d0a'x||'DELE 1'", "'s3cret'||'0d'x||'0a'x||'DELE 2'");
    EXPECT_EQ(peer.finish(), "CAPA\r\nUSER annDELE 1\r\nPASS s3cretDELE 2\r\nQUIT\r\n");
    expect_clean(peer);
    EXPECT_EQ(o.status, "3");
}

TEST(Pop3Dialogue, PasswordGoesOnlyIntoItsCommand) {
    // A script in its own process: nothing the library writes (standard
    // output, the stem) carries the password; on the wire it is in PASS only.
    for (const char* pass_reply : {"+OK\r\n", "-ERR wrong password s3cret\r\n"}) {
        ScriptedPeer peer;
        greet(peer).expect("USER ann").send("+OK\r\n").expect("PASS pw-Xq7").send(pass_reply);
        if (pass_reply[0] == '+') {
            peer.expect("STAT").send("+OK 1 10\r\n");
            serve(peer, 1, "+OK\r\nbody\r\n.\r\n");
        }
        peer.expect("QUIT");
        peer.start();
        const std::string script =
            write_script("pw.rexx", "r = pop3mail('127.0.0.1:" + std::to_string(peer.port()) +
                                        "', 'ann', 'pw-Xq7', 'READ', 'box')\n"
                                        "say r box.0\n"
                                        "do i = 1 to box.0; say box.i; end\n");
        const auto r = run_process({"/usr/bin/regina", script}, child_env());
        const std::string seen = peer.finish();
        expect_clean(peer);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, pass_reply[0] == '+' ? "0 1\nbody\n" : "3 0\n");
        EXPECT_EQ(seen.find("pw-Xq7"), seen.find("PASS pw-Xq7\r\n") + 5);
        EXPECT_EQ(seen.find("pw-Xq7", seen.find("pw-Xq7") + 1), std::string::npos);
    }
}

namespace {

const std::string capa_stls = "+OK\r\nTOP\r\nSTLS\r\nUSER\r\n.\r\n";
// The record header that starts a client's TLS handshake.
const std::string hello = "\x16\x03\x01";

// pop3mail in QUERY mode against the peer, the server given as prefix,
// 127.0.0.1 and the port; its status and every byte the client sent.
struct Session {
    std::string status;
    std::string sent;
};
Session query(ScriptedPeer& peer, const std::string& prefix, const std::string& password = "'s3cret'",
              const std::string& before = "") {
    peer.timeout(3000);
    peer.start();
    const std::string status = rexx_value(before + "return pop3mail('" + prefix + "127.0.0.1:" +
                                          std::to_string(peer.port()) + "', 'ann', " + password + ", 'QUERY', 'n')");
    Session s{status, peer.finish()};
    expect_clean(peer);
    return s;
}

}  // namespace

TEST(Pop3Dialogue, TlsThatCannotStartNeverFallsBackToPlain) {
    struct Case {
        const char* what;
        const char* prefix;
        std::function<void(ScriptedPeer&)> script;
        std::string sent;  // what the client sent; a trailing "*" stands for a TLS ClientHello
    };
    const Case cases[] = {
        // STLS offered to a bare host is taken; a handshake that fails ends
        // the session without a word in plain text after it.
        {"bare host, handshake fails", "",
         [](ScriptedPeer& p) { p.send("+OK\r\n").expect("CAPA").send(capa_stls).expect("STLS").send("+OK go\r\n").take_until(hello).close(); },
         "CAPA\r\nSTLS\r\n*"},
        // The CAPA answer in pieces, its terminator cut apart.
        {"pop3://, handshake fails", "POP3://",
         [](ScriptedPeer& p) {
             p.send("+OK\r\n").expect("CAPA").send_pieces({"+OK\r\nTO", "P\r\nSTLS\r\nUSER\r\n.", "\r\n"});
             p.expect("STLS").send("+OK go\r\n").take_until(hello).close();
         },
         "CAPA\r\nSTLS\r\n*"},
        // Lines that came with the "+OK" were written before any TLS, by
        // whoever is on the path: they are refused, no handshake follows.
        {"bytes pipelined after the +OK", "",
         [](ScriptedPeer& p) {
             p.send("+OK\r\n").expect("CAPA").send(capa_stls).expect("STLS").send("+OK go\r\n+OK 1 1\r\n");
             p.expect("QUIT");
         },
         "CAPA\r\nSTLS\r\nQUIT\r\n"},
        {"STLS refused", "",
         [](ScriptedPeer& p) { p.send("+OK\r\n").expect("CAPA").send(capa_stls).expect("STLS").send("-ERR not now\r\n").expect("QUIT"); },
         "CAPA\r\nSTLS\r\nQUIT\r\n"},
        // pop3:// requires STLS: a server that does not offer it gets no login.
        {"pop3://, STLS not offered", "pop3://",
         [](ScriptedPeer& p) { p.send("+OK\r\n").expect("CAPA").send("+OK\r\nUSER\r\nSASL PLAIN\r\n.\r\n").expect("QUIT"); },
         "CAPA\r\nQUIT\r\n"},
        {"pop3://, CAPA refused", "pop3://",
         [](ScriptedPeer& p) { p.send("+OK\r\n").expect("CAPA").send("-ERR what\r\n").expect("QUIT"); }, "CAPA\r\nQUIT\r\n"},
        // pop3s:// speaks TLS from the first byte, to a plain server too.
        {"pop3s:// to a plain server", "pop3s://", [](ScriptedPeer& p) { p.take_until(hello).send("+OK ready\r\n").close(); },
         "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        c.script(peer);
        const Session s = query(peer, c.prefix);
        EXPECT_EQ(s.status, "7");
        if (c.sent.ends_with('*')) {
            const std::size_t plain = c.sent.size() - 1;
            EXPECT_EQ(s.sent.substr(0, plain), c.sent.substr(0, plain));
            EXPECT_EQ(s.sent.substr(plain, 2), "\x16\x03") << "a TLS handshake record";
            EXPECT_EQ(s.sent.find("QUIT"), std::string::npos);
        } else {
            EXPECT_EQ(s.sent, c.sent);
        }
    }
}

TEST(Pop3Dialogue, SaslLoginsAndPlaintextRefusals) {
    const std::string capa_sasl = "+OK\r\nUSER\r\nSASL LOGIN plain XOAUTH2\r\n.\r\n";
    const std::string long_token(300, 'T');
    struct Case {
        const char* what;
        std::string password;  // REXX expression
        std::string before;    // REXX statements before the call
        std::function<void(ScriptedPeer&)> script;
        std::string status;
        std::string sent;
    };
    const auto stat = [](ScriptedPeer& p) { p.expect("STAT").send("+OK 2 10\r\n").expect("QUIT"); };
    const Case cases[] = {
        // PLAIN offered: preferred to USER and PASS (the mechanism's name in any case).
        {"AUTH PLAIN", "'s3cret'", "",
         [&](ScriptedPeer& p) { greet_with(p, capa_sasl).expect("AUTH PLAIN AGFubgBzM2NyZXQ=").send("+OK in\r\n"); stat(p); },
         "0", "CAPA\r\nAUTH PLAIN AGFubgBzM2NyZXQ=\r\nSTAT\r\nQUIT\r\n"},
        // Servers say [AUTH] for a wrong password too: still 3.
        {"AUTH PLAIN, wrong password", "'s3cret'", "",
         [&](ScriptedPeer& p) { greet_with(p, capa_sasl).skip_line().send("-ERR [AUTH] Authentication failed.\r\n").expect("QUIT"); },
         "3", ""},
        {"AUTH PLAIN, plaintext refused", "'s3cret'", "",
         [&](ScriptedPeer& p) {
             greet_with(p, capa_sasl).skip_line().send("-ERR [AUTH] Plaintext authentication disallowed on non-secure connections.\r\n");
             p.expect("QUIT");
         },
         "8", ""},
        // A challenge after the response is cancelled, never answered.
        {"AUTH PLAIN, a challenge", "'s3cret'", "",
         [&](ScriptedPeer& p) { greet_with(p, capa_sasl).skip_line().send("+ \r\n").expect("*").send("-ERR cancelled\r\n").expect("QUIT"); },
         "3", "CAPA\r\nAUTH PLAIN AGFubgBzM2NyZXQ=\r\n*\r\nQUIT\r\n"},
        // Without PLAIN in the SASL line: USER; its [AUTH] refusal means no
        // plaintext login here, not an unknown user.
        {"USER refused with [AUTH]", "'s3cret'", "",
         [&](ScriptedPeer& p) {
             greet_with(p, "+OK\r\nSASL\r\n.\r\n").expect("USER ann");
             p.send("-ERR [AUTH] Plaintext authentication disallowed on non-secure (SSL/TLS) connections.\r\n").expect("QUIT");
         },
         "8", "CAPA\r\nUSER ann\r\nQUIT\r\n"},
        // A token, with the password empty: XOAUTH2 whatever CAPA offers.
        {"XOAUTH2", "''", "pop3mail_token = 'ya29.tok'; ",
         [&](ScriptedPeer& p) {
             greet_with(p, capa_sasl).expect("AUTH XOAUTH2 dXNlcj1hbm4BYXV0aD1CZWFyZXIgeWEyOS50b2sBAQ==").send("+OK\r\n");
             stat(p);
         },
         "0", "CAPA\r\nAUTH XOAUTH2 dXNlcj1hbm4BYXV0aD1CZWFyZXIgeWEyOS50b2sBAQ==\r\nSTAT\r\nQUIT\r\n"},
        // The refusal comes as a challenge (a JSON report) that an empty line acknowledges.
        {"XOAUTH2 refused", "''", "pop3mail_token = 'ya29.tok'; ",
         [&](ScriptedPeer& p) {
             greet_with(p, "-ERR\r\n").skip_line().send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n").expect("").send("-ERR [AUTH] no\r\n");
             p.expect("QUIT");
         },
         "3", ""},
        // A password given: the token variable is not used.
        {"password beats a token", "'s3cret'", "pop3mail_token = 'ya29.tok'; ",
         [&](ScriptedPeer& p) { greet_with(p, "-ERR\r\n").expect("USER ann").send("+OK\r\n").expect("PASS s3cret").send("+OK\r\n"); stat(p); },
         "0", "CAPA\r\nUSER ann\r\nPASS s3cret\r\nSTAT\r\nQUIT\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedPeer peer;
        c.script(peer);
        const Session s = query(peer, "", c.password, c.before);
        EXPECT_EQ(s.status, c.status);
        if (!c.sent.empty()) {
            EXPECT_EQ(s.sent, c.sent);
        }
    }
    // A response that would make the AUTH line pass 255 octets waits for
    // "+ " and goes on a line of its own.
    ScriptedPeer peer;
    greet_with(peer, capa_sasl).expect("AUTH XOAUTH2").send("+ \r\n").skip_line().send("-ERR\r\n").expect("QUIT");
    const Session s = query(peer, "", "''", "pop3mail_token = '" + long_token + "'; ");
    EXPECT_EQ(s.status, "3");
    const std::size_t from = s.sent.find("XOAUTH2\r\n") + 9;
    EXPECT_EQ(tavimor::net::base64_decode(s.sent.substr(from, s.sent.find("\r\n", from) - from)),
              "user=ann\x01" "auth=Bearer " + long_token + "\x01\x01");
}
