// gethttpdocument against scripted web servers on 127.0.0.1: the exact
// request bytes, answers in every shape, redirection chains.
#include <gtest/gtest.h>

#include <memory>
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

const std::string ok_answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nline 1\r\n\r\nline 2";

}  // namespace

TEST(HttpClient, GetRequestBytes) {
    ScriptedPeer peer;
    peer.take_until("\r\n\r\n").send(ok_answer).close();
    peer.start();
    EXPECT_EQ(fetch("127.0.0.1:" + std::to_string(peer.port())), "0|line 1\r\n\r\nline 2");
    EXPECT_EQ(peer.finish(), "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) +
                                 "\r\nConnection: close\r\nUser-Agent: tavimor.dll (OS/2)\r\nAccept: */*\r\n"
                                 "Accept-encoding:  \r\n\r\n");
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
                                 "Accept-encoding:  \r\nIf-Modified-Since: Tue, 05 May 2009 00:00:00 GMT\r\n\r\n");
}

TEST(HttpClient, PostBody) {
    ScriptedPeer peer;
    peer.take_until("\r\n\r\n").take_until("\r\n").send(ok_answer).close();
    peer.start();
    EXPECT_EQ(fetch(url(peer, "/form"), ", '', '', 'f'", "post:a=1&b=2"), "0|line 1\r\n\r\nline 2");
    EXPECT_EQ(peer.finish(), "POST /form HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(peer.port()) +
                                 "\r\nConnection: close\r\nUser-Agent: \r\nAccept: */*\r\nAccept-encoding:  \r\n"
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
    // Relative and absolute locations; the If-Modified-Since line goes only
    // with the first request.
    ScriptedPeer last, middle, first;
    last.take_until("\r\n\r\n").send(ok_answer).close();
    middle.take_until("\r\n\r\n").send("HTTP/1.1 301 Moved\r\nlocation:   next.html  \r\n\r\n").close();
    first.take_until("\r\n\r\n")
        .send("HTTP/1.1 302 Found\r\nLocation: " + url(middle, "/dir/x") + "\r\n\r\n")
        .close();
    for (auto* p : {&last, &middle, &first}) p->start();
    (void)last;
    EXPECT_EQ(fetch(url(first), ", '01-01-2020'"), "0|line 1\r\n\r\nline 2");
    EXPECT_NE(first.finish().find("If-Modified-Since: Wed, 01 Jan 2020 00:00:00 GMT\r\n"), std::string::npos);
    EXPECT_EQ(middle.finish().find("If-Modified-Since"), std::string::npos);
    EXPECT_EQ(middle.finish().substr(0, 21), "GET /dir/x HTTP/1.1\r\n");
    // "next.html" is relative to the host: the middle server is asked again.
    EXPECT_TRUE(last.errors().size() == 1) << "last server was not asked";
}

TEST(HttpClient, TenRedirectionsAreTheLimit) {
    for (const int chain : {9, 10}) {
        // chain servers redirect to the next; server chain+1 answers.
        std::vector<std::unique_ptr<ScriptedPeer>> peers;
        for (int i = 0; i <= chain; ++i) peers.push_back(std::make_unique<ScriptedPeer>());
        for (int i = 0; i <= chain; ++i) {
            auto& p = *peers[static_cast<std::size_t>(i)];
            p.timeout(i == chain ? 300 : 5000);
            if (i < chain)
                p.take_until("\r\n\r\n")
                    .send("HTTP/1.1 302 Found\r\nLocation: " + url(*peers[static_cast<std::size_t>(i) + 1], "/") +
                          "\r\n\r\n")
                    .close();
            else
                p.take_until("\r\n\r\n").send(ok_answer).close();
            p.start();
        }
        EXPECT_EQ(fetch(url(*peers[0])), chain == 9 ? "0|line 1\r\n\r\nline 2" : "99|") << chain;
        for (auto& p : peers) p->finish();
    }
}

TEST(HttpClient, ConnectionFailures) {
    EXPECT_EQ(fetch("http://no host here/"), "5|");
    EXPECT_EQ(rexx_value("doc = 'old'; a = 'http://127.0.0.1:1/'; r = gethttpdocument('a'); "
                         "return r'|'httpdocument'|'doc"),
              "4||old");
}
