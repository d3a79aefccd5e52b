// The CPU cost of a process's first TLS connection: loading libssl, making
// the one context, the handshake with verification, one small GET.  Each
// iteration is a fresh child (libssl is never loaded in this process), which
// measures its own user and system time around the connection; the reported
// time is that CPU time, not the wall clock.  It should stay under 10 ms.
#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../tests/interop/tls_fixture.h"
#include "net/http_client.h"
#include "platform/tls.h"

namespace {

namespace pf = tavimor::platform;

long long cpu_us() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

// In a child: one verified connection; the CPU microseconds it took, or -1.
long long first_connection_cost(int port, const std::string& authority) {
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(out[0]);
        setenv("SSL_CERT_FILE", authority.c_str(), 1);
        const long long before = cpu_us();
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        long long cost = -1;
        std::string error;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            if (auto channel = pf::tls_start(fd, tavimor::test::tls_test_name, pf::Deadline{}, error)) {
                const std::string request = "GET /hello.txt HTTP/1.1\r\nHost: www.tavimor.test\r\nConnection: close\r\n\r\n";
                char buf[4096];
                if (pf::tls_send_all(*channel, request.data(), request.size(), pf::Deadline{})) {
                    while (pf::tls_receive(*channel, buf, sizeof buf, pf::Deadline{}) > 0) {
                    }
                    cost = 0;
                }
            }
        }
        ::close(fd);
        if (cost == 0) cost = cpu_us() - before;
        (void)!::write(out[1], &cost, sizeof cost);
        _exit(0);
    }
    ::close(out[1]);
    long long cost = -1;
    if (::read(out[0], &cost, sizeof cost) != sizeof cost) cost = -1;
    ::close(out[0]);
    waitpid(pid, nullptr, 0);
    return cost;
}

void BM_FirstTlsConnection(benchmark::State& state) {
    static tavimor::test::TlsServer server;
    if (!server.running()) {
        state.SkipWithError("nginx with TLS did not start");
        return;
    }
    long long worst = 0, total = 0, n = 0;
    for (auto _ : state) {
        const long long us = first_connection_cost(server.good_port(), server.authority_file());
        if (us < 0) {
            state.SkipWithError("the TLS connection failed");
            return;
        }
        state.SetIterationTime(static_cast<double>(us) / 1e6);
        worst = std::max(worst, us);
        total += us;
        ++n;
    }
    state.counters["cpu_ms"] = n ? static_cast<double>(total) / static_cast<double>(n) / 1000.0 : 0;
    state.counters["worst_cpu_ms"] = static_cast<double>(worst) / 1000.0;
}
BENCHMARK(BM_FirstTlsConnection)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// A 100 MB document over https from loopback nginx: the HTTP client next
// to curl writing the same document to /dev/null, both verifying the
// server against the test authority.
tavimor::test::TlsServer& document_server() {
    static tavimor::test::TlsServer server;
    static const bool written = [] {
        std::ofstream(server.htdocs() + "/big.bin", std::ios::binary) << std::string(100u << 20, 'd');
        return true;
    }();
    (void)written;
    return server;
}

std::string document_url(const tavimor::test::TlsServer& server) {
    return "https://127.0.0.1:" + std::to_string(server.good_port()) + "/big.bin";
}

void BM_gethttpdocumentHttps(benchmark::State& state) {
    auto& server = document_server();
    setenv("SSL_CERT_FILE", server.authority_file().c_str(), 1);
    for (auto _ : state) {
        const auto f = tavimor::net::http_fetch(document_url(server), "", "", "bench");
        if (f.status != 0 || f.document().size() != (100u << 20)) state.SkipWithError("fetch failed");
    }
    state.SetBytesProcessed(state.iterations() * (100L << 20));
}
BENCHMARK(BM_gethttpdocumentHttps)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_curlHttps(benchmark::State& state) {
    auto& server = document_server();
    const std::string cmd = "curl -s --noproxy '*' --cacert " + server.authority_file() + " -o /dev/null " + document_url(server);
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * (100L << 20));
}
BENCHMARK(BM_curlHttps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
