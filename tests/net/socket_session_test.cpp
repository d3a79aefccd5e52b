// The socket session layer against scripted peers on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/scripted_peer.h"
#include "net/socket_session.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::net;
using tavimor::test::ScriptedPeer;

namespace {

void connect_to(Connection& c, const ScriptedPeer& peer) {
    ASSERT_EQ(open_connection(c, "127.0.0.1", peer.port()), OpenStatus::connected);
}

}  // namespace

TEST(SplitHostPort, ColonRules) {
    struct Case {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"relay.example:2525", "relay.example", 2525},
        {"relay.example:+26", "relay.example", 26},
        {"relay.example:smtp", "relay.example", 25},  // cut off, default kept
        {"relay.example:1:2", "relay.example", 25},   // two colons, but no IPv6 address
        {":25", ":25", 25},                          // colon first: whole
        {"relay.example:", "relay.example:", 25},    // colon last: whole
        {"relay.example", "relay.example", 25},
        {"10.1.2.3:99999999999", "10.1.2.3", -1},    // no port at all
        {"[::1]:2525", "::1", 2525},
        {"[::1]", "::1", 25},
        {"[2001:db8::7]:smtp", "2001:db8::7", 25},
        {"[::1]:99999999999", "::1", -1},
        {"::1", "::1", 25},                          // bare: all host, default port
        {"2001:db8::25", "2001:db8::25", 25},       // even when it ends like a port
        {"[::1]:", "[::1]:", 25},                    // the rest stays whole and fails
        {"[::1]x", "[::1]x", 25},
        {"[::1", "[::1", 25},
        {"[relay.example]:25", "[relay.example]:25", 25},
    };
    for (const auto& c : cases) {
        const auto hp = split_host_port(c.text, 25);
        EXPECT_EQ(hp.host, c.host) << c.text;
        EXPECT_EQ(hp.port, c.port) << c.text;
    }
}

std::vector<std::string> texts(const tavimor::platform::AddressList& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(tavimor::platform::address_text(a));
    return out;
}

TEST(LookupHost, NamesAndAddressLiterals) {
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(lookuphost("127.0.0.1")), V{"127.0.0.1"});
    EXPECT_EQ(texts(lookuphost("::1")), V{"::1"});
    EXPECT_EQ(texts(lookuphost("::ffff:127.0.0.1")), V{"::ffff:127.0.0.1"});
    // An address no name service knows is taken as it stands.
    EXPECT_EQ(texts(lookuphost("127.45.67.89")), V{"127.45.67.89"});
    // localhost: every address the hosts file gives, not only the first.
    const V local = texts(lookuphost("localhost"));
    EXPECT_NE(std::find(local.begin(), local.end(), "127.0.0.1"), local.end());
    for (const char* bad : {"", ":25", "localhost:", "no such host", "host\r\nname", "[::1]", "::1:zz", "a:b:c"})
        EXPECT_TRUE(lookuphost(bad).empty()) << bad;
}

TEST(OpenConnection, Failures) {
    Connection unknown;
    EXPECT_EQ(open_connection(unknown, "localhost:", 25), OpenStatus::host_unknown);
    EXPECT_FALSE(unknown.has_socket());

    // A refused connect keeps its socket until the session closes it; lines
    // sent over it fail with the marker.
    Connection refused;
    EXPECT_EQ(open_connection(refused, "127.0.0.1", tavimor::test::free_port()), OpenStatus::connect_failed);
    EXPECT_TRUE(refused.has_socket());
    EXPECT_EQ(send_line(refused, "QUIT", true), "***");
    EXPECT_EQ(read_reply(refused), "***");
    close_connection(refused);
    EXPECT_FALSE(refused.has_socket());

    Connection bad_port;
    EXPECT_EQ(open_connection(bad_port, "127.0.0.1", -1), OpenStatus::connect_failed);
    EXPECT_EQ(open_connection(bad_port, "127.0.0.1", 65536), OpenStatus::connect_failed);
}

TEST(ReadReply, ReplyInTwoReceivesIsReturnedWhole) {
    ScriptedPeer peer;
    peer.send_pieces({"220 relay", ".example ready\r\n"}).pause(200).send("250-one\r\n250 two\r\n");
    peer.start();
    Connection c;
    connect_to(c, peer);
    EXPECT_EQ(read_reply(c), "220 relay.example ready\r\n");
    // A multi-line reply that arrives in one piece stays one reply.
    EXPECT_EQ(read_reply(c), "250-one\r\n250 two\r\n");
    close_connection(c);
    EXPECT_TRUE(peer.finish().empty());
    EXPECT_TRUE(peer.errors().empty());
}

TEST(ReadReply, TenReceivesAtMost) {
    // 3,000 bytes without CR LF: the first reply stops after 10 receives of
    // 256 bytes; the rest comes as the next reply, which ends after the
    // peer's close with empty receives.
    std::string long_reply;
    for (int i = 0; i < 3000; ++i) long_reply.push_back(static_cast<char>('a' + i % 26));
    ScriptedPeer peer;
    peer.send(long_reply).close();
    peer.start();
    Connection c;
    connect_to(c, peer);
    const std::string first = read_reply(c);
    const std::string second = read_reply(c);
    EXPECT_EQ(first, long_reply.substr(0, 2560));
    EXPECT_EQ(second, long_reply.substr(2560));
    EXPECT_EQ(read_reply(c), "");  // closed: ten empty receives
}

TEST(ReadReply, PeerClosingAtOnceGivesEmptyReply) {
    ScriptedPeer peer;
    peer.close();
    peer.start();
    Connection c;
    connect_to(c, peer);
    EXPECT_EQ(read_reply(c), "");
}

TEST(ReadReply, ReceiveErrorDropsPartialText) {
    ScriptedPeer peer;
    peer.send("220 partial").pause(150).reset();
    peer.start();
    Connection c;
    connect_to(c, peer);
    EXPECT_EQ(read_reply(c), "***");
}

TEST(SendLine, ExactBytesAndWaiting) {
    ScriptedPeer peer;
    peer.expect("HELO relay").send("250 hello\r\n").expect("first").expect("second").send("354 go\r\n");
    peer.start();
    Connection c;
    connect_to(c, peer);
    EXPECT_EQ(send_line(c, "HELO relay", true), "250 hello\r\n");
    EXPECT_EQ(send_line(c, "first", false), "");
    EXPECT_EQ(send_line(c, "second", true), "354 go\r\n");
    // Lines sent without waiting still reach the peer before the close.
    EXPECT_EQ(send_line(c, "QUIT", false), "");
    close_connection(c);
    EXPECT_EQ(peer.finish(), "HELO relay\r\nfirst\r\nsecond\r\nQUIT\r\n");
    EXPECT_TRUE(peer.errors().empty()) << peer.errors().front();
}

TEST(SendLine, LargeUnwaitedOutputArrivesInOrder) {
    ScriptedPeer peer;
    peer.take_until("\r\n.\r\n").send("250 ok\r\n");
    peer.start();
    Connection c;
    connect_to(c, peer);
    std::string expected;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "line " + std::to_string(i);
        expected += line + "\r\n";
        ASSERT_EQ(send_line(c, line, false), "");
    }
    EXPECT_EQ(send_line(c, ".", true), "250 ok\r\n");
    close_connection(c);
    peer.finish();
    EXPECT_EQ(peer.message() + "\r\n", expected);
}

TEST(SendLine, SendToResetPeerFails) {
    ScriptedPeer peer;
    peer.reset();
    peer.start();
    Connection c;
    connect_to(c, peer);
    peer.finish();
    // The first send may still be taken by the kernel; the reset then
    // fails the receive, and every later send fails too.
    EXPECT_EQ(send_line(c, "MAIL FROM:<a@b>", true), "***");
    EXPECT_EQ(send_line(c, "DATA", false), "***");
    EXPECT_EQ(send_line(c, "RCPT TO:<c@d>", true), "***");
}

TEST(SendRawAndReadAll, WholeRequestAndDocumentUntilClose) {
    std::string document;
    for (int i = 0; i < 5000; ++i) document += "line " + std::to_string(i) + "\n";
    ScriptedPeer peer;
    peer.take_until("\r\n\r\n").send(document).close();
    peer.start();
    Connection c;
    connect_to(c, peer);
    EXPECT_TRUE(send_raw(c, "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string got = "kept:";
    EXPECT_TRUE(read_to_close(c, got));
    EXPECT_EQ(got, "kept:" + document);
    peer.finish();
    EXPECT_EQ(peer.message(), "GET / HTTP/1.1\r\nHost: x");

    ScriptedPeer resetting;
    resetting.send("partial").pause(200).reset();
    resetting.start();
    Connection r;
    connect_to(r, resetting);
    std::string part;
    EXPECT_FALSE(read_to_close(r, part));
    EXPECT_EQ(part, "partial");
}

namespace {

// Sets an environment variable for one test and restores it after.
class Setting {
public:
    Setting(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~Setting() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    Setting(const Setting&) = delete;
    Setting& operator=(const Setting&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

TEST(OpenConnection, TriesEveryAddressInTurn) {
    // The server listens on 127.0.0.1 only; ::1 refuses first.
    ScriptedPeer peer;
    peer.send("220 ready\r\n");
    peer.start();
    tavimor::platform::AddressList both = lookuphost("::1");
    const tavimor::platform::AddressList v4 = lookuphost("127.0.0.1");
    both.insert(both.end(), v4.begin(), v4.end());
    ASSERT_EQ(both.size(), 2u);
    Connection c;
    ASSERT_EQ(open_connection(c, both, peer.port()), OpenStatus::connected);
    EXPECT_EQ(read_reply(c), "220 ready\r\n");
    EXPECT_EQ(connection_fault(c), Fault::none);
}

TEST(OpenConnection, ConnectThatNeverCompletesTimesOut) {
    // A listener whose queue is full drops further connection requests, so
    // the connect waits like one to a host that does not answer.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);
    const Setting timeout("TAVIMOR_NET_TIMEOUT", "1");
    std::vector<std::unique_ptr<Connection>> fill;
    const auto t0 = std::chrono::steady_clock::now();
    OpenStatus last = OpenStatus::connected;
    while (last == OpenStatus::connected && fill.size() < 8) {
        fill.push_back(std::make_unique<Connection>());
        last = open_connection(*fill.back(), "127.0.0.1", port);
    }
    ::close(listener);
    EXPECT_EQ(last, OpenStatus::connect_failed);
    EXPECT_EQ(connection_fault(*fill.back()), Fault::timed_out);
    EXPECT_TRUE(transport_gave_up(*fill.back()));
    EXPECT_GT(seconds_since(t0), 0.9);
    EXPECT_LT(seconds_since(t0), 4.0);
}

TEST(Waits, SilentPeerTimesOutOnceAndTheSessionStaysFailed) {
    const Setting timeout("TAVIMOR_NET_TIMEOUT", "1");
    ScriptedPeer peer;
    peer.timeout(5000);
    peer.start();
    Connection c;
    connect_to(c, peer);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(read_reply(c), "***");
    EXPECT_GT(seconds_since(t0), 0.9);
    EXPECT_EQ(connection_fault(c), Fault::timed_out);
    // Nothing more waits on a session that gave up.
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(send_line(c, "QUIT", true), "***");
    char byte;
    EXPECT_EQ(receive(c, &byte, 1), -1);
    EXPECT_LT(seconds_since(t0), 0.1);
}

TEST(Caps, MailRepliesBetweenTwoCommandsHoldAtMost64K) {
    // 40 KB of reply lines, a command, 40 KB more: each run is within the
    // cap.  Then 70 KB without a command between: past it.
    std::string forty;
    while (forty.size() < 40 * 1024) forty += "250-more of the same reply\r\n";
    ScriptedPeer peer;
    peer.send(forty + "250 end\r\n").expect("NOOP").send(forty + forty + "250 end\r\n");
    peer.start();
    Connection c;
    connect_to(c, peer);
    auto read_run = [&c] {
        std::string run;
        for (std::string r = read_reply(c); r != "***"; r = read_reply(c)) {
            run += r;
            if (run.ends_with("250 end\r\n")) break;
        }
        return run;
    };
    EXPECT_EQ(read_run(), forty + "250 end\r\n");
    EXPECT_EQ(send_line(c, "NOOP", false), "");
    const std::string second = read_run();
    EXPECT_LE(second.size(), max_reply_bytes);
    EXPECT_EQ(connection_fault(c), Fault::too_large);
    EXPECT_EQ(read_reply(c), "***");
}

TEST(Caps, AnswerOfMaxBytesArrivesOneMoreFails) {
    const Setting cap("TAVIMOR_NET_MAX_BYTES", "5000");
    for (const std::size_t size : {std::size_t{5000}, std::size_t{5001}}) {
        SCOPED_TRACE(size);
        ScriptedPeer peer;
        peer.skip_line().send(std::string(size, 'd')).close();
        peer.start();
        Connection c;
        connect_to(c, peer);
        ASSERT_TRUE(send_raw(c, "GET /\r\n"));
        std::string got;
        const bool whole = read_to_close(c, got, 1000);
        EXPECT_EQ(whole, size == 5000);
        EXPECT_EQ(connection_fault(c), size == 5000 ? Fault::none : Fault::too_large);
    }
}

namespace {

volatile sig_atomic_t terms_handled = 0;
void count_term(int) { terms_handled = terms_handled + 1; }

}  // namespace

TEST(Waits, SignalBetweenWaitsEndsTheNextReceiveAndReachesItsHandlerAtClose) {
    // A handler like the interpreter's, which only notes the signal.
    struct sigaction note {}, before{};
    note.sa_handler = count_term;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    ASSERT_EQ(::sigaction(SIGTERM, &note, &before), 0);
    terms_handled = 0;

    // Data is waiting, so no receive would wait: the signal that came
    // while the client was busy must still stop it.
    ScriptedPeer busy;
    busy.send(std::string(400000, 'd'));
    busy.start();
    Connection c;
    connect_to(c, busy);
    char buffer[1000];
    ASSERT_GT(receive(c, buffer, sizeof buffer), 0);
    ::raise(SIGTERM);
    EXPECT_EQ(terms_handled, 0);  // held back while the session is open
    // Seen within the next 64 KB at most, long before the 400 KB end.
    long got = 0;
    for (int i = 0; i < 100 && got >= 0; ++i) got = receive(c, buffer, sizeof buffer);
    EXPECT_EQ(got, -1);
    EXPECT_EQ(connection_fault(c), Fault::interrupted);
    close_connection(c);
    EXPECT_EQ(terms_handled, 1);  // and handled once it closed

    // A signal before a wait on a silent peer ends that wait at once.
    ScriptedPeer silent;
    silent.timeout(3000);
    silent.start();
    Connection s;
    connect_to(s, silent);
    ::raise(SIGTERM);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(read_reply(s), "***");
    EXPECT_LT(seconds_since(t0), 0.5);
    EXPECT_EQ(connection_fault(s), Fault::interrupted);
    close_connection(s);
    EXPECT_EQ(terms_handled, 2);
    ::sigaction(SIGTERM, &before, nullptr);
}
