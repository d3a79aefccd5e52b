// gethttpdocument against scripted web servers on 127.0.0.1: the exact
// request bytes, answers in every shape, redirection chains.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <string>
#include <vector>

#include "net/scripted_peer.h"
#include "rexx/rexx_harness.h"

using tavimor::test::rexx_value;
using tavimor::test::ScriptedPeer;

namespace {

std::string url(const ScriptedPeer& p, const std::string& path = "") {
    return "http://127.0.0.1:" + std::to_string(p.port()) + path;
}

// Runs gethttpdocument with the address in a and the form data in f; the
// result is "status|document".
std::string fetch(const std::string& address, const std::string& extra_args = "",
                  const std::string& form = "") {
    return rexx_value("a = arg(1); f = arg(2); r = gethttpdocument('a', 'doc'" + extra_args +
                          "); return r'|'doc",
                      {address, form});
}

// A web server for redirection chains: accepts one connection after the
// other, takes each request header and answers it with the next answer.
// Every wait is bounded, so a client that stops short ends the test.
class SequentialServer {
public:
    explicit SequentialServer(std::vector<std::string> answers) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        if (!answers.empty()) play(std::move(answers));
    }
    ~SequentialServer() {
        finish();
        ::close(listener_);
    }
    int port() const { return port_; }
    void play(std::vector<std::string> answers) {
        thread_ = std::thread([this, answers = std::move(answers)] {
            for (const auto& answer : answers) {
                pollfd p{listener_, POLLIN, 0};
                if (::poll(&p, 1, 1000) != 1) return;
                const int c = ::accept(listener_, nullptr, nullptr);
                std::string request;
                char buf[4096];
                while (request.find("\r\n\r\n") == std::string::npos) {
                    pollfd q{c, POLLIN, 0};
                    if (::poll(&q, 1, 5000) != 1) break;
                    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0) break;
                    request.append(buf, static_cast<std::size_t>(n));
                }
                requests_.push_back(request);
                ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
                ::close(c);
            }
        });
    }
    std::vector<std::string> finish() {
        if (thread_.joinable()) thread_.join();
        return requests_;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::vector<std::string> requests_;
};

const std::string ok_answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nline 1\r\n\r\nline 2";

}  // namespace

TEST(HttpClient, GetRequestBytes) {
    ScriptedPeer peer;
    peer.take_until("\r\n\r\n").send(ok_answer).close();
    peer.start();
    EXPECT_EQ(fetch("127.0.0.1:" + std::to_string(peer.port())), "0|line 1\r\n\r\nline 2");
    EXPECT_EQ(peer.finish(), "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) +
                                 "\r\nConnection: close\r\nUser-Agent: tavimor.dll (OS/2)\r\nAccept: */*\r\n"
                                 "Accept-Encoding: identity\r\n\r\n");
    EXPECT_TRUE(peer.errors().empty());
}

TEST(HttpClient, QueryAgentAndChangedSince) {
    ScriptedPeer peer;
    peer.take_until("\r\n\r\n").send("HTTP/1.0 304 Not Modified\r\n\r\n").close();
    peer.start();
    // The query has no length limit; CR and LF never leave their line.
    const std::string query(300, 'q');
    EXPECT_EQ(fetch(url(peer, "/a/b.cgi"), ", '05-05-2009', 'Agent'||'0d0a'x||'X: y', 'f'", "GET:" + query), "1|");
    EXPECT_EQ(peer.finish(), "GET /a/b.cgi?" + query + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) +
                                 "\r\nConnection: close\r\nUser-Agent: AgentX: y\r\nAccept: */*\r\n"
                                 "Accept-Encoding: identity\r\nIf-Modified-Since: Tue, 05 May 2009 00:00:00 GMT\r\n\r\n");
}

TEST(HttpClient, PostBody) {
    ScriptedPeer peer;
    peer.take_until("\r\n\r\n").take_until("\r\n").send(ok_answer).close();
    peer.start();
    EXPECT_EQ(fetch(url(peer, "/form"), ", '', '', 'f'", "post:a=1&b=2"), "0|line 1\r\n\r\nline 2");
    EXPECT_EQ(peer.finish(), "POST /form HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) +
                                 "\r\nConnection: close\r\nUser-Agent: \r\nAccept: */*\r\nAccept-Encoding: identity\r\n"
                                 "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\n"
                                 "a=1&b=2\r\n");
}

TEST(HttpClient, AnswerShapes) {
    struct Case {
        std::vector<std::string> pieces;
        const char* expected;
    } cases[] = {
        {{"HTTP/1.1 200 OK\nX: y\n\nbody\nmore\n"}, "0|body\nmore\n"},
        {{"HTTP/1.1 200 OK\r\n", "X: y\r\n\r", "\nbo", "dy"}, "0|body"},
        {{"HTTP/1.1 404 Not Found\r\n\r\nmissing"}, "2|"},
        {{"HTTP/1.1 500 Oops\r\n\r\nerr"}, "3|"},
        {{"HTTP/1.1 403 No\r\n\r\n"}, "3|"},
        {{"HTTP/1.1 abc OK\r\n\r\nbody"}, "3|"},
        {{"HTTP/1.1 302 Found\r\n\r\n"}, "3|"},  // a redirection without a Location
        {{"no line feed at all"}, "3|"},
        {{""}, "3|"},
        {{"HTTP/1.1 204 No Content\r\n\r\n"}, "0|"},
    };
    for (const auto& c : cases) {
        ScriptedPeer peer;
        peer.take_until("\r\n\r\n").send_pieces(c.pieces, 20).close();
        peer.start();
        EXPECT_EQ(fetch(url(peer)), c.expected) << c.pieces[0];
        peer.finish();
    }
}

TEST(HttpClient, Redirections) {
    // Absolute, relative and host-relative locations; the If-Modified-Since
    // line goes only with the first request.
    SequentialServer other({ok_answer});
    SequentialServer server({"HTTP/1.1 301 Moved\r\nlocation:   next.html  \r\n\r\n",
                             "HTTP/1.1 302 Found\r\nLocation: /dir/x\r\n\r\n",
                             "HTTP/1.1 302 Found\r\nLOCATION: http://127.0.0.1:" + std::to_string(other.port()) +
                                 "/y\r\n\r\n"});
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/start", ", '01-01-2020'"),
              "0|line 1\r\n\r\nline 2");
    const auto requests = server.finish();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].substr(0, 21), "GET /start HTTP/1.1\r\n");
    EXPECT_NE(requests[0].find("If-Modified-Since: Wed, 01 Jan 2020 00:00:00 GMT\r\n"), std::string::npos);
    EXPECT_EQ(requests[1].substr(0, 25), "GET /next.html HTTP/1.1\r\n");
    EXPECT_EQ(requests[1].find("If-Modified-Since"), std::string::npos);
    EXPECT_EQ(requests[2].substr(0, 21), "GET /dir/x HTTP/1.1\r\n");
    const auto last = other.finish();
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].substr(0, 17), "GET /y HTTP/1.1\r\n");
}

TEST(HttpClient, TenRequestsAreTheLimit) {
    for (const int redirects : {9, 10}) {
        SequentialServer server({});
        std::vector<std::string> answers(static_cast<std::size_t>(redirects),
                                         "HTTP/1.1 302 Found\r\nLocation: again\r\n\r\n");
        answers.push_back(ok_answer);
        server.play(answers);
        EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/"),
                  redirects == 9 ? "0|line 1\r\n\r\nline 2" : "99|")
            << redirects;
        EXPECT_EQ(server.finish().size(), 10u);
    }
}

TEST(HttpClient, ConnectionFailures) {
    EXPECT_EQ(fetch("http://no host here/"), "5|");
    EXPECT_EQ(rexx_value("doc = 'old'; a = 'http://127.0.0.1:1/'; r = gethttpdocument('a'); "
                         "return r'|'httpdocument'|'doc"),
              "4||old");
}

TEST(HttpClient, RefusedDocumentVariable) {
    ScriptedPeer peer;
    peer.take_until("\r\n\r\n").send(ok_answer).close();
    peer.start();
    EXPECT_EQ(rexx_value("a = arg(1); return gethttpdocument('a', '1doc')", {url(peer)}), "6");
}
