// Fetching a 100 MB document from a loopback web server: the HTTP client
// next to curl writing the same document to /dev/null.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "net/http_client.h"

namespace {

// Answers every request with the same document until stopped.
class LoopbackServer {
public:
    // Port 0 lets the kernel pick a free port, which getsockname reads back for url(). The socket
    // already listens when the constructor returns, so a client can connect before the thread
    // reaches accept.
    explicit LoopbackServer(std::size_t size) {
        answer_ = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                  std::to_string(size) + "\r\n\r\n";
        answer_.append(size, 'd');
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, since serve() uses the listener and the finished answer.
        thread_ = std::thread([this] { serve(); });
    }
    // The order matters: the thread must have ended before its listener is closed. When idle, it
    // sees stop_ within about 100 ms, the poll timeout.
    ~LoopbackServer() {
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/doc"; }

private:
    // Serves one connection at a time: reads the request head, sends the whole answer, closes.
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1) continue;
            const int c = ::accept(listener_, nullptr, nullptr);
            std::string request;
            char buf[4096];
            // Searches all the text gathered so far, so a blank line split between two recv calls
            // is still found.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<std::size_t>(n));
            }
            std::size_t sent = 0;
            while (sent < answer_.size()) {
                // send may take only part of the data, so sent marks where to go on. MSG_NOSIGNAL
                // turns a client's early close into an error return instead of a SIGPIPE that
                // would end the program.
                const ssize_t n = ::send(c, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            ::close(c);
        }
    }
    std::string answer_;
    int listener_ = -1;
    int port_ = 0;
    // Atomic because the destructor sets it while the server thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

constexpr std::size_t mb = 1 << 20;

void BM_gethttpdocument(benchmark::State& state) {
    LoopbackServer server(static_cast<std::size_t>(state.range(0)) * mb);
    for (auto _ : state) {
        const auto f = tavimor::net::http_fetch(server.url(), "", "", "bench");
        if (f.status != 0 || f.document().size() != static_cast<std::size_t>(state.range(0)) * mb)
            state.SkipWithError("fetch failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<long>(mb));
}

void BM_curl(benchmark::State& state) {
    LoopbackServer server(static_cast<std::size_t>(state.range(0)) * mb);
    // Keeps curl from using a proxy set in the environment; the quotes stop the shell from
    // expanding the star.
    const std::string cmd = "curl -s --noproxy '*' -o /dev/null " + server.url();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<long>(mb));
}

}  // namespace

// Wall time, because the server thread's work and the waiting on the socket do not show in the
// main thread's CPU time.
BENCHMARK(BM_gethttpdocument)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_curl)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();
