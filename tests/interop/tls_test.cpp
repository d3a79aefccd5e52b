// TLS at the platform level against nginx on loopback: a socket connected
// by hand, tls_start, a GET written and the answer read to the end.  Each
// attempt runs in a child of its own, because libssl, its settings and the
// one context are taken once per process, as in a CGI request.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/time.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "interop/tls_fixture.h"
#include "platform/tls.h"
#include "rexx/rexx_harness.h"

using tavimor::test::TlsServer;

namespace {

namespace pf = tavimor::platform;

pf::Deadline in_ms(long long ms) {
    return {std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count() +
            ms};
}

int connect_loopback(int port, bool v6) {
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int r = -1;
    if (v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<std::uint16_t>(port));
        a.sin6_addr = in6addr_loopback;
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    return r == 0 ? fd : -1;
}

bool libssl_mapped() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find("libssl.so") != std::string::npos) return true;
    return false;
}

struct Outcome {
    bool started = false;
    std::string text;     // the body that came back, or tls_start's error
    std::string stderr_;  // what the child wrote to standard error
    bool mapped_before = false, mapped_after = false;
};

// In a child with exactly the given TLS settings: connects, starts TLS for
// host and fetches path.
Outcome attempt(int port, bool v6, const std::string& host, const std::map<std::string, std::string>& env,
                const std::string& path = "/hello.txt") {
    const std::string err_file = "/tmp/tavimor-tls-stderr-" + std::to_string(::getpid());
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(out[0]);
        for (const char* k : {"SSL_CERT_FILE", "SSL_CERT_DIR", "TAVIMOR_TLS_VERIFY", "TAVIMOR_TLS_LIBRARY"}) unsetenv(k);
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        const int e = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(e, 2);
        std::string report = libssl_mapped() ? "1" : "0";
        const int fd = connect_loopback(port, v6);
        std::string error;
        auto channel = pf::tls_start(fd, host, in_ms(10000), error);
        report += libssl_mapped() ? "1" : "0";
        if (!channel) {
            report += "E" + error;
        } else {
            const bool bare_v6 = host.find(':') != std::string::npos && host.front() != '[';
            const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + (bare_v6 ? "[" + host + "]" : host) +
                                        "\r\nConnection: close\r\n\r\n";
            std::string answer;
            if (pf::tls_send_all(*channel, request.data(), request.size(), in_ms(10000))) {
                char buf[4096];
                long n;
                while ((n = pf::tls_receive(*channel, buf, sizeof buf, in_ms(10000))) > 0) answer.append(buf, n);
                if (n < 0) answer += "(receive failed)";
            }
            const auto end = answer.find("\r\n\r\n");
            report += "S" + (end == std::string::npos ? answer : answer.substr(end + 4));
        }
        (void)!::write(out[1], report.data(), report.size());
        _exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    waitpid(pid, nullptr, 0);
    Outcome o;
    std::ifstream f(err_file);
    o.stderr_.assign(std::istreambuf_iterator<char>(f), {});
    ::unlink(err_file.c_str());
    if (report.size() < 3) return o;
    o.mapped_before = report[0] == '1';
    o.mapped_after = report[1] == '1';
    o.started = report[2] == 'S';
    o.text = report.substr(3);
    return o;
}

class Tls : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_FAIL() << "nginx with TLS did not start in " << server.folder();
    }
    std::map<std::string, std::string> trusting() const { return {{"SSL_CERT_FILE", server.authority_file()}}; }
    TlsServer server;
};

TEST_F(Tls, GoodCertificateIsAcceptedOnBothFamiliesByNameAndAddress) {
    struct Case {
        bool v6;
        const char* host;
    };
    for (const Case& c : {Case{false, "127.0.0.1"}, Case{true, "::1"}, Case{true, "[::1]"},
                          Case{false, tavimor::test::tls_test_name}}) {
        const Outcome o = attempt(server.good_port(), c.v6, c.host, trusting());
        EXPECT_TRUE(o.started) << c.host << ": " << o.text;
        EXPECT_EQ(o.text, tavimor::test::tls_test_body) << c.host;
        EXPECT_EQ(o.stderr_, "") << c.host;
    }
}

TEST_F(Tls, LibsslIsLoadedAtTheFirstStartOnly) {
    const Outcome o = attempt(server.good_port(), false, "127.0.0.1", trusting());
    EXPECT_TRUE(o.started) << o.text;
    EXPECT_FALSE(o.mapped_before);
    EXPECT_TRUE(o.mapped_after);
}

TEST_F(Tls, ServerNameIsSentForNamesOnly) {
    // nginx echoes the name the client indicated; on the shared port it
    // picks the certificate by that name.
    EXPECT_EQ(attempt(server.good_port(), false, tavimor::test::tls_test_name, trusting(), "/sni").text,
              "[www.tavimor.test]");
    EXPECT_EQ(attempt(server.good_port(), false, "127.0.0.1", trusting(), "/sni").text, "[]");
    EXPECT_EQ(attempt(server.good_port(), true, "::1", trusting(), "/sni").text, "[]");
    const Outcome named = attempt(server.named_port(), false, tavimor::test::tls_test_name, trusting());
    EXPECT_TRUE(named.started) << named.text;
}

TEST_F(Tls, BadCertificatesAreRefusedWithTheReason) {
    struct Case {
        int port;
        const char* host;
        std::map<std::string, std::string> env;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {server.named_port(), "www2.tavimor.test", trusting(), "hostname mismatch"},
        {server.named_port(), "127.0.0.1", trusting(), "IP address mismatch"},
        {server.good_port(), "127.0.0.2", trusting(), "IP address mismatch"},
        {server.untrusted_port(), "127.0.0.1", trusting(), "unable to get local issuer certificate"},
        {server.expired_port(), "127.0.0.1", trusting(), "certificate has expired"},
        // The system's authorities alone do not know the test authority.
        {server.good_port(), "127.0.0.1", {}, "unable to get local issuer certificate"},
    };
    for (const Case& c : cases) {
        const Outcome o = attempt(c.port, false, c.host, c.env);
        EXPECT_FALSE(o.started) << c.host << " on " << c.port;
        EXPECT_NE(o.text.find(std::string("not accepted: ") + c.reason), std::string::npos) << o.text;
        EXPECT_EQ(o.stderr_, "") << "only a missing library is written to standard error";
    }
}

TEST_F(Tls, AuthorityFolderIsLookedUpByHash) {
    const Outcome o = attempt(server.good_port(), false, tavimor::test::tls_test_name,
                              {{"SSL_CERT_DIR", server.authority_folder()}});
    EXPECT_TRUE(o.started) << o.text;
    EXPECT_EQ(o.text, tavimor::test::tls_test_body);
}

TEST_F(Tls, VerificationOffAcceptsEveryCertificate) {
    for (const int port : {server.named_port(), server.untrusted_port(), server.expired_port(), server.good_port()}) {
        const Outcome o = attempt(port, false, "127.0.0.1", {{"TAVIMOR_TLS_VERIFY", "off"}});
        EXPECT_TRUE(o.started) << port << ": " << o.text;
        EXPECT_EQ(o.text, tavimor::test::tls_test_body);
    }
    // Any other value leaves the checks on.
    EXPECT_FALSE(attempt(server.expired_port(), false, "127.0.0.1", {{"TAVIMOR_TLS_VERIFY", "no"}}).started);
}

TEST(TlsLibrary, MissingLibraryFailsWithOneLineOnStandardError) {
    // No server needed: the library is wanted before the first byte is sent.
    int port = 0;
    const int listener = tavimor::test::loopback_listener(port, 4);
    for (const char* file : {"/nonexistent/libssl.so.3", "libc.so.6"}) {
        const Outcome o = attempt(port, false, "127.0.0.1", {{"TAVIMOR_TLS_LIBRARY", file}});
        EXPECT_FALSE(o.started);
        EXPECT_EQ(o.text, std::string("TLS needs ") + file + ", which cannot be loaded");
        EXPECT_EQ(o.stderr_, o.text + "\n");
        EXPECT_FALSE(o.mapped_after) << file;
    }
    ::close(listener);
}

// A peer that accepts the connection (in the kernel's backlog) and never
// answers the client's hello.
class SilentPeer : public ::testing::Test {
protected:
    void SetUp() override {
        listener_ = tavimor::test::loopback_listener(port_, 4);
    }
    void TearDown() override { ::close(listener_); }
    int listener_ = -1, port_ = 0;
};

TEST_F(SilentPeer, HandshakeEndsAtTheDeadline) {
    const int fd = connect_loopback(port_, false);
    ASSERT_GE(fd, 0);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    auto channel = pf::tls_start(fd, "127.0.0.1", in_ms(300), error);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(channel);
    EXPECT_EQ(error, "TLS handshake with 127.0.0.1 timed out");
    EXPECT_GE(took, std::chrono::milliseconds(290));
    EXPECT_LT(took, std::chrono::seconds(3));
    ::close(fd);
}

void on_alarm(int) {}

TEST_F(SilentPeer, SignalEndsAWaitWithoutDeadline) {
    // As a web server's SIGTERM must end a CGI script stuck in a handshake.
    struct sigaction action {}, previous{};
    action.sa_handler = on_alarm;  // no SA_RESTART
    ::sigaction(SIGALRM, &action, &previous);
    const int fd = connect_loopback(port_, false);
    ASSERT_GE(fd, 0);
    // Again every 200 ms: on a loaded machine loading libssl may outlast the
    // first alarm, which then lands before the wait it is meant to end.
    itimerval timer{};
    timer.it_value.tv_usec = 200000;
    timer.it_interval.tv_usec = 200000;
    ::setitimer(ITIMER_REAL, &timer, nullptr);
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    auto channel = pf::tls_start(fd, "127.0.0.1", pf::Deadline{}, error);
    const auto took = std::chrono::steady_clock::now() - start;
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    EXPECT_FALSE(channel);
    EXPECT_EQ(error, "TLS handshake with 127.0.0.1 interrupted");
    EXPECT_LT(took, std::chrono::seconds(3));
    ::close(fd);
}

}  // namespace

// gethttpdocument over https, as a script asks for it: the document whole
// from a server with a trusted certificate, status 4 and nothing stored
// from one whose certificate is refused, and the same with the checks off.
TEST_F(Tls, GetHttpDocumentOverHttps) {
    const std::string script = tavimor::test::write_script(
        "fetch.rexx", "parse arg url; doc = 'untouched'; r = gethttpdocument('url', 'doc'); say r'|'doc'|'");
    const struct {
        int port;
        std::map<std::string, std::string> env;
        std::string out;
    } cases[] = {
        {server.good_port(), {{"SSL_CERT_FILE", server.authority_file()}}, std::string("0|") + tavimor::test::tls_test_body + "|\n"},
        {server.untrusted_port(), {{"SSL_CERT_FILE", server.authority_file()}}, "4||\n"},
        {server.expired_port(), {{"SSL_CERT_FILE", server.authority_file()}}, "4||\n"},
        {server.good_port(), {}, "4||\n"},  // the test authority is not among the system's
        {server.untrusted_port(), {{"TAVIMOR_TLS_VERIFY", "off"}}, std::string("0|") + tavimor::test::tls_test_body + "|\n"},
    };
    for (const auto& c : cases) {
        const std::string url = "https://127.0.0.1:" + std::to_string(c.port) + "/hello.txt";
        const auto r = tavimor::test::run_process({"/usr/bin/regina", script, url}, tavimor::test::child_env(c.env));
        EXPECT_EQ(r.exit_code, 0) << url;
        EXPECT_EQ(r.out, c.out) << url;
    }
}
