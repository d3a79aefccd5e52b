// Socket session layer: command lines, replies and pending output on top
// of the platform's socket.
#include "net/socket_session.h"

#include "frame/text_helpers.h"

namespace tavimor::net {

namespace {

// Pending output is handed over once it reaches this size.
constexpr std::size_t flush_threshold = 64 * 1024;

// A port text already known to be a whole number; -1 for one of more than
// a million either way, which no connection can use.
int port_number(std::string_view whole) {
    const long long v = parse_whole(whole).value_or(-1);
    return v > 1'000'000 || v < -1'000'000 ? -1 : static_cast<int>(v);
}

// Letters, digits, "-", "." and "_": anything else can be no name the
// name service knows, and asking it would only send a query off the machine.
bool could_be_host_name(std::string_view host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '.' || c == '_';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

HostPort split_host_port(std::string_view text, int default_port) {
    HostPort hp{std::string(text), default_port};
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return hp;
    const std::string_view port = text.substr(colon + 1);
    if (is_integer(port)) hp.port = port_number(port);
    hp.host.assign(text.substr(0, colon));
    return hp;
}

std::optional<std::uint32_t> lookuphost(std::string_view host) {
    if (!could_be_host_name(host)) return std::nullopt;
    return platform::ipv4_address(std::string(host));
}

Connection::~Connection() { close_connection(*this); }

bool Connection::flush() {
    if (failed_) return false;
    if (!socket_.send_all(pending_)) failed_ = true;
    pending_.clear();
    return !failed_;
}

OpenStatus open_connection(Connection& c, std::string_view host, int port) {
    const auto address = lookuphost(host);
    if (!address) return OpenStatus::host_unknown;
    return open_connection(c, *address, port);
}

OpenStatus open_connection(Connection& c, std::uint32_t address, int port) {
    close_connection(c);
    if (port < 1 || port > 65535) return OpenStatus::connect_failed;
    if (!c.socket_.open_ipv4()) return OpenStatus::connect_failed;
    if (!c.socket_.connect_ipv4(address, static_cast<std::uint16_t>(port))) {
        c.failed_ = true;
        return OpenStatus::connect_failed;
    }
    return OpenStatus::connected;
}

std::string send_line(Connection& c, std::string_view line, bool wait) {
    if (!c.has_socket() || c.failed_) return std::string(failure_marker);
    c.pending_.append(line);
    c.pending_.append("\r\n");
    if (wait) return read_reply(c);
    if (c.pending_.size() >= flush_threshold && !c.flush()) return std::string(failure_marker);
    return {};
}

std::string read_reply(Connection& c) {
    if (!c.has_socket()) return std::string(failure_marker);
    if (!c.pending_.empty() && !c.flush()) return std::string(failure_marker);
    std::string text;
    char buffer[receive_unit];
    for (int count = 0; count < receive_limit && !text.ends_with("\r\n"); ++count) {
        const long n = c.socket_.receive(buffer, sizeof buffer);
        if (n < 0) return std::string(failure_marker);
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
    if (piece == 0) piece = 1;
    while (true) {
        const std::size_t had = out.size();
        out.resize(had + piece);
        const long n = c.socket_.receive(out.data() + had, piece);
        out.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n == 0) return true;
        if (n < 0) return false;
    }
}

long receive(Connection& c, char* to, std::size_t n) {
    if (!c.has_socket()) return -1;
    return c.socket_.receive(to, n);
}

bool start_tls(Connection& c, const std::string& host, std::string& error) {
    if (!c.flush()) {
        error = "the connection failed";
        return false;
    }
    return c.socket_.start_tls(host, error);
}

void close_connection(Connection& c) {
    if (!c.has_socket()) return;
    if (!c.pending_.empty()) c.flush();
    c.socket_.close();
    c.pending_.clear();
    c.failed_ = false;
}

}  // namespace tavimor::net
