// TCP connections on the BSD socket interface: getaddrinfo, non-blocking
// connect, and sends and receives that wait with poll.
#include "platform/connection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net_wait.h"

namespace tavimor::platform {

namespace {

// Bytes received without a wait between two looks for a held-back signal.
constexpr std::size_t signal_check_bytes = 64 * 1024;

// Any resolver failure comes back as an empty list, without its reason. The stream hint keeps
// getaddrinfo from listing the same address once per socket type.
AddressList lookup(const std::string& name, int flags, int family) {
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    AddressList list;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0) {
        for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
            // An address longer than the storage is skipped, which keeps the memcpy within bytes.
            if (a->ai_addrlen > sizeof(Address::bytes)) continue;
            Address address;
            std::memcpy(address.bytes.data(), a->ai_addr, a->ai_addrlen);
            address.length = static_cast<std::uint32_t>(a->ai_addrlen);
            address.family = a->ai_family;
            list.push_back(address);
        }
    }
    if (found != nullptr) freeaddrinfo(found);
    return list;
}

// The lookup passes no service, so its addresses carry no port; it is stored here in network byte
// order, at the place the family dictates.
void set_port(Address& address, std::uint16_t port) {
    if (address.family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(address.bytes.data())->sin6_port = htons(port);
    else
        reinterpret_cast<sockaddr_in*>(address.bytes.data())->sin_port = htons(port);
}

}  // namespace

// AI_NUMERICHOST makes getaddrinfo only parse the text, so no name server is asked and a host name
// gives an empty list.
AddressList numeric_addresses(const std::string& text) {
    if (text.empty()) return {};
    return lookup(text, AI_NUMERICHOST, AF_UNSPEC);
}

// A literal address is settled by parsing alone; only other names go on to a real lookup, which
// may block.
AddressList resolve_host(const std::string& name) {
    AddressList list = numeric_addresses(name);
    if (list.empty() && !name.empty()) list = lookup(name, 0, AF_UNSPEC);
    return list;
}

bool is_ipv6_literal(const std::string& text) {
    return !text.empty() && !lookup(text, AI_NUMERICHOST, AF_INET6).empty();
}

// Gives the bare address without its port. A family other than IPv6 is read as IPv4, and one
// inet_ntop does not support gives an empty string.
std::string address_text(const Address& address) {
    char text[INET6_ADDRSTRLEN] = "";
    const void* raw = address.family == AF_INET6
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address.bytes.data())->sin6_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address.bytes.data())->sin_addr);
    if (inet_ntop(address.family, raw, text, sizeof text) == nullptr) return {};
    return text;
}

bool is_loopback(const Address& address) {
    if (address.family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address.bytes.data());
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address.family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address.bytes.data());
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr)) return true;
        // ::ffff:127.x.y.z, an IPv4 loopback address in IPv6 form
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// Taken anew at the start of each operation, so the limit applies per call or per connection
// attempt, not to the life of the connection.
Deadline Socket::next_deadline() const { return deadline_after(wait_limit_ms_); }

// The order matters: an interruption is reported as such even when the deadline has passed too,
// and a failure noticed after the deadline counts as a time-out.
void Socket::note_failure(Deadline deadline, bool interrupted) {
    if (interrupted)
        fault_ = SocketFault::interrupted;
    else if (deadline_passed(deadline))
        fault_ = SocketFault::timed_out;
    else
        fault_ = SocketFault::failed;
}

// Tries the addresses in order until one connects. Each attempt has its own deadline, so three
// silent addresses can take three times the limit. When all fail, fault_ describes the last
// attempt; an empty list gives failed. An interruption ends the search at once instead of moving
// on to the next address.
bool Socket::connect_any(const AddressList& addresses, std::uint16_t port) {
    close();
    fault_ = SocketFault::failed;
    // Held across all attempts and after connecting until close(); close_descriptor, called
    // between attempts, leaves it in place.
    gate_.emplace();
    for (Address to : addresses) {
        // Releases the descriptor of the previous failed attempt before fd_ is overwritten.
        close_descriptor();
        if (signal_pending()) {
            fault_ = SocketFault::interrupted;
            return false;
        }
        set_port(to, port);
        // Non-blocking, so that connect returns at once and the waiting is done under the
        // deadline; close-on-exec keeps the descriptor out of programs started later.
        fd_ = ::socket(to.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd_ < 0) {
            fault_ = SocketFault::failed;
            continue;
        }
        const Deadline deadline = next_deadline();
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(to.bytes.data()), to.length) == 0) {
            fault_ = SocketFault::none;
            connected_ = true;
            peer_ = to;
            return true;
        }
        if (errno == EINTR) {
            fault_ = SocketFault::interrupted;
            return false;
        }
        // EINPROGRESS is the normal answer of a non-blocking connect; any other error settles this
        // address.
        if (errno != EINPROGRESS) {
            fault_ = SocketFault::failed;
            continue;
        }
        const WaitResult waited = wait_ready(fd_, true, deadline);
        if (waited == WaitResult::interrupted) {
            fault_ = SocketFault::interrupted;
            return false;
        }
        if (waited == WaitResult::timed_out) {
            fault_ = SocketFault::timed_out;
            continue;
        }
        // Writable only means that the attempt has ended, well or badly; SO_ERROR holds the
        // outcome.
        int error = 0;
        socklen_t length = sizeof error;
        // A reset means the peer had accepted and then aborted before we
        // looked: the connect itself succeeded, and the first receive
        // reports the reset as it would have on a blocking socket.
        if (waited == WaitResult::ready && ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
            (error == 0 || error == ECONNRESET)) {
            fault_ = SocketFault::none;
            connected_ = true;
            peer_ = to;
            return true;
        }
        fault_ = SocketFault::failed;
    }
    return false;
}

bool Socket::start_tls(const std::string& host, std::string& error) {
    if (!connected_) {
        error = "no connection";
        return false;
    }
    if (signal_pending()) {
        error = "interrupted";
        fault_ = SocketFault::interrupted;
        return false;
    }
    const Deadline deadline = next_deadline();
    {
        // The block ends the gate's scope before signal_pending() is asked below.
        const OpenSignalGate open;
        tls_ = tls_start(fd_, host, deadline, error);
    }
    // A handshake that a time-out or a signal ended is a transport failure
    // like any other wait; a refused certificate is not.
    if (tls_ == nullptr) note_failure(deadline, signal_pending());
    return tls_ != nullptr;
}

// One deadline covers the whole text, however many sends it takes. On false, part of the text may
// already have gone out. Without a connection fault_ keeps its earlier value.
bool Socket::send_all(std::string_view bytes) {
    if (!connected_) return false;
    const Deadline deadline = next_deadline();
    if (tls_) {
        if (signal_pending()) {
            fault_ = SocketFault::interrupted;
            return false;
        }
        const OpenSignalGate open;
        if (tls_send_all(*tls_, bytes.data(), bytes.size(), deadline)) return true;
        note_failure(deadline, false);
        return false;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (signal_pending()) {
            fault_ = SocketFault::interrupted;
            return false;
        }
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that could end the process. A send may take only part: if 60 of 100 bytes go
        // out, the next turn sends the remaining 40.
        const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            fault_ = errno == EINTR ? SocketFault::interrupted : SocketFault::failed;
            return false;
        }
        // The send buffer is full; wait until it has room, then try again from the same position.
        const WaitResult waited = wait_ready(fd_, true, deadline);
        if (waited != WaitResult::ready) {
            note_failure(deadline, waited == WaitResult::interrupted);
            return false;
        }
    }
    return true;
}

// On a plain socket this returns as soon as some bytes are there, not when n have arrived; 0 means
// the peer has closed its side, and -1 comes with the reason in fault_ if there was a connection.
long Socket::receive(char* to, std::size_t n) {
    if (!connected_) return -1;
    const Deadline deadline = next_deadline();
    if (tls_) {
        if (signal_pending()) {
            fault_ = SocketFault::interrupted;
            return -1;
        }
        const OpenSignalGate open;
        const long got = tls_receive(*tls_, to, n, deadline);
        if (got < 0) note_failure(deadline, false);
        return got;
    }
    while (true) {
        const ssize_t got = ::recv(fd_, to, n, 0);
        // A peer that always has more would otherwise keep a client from
        // ever waiting, and so from seeing the signal: look now and then.
        if (got > 0 && (unchecked_ += static_cast<std::size_t>(got)) >= signal_check_bytes) {
            // The count carries over between calls: starting from 0, with 16 KiB per receive, the
            // fourth one gets here.
            unchecked_ = 0;
            if (signal_pending()) {
                fault_ = SocketFault::interrupted;
                return -1;
            }
        }
        if (got >= 0) return static_cast<long>(got);
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            fault_ = errno == EINTR ? SocketFault::interrupted : SocketFault::failed;
            return -1;
        }
        const WaitResult waited = wait_ready(fd_, false, deadline);
        if (waited != WaitResult::ready) {
            note_failure(deadline, waited == WaitResult::interrupted);
            return -1;
        }
    }
}

void Socket::close_descriptor() {
    // The TLS session was started on this descriptor, so it is ended while the descriptor is still
    // open.
    tls_.reset();
    connected_ = false;
    if (fd_ >= 0) ::close(fd_);
    // Marks the descriptor as gone, so a repeated call cannot close a number the system has since
    // given to something else.
    fd_ = -1;
}

void Socket::close() {
    close_descriptor();
    gate_.reset();
}

}  // namespace tavimor::platform
