// The operating system's side of a TCP connection: name resolution for
// IPv6 and IPv4, the socket descriptor, a connect that tries every address
// in turn, and sends and receives whose every wait is bounded (see
// platform/net_wait.h).  The protocol-level session (lines, replies,
// pending output, size caps) is built on this in net/socket_session.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net_wait.h"
#include "platform/tls.h"

namespace tavimor::platform {

// One socket address (IPv6 or IPv4, port left 0) as the resolver gave it.
struct Address {
    std::array<unsigned char, 128> bytes{};  // room for any sockaddr
    std::uint32_t length = 0;
    int family = 0;
};
using AddressList = std::vector<Address>;

// The addresses of an address literal (IPv4 in any form the C library
// reads, IPv6 without brackets, optionally with a "%zone"), found without
// asking the name service; empty for anything else.
AddressList numeric_addresses(const std::string& text);

// Every address of a host name or address literal, in the resolver's
// order: a literal first as such, then the name service (IPv6 and IPv4
// alike; no AI_ADDRCONFIG, which hides ::1 on a machine that has no other
// IPv6 address).  Empty when neither knows it.
AddressList resolve_host(const std::string& name);

// True for a text that is an IPv6 address literal (no brackets).
bool is_ipv6_literal(const std::string& text);

// The address as text: "127.0.0.1", "::1".
std::string address_text(const Address& address);

// True for an address of this machine's loopback interface (127.0.0.0/8,
// ::1, and 127.x in IPv4-mapped form).
bool is_loopback(const Address& address);

// Why the last connect, send or receive of a socket failed.
enum class SocketFault { none, failed, timed_out, interrupted };

// An owned stream socket, closed when it goes out of scope.  The
// descriptor is non-blocking; each wait on it ends after the socket's wait
// limit or when a signal arrives (also one that arrived since the last
// wait: a SignalGate is held while the socket is open).
class Socket {
public:
    Socket() = default;
    ~Socket() { close(); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool is_open() const { return fd_ >= 0; }

    // The longest single wait from now on, in milliseconds (0: none).
    void set_wait_limit(long long ms) { wait_limit_ms_ = ms; }

    // Connects to port on each address in turn until one answers, in place
    // of any socket held.  When none does, the last attempt's socket stays
    // open (and fault() says why); false.  A signal stops the attempts.
    bool connect_any(const AddressList& addresses, std::uint16_t port);

    // Sends every byte (a peer that went away gives false, never a signal).
    bool send_all(std::string_view bytes);
    // One receive of up to n bytes: the count, 0 when the peer has closed,
    // -1 on an error, a time-out or a signal (fault() tells which).
    long receive(char* to, std::size_t n);

    // Starts TLS on the connected socket for host (see platform/tls.h),
    // the handshake bounded by the wait limit; from then on send_all and
    // receive go through it.  False, with error saying why, when TLS could
    // not be started.
    bool start_tls(const std::string& host, std::string& error);
    bool is_tls() const { return tls_ != nullptr; }

    SocketFault fault() const { return fault_; }

    // The address the socket is connected to (meaningful once connected).
    const Address& peer() const { return peer_; }
    // True once connected to a loopback address: the one peer a secret may
    // be sent to in the clear.
    bool peer_is_loopback() const { return connected_ && is_loopback(peer_); }

    void close();

private:
    Deadline next_deadline() const;
    void close_descriptor();
    // Records why a call failed: the deadline passed, a signal, or else.
    void note_failure(Deadline deadline, bool interrupted);

    std::optional<SignalGate> gate_;  // held while a descriptor is
    int fd_ = -1;
    bool connected_ = false;  // a socket whose connect failed gives -1, not a close
    long long wait_limit_ms_ = 0;
    std::size_t unchecked_ = 0;  // bytes received since the last look for a signal
    SocketFault fault_ = SocketFault::none;
    Address peer_{};
    TlsChannelPtr tls_;
};

}  // namespace tavimor::platform
