// Hostile servers for the Internet clients: peers that close or reset in
// the middle of a reply or a message, answer with garbage or with lines of
// a megabyte, or refuse every command.  Each client must end with its
// documented status, promptly, and leave the interpreter running.  The
// clients run in a child interpreter with the default SIGPIPE action, so a
// write to a peer that went away would kill it instead of being reported.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "net/scripted_peer.h"
#include "rexx/rexx_harness.h"

using tavimor::test::child_env;
using tavimor::test::run_process;
using tavimor::test::ScriptedPeer;
using tavimor::test::write_script;

namespace {

const std::string megabyte(1 << 20, 'x');

struct PeerCase {
    const char* name;
    std::function<void(ScriptedPeer&)> script;
    const char* status;
};

// Runs a REXX call (its result is the last line of output) against the
// peer in a child interpreter and returns that line; the whole run must
// end within a few seconds.
std::string run_client(ScriptedPeer& peer, const std::string& body) {
    peer.timeout(3000);
    peer.start();
    const std::string script = write_script("client.rexx", "parse arg port\n" + body);
    const auto t0 = std::chrono::steady_clock::now();
    // A client that hangs is stopped, and fails the case, after 20 seconds.
    const auto r = run_process({"/usr/bin/timeout", "20", "/usr/bin/regina", script, std::to_string(peer.port())},
                               child_env());
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    peer.finish();
    EXPECT_LT(seconds, 8.0);
    EXPECT_EQ(r.exit_code, 0) << r.out;
    std::string out = r.out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    const auto lf = out.rfind('\n');
    return lf == std::string::npos ? out : out.substr(lf + 1);
}

// The client greets with EHLO and its own name, whatever it is.
void greet(ScriptedPeer& p) { p.send("220 relay.test ready\r\n").skip_line(); }

}  // namespace

TEST(FaultySmtpPeer, EndsInItsDocumentedStatus) {
    const PeerCase cases[] = {
        {"closes in the greeting", [](ScriptedPeer& p) { p.send("22").close(); }, "5"},
        {"resets in the greeting", [](ScriptedPeer& p) { p.send("220 rel").reset(); }, "5"},
        {"garbage greeting", [](ScriptedPeer& p) { p.send(std::string("\x01\xff\x00garbage\r\n", 11)).close(); }, "5"},
        {"megabyte greeting line", [](ScriptedPeer& p) { p.send("220 " + megabyte).close(); }, "5"},
        {"megabyte of continuation lines",
         [](ScriptedPeer& p) {
             std::string lines;
             while (lines.size() < (1u << 20)) lines += "220-still greeting\r\n";
             p.send(lines).close();
         },
         "6"},  // past the 64 KB a reply may hold: the connection failed
        {"refuses EHLO and HELO",
         [](ScriptedPeer& p) { greet(p); p.send("502 no\r\n").skip_line().send("554 no\r\n"); }, "5"},
        {"refuses MAIL", [](ScriptedPeer& p) { greet(p); p.send("250 hi\r\n").skip_line().send("553 no\r\n"); }, "3"},
        {"refuses every recipient",
         [](ScriptedPeer& p) {
             greet(p);
             p.send("250 hi\r\n").skip_line().send("250 ok\r\n").skip_line().send("550 no\r\n");
         },
         "2"},
        {"refuses DATA",
         [](ScriptedPeer& p) {
             greet(p);
             p.send("250 hi\r\n").skip_line().send("250 ok\r\n").skip_line().send("250 ok\r\n").skip_line().send(
                 "554 no\r\n");
         },
         "4"},
        {"refuses the message",
         [](ScriptedPeer& p) {
             greet(p);
             p.send("250 hi\r\n").skip_line().send("250 ok\r\n").skip_line().send("250 ok\r\n").skip_line();
             p.send("354 go\r\n").take_until().send("552 too big\r\n");
         },
         "4"},
        {"closes in the final reply",
         [](ScriptedPeer& p) {
             greet(p);
             p.send("250 hi\r\n").skip_line().send("250 ok\r\n").skip_line().send("250 ok\r\n").skip_line();
             p.send("354 go\r\n").take_until().send("25").close();
         },
         "4"},
        {"garbage after DATA",
         [](ScriptedPeer& p) {
             greet(p);
             p.send("250 hi\r\n").skip_line().send("250 ok\r\n").skip_line().send("250 ok\r\n").skip_line();
             p.send(std::string("\x80\x81\r\n") + megabyte).close();
         },
         "4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        c.script(peer);
        EXPECT_EQ(run_client(peer, "t = 'Hello'\n"
                                   "say sendsmtp('127.0.0.1:'port, 'me@example.org', 'you@example.org', 'S', 'T')\n"),
                  c.status);
    }
    // A relay that resets the connection while a message of megabytes is
    // still being sent: the send fails, and the script goes on.
    ScriptedPeer peer;
    greet(peer);
    peer.send("250 hi\r\n").skip_line().send("250 ok\r\n").skip_line().send("250 ok\r\n").skip_line();
    peer.send("354 go\r\n").recording(false).pause(50).reset();
    EXPECT_EQ(run_client(peer, "t = copies('line of text' || '0d0a'x, 300000)\n"
                               "say sendsmtp('127.0.0.1:'port, 'me@example.org', 'you@example.org', 'S', 'T')\n"),
              "4");
}

TEST(FaultyWebServer, EndsInItsDocumentedStatus) {
    const PeerCase cases[] = {
        {"closes before answering", [](ScriptedPeer& p) { p.skip_line().close(); }, "3 0"},
        {"resets before answering", [](ScriptedPeer& p) { p.skip_line().reset(); }, "3 0"},
        {"closes in the status line", [](ScriptedPeer& p) { p.skip_line().send("HTTP/1.1 2").close(); }, "3 0"},
        {"garbage", [](ScriptedPeer& p) { p.skip_line().send("\x01\x02 garbage here\r\n\r\nbody").close(); }, "3 0"},
        {"megabyte status line", [](ScriptedPeer& p) { p.skip_line().send("HTTP/1.1 " + megabyte + "\r\n").close(); }, "3 0"},
        {"closes in the body",
         [](ScriptedPeer& p) {
             p.skip_line().send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\npart").close();
         },
         "4 0"},
        {"megabyte header line and body",
         [](ScriptedPeer& p) {
             p.skip_line().send("HTTP/1.1 200 OK\r\nX-Big: " + megabyte + "\r\n\r\n" + megabyte).close();
         },
         "0 1048576"},
        {"redirects without a location", [](ScriptedPeer& p) { p.skip_line().send("HTTP/1.1 302 Found\r\n\r\n").close(); }, "3 0"},
        {"refuses", [](ScriptedPeer& p) { p.skip_line().send("HTTP/1.1 403 Forbidden\r\n\r\nno").close(); }, "3 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        c.script(peer);
        EXPECT_EQ(run_client(peer, "a = 'http://127.0.0.1:'port'/page'; doc = 'old'\n"
                                   "r = gethttpdocument('a', 'doc')\n"
                                   "say r length(doc)\n"),
                  c.status);
    }
}

TEST(FaultyDaytimeServer, EndsInItsDocumentedStatus) {
    const PeerCase cases[] = {
        {"closes at once", [](ScriptedPeer& p) { p.close(); }, "0"},
        {"resets at once", [](ScriptedPeer& p) { p.reset(); }, "0"},
        {"closes in the answer", [](ScriptedPeer& p) { p.send("60000 23-03-").close(); }, "0"},
        {"garbage", [](ScriptedPeer& p) { p.send("\xff\xfe garbage and more\r\n").close(); }, "0"},
        {"megabyte line", [](ScriptedPeer& p) { p.send(megabyte).close(); }, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        c.script(peer);
        EXPECT_EQ(run_client(peer, "say; say ntpdatetime('127.0.0.1:'port, 'I')\n"), c.status);
    }
}

TEST(FaultyPop3Server, EndsInItsDocumentedStatus) {
    auto logged_in = [](ScriptedPeer& p) {
        p.send("+OK ready\r\n").expect("CAPA").send("-ERR\r\n").skip_line().send("+OK\r\n").skip_line().send("+OK\r\n");
    };
    const PeerCase cases[] = {
        {"closes in the greeting", [](ScriptedPeer& p) { p.send("+O").close(); }, "5"},
        {"garbage greeting", [](ScriptedPeer& p) { p.send("\x01\x02\r\n").close(); }, "5"},
        {"megabyte greeting line", [](ScriptedPeer& p) { p.send(megabyte).close(); }, "5"},
        {"refuses USER", [](ScriptedPeer& p) { p.send("+OK\r\n").skip_line().send("-ERR\r\n").skip_line().send("-ERR\r\n"); }, "4"},
        {"refuses PASS",
         [](ScriptedPeer& p) { p.send("+OK\r\n").skip_line().send("-ERR\r\n").skip_line().send("+OK\r\n").skip_line().send("-ERR\r\n"); },
         "3"},
        {"claims two billion messages and goes away",
         [&](ScriptedPeer& p) {
             logged_in(p);
             p.skip_line().send("+OK 2147483646 1\r\n").close();
         },
         "2"},
        {"closes in the middle of a message",
         [&](ScriptedPeer& p) {
             logged_in(p);
             p.skip_line().send("+OK 1 100\r\n").skip_line().send("+OK 1 100\r\n").skip_line();
             p.send("+OK\r\nSubject: cut\r\n\r\nhalf a").close();
         },
         "2"},
        {"megabyte message without its end",
         [&](ScriptedPeer& p) {
             logged_in(p);
             p.skip_line().send("+OK 1 100\r\n").skip_line().send("+OK 1 100\r\n").skip_line();
             p.send("+OK\r\n" + megabyte).close();
         },
         "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        c.script(peer);
        EXPECT_EQ(run_client(peer, "say pop3mail('127.0.0.1:'port, 'user', 'secret', 'READ', 'MSG')\n"), c.status);
    }
}
