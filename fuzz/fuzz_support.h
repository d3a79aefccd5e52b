// Shared pieces of the fuzz targets: cutting an input into fields, calling
// an entry point the way the interpreter does, running a REXX program
// in-process through Regina with the library's entry points registered from
// this (instrumented) executable, and a loopback peer that plays the input
// back as a server's replies.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tavimor.h"

namespace fuzz {

inline std::string_view view(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The input cut at NUL bytes into at most n fields (the last keeps the
// rest); missing fields are empty.
inline std::vector<std::string_view> fields(std::string_view all, std::size_t n) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < n) {
        const auto nul = all.find('\0');
        if (nul == std::string_view::npos) break;
        out.push_back(all.substr(0, nul));
        all.remove_prefix(nul + 1);
    }
    out.push_back(all);
    while (out.size() < n) out.emplace_back();
    return out;
}

// Calls an entry point with the given arguments (a null pointer for none)
// and a 256-byte result buffer, as Regina does; returns the result text.
inline std::string call(RexxFunctionHandler* fn, const std::vector<std::string_view>& args, APIRET* rc = nullptr) {
    std::vector<RXSTRING> argv(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        argv[i].strptr = const_cast<char*>(args[i].data());
        argv[i].strlength = args[i].size();
    }
    char buffer[256];
    RXSTRING result{sizeof buffer, buffer};
    const APIRET r = fn("FUZZ", static_cast<ULONG>(argv.size()), argv.data(), "SESSION", &result);
    if (rc) *rc = r;
    std::string text = r == 0 ? std::string(result.strptr, result.strlength) : std::string();
    if (result.strptr != buffer) RexxFreeMemory(result.strptr);
    return text;
}

// Registers an entry point of this executable under its REXX name.
inline void register_function(const char* name, RexxFunctionHandler* fn) {
    RexxRegisterFunctionExe(name, fn);
}

// Runs source as an in-storage REXX program with the given arguments and
// returns its result ("" when it failed).
inline std::string rexx(const std::string& source, const std::vector<std::string_view>& args) {
    std::string program = "options NOEXT_COMMANDS_AS_FUNCS\n" + source + "\n";
    std::vector<RXSTRING> argv(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        argv[i].strptr = const_cast<char*>(args[i].data());
        argv[i].strlength = args[i].size();
    }
    RXSTRING instore[2];
    instore[0].strptr = program.data();
    instore[0].strlength = program.size();
    instore[1].strptr = nullptr;
    instore[1].strlength = 0;
    RXSTRING result{0, nullptr};
    SHORT retcode = 0;
    RexxStart(static_cast<LONG>(argv.size()), argv.data(), "fuzz", instore, "SYSTEM", RXFUNCTION, nullptr,
              &retcode, &result);
    std::string out;
    if (result.strptr != nullptr) {
        out.assign(result.strptr, result.strlength);
        RexxFreeMemory(result.strptr);
    }
    if (instore[1].strptr != nullptr) RexxFreeMemory(instore[1].strptr);
    return out;
}

// A server on 127.0.0.1 that plays the input back as replies, on its own
// thread, to every connection made until stop().  Replies are the input cut
// after each CR LF, so that every reply but the last is one the client
// takes as complete.  With greet, the first reply goes out on connecting
// and each further one after every line the client sends, or when the
// client has been quiet for 5 ms (it then waits for the rest of a reply of
// several lines) (SMTP, POP3, daytime); without, the whole input goes out
// after the client's first line (HTTP).  Then the peer closes and takes in what the client still
// sends.  Every wait is bounded so that a quiet client cannot hang a run.
class Peer {
public:
    Peer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 16) != 0 ||
            ::pipe(wake_) != 0)
            std::abort();
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Peer() {
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }
    int port() const { return port_; }

    void play(std::string_view input, bool greet) {
        replies_.clear();
        whole_ = std::string(input);
        while (!input.empty()) {
            const auto end = input.find("\r\n");
            const std::size_t n = end == std::string_view::npos ? input.size() : end + 2;
            replies_.emplace_back(input.substr(0, n));
            input.remove_prefix(n);
        }
        greet_ = greet;
        thread_ = std::thread([this] { serve(); });
    }
    void stop() {
        if (!thread_.joinable()) return;
        const char c = 0;
        if (::write(wake_[1], &c, 1) != 1) std::abort();
        thread_.join();
        char d;
        if (::read(wake_[0], &d, 1) != 1) std::abort();
    }

private:
    static bool ready(int fd, short events, int ms) {
        pollfd p{fd, events, 0};
        return ::poll(&p, 1, ms) > 0 && (p.revents & (events | POLLHUP | POLLERR));
    }
    static void send_all(int fd, std::string_view b) {
        while (!b.empty()) {
            const ssize_t w = ::send(fd, b.data(), b.size(), MSG_NOSIGNAL);
            if (w <= 0) return;
            b.remove_prefix(static_cast<std::size_t>(w));
        }
    }
    void serve() {
        for (;;) {
            pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(p, 2, 5000) <= 0 || (p[1].revents & POLLIN)) return;
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            handle(fd);
            ::close(fd);
        }
    }
    void handle(int fd) {
        char buf[4096];
        if (!greet_) {
            while (ready(fd, POLLIN, 1000)) {
                const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
                if (r <= 0) break;
                if (std::memchr(buf, '\n', static_cast<std::size_t>(r))) {
                    send_all(fd, whole_);
                    break;
                }
            }
        } else {
            std::size_t next = 0;
            if (next < replies_.size()) send_all(fd, replies_[next++]);
            while (next < replies_.size()) {
                if (!ready(fd, POLLIN, 5)) {
                    // The client is quiet, so it waits for more: the rest of
                    // a reply of several lines, say.
                    send_all(fd, replies_[next++]);
                    continue;
                }
                const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
                if (r <= 0) break;
                for (ssize_t i = 0; i < r && next < replies_.size(); ++i)
                    if (buf[i] == '\n') send_all(fd, replies_[next++]);
            }
        }
        ::shutdown(fd, SHUT_WR);
        while (ready(fd, POLLIN, 100) && ::recv(fd, buf, sizeof buf, 0) > 0) {
        }
    }

    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    bool greet_ = true;
    std::string whole_;
    std::vector<std::string> replies_;
    std::thread thread_;
};

// Keeps every connection and name lookup of the process on this machine:
// a fuzzed answer may name any host (a redirection, say), and the run must
// never send anything beyond 127.0.0.1.  Include in one file of a target.
#define FUZZ_LOOPBACK_ONLY                                                                          \
    extern "C" int getaddrinfo(const char*, const char*, const struct addrinfo*, struct addrinfo**) { \
        return -2; /* EAI_NONAME */                                                                 \
    }                                                                                               \
    extern "C" int connect(int fd, const struct sockaddr* to, socklen_t len) {                     \
        const auto* in = reinterpret_cast<const sockaddr_in*>(to);                                  \
        if (to->sa_family != AF_INET || (ntohl(in->sin_addr.s_addr) >> 24) != 127) {                \
            errno = ECONNREFUSED;                                                                   \
            return -1;                                                                              \
        }                                                                                           \
        return static_cast<int>(::syscall(SYS_connect, fd, to, len));                              \
    }

}  // namespace fuzz
