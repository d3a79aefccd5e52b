// TCP connections on the BSD socket interface.
#include "platform/connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/retry.h"

namespace tavimor::platform {

std::optional<std::uint32_t> ipv4_address(const std::string& name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found != nullptr) {
        const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        freeaddrinfo(found);
        return address;
    }
    if (found != nullptr) freeaddrinfo(found);
    const in_addr_t dotted = inet_addr(name.c_str());
    if (dotted == INADDR_NONE) return std::nullopt;
    return dotted;
}

bool Socket::open_ipv4() {
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0;
}

bool Socket::connect_ipv4(std::uint32_t address, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = address;
    return retry_on_eintr([&] { return ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to); }) == 0;
}

bool Socket::start_tls(const std::string& host, std::string& error) {
    if (fd_ < 0) {
        error = "no connection";
        return false;
    }
    tls_ = tls_start(fd_, host, Deadline{}, error);
    return tls_ != nullptr;
}

bool Socket::send_all(std::string_view bytes) {
    if (tls_) return tls_send_all(*tls_, bytes.data(), bytes.size(), Deadline{});
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            retry_on_eintr([&] { return ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL); });
        if (n < 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

long Socket::receive(char* to, std::size_t n) {
    if (tls_) return tls_receive(*tls_, to, n, Deadline{});
    return static_cast<long>(retry_on_eintr([&] { return ::recv(fd_, to, n, 0); }));
}

void Socket::close() {
    tls_.reset();
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

}  // namespace tavimor::platform
