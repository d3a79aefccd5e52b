// Socket session layer: command lines, replies and pending output on top
// of the platform's socket.
#include "net/socket_session.h"

#include "frame/text_helpers.h"
#include "platform/net_wait.h"

namespace tavimor::net {

namespace {

// Pending output is handed over once it reaches this size.
constexpr std::size_t flush_threshold = 64 * 1024;

// A port text already known to be a whole number; -1 for one of more than
// a million either way, which no connection can use.
int port_number(std::string_view whole) {
    // Text that parse_whole cannot read also becomes -1. A value such as 70000 passes here and is
    // refused only by the 1 to 65535 check in open_connection.
    const long long v = parse_whole(whole).value_or(-1);
    return v > 1'000'000 || v < -1'000'000 ? -1 : static_cast<int>(v);
}

// Letters, digits, "-", "." and "_": anything else can be no name the
// name service knows, and asking it would only send a query off the machine.
bool could_be_host_name(std::string_view host) {
    if (host.empty()) return false;
    for (const char c : host) {
        // The ranges are plain ASCII whatever the locale, so a name with any byte above 127 is
        // refused.
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

HostPort split_host_port(std::string_view text, int default_port) {
    HostPort hp{std::string(text), default_port};
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return hp;
        // For "[::1]:2525" close is 4, so the three characters from position 1 give "::1" and rest
        // is ":2525".
        const std::string inside(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (!platform::is_ipv6_literal(inside)) return hp;
        // Text after the bracket that is not a colon and something more, as in "[::1]x" or
        // "[::1]:", leaves the host whole, brackets included.
        if (rest.empty()) {
            hp.host = inside;
        } else if (rest[0] == ':' && rest.size() > 1) {
            hp.host = inside;
            if (is_integer(rest.substr(1))) hp.port = port_number(rest.substr(1));
        }
        return hp;
    }
    // A bare IPv6 address has no room for a port: it is all host.
    if (text.find(':') != text.rfind(':') && platform::is_ipv6_literal(hp.host)) return hp;
    // The first colon splits: "a:b:c" gives host "a", and since "b:c" is not a number the default
    // port stays.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return hp;
    const std::string_view port = text.substr(colon + 1);
    if (is_integer(port)) hp.port = port_number(port);
    hp.host.assign(text.substr(0, colon));
    return hp;
}

platform::AddressList lookuphost(std::string_view host) {
    const std::string name(host);
    // A colon can stand only in an IPv6 literal, which needs no name service.
    if (host.find(':') != std::string_view::npos) return platform::numeric_addresses(name);
    if (!could_be_host_name(host)) return {};
    return platform::resolve_host(name);
}

Connection::~Connection() { close_connection(*this); }

bool Connection::flush(bool wipe) {
    if (failed_) return false;
    if (pending_.empty()) return true;
    const bool sent = socket_.send_all(pending_);
    // Wiping has to come after the send, which reads these bytes, and before clear, which sets the
    // size to 0. The volatile pointer keeps the compiler from dropping writes that nothing reads
    // again.
    if (wipe) {
        volatile char* p = pending_.data();
        for (std::size_t i = 0; i < pending_.size(); ++i) p[i] = 0;
    }
    pending_.clear();
    if (sent) {
        // Reached only when bytes really went out. A flush with nothing pending returns earlier,
        // so the lines of one multi-line reply keep adding to the same count.
        since_send_ = 0;
    } else {
        // Set here because note_socket_failure leaves failed_ alone for an ordinary broken
        // connection.
        failed_ = true;
        note_socket_failure();
    }
    return !failed_;
}

void Connection::note_socket_failure() {
    switch (socket_.fault()) {
    case platform::SocketFault::timed_out: give_up(Fault::timed_out); break;
    case platform::SocketFault::interrupted: give_up(Fault::interrupted); break;
    default:
        // Only the reason is noted, and an earlier one is kept. After a failed receive of this
        // sort, sending is still tried.
        if (fault_ == Fault::none) fault_ = Fault::broken;
        break;
    }
}

void Connection::give_up(Fault why) {
    // A specific reason may replace the general broken, but the first specific one stays.
    if (fault_ == Fault::none || fault_ == Fault::broken) fault_ = why;
    failed_ = true;
    // Dropping the lines keeps close_connection from trying to send them on a session that has
    // ended.
    pending_.clear();
}

bool Connection::within_cap(long received, std::size_t cap) {
    // The count must not be negative, or the cast would turn it into a huge size; callers deal
    // with a failed receive first. Exactly cap bytes still pass.
    since_send_ += static_cast<std::size_t>(received);
    if (since_send_ <= cap) return true;
    give_up(Fault::too_large);
    return false;
}

OpenStatus open_connection(Connection& c, std::string_view host, int port) {
    const platform::AddressList addresses = lookuphost(host);
    // Returns before the other overload closes anything, so an unknown host leaves an earlier
    // session in c open.
    if (addresses.empty()) return OpenStatus::host_unknown;
    return open_connection(c, addresses, port);
}

OpenStatus open_connection(Connection& c, const platform::AddressList& addresses, int port) {
    close_connection(c);
    // Cleared after the close, whose last flush may itself note a fault for the old session.
    c.fault_ = Fault::none;
    c.since_send_ = 0;
    // A refused port or an empty list leaves the fault at none, so transport_gave_up stays false.
    if (port < 1 || port > 65535 || addresses.empty()) return OpenStatus::connect_failed;
    c.max_bytes_ = platform::net_max_bytes();
    c.socket_.set_wait_limit(platform::net_timeout_ms());
    if (!c.socket_.connect_any(addresses, static_cast<std::uint16_t>(port))) {
        c.failed_ = true;
        c.note_socket_failure();
        return OpenStatus::connect_failed;
    }
    return OpenStatus::connected;
}

Fault connection_fault(const Connection& c) { return c.fault_; }

bool peer_is_loopback(const Connection& c) { return c.socket_.peer_is_loopback(); }
bool is_tls(const Connection& c) { return c.socket_.is_tls(); }

bool transport_gave_up(const Connection& c) {
    const Fault f = connection_fault(c);
    return f == Fault::timed_out || f == Fault::interrupted || f == Fault::too_large;
}

std::string send_line(Connection& c, std::string_view line, bool wait) {
    if (!c.has_socket() || c.failed_) return std::string(failure_marker);
    c.pending_.append(line);
    c.pending_.append("\r\n");
    if (wait) return read_reply(c);
    // An empty answer means only that no failure is known yet: a line still pending may fail in a
    // later call.
    if (c.pending_.size() >= flush_threshold && !c.flush()) return std::string(failure_marker);
    return {};
}

std::string send_secret_line(Connection& c, std::string_view line) {
    if (!c.has_socket() || c.failed_) return std::string(failure_marker);
    c.pending_.append(line);
    c.pending_.append("\r\n");
    // Flushed here because the flush in read_reply does not wipe. Lines already pending go out
    // ahead of this one and are overwritten with it.
    if (!c.flush(true)) return std::string(failure_marker);
    return read_reply(c);
}

std::string read_reply(Connection& c) {
    if (!c.has_socket() || transport_gave_up(c)) return std::string(failure_marker);
    if (!c.pending_.empty() && !c.flush()) return std::string(failure_marker);
    std::string text;
    char buffer[receive_unit];
    // The ending is tested on the whole text, so a CR and LF split between two receives still
    // count. After 10 receives, at most 2560 bytes, the text is returned even without CR LF, and
    // the rest waits for the next call.
    for (int count = 0; count < receive_limit && !text.ends_with("\r\n"); ++count) {
        const long n = c.socket_.receive(buffer, sizeof buffer);
        if (n < 0) {
            c.note_socket_failure();
            return std::string(failure_marker);
        }
        if (!c.within_cap(n, max_reply_bytes)) return std::string(failure_marker);
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

bool send_raw(Connection& c, std::string_view bytes) {
    if (!c.has_socket() || c.failed_) return false;
    c.pending_.append(bytes);
    return c.flush();
}

bool read_to_close(Connection& c, std::string& out, std::size_t piece) {
    if (!c.has_socket()) return false;
    if (!c.pending_.empty() && !c.flush()) return false;
    // A request for 0 bytes could bring nothing, and a count of 0 is taken below as the peer
    // having closed.
    if (piece == 0) piece = 1;
    while (true) {
        const std::size_t had = out.size();
        out.resize(had + piece);
        const long n = receive(c, out.data() + had, piece);
        // Cuts the unused tail off again; on an error that is the whole piece, including one that
        // passed the cap.
        out.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n == 0) return true;
        if (n < 0) return false;
    }
}

long receive(Connection& c, char* to, std::size_t n) {
    if (!c.has_socket() || transport_gave_up(c)) return -1;
    const long got = c.socket_.receive(to, n);
    if (got < 0) {
        c.note_socket_failure();
        return -1;
    }
    return c.within_cap(got, c.max_bytes_) ? got : -1;
}

bool start_tls(Connection& c, const std::string& host, std::string& error) {
    // Pending lines must leave before the handshake, since they belong to the unencrypted part of
    // the dialogue.
    if (!c.flush()) {
        error = "the connection failed";
        return false;
    }
    if (c.socket_.start_tls(host, error)) return true;
    c.note_socket_failure();
    return false;
}

void close_connection(Connection& c) {
    if (!c.has_socket()) return;
    if (!c.pending_.empty()) c.flush();
    c.socket_.close();
    c.pending_.clear();
    // Only the send state is reset; fault_ stays so that the client can still ask why the session
    // ended.
    c.failed_ = false;
}

}  // namespace tavimor::net
