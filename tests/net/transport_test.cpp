// The transport under every network client, seen from a script: servers
// that never answer, answer a piece at a time, or send without end; the web
// server's SIGTERM while a client waits; IPv6 on ::1; and a name that
// resolves to both ::1 and 127.0.0.1 while the server listens on one
// family only.  Each client runs in a child interpreter (regina) so that
// its exit, its time and its peak memory can be measured.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/scripted_peer.h"
#include "rexx/rexx_harness.h"

using tavimor::test::child_env;
using tavimor::test::ScriptedPeer;

namespace {

using Clock = std::chrono::steady_clock;

struct ChildRun {
    int status = -1;        // as waitpid gives it
    std::string out;        // standard output
    double seconds = 0;     // from start (or from the SIGTERM) to the end
    long peak_rss_kb = 0;   // the child's largest resident set
    std::string result;     // the text after "result: " in the output
};

struct RunOptions {
    std::map<std::string, std::string> env{{"TZ", "UTC0"}};
    std::string hosts_file{};                   // bind-mounted over /etc/hosts in a private namespace
    ScriptedPeer* terminate_after = nullptr;  // SIGTERM 300 ms after this peer accepted
};

RunOptions with_setting(const char* name, const char* value) {
    RunOptions o;
    o.env[name] = value;
    return o;
}

// Runs the script (its host argument given) in a child interpreter; a child
// that is still running after 20 seconds is killed and fails the test.
ChildRun run_child(const std::string& script, const std::string& host, const RunOptions& o = {}) {
    ChildRun r;
    std::vector<std::string> env_text;
    for (const auto& [k, v] : child_env(o.env)) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string regina = "/usr/bin/regina", script_copy = script, host_copy = host;
    char* argv[] = {regina.data(), script_copy.data(), host_copy.data(), nullptr};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return r;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        if (!o.hosts_file.empty()) {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount(o.hosts_file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0)
                ::_exit(90);
        }
        ::dup2(out[1], 1);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) r.out.append(buffer, static_cast<std::size_t>(n));
    });
    auto from = start;
    if (o.terminate_after != nullptr) {
        while (!o.terminate_after->accepted() && Clock::now() - start < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        from = Clock::now();
        ::kill(pid, SIGTERM);
    }
    rusage usage{};
    while (::wait4(pid, &r.status, WNOHANG, &usage) == 0) {
        if (Clock::now() - start > std::chrono::seconds(20)) {
            ADD_FAILURE() << "the client hung";
            ::kill(pid, SIGKILL);
            ::wait4(pid, &r.status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - from).count();
    r.peak_rss_kb = usage.ru_maxrss;
    reader.join();
    ::close(out[0]);
    const auto at = r.out.find("result: ");
    if (at != std::string::npos) r.result = r.out.substr(at + 8, r.out.find('\n', at) - at - 8);
    return r;
}

// One network client: how a script calls it (with `host` its host
// argument), what it answers when the transport fails, and a server that
// does its part of a short successful dialogue.
struct Client {
    const char* name;
    int default_port;
    const char* call;
    const char* transport_status;
    std::function<void(ScriptedPeer&)> serve;
    const char* served;
    bool url = false;  // host goes into an http:// address (brackets needed for IPv6)
};

const std::vector<Client>& clients() {
    static const std::vector<Client> list = {
        {"sendsmtp", 25, "t = 'Hello'; r = sendsmtp(host, 'me@example.org', 'you@example.org', 'S', 't')", "6",
         [](ScriptedPeer& p) {
             p.send("220 relay.test ready\r\n").skip_line().send("250 relay.test\r\n");  // EHLO
             p.expect("MAIL FROM:<me@example.org>").send("250 ok\r\n").expect("RCPT TO:<you@example.org>");
             p.send("250 ok\r\n").expect("DATA").send("354 go\r\n").take_until().send("250 queued\r\n").expect("QUIT");
         },
         "0"},
        {"pop3mail", 110, "r = pop3mail(host, 'user', 'secret', 'READ', 'msg') msg.0", "5 0",
         [](ScriptedPeer& p) {
             p.send("+OK ready\r\n").expect("CAPA").send("-ERR\r\n").expect("USER user").send("+OK\r\n").expect("PASS secret").send("+OK\r\n");
             p.expect("STAT").send("+OK 1 20\r\n").expect("LIST 1").send("+OK 1 20\r\n").expect("RETR 1");
             p.send("+OK\r\nSubject: hi\r\n\r\nbody\r\n.\r\n").expect("QUIT");
         },
         "0 1"},
        {"gethttpdocument", 80, "a = 'http://'host'/page'; doc = 'old'; r = gethttpdocument('a', 'doc') length(doc)",
         "4 0",
         [](ScriptedPeer& p) {
             p.take_until("\r\n\r\n").send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi").close();
         },
         "0 2", true},
        {"ntpdatetime", 13, "r = ntpdatetime(host)", "5",
         [](ScriptedPeer& p) { p.send("61234 26-12-22 10:15:00 00 0 0 50.0 UTC(NIST) *\r\n").close(); },
         "22-12-2026 10:15:00 22-12-2026 10:15:00"},
    };
    return list;
}

std::string client_script(const Client& c) {
    return tavimor::test::write_script(std::string(c.name) + ".rexx",
                                       std::string("parse arg host\n") + c.call + "\nsay 'result: ' || r\n");
}

void expect_clean(const ScriptedPeer& peer) {
    for (const auto& e : peer.errors()) ADD_FAILURE() << "peer: " << e;
}

std::string host_text(const std::string& host, int port) { return host + ":" + std::to_string(port); }

}  // namespace

TEST(Transport, SilentServerTimesOutWithTransportStatus) {
    // All four wait at once: the time-out is two seconds for each.
    std::vector<std::future<void>> runs;
    for (const Client& c : clients()) {
        runs.push_back(std::async(std::launch::async, [&c] {
            ScriptedPeer peer;  // accepts, reads, never answers
            peer.timeout(10000);
            peer.start();
            const ChildRun r = run_child(client_script(c), host_text("127.0.0.1", peer.port()),
                                         with_setting("TAVIMOR_NET_TIMEOUT", "2"));
            EXPECT_EQ(r.result, c.transport_status) << c.name << "\n" << r.out;
            EXPECT_GT(r.seconds, 1.9) << c.name;
            EXPECT_LT(r.seconds, 6.0) << c.name;
        }));
    }
    for (auto& run : runs) run.get();
}

TEST(Transport, TimeOutAppliesToEachWaitNotToTheWholeAnswer) {
    // Pieces 1.2 s apart under a 2 s time-out: 2.4 s in all, and the answer
    // still arrives whole.
    struct Case {
        const Client& client;
        std::function<void(ScriptedPeer&)> drip;
        const char* result;
    } cases[] = {
        {clients()[2],
         [](ScriptedPeer& p) {
             p.take_until("\r\n\r\n").send_pieces({"HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n\r\nab", "cde"}, 1200);
             p.close();
         },
         "0 5"},
        {clients()[3],
         [](ScriptedPeer& p) {
             p.send_pieces({"61234 26-12-22 ", "10:15:00 00 0 0 ", "50.0 UTC(NIST) *\r\n"}, 1200).close();
         },
         "22-12-2026 10:15:00 22-12-2026 10:15:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client.name);
        ScriptedPeer peer;
        c.drip(peer);
        peer.start();
        const ChildRun r = run_child(client_script(c.client), host_text("127.0.0.1", peer.port()),
                                     with_setting("TAVIMOR_NET_TIMEOUT", "2"));
        EXPECT_EQ(r.result, c.result) << r.out;
        EXPECT_GT(r.seconds, 2.3);
    }
}

TEST(Transport, EndlessSenderIsCutOffAndMemoryStaysBounded) {
    // Without the caps each of these grows the process until it is killed.
    struct Case {
        const Client& client;
        std::function<void(ScriptedPeer&)> flood;
        const char* result;
    } cases[] = {
        {clients()[0], [](ScriptedPeer& p) { p.send_endless("220-still greeting you\r\n"); }, "6"},
        {clients()[1],
         [](ScriptedPeer& p) {
             p.send("+OK ready\r\n").skip_line().send("-ERR\r\n").skip_line().send("+OK\r\n").skip_line().send("+OK\r\n");
             p.skip_line().send("+OK 1 20\r\n").skip_line().send("+OK 1 20\r\n").skip_line().send("+OK\r\n");
             p.send_endless(std::string(65536, 'm') + "\r\n");
         },
         "5 0"},
        {clients()[2],
         [](ScriptedPeer& p) { p.take_until("\r\n\r\n").send("HTTP/1.1 200 OK\r\n\r\n").send_endless(std::string(65536, 'd')); },
         "4 0"},
    };
    // A sanitizer's run-time keeps shadow memory and quarantine of its own.
    const long limit_kb = tavimor::test::sanitizer_preload().empty() ? 64 * 1024 : 512 * 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.client.name);
        ScriptedPeer peer;
        c.flood(peer);
        peer.start();
        const ChildRun r = run_child(client_script(c.client), host_text("127.0.0.1", peer.port()),
                                     with_setting("TAVIMOR_NET_MAX_BYTES", "4000000"));
        EXPECT_EQ(r.result, c.result) << r.out;
        EXPECT_LT(r.peak_rss_kb, limit_kb);
    }
}

TEST(Transport, SigtermEndsAClientThatWaits) {
    // No time-out set: only the signal can end these waits.  The
    // interpreter's HALT handling ends the script (an error exit, the line
    // after the call never written).
    std::vector<std::future<void>> runs;
    for (const Client& c : clients()) {
        runs.push_back(std::async(std::launch::async, [&c] {
            ScriptedPeer peer;
            peer.timeout(15000);
            peer.start();
            RunOptions o;
            o.terminate_after = &peer;
            const ChildRun r = run_child(client_script(c), host_text("127.0.0.1", peer.port()), o);
            EXPECT_LT(r.seconds, 1.0) << c.name;
            EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0) << c.name << " status " << r.status;
            EXPECT_EQ(r.out.find("result: "), std::string::npos) << c.name;
        }));
    }
    for (auto& run : runs) run.get();
}

TEST(Transport, EveryClientSpeaksIpv6) {
    for (const Client& c : clients()) {
        SCOPED_TRACE(c.name);
        {
            ScriptedPeer peer(true);
            c.serve(peer);
            peer.start();
            const ChildRun r = run_child(client_script(c), host_text("[::1]", peer.port()));
            EXPECT_EQ(r.result, c.served) << r.out;
            expect_clean(peer);
        }
        // On the default port: a bare ::1, or [::1] in an address.
        ScriptedPeer peer(true, c.default_port);
        if (!peer.listening()) {
            // A mail or web server of the machine may hold it: that case
            // cannot be played here.
            std::printf("default port %d on ::1 is taken: bare ::1 for %s not tried\n", c.default_port, c.name);
            continue;
        }
        c.serve(peer);
        peer.start();
        const ChildRun r = run_child(client_script(c), c.url ? "[::1]" : "::1");
        EXPECT_EQ(r.result, c.served) << r.out;
        expect_clean(peer);
    }
}

TEST(Transport, NameOfBothFamiliesReachesAServerOnEither) {
    ASSERT_EQ(::geteuid(), 0u) << "needs root to mount a hosts file in a private namespace";
    const std::string hosts = tavimor::test::temp_dir() + "/hosts";
    tavimor::test::write_file(hosts, "::1 dual.test\n127.0.0.1 dual.test\n");
    for (const bool ipv6 : {false, true}) {
        for (const Client& c : clients()) {
            SCOPED_TRACE(std::string(c.name) + (ipv6 ? " on ::1" : " on 127.0.0.1"));
            ScriptedPeer peer(ipv6);
            c.serve(peer);
            peer.start();
            RunOptions o;
            o.hosts_file = hosts;
            const ChildRun r = run_child(client_script(c), host_text("dual.test", peer.port()), o);
            ASSERT_NE(WIFEXITED(r.status) ? WEXITSTATUS(r.status) : 0, 90) << "cannot mount the hosts file";
            EXPECT_EQ(r.result, c.served) << r.out;
            expect_clean(peer);
        }
    }
}
