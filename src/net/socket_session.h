// One TCP session (IPv6 or IPv4) for the Internet clients: split a host
// argument, connect by name or address literal, send command lines, read
// replies, close.  Every wait is bounded by TAVIMOR_NET_TIMEOUT and ended
// by a signal, and what a peer may send is capped (a mail server's reply,
// an answer of TAVIMOR_NET_MAX_BYTES).  A transport failure never throws:
// it shows as the reply "***", which no protocol code matches, so the
// client's next reply check stops its dialogue; transport_gave_up then
// tells the client to answer its transport-failure status.
//
// Lines sent without waiting for a reply are gathered and handed to the
// kernel in large writes (before any reply is read and when the session
// closes), so a message of many short lines costs a few system calls, not
// one per line; the bytes on the wire are the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/connection.h"

namespace tavimor::net {

inline constexpr std::string_view failure_marker = "***";

// Receives of at most receive_unit bytes, at most receive_limit of them per reply.
inline constexpr std::size_t receive_unit = 256;
inline constexpr int receive_limit = 10;
// The most a mail server may send in replies between two commands of
// ours (a reply line, or all the lines of one multi-line reply).
inline constexpr std::size_t max_reply_bytes = 64 * 1024;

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
// an int becomes -1, which open_connection refuses.  IPv6 literals:
// "[::1]:2525" gives ::1 and 2525, "[::1]" and a bare "::1" (an IPv6
// address of two or more colons, no brackets) the default port; brackets
// around anything but an IPv6 address leave the text whole.
HostPort split_host_port(std::string_view text, int default_port);

// Every address (IPv6 and IPv4) of a host name or address literal; empty
// when neither the literal form nor the name service knows it.  Texts that
// cannot be host names (blanks, brackets, a colon outside an IPv6 literal,
// ...) are refused without asking the name service.
platform::AddressList lookuphost(std::string_view host);

enum class OpenStatus { connected, host_unknown, connect_failed };

// What ended a session's transport, if anything did.
enum class Fault {
    none,
    broken,       // a send or receive failed (a reset), or no connect
    timed_out,    // a wait passed TAVIMOR_NET_TIMEOUT
    interrupted,  // a signal arrived during a wait
    too_large,    // the peer sent more than a cap allows
};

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
    friend OpenStatus open_connection(Connection&, const platform::AddressList&, int);
    friend std::string send_line(Connection&, std::string_view, bool);
    friend std::string read_reply(Connection&);
    friend std::string send_secret_line(Connection&, std::string_view);
    friend void close_connection(Connection&);
    friend bool send_raw(Connection&, std::string_view);
    friend bool read_to_close(Connection&, std::string&, std::size_t);
    friend long receive(Connection&, char*, std::size_t);
    friend bool start_tls(Connection&, const std::string&, std::string&);
    friend Fault connection_fault(const Connection&);
    friend bool peer_is_loopback(const Connection&);
    friend bool is_tls(const Connection&);
    // Hands the pending lines to the kernel; with wipe, their bytes are
    // overwritten before the buffer is emptied (a line that held a secret).
    bool flush(bool wipe = false);
    // Notes why the socket failed; a time-out or a signal ends the session.
    void note_socket_failure();
    void give_up(Fault why);
    // Counts received bytes against cap; false (and gives up) beyond it.
    bool within_cap(long received, std::size_t cap);

    platform::Socket socket_;
    std::string pending_;  // lines not yet handed to the kernel
    bool failed_ = false;  // a send failed or the session gave up: nothing more goes out
    Fault fault_ = Fault::none;
    std::size_t since_send_ = 0;  // bytes received since our last send
    std::size_t max_bytes_ = 0;   // TAVIMOR_NET_MAX_BYTES when the session opened
};

// Looks host up and connects, trying every address in turn.  When no
// connect succeeds the socket stays in the connection and is closed with
// it.  The session's settings (TAVIMOR_NET_TIMEOUT, TAVIMOR_NET_MAX_BYTES)
// are read from the environment here.
OpenStatus open_connection(Connection& c, std::string_view host, int port);
// Connects to the addresses that lookuphost gave.
OpenStatus open_connection(Connection& c, const platform::AddressList& addresses, int port);

// Why the session's transport failed; kept after close_connection, until
// the next open_connection.
Fault connection_fault(const Connection& c);
// A time-out, a signal or a cap ended the session: the client answers its
// transport-failure status, whatever step of its dialogue failed.
bool transport_gave_up(const Connection& c);

// True when the session's peer is a loopback address (a secret may go to it
// in the clear) / when the session runs over TLS.
bool peer_is_loopback(const Connection& c);
bool is_tls(const Connection& c);

// Sends line + CR LF.  With wait, returns the next reply (read_reply);
// without, "".  "***" when the send failed (or an earlier one did).  Lines
// longer than 998 characters are sent whole: the clients build them only
// from over-long values their callers gave.
std::string send_line(Connection& c, std::string_view line, bool wait);

// As send_line with wait, for a line that carries a password or token: the
// line goes out at once and the session's copy of it is overwritten.
std::string send_secret_line(Connection& c, std::string_view line);

// One reply: receives of up to 256 bytes until the text ends with CR LF, at
// most 10 receives (a receive of 0 bytes, the peer having closed, counts).
// "***" when a receive fails, whatever had arrived, and when the replies
// since our last send pass max_reply_bytes.
std::string read_reply(Connection& c);

// Sends bytes as they are (no CR LF added), after any pending lines; false
// when the send failed.
bool send_raw(Connection& c, std::string_view bytes);

// Receives in pieces of up to `piece` bytes until the peer closes (a
// receive gives nothing), appending everything to out; false when a
// receive failed or the answer passed TAVIMOR_NET_MAX_BYTES (out keeps
// what had arrived).
bool read_to_close(Connection& c, std::string& out, std::size_t piece = 10240);

// One receive of up to n bytes straight from the socket, for answers read
// in the client's own pieces (pending lines are not handed over first):
// the count, 0 when the peer has closed, -1 on an error, a time-out, a
// signal, without a socket, or once the bytes received since our last
// send pass TAVIMOR_NET_MAX_BYTES.
long receive(Connection& c, char* to, std::size_t n);

// Hands over pending lines and starts TLS on the connection for host (a
// name or an address literal); false, with error saying why, when it could
// not be started (the connection is then of no further use).
bool start_tls(Connection& c, const std::string& host, std::string& error);

// Hands over pending lines and closes the socket, if there is one.
void close_connection(Connection& c);

}  // namespace tavimor::net
