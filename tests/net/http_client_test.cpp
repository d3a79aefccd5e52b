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
                // A POST's body, by its Content-Length.
                const auto cl = request.find("Content-Length: ");
                const auto head = request.find("\r\n\r\n");
                if (cl != std::string::npos && head != std::string::npos) {
                    const std::size_t want = head + 4 + std::stoul(request.substr(cl + 16));
                    while (request.size() < want) {
                        pollfd q{c, POLLIN, 0};
                        if (::poll(&q, 1, 5000) != 1) break;
                        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                        if (n <= 0) break;
                        request.append(buf, static_cast<std::size_t>(n));
                    }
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

TEST(HttpClient, AnswerFraming) {
    // keep_open: the server sends its answer and waits for the client to
    // close, as one that ignores "Connection: close" does; the framing alone
    // must end the answer.
    const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    const std::string big(8000, 'b');
    struct Case {
        const char* name;
        std::vector<std::string> pieces;
        bool keep_open;
        std::string expected;
    } cases[] = {
        {"chunks with extensions and trailers",
         {chunked + "4;name=value\r\nWiki\r\n5 ; x\r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0;last\r\nExpires: never\r\n"
                    "X-More: 1\r\n\r\n"},
         true, "0|Wikipedia in\r\n\r\nchunks."},
        {"chunks cut at every boundary",
         {chunked + "1f40", "\r\n" + big.substr(0, 3000), big.substr(3000) + "\r", "\n0\r", "\n\r", "\n"}, true,
         "0|" + big},
        {"coding list ending in chunked, upper case, LF line ends",
         {"HTTP/1.1 200 OK\nTransfer-Encoding: identity, CHUNKED\n\n3\nabc\n0\n\n"}, true, "0|abc"},
        {"no last chunk", {chunked + "4\r\nWiki\r\n"}, false, "4|"},
        {"cut in a chunk", {chunked + "10\r\nWiki"}, false, "4|"},
        {"cut in the trailers", {chunked + "0\r\nExpires: never\r\n"}, false, "4|"},
        {"size that is no number", {chunked + "zz\r\nWiki\r\n0\r\n\r\n"}, false, "3|"},
        {"chunk longer than its size", {chunked + "2\r\nWiki\r\n0\r\n\r\n"}, false, "3|"},
        {"length reached, connection open", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", "lo"}, true,
         "0|hello"},
        {"bytes beyond the length", {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello world"}, false, "0|hello"},
        {"empty body by length", {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}, true, "0|"},
        {"equal lengths twice", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\ncontent-length: 2, 2\r\n\r\nok"}, true,
         "0|ok"},
        {"short body", {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"}, false, "4|"},
        {"lengths that disagree", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok!"}, false,
         "3|"},
        {"length that is no number", {"HTTP/1.1 200 OK\r\nContent-Length: -2\r\n\r\nok"}, false, "3|"},
        {"interim answers first", {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 x\r\n\r\n", "HTTP/1.1 200 OK\r\n"
                                   "Content-Length: 2\r\n\r\nok"}, true, "0|ok"},
        {"header cut short", {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"}, false, "4|"},
        {"304 with a header cut short", {"HTTP/1.0 304 Not Modified\r\n"}, false, "1|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer;
        peer.timeout(5000).take_until("\r\n\r\n").send_pieces(c.pieces, 20);
        if (!c.keep_open) peer.close();
        peer.start();
        EXPECT_EQ(fetch(url(peer)), c.expected);
        peer.finish();
        EXPECT_TRUE(peer.errors().empty()) << peer.errors().front();
    }
    // A reset in a document that ends when the server closes cuts it: a failure.
    ScriptedPeer peer;
    peer.take_until("\r\n\r\n").send("HTTP/1.0 200 OK\r\n\r\npart of it").pause(50).reset();
    peer.start();
    EXPECT_EQ(fetch(url(peer)), "4|");
}

TEST(HttpClient, RequestLineHostAndAuthorization) {
    // What goes out for each form of address: the request line, the Host
    // line, and Basic authorization from user:password@ (percent-decoded).
    struct Case {
        std::string address;  // "P" stands for the peer's port
        std::string form;
        std::string request_line, host, authorization;
    } cases[] = {
        {"http://127.0.0.1:P/p/q?x=1#frag", "", "GET /p/q?x=1 HTTP/1.1", "127.0.0.1:P", ""},
        {"127.0.0.1:P?x=1", "GET:y=2", "GET /?x=1&y=2 HTTP/1.1", "127.0.0.1:P", ""},
        {"127.0.0.1:P/s?x=1#f", "?y=2", "GET /s?x=1&y=2 HTTP/1.1", "127.0.0.1:P", ""},
        {"http://localhost:P", "", "GET / HTTP/1.1", "localhost:P", ""},
        {"http://ann:se%40cret%3A1@127.0.0.1:P/private", "", "GET /private HTTP/1.1", "127.0.0.1:P",
         "Basic YW5uOnNlQGNyZXQ6MQ=="},
        {"http://bob@localhost:P/", "", "GET / HTTP/1.1", "localhost:P", "Basic Ym9iOg=="},
    };
    for (auto c : cases) {
        ScriptedPeer peer;
        peer.take_until("\r\n\r\n").send(ok_answer).close();
        peer.start();
        const std::string port = std::to_string(peer.port());
        for (std::string* s : {&c.address, &c.host})
            if (const auto at = s->find(":P"); at != std::string::npos) s->replace(at, 2, ":" + port);
        EXPECT_EQ(fetch(c.address, ", '', '', 'f'", c.form), "0|line 1\r\n\r\nline 2") << c.address;
        const std::string seen = peer.finish();
        EXPECT_EQ(seen.substr(0, seen.find("\r\n")), c.request_line) << c.address;
        EXPECT_NE(seen.find("\r\nHost: " + c.host + "\r\n"), std::string::npos) << seen;
        const auto auth = seen.find("\r\nAuthorization: ");
        if (c.authorization.empty()) {
            EXPECT_EQ(auth, std::string::npos) << seen;
        } else {
            EXPECT_NE(seen.find("\r\nAuthorization: " + c.authorization + "\r\n"), std::string::npos) << seen;
        }
        EXPECT_EQ(seen.find("frag"), std::string::npos) << seen;
    }
}

TEST(HttpClient, PasswordsStayOffPlainHttpToOtherHosts) {
    // 2130706433 is 127.0.0.1 written as one number: the peer would get the
    // request if the client did not refuse it first, as it does for any
    // host it cannot tell is this machine.
    ScriptedPeer peer;
    peer.timeout(300);
    peer.start();
    EXPECT_EQ(fetch("http://ann:secret@2130706433:" + std::to_string(peer.port()) + "/"), "7|");
    peer.finish();
    EXPECT_FALSE(peer.accepted());
    // The document variable holds nothing of the address.
    EXPECT_EQ(rexx_value("a = 'http://ann:secret@2130706433:1/'; doc = 'old'; r = gethttpdocument('a', 'doc'); "
                         "return r'|'doc"),
              "7|");
}

TEST(HttpClient, HttpsGoesThroughTls) {
    // The client starts TLS before any request byte: no plain request ever
    // reaches a server at an https address.  In a build without TLS the
    // start fails, and so does the call, with the status of a failed
    // connection.
    ScriptedPeer peer;
    peer.timeout(500);
    peer.start();
    const auto r = tavimor::test::rexx("a = arg(1); r = gethttpdocument('a', 'doc'); return r'|'doc",
                                       {"https://127.0.0.1:" + std::to_string(peer.port()) + "/secret?x=1"});
    EXPECT_EQ(r.result, "4|");
    const std::string seen = peer.finish();
    EXPECT_TRUE(peer.accepted());
    EXPECT_EQ(seen.find("GET "), std::string::npos) << seen;
}

TEST(HttpClient, RedirectionMatrix) {
    // Each code after a GET and after a POST: the method and body at the
    // target, and relative references resolved against the address.
    struct Case {
        int code;
        bool post;
        const char* location;
        const char* target_line;
    } cases[] = {
        {301, false, "../x", "GET /x HTTP/1.1"},
        {303, false, "?q=2", "GET /cgi/rel.sh?q=2 HTTP/1.1"},
        {307, false, "hello.txt", "GET /cgi/hello.txt HTTP/1.1"},
        {308, false, "/abs#frag", "GET /abs HTTP/1.1"},
        {301, true, "t", "GET /cgi/t HTTP/1.1"},
        {302, true, "t", "GET /cgi/t HTTP/1.1"},
        {303, true, "t", "GET /cgi/t HTTP/1.1"},
        {307, true, "t", "POST /cgi/t HTTP/1.1"},
        {308, true, "t", "POST /cgi/t HTTP/1.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + (c.post ? " after POST" : " after GET"));
        SequentialServer server({"HTTP/1.1 " + std::to_string(c.code) + " Moved\r\nLocation: " + c.location +
                                     "\r\nContent-Length: 0\r\n\r\n",
                                 ok_answer});
        EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/cgi/rel.sh", ", '', '', 'f'",
                        c.post ? "POST:a=1&b=2" : ""),
                  "0|line 1\r\n\r\nline 2");
        const auto requests = server.finish();
        ASSERT_EQ(requests.size(), 2u);
        const std::string& at_target = requests[1];
        EXPECT_EQ(at_target.substr(0, at_target.find("\r\n")), c.target_line);
        const bool kept = c.target_line[0] == 'P';
        EXPECT_EQ(at_target.find("\r\n\r\na=1&b=2") != std::string::npos, kept) << at_target;
        EXPECT_EQ(at_target.find("Content-Length") != std::string::npos, kept) << at_target;
    }
}

TEST(HttpClient, AuthorizationStaysWithItsHost) {
    // Same host and port: it goes along; another port is another server,
    // which never sees it; credentials in a Location serve their own host.
    SequentialServer other({"HTTP/1.1 302 Found\r\nLocation: /final\r\n\r\n", ok_answer});
    const std::string o = std::to_string(other.port());
    SequentialServer server({"HTTP/1.1 302 Found\r\nLocation: /same\r\n\r\n",
                             "HTTP/1.1 307 Found\r\nLocation: //127.0.0.1:" + o + "/other\r\n\r\n"});
    EXPECT_EQ(fetch("http://ann:pw@127.0.0.1:" + std::to_string(server.port()) + "/start"),
              "0|line 1\r\n\r\nline 2");
    const std::string basic = "Authorization: Basic YW5uOnB3\r\n";
    const auto first = server.finish();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_NE(first[0].find(basic), std::string::npos);
    EXPECT_NE(first[1].find(basic), std::string::npos);
    for (const auto& r : other.finish()) EXPECT_EQ(r.find("Authorization"), std::string::npos) << r;

    SequentialServer third({ok_answer});
    SequentialServer start({"HTTP/1.1 301 Moved\r\nLocation: http://bea:x@127.0.0.1:" +
                            std::to_string(third.port()) + "/in\r\n\r\n"});
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(start.port()) + "/"), "0|line 1\r\n\r\nline 2");
    EXPECT_EQ(start.finish()[0].find("Authorization"), std::string::npos);
    const auto in = third.finish();
    ASSERT_EQ(in.size(), 1u);
    EXPECT_NE(in[0].find("Authorization: Basic YmVhOng=\r\n"), std::string::npos) << in[0];
}

TEST(HttpClient, LocationsThatCannotBeFollowed) {
    for (const char* location : {"ftp://127.0.0.1/file", "mailto:ann@example.org"}) {
        SequentialServer server({std::string("HTTP/1.1 302 Found\r\nLocation: ") + location + "\r\n\r\n"});
        EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(server.port()) + "/"), "3|") << location;
        EXPECT_EQ(server.finish().size(), 1u);
    }
}
