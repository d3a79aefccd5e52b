// TLS for the network clients, over a connected socket: OpenSSL 3 is
// loaded with dlopen when the first TLS connection is made, so a script
// that never speaks TLS pays nothing for it.  The peer is verified by
// default (the chain against the system's trusted certificates, found by
// directory lookup; the host name or address checked; SNI for names; TLS
// 1.2 at least); TAVIMOR_TLS_VERIFY=off in the environment, and only
// there, turns the checks off for test servers.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace tavimor::platform {

// The end of a bounded wait, in the clock of poll(): no deadline waits for
// ever.  The clients take theirs from TAVIMOR_NET_TIMEOUT.
struct Deadline {
    long long at_ms = -1;  // steady-clock milliseconds; -1: none
};

class TlsChannel;  // one TLS session over a socket; opaque outside tls.cpp

struct TlsChannelDeleter {
    void operator()(TlsChannel* channel) const;
};
using TlsChannelPtr = std::unique_ptr<TlsChannel, TlsChannelDeleter>;

// Starts a TLS client on the connected socket fd for host (a name or an
// address literal, without brackets) and completes the handshake before
// deadline.  Null on failure, with error holding one line that says why
// (libssl missing, verification failed, handshake failed, time-out).
TlsChannelPtr tls_start(int fd, const std::string& host, Deadline deadline, std::string& error);

// Sends every byte; false on a failure or when the deadline passed.
bool tls_send_all(TlsChannel& channel, const char* data, std::size_t size, Deadline deadline);

// One receive of up to size bytes: the count, 0 when the peer has ended
// the session (a close_notify or the connection closed), -1 on a failure
// or when the deadline passed.
long tls_receive(TlsChannel& channel, char* to, std::size_t size, Deadline deadline);

}  // namespace tavimor::platform
