// A scripted network peer for client tests: listens on an ephemeral port of
// 127.0.0.1 (or ::1), accepts one connection and plays a dialogue on its own thread
// (send these bytes, expect that line, take a message up to a terminator,
// close or reset), recording every byte the client sent.  Every wait is
// bounded, so a client that goes quiet fails the test instead of hanging it.
//
//     ScriptedPeer peer;
//     peer.send("220 relay ready\r\n").expect("HELO relay").send("250 ok\r\n");
//     peer.start();
//     ... run the client against peer.port() ...
//     const auto& seen = peer.finish();   // all bytes, and peer.errors()
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavimor::test {

class ScriptedPeer {
public:
    // Listens on 127.0.0.1, or on ::1 when ipv6; on an ephemeral port
    // unless port is given (listening() is false when it is taken).
    explicit ScriptedPeer(bool ipv6 = false, int port = 0) {
        listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage s{};
        socklen_t len;
        if (ipv6) {
            auto* a = reinterpret_cast<sockaddr_in6*>(&s);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            a->sin6_port = htons(static_cast<std::uint16_t>(port));
            len = sizeof *a;
            const int only = 1;
            ::setsockopt(listener_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        } else {
            auto* a = reinterpret_cast<sockaddr_in*>(&s);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            a->sin_port = htons(static_cast<std::uint16_t>(port));
            len = sizeof *a;
        }
        const int on = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&s), len) != 0 || ::listen(listener_, 4) != 0) {
            errors_.push_back("cannot listen");
            return;
        }
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&s), &len);
        port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
    }
    ~ScriptedPeer() {
        finish();
        if (listener_ >= 0) ::close(listener_);
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int port() const { return port_; }
    bool listening() const { return port_ != 0; }

    // Writes bytes in one send.
    ScriptedPeer& send(std::string bytes) {
        steps_.push_back([this, b = std::move(bytes)] { return write_all(b); });
        return *this;
    }
    // Writes each piece in its own send, pausing between them so that the
    // client receives them one at a time.
    ScriptedPeer& send_pieces(std::vector<std::string> pieces, int pause_ms = 60) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) pause(pause_ms);
            send(pieces[i]);
        }
        return *this;
    }
    // Writes bytes again and again until the client stops taking them
    // (it closed, or ends the script's wait), reading nothing meanwhile.
    ScriptedPeer& send_endless(std::string bytes) {
        steps_.push_back([this, b = std::move(bytes)] {
            while (write_all(b)) {
            }
            return false;
        });
        return *this;
    }
    // Reads one line (up to CR LF) and checks it equals line.
    ScriptedPeer& expect(std::string line) {
        steps_.push_back([this, l = std::move(line)] {
            std::string got;
            if (!read_line(got)) {
                errors_.push_back("expected \"" + l + "\", the client sent no complete line");
                return false;
            }
            if (got != l) errors_.push_back("expected \"" + l + "\", got \"" + got + "\"");
            return true;
        });
        return *this;
    }
    // Reads one line, whatever it is.
    ScriptedPeer& skip_line() {
        steps_.push_back([this] {
            std::string got;
            return read_line(got);
        });
        return *this;
    }
    // Reads up to and including terminator; the bytes before it become message().
    ScriptedPeer& take_until(std::string terminator = "\r\n.\r\n") {
        steps_.push_back([this, t = std::move(terminator)] {
            // Search only what is new (and the few bytes before it that
            // could start the terminator), so big messages cost linear time.
            std::size_t from = inbox_pos_;
            while (true) {
                const auto at = inbox_.find(t, from);
                if (at != std::string::npos) {
                    if (recording_) message_ = inbox_.substr(inbox_pos_, at - inbox_pos_);
                    inbox_pos_ = at + t.size();
                    return true;
                }
                if (!recording_) {
                    // Keep only what could be the start of the terminator.
                    const std::size_t keep = std::min(inbox_.size() - inbox_pos_, t.size() - 1);
                    inbox_.erase(inbox_pos_, inbox_.size() - keep - inbox_pos_);
                }
                from = std::max(inbox_pos_, inbox_.size() >= t.size() ? inbox_.size() - t.size() + 1 : 0);
                if (!receive_more()) {
                    errors_.push_back("the client closed before the end of its message");
                    return false;
                }
            }
        });
        return *this;
    }
    // Without recording, take_until drops the message as it arrives (for
    // benchmarks that send more than is worth keeping); message() stays
    // empty and finish() lacks the message bytes.
    ScriptedPeer& recording(bool on) {
        recording_ = on;
        return *this;
    }
    ScriptedPeer& pause(int ms) {
        steps_.push_back([ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            return true;
        });
        return *this;
    }
    // Closes the connection (an orderly FIN) and ends the script.
    ScriptedPeer& close() {
        steps_.push_back([this] {
            drop(false);
            return false;
        });
        return *this;
    }
    // Aborts the connection with a reset, so the client's next receive fails.
    ScriptedPeer& reset() {
        steps_.push_back([this] {
            drop(true);
            return false;
        });
        return *this;
    }

    // Starts the dialogue on its own thread.  Unless the script closes, the
    // peer reads on after its last step until the client closes.
    void start() { thread_ = std::thread([this] { run(); }); }

    // Waits for the dialogue to end; returns every byte the client sent.
    const std::string& finish() {
        if (thread_.joinable()) thread_.join();
        return inbox_;
    }
    const std::vector<std::string>& errors() const { return errors_; }
    bool accepted() const { return accepted_.load(); }
    // What take_until gathered.
    const std::string& message() const { return message_; }

    // Longest wait for the client at any one point (10 s unless set).
    ScriptedPeer& timeout(int ms) {
        timeout_ms = ms;
        return *this;
    }

private:
    void run() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) {
            errors_.push_back("the client never connected");
            return;
        }
        conn_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn_ < 0) {
            errors_.push_back("accept failed");
            return;
        }
        accepted_ = true;
        const int on = 1;
        ::setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        for (auto& step : steps_)
            if (!step()) break;
        if (conn_ >= 0) {
            while (receive_more()) {
            }
            drop(false);
        }
    }

    bool receive_more() {
        if (conn_ < 0) return false;
        pollfd p{conn_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) {
            errors_.push_back("the client went quiet");
            return false;
        }
        buffer_.resize(1 << 20);
        const ssize_t n = ::recv(conn_, buffer_.data(), buffer_.size(), 0);
        if (n <= 0) return false;
        inbox_.append(buffer_.data(), static_cast<std::size_t>(n));
        return true;
    }

    bool read_line(std::string& line) {
        while (true) {
            const auto at = inbox_.find("\r\n", inbox_pos_);
            if (at != std::string::npos) {
                line = inbox_.substr(inbox_pos_, at - inbox_pos_);
                inbox_pos_ = at + 2;
                return true;
            }
            if (!receive_more()) return false;
        }
    }

    bool write_all(const std::string& b) {
        std::size_t sent = 0;
        while (sent < b.size()) {
            const ssize_t n = ::send(conn_, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void drop(bool with_reset) {
        if (conn_ < 0) return;
        if (with_reset) {
            linger l{1, 0};
            ::setsockopt(conn_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(conn_);
        conn_ = -1;
    }

    int timeout_ms = 10000;
    int listener_ = -1;
    int conn_ = -1;
    int port_ = 0;
    std::atomic<bool> accepted_{false};
    std::vector<std::function<bool()>> steps_;
    std::thread thread_;
    std::string inbox_;
    std::size_t inbox_pos_ = 0;
    std::string message_;
    std::vector<char> buffer_;
    bool recording_ = true;
    std::vector<std::string> errors_;
};

}  // namespace tavimor::test
