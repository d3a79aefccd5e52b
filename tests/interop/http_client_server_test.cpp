// gethttpdocument against a real web server (lighttpd) on loopback: static
// documents, conditional requests, CGI posts and a server-side redirection.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <random>
#include <string>

#include "interop/lighttpd_fixture.h"
#include "net/scripted_peer.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

// status|document for the address, with the extra arguments of the call.
std::string fetch(const std::string& address, const std::string& extra = "", const std::string& form = "") {
    const auto r = rexx("a = arg(1); f = arg(2); r = gethttpdocument('a', 'doc'" + extra + "); return r'|'doc",
                        {address, form});
    EXPECT_EQ(r.rc, 0);
    return r.result;
}

}  // namespace

TEST(HttpClientServer, DocumentsStatusesAndRedirection) {
    Lighttpd server("url.redirect = (\"^/old$\" => \"/target.txt\")\nmimetype.assign = (\".txt\" => \"text/plain\")");
    ASSERT_TRUE(server.running());

    std::string binary(20 << 20, '\0');
    std::mt19937 random(7);
    for (char& c : binary) c = static_cast<char>(random());
    server.file("big.bin", binary);
    server.file("target.txt", "the target\n");
    // The document last changed in June 2001 (set before the server sees it).
    const timeval june2001[2] = {{991396800, 0}, {991396800, 0}};
    ASSERT_EQ(utimes((server.folder() + "/htdocs/target.txt").c_str(), june2001), 0);
    server.script("echo.rexx",
                  "call getformdata\n"
                  "say 'Content-Type: application/octet-stream'\n"
                  "say ''\n"
                  "call charout , value('REQUEST_METHOD', , 'ENVIRONMENT')':'wwwformdata\n");

    EXPECT_EQ(fetch(server.url("big.bin")), "0|" + binary);
    EXPECT_EQ(fetch(server.url("missing.txt")), "2|");
    EXPECT_EQ(fetch(server.url("old")), "0|the target\n");
    // Changed since a day before: the document; since a later day, even one
    // still to come: not modified.
    EXPECT_EQ(fetch(server.url("target.txt"), ", '01-01-2000'"), "0|the target\n");
    EXPECT_EQ(fetch(server.url("target.txt"), ", '01-01-2999'"), "1|");
    EXPECT_EQ(fetch(server.url("target.txt"), ", '01-01-2020'"), "1|");

    // A POST body reaches the script exactly; a GET query too.
    const std::string body = "name=J%C3%B6rg+M&note=a%0D%0Ab&x=" + std::string(5000, 'q');
    EXPECT_EQ(fetch(server.url("echo.rexx"), ", '', 'tester', 'f'", "POST:" + body), "0|POST:" + body);
    EXPECT_EQ(fetch(server.url("echo.rexx"), ", '', 'tester', 'f'", "a=1&b=" + std::string(400, 'z')),
              "0|GET:a=1&b=" + std::string(400, 'z'));
}

// The visitor goes away while the script waits for a silent server:
// lighttpd ends the CGI with SIGTERM, and the client's wait gives way to it
// (no time-out set), so the script is gone within a second.
TEST(VisitorGoesAway, ScriptWaitingForAServerEndsWithinASecond) {
    ScriptedPeer silent;
    silent.timeout(15000);
    silent.start();
    Lighttpd server;
    ASSERT_TRUE(port_accepts(server.port()));
    const std::string pidfile = temp_dir() + "/script.pid";
    server.script("wait.rexx", "address system 'echo $PPID > " + pidfile +
                                   "'\nsay 'Content-Type: text/plain'; say ''\n"
                                   "url = 'http://127.0.0.1:" + std::to_string(silent.port()) +
                                   "/'\ncall gethttpdocument 'url', 'doc'\nsay 'after the call'\n");
    const auto visit = run_process({"/usr/bin/curl", "-s", "--noproxy", "*", "--max-time", "1", server.url("wait.rexx")},
                                   tool_env());
    const auto gone_from = std::chrono::steady_clock::now();
    ASSERT_NE(visit.exit_code, 0) << "the script answered although its server is silent";
    const std::string pid = read_file(pidfile).substr(0, read_file(pidfile).find('\n'));
    ASSERT_FALSE(pid.empty());
    bool ended = false;
    while (std::chrono::steady_clock::now() - gone_from < std::chrono::seconds(5)) {
        if (!std::filesystem::exists("/proc/" + pid)) {
            ended = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - gone_from).count();
    EXPECT_TRUE(ended) << "the script still waits";
    EXPECT_LT(seconds, 1.0);
}
