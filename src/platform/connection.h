// The operating system's side of a TCP connection: name resolution, the
// socket descriptor, connect, and sends and receives with interrupted
// calls tried again.  The protocol-level session (lines, replies, pending
// output) is built on this in net/socket_session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/tls.h"

namespace tavimor::platform {

// IPv4 address (network byte order) of a host name, or of a dotted address
// the name service does not know; nullopt when neither gives one.
std::optional<std::uint32_t> ipv4_address(const std::string& name);

// An owned stream socket, closed when it goes out of scope.  Sockets are
// blocking and carry no time-outs.
class Socket {
public:
    Socket() = default;
    ~Socket() { close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool is_open() const { return fd_ >= 0; }

    // Creates a new IPv4 stream socket in place of any held; false when
    // the system gives none.
    bool open_ipv4();
    // Connects the socket to address (network byte order) and port.
    bool connect_ipv4(std::uint32_t address, std::uint16_t port);

    // Sends every byte (a peer that went away gives false, never a signal).
    bool send_all(std::string_view bytes);
    // One receive of up to n bytes: the count, 0 when the peer has closed,
    // -1 on an error.
    long receive(char* to, std::size_t n);

    // Starts TLS on the connected socket for host (see platform/tls.h);
    // from then on send_all and receive go through it.  False, with error
    // saying why, when TLS could not be started.
    bool start_tls(const std::string& host, std::string& error);
    bool is_tls() const { return tls_ != nullptr; }

    void close();

private:
    int fd_ = -1;
    TlsChannelPtr tls_;
};

}  // namespace tavimor::platform
