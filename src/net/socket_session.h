// One blocking IPv4 TCP session for the Internet clients: split a
// "host:port" argument, connect by name or dotted address, send command
// lines, read replies, close.  Sockets are blocking and no time-outs are
// set.  A transport failure never throws: it shows as the reply "***",
// which no protocol code matches, so the client's next reply check stops
// its dialogue.
//
// Lines sent without waiting for a reply are gathered and handed to the
// kernel in large writes (before any reply is read and when the session
// closes), so a message of many short lines costs a few system calls, not
// one per line; the bytes on the wire are the same.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/connection.h"

namespace tavimor::net {

inline constexpr std::string_view failure_marker = "***";

// Receives of at most receive_unit bytes, at most receive_limit of them per reply.
inline constexpr std::size_t receive_unit = 256;
inline constexpr int receive_limit = 10;

inline constexpr int smtp_port = 25;
inline constexpr int pop3_port = 110;
inline constexpr int daytime_port = 13;

struct HostPort {
    std::string host;
    int port = 0;
};

// "name:2525" gives name and 2525; a non-numeric port is cut off the host
// but leaves default_port; a colon at the first or last position leaves
// the text whole (it then fails the lookup).  A port number too large for
// an int becomes -1, which open_connection refuses.
HostPort split_host_port(std::string_view text, int default_port);

// IPv4 address (network byte order) of a host name or dotted address; none
// when neither the name service nor the dotted form knows it.  Texts that
// cannot be host names (blanks, colons, ...) are refused without asking the
// name service.
std::optional<std::uint32_t> lookuphost(std::string_view host);

enum class OpenStatus { connected, host_unknown, connect_failed };

// A session's socket and the lines not yet handed to it.  The destructor
// closes it, so every path out of a client closes its socket.
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // True once a socket was created, connected or not.
    bool has_socket() const { return socket_.is_open(); }

private:
    friend OpenStatus open_connection(Connection&, std::uint32_t, int);
    friend std::string send_line(Connection&, std::string_view, bool);
    friend std::string read_reply(Connection&);
    friend void close_connection(Connection&);
    friend bool send_raw(Connection&, std::string_view);
    friend bool read_to_close(Connection&, std::string&, std::size_t);
    friend long receive(Connection&, char*, std::size_t);
    friend bool start_tls(Connection&, const std::string&, std::string&);
    bool flush();

    platform::Socket socket_;
    std::string pending_;  // lines not yet handed to the kernel
    bool failed_ = false;  // a send failed: the stream is broken from here on
};

// Looks host up and connects.  When the connect fails the socket stays in
// the connection and is closed with it.
OpenStatus open_connection(Connection& c, std::string_view host, int port);
// Connects to an address that lookuphost gave.
OpenStatus open_connection(Connection& c, std::uint32_t address, int port);

// Sends line + CR LF.  With wait, returns the next reply (read_reply);
// without, "".  "***" when the send failed (or an earlier one did).  Lines
// longer than 998 characters are sent whole: the clients build them only
// from over-long values their callers gave.
std::string send_line(Connection& c, std::string_view line, bool wait);

// One reply: receives of up to 256 bytes until the text ends with CR LF, at
// most 10 receives (a receive of 0 bytes, the peer having closed, counts).
// "***" when a receive fails, whatever had arrived.
std::string read_reply(Connection& c);

// Sends bytes as they are (no CR LF added), after any pending lines; false
// when the send failed.
bool send_raw(Connection& c, std::string_view bytes);

// Receives in pieces of up to `piece` bytes until the peer closes (a
// receive gives nothing), appending everything to out; false when a
// receive failed (out keeps what had arrived).
bool read_to_close(Connection& c, std::string& out, std::size_t piece = 10240);

// One receive of up to n bytes straight from the socket, for answers read
// in the client's own pieces (pending lines are not handed over first):
// the count, 0 when the peer has closed, -1 on an error or without a socket.
long receive(Connection& c, char* to, std::size_t n);

// Hands over pending lines and starts TLS on the connection for host (a
// name or an address literal); false, with error saying why, when it could
// not be started (the connection is then of no further use).
bool start_tls(Connection& c, const std::string& host, std::string& error);

// Hands over pending lines and closes the socket, if there is one.
void close_connection(Connection& c);

}  // namespace tavimor::net
