// pop3mail: one POP3 session that counts the messages of a mailbox or
// copies them, raw, into a stem of the calling script, deleting them from
// the server in FETCH mode.  The session may run over TLS (pop3s://, or
// STLS: required by pop3://, taken when offered by a bare host) and logs in
// with AUTH PLAIN, XOAUTH2 (a token in POP3MAIL_TOKEN) or USER and PASS.
//
// Choices where callers leave room:
// - a greeting that is not "+OK" gives status 5, as if no POP3 server had
//   answered: no command but QUIT is sent;
// - CAPA is asked after the greeting, and again after STLS (what a server
//   said before TLS may have been forged); a server that refuses CAPA is
//   taken to offer neither STLS nor SASL;
// - an STLS "+OK" whose receive holds more than its line fails as TLS does:
//   those bytes came before the handshake, so anyone on the path may have
//   written them, and they are never read as replies;
// - no password or token goes in the clear except to a loopback peer: a
//   plain session to any other host ends with status 8 before USER;
// - an "[AUTH]" refusal of USER (RFC 3206: Dovecot's "Plaintext
//   authentication disallowed") is status 8, not "user refused"; a refused
//   password stays 3 whatever its code (servers say "[AUTH]" for a wrong
//   password too), unless the refusal names plaintext on a session
//   without TLS;
// - a STAT count that is not a whole number (or is negative, or beyond a
//   million millions) counts as 0;
// - a mode whose first word is READ, FETCH or HEADER but that is not that
//   word alone fills the stem form's tail 0, logs in and retrieves nothing;
//   any other mode is a count query;
// - a refused RETR or TOP (a single "-ERR" line) is recognised from its
//   status line, so the receive loop stops at once: nothing is stored for
//   that message and the status is 2;
// - HEADER mode sends "TOP n 0": the line count is not optional, and
//   servers refuse a TOP without it; with 0 lines of the body the answer
//   is the message's header and the empty line after it;
// - a retrieval that ends without its terminating line (the server closed
//   or a receive failed) is not stored either: it would be a cut-off
//   message that looks whole.  The status is 2 and, in FETCH mode, the
//   message is not deleted.
#include <algorithm>
#include <cstring>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "net/sasl.h"
#include "net/socket_session.h"
#include "platform/ascii.h"

namespace tavimor::net {
namespace {

constexpr std::size_t retrieve_unit = 1024;
constexpr std::size_t max_reserve = std::size_t{256} << 20;
constexpr std::string_view terminator = "\r\n.\r\n";
constexpr int pop3s_port = 995;
// RFC 5034: an AUTH line with its initial response stays within 255 octets;
// a longer response (an access token, often) follows the server's "+ ".
constexpr std::size_t max_auth_line = 255;

enum class Mode { query, read, fetch, header, none };

// The answers of pop3mail, as docs/clients.md lists them.
enum class Status : char {
    done = '0',
    count_not_stored = '1',  // QUERY only
    message_failed = '2',    // number past the count, refused or cut-off retrieval, store or DELE failed
    password_refused = '3',
    user_refused = '4',
    no_server = '5',  // no connection, a greeting that is not "+OK", a time-out, a signal, a cap
    host_unknown = '6',
    tls_failed = '7',  // TLS required or offered, and it could not be started
    needs_tls = '8',   // the server refuses a plaintext login, or the secret would go in the clear
};

// How the session comes to TLS.
enum class Security {
    when_offered,  // a bare host: STLS when CAPA lists it
    stls,          // pop3://: STLS or nothing
    implicit,      // pop3s://: TLS from the first byte
};

std::string status_text(Status s) { return std::string(1, static_cast<char>(s)); }

bool matches_ok(std::string_view reply) { return reply.starts_with("+OK"); }

// A whole number up to a million millions, or -1 (not a number, negative
// or larger: no mailbox holds that many messages or octets).
long long whole_number(std::string_view text) {
    const std::optional<long long> n = parse_whole(text);
    if (!n || *n < 0 || *n > 1'000'000'000'000LL) return -1;
    return *n;
}

// The multi-line answer to RETR or TOP, received in pieces of up to 1,024
// bytes.  True when it came whole: a "+OK" status line and the terminating
// line.  A refusal is known from its status line, so no receive waits for a
// terminating line that is not coming.
bool receive_message(Connection& c, std::string& text) {
    std::size_t status_end = std::string::npos;
    while (true) {
        const std::size_t had = text.size();
        text.resize(had + retrieve_unit);
        const long n = receive(c, text.data() + had, retrieve_unit);
        text.resize(had + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n <= 0) return false;
        if (status_end == std::string::npos) {
            // Look for the status line's end only in what is new.
            status_end = text.find("\r\n", had > 0 ? had - 1 : 0);
            if (status_end == std::string::npos) {
                if (text.size() >= 3 && !matches_ok(text)) return false;
                continue;
            }
            if (!matches_ok(text)) return false;
        }
        // The terminator's CR LF may be the status line's own (an empty message).
        if (text.size() >= status_end + terminator.size() && text.ends_with(terminator)) return true;
    }
}

// Turns a whole answer into its stored form, in place: without its status
// line, without the terminating line and the line break before it,
// dot-stuffing undone.
void to_stored_message(std::string& text) {
    const std::size_t start = text.find("\r\n") + 2;
    const std::size_t end = text.size() - terminator.size();
    if (end <= start) {
        text.clear();
        return;
    }
    char* const data = text.data();
    std::size_t read = start, write = 0;
    while (read < end) {
        if (data[read] == '.') ++read;  // a line that begins with a dot loses it
        const std::string_view rest(data + read, end - read);
        std::size_t eol = rest.find("\r\n");
        eol = eol == std::string_view::npos ? rest.size() : eol + 2;
        std::memmove(data + write, data + read, eol);
        write += eol;
        read += eol;
    }
    text.resize(write);
}

// The size in octets that a LIST answer gives ("+OK n size"), 0 when none.
std::size_t listed_size(std::string_view reply) {
    const long long size = whole_number(word_at(reply, 3));
    return size > 0 ? static_cast<std::size_t>(size) : 0;
}

// The host and port of the server argument, and how it asks for TLS.
struct Target {
    HostPort server;
    Security security = Security::when_offered;
};

Target target_of(std::string_view text) {
    Target t;
    int port = pop3_port;
    if (platform::startswith_nocase(text, "pop3s://")) {
        text.remove_prefix(8);
        t.security = Security::implicit;
        port = pop3s_port;
    } else if (platform::startswith_nocase(text, "pop3://")) {
        text.remove_prefix(7);
        t.security = Security::stls;
    }
    if (t.security != Security::when_offered && text.ends_with('/')) text.remove_suffix(1);
    t.server = split_host_port(text, port);
    return t;
}

struct Capabilities {
    bool stls = false;
    bool sasl_plain = false;
};

// The words of one CAPA line, upper-cased, looked at for what we use.
void note_capability(std::string_view line, Capabilities& caps) {
    const std::string name = platform::ascii_upper(word_at(line, 1));
    if (name == "STLS") caps.stls = true;
    if (name != "SASL") return;
    for (int i = 2;; ++i) {
        const std::string mechanism = word_at(line, i);
        if (mechanism.empty()) return;
        if (platform::equal_nocase(mechanism, "PLAIN")) caps.sasl_plain = true;
    }
}

// Asks CAPA and reads its multi-line answer (within the 64 KB of replies
// between two commands).  A refusal, or an answer that does not end, leaves
// no capabilities.
Capabilities ask_capabilities(Connection& c) {
    std::string text = send_line(c, "CAPA", true);
    if (!matches_ok(text)) return {};
    // The terminator's CR LF may be the status line's own (an empty list).
    const auto whole = [&] {
        const std::size_t status_end = text.find("\r\n");
        return status_end != std::string::npos && text.size() >= status_end + terminator.size() &&
               text.ends_with(terminator);
    };
    while (!whole()) {
        const std::string more = read_reply(c);
        if (more.empty() || more == failure_marker) return {};
        text += more;
    }
    const std::size_t status_end = text.find("\r\n");
    Capabilities caps;
    std::string_view rest = std::string_view(text).substr(status_end + 2);
    for (std::size_t eol; (eol = rest.find("\r\n")) != std::string_view::npos; rest.remove_prefix(eol + 2))
        note_capability(rest.substr(0, eol), caps);
    return caps;
}

// STLS, then the handshake.  The reply is received a piece at a time up to
// its line end: whatever came with it is refused rather than read later,
// and whatever came after it reaches the handshake, which fails on it.
bool start_stls(Connection& c, const std::string& host, bool& quit) {
    if (!send_raw(c, "STLS\r\n")) return false;
    std::string reply;
    char piece[receive_unit];
    for (int count = 0; count < receive_limit && reply.find("\r\n") == std::string::npos; ++count) {
        const long n = receive(c, piece, sizeof piece);
        if (n <= 0) return false;
        reply.append(piece, static_cast<std::size_t>(n));
    }
    if (!matches_ok(reply) || reply.find("\r\n") + 2 != reply.size()) return false;
    std::string error;
    // A failed handshake leaves nothing to say QUIT on: not in plain text.
    quit = start_tls(c, host, error);
    return quit;
}

// "-ERR [AUTH] ...": the refusal is about how or where the user logs in
// (RFC 3206), not the user's name.
bool auth_coded(std::string_view reply) {
    return platform::startswith_nocase(reply, "-ERR [AUTH]");
}

bool names_plaintext(std::string_view reply) {
    const std::string upper = platform::ascii_upper(reply);
    return upper.find("PLAINTEXT") != std::string::npos || upper.find("CLEARTEXT") != std::string::npos;
}

// What a refused password or token answers.
Status password_status(const Connection& c, std::string_view reply) {
    return auth_coded(reply) && !is_tls(c) && names_plaintext(reply) ? Status::needs_tls : Status::password_refused;
}

bool is_continuation(std::string_view reply) { return reply.starts_with("+ ") || reply.starts_with("+\r\n"); }

// AUTH with an initial response (RFC 5034), on the AUTH line when it fits,
// else after the server's "+ ".  The response is wiped once sent.
Status authenticate(Connection& c, std::string_view mechanism, std::string response) {
    std::string line = "AUTH " + std::string(mechanism);
    std::string reply;
    if (line.size() + 1 + response.size() + 2 <= max_auth_line) {
        line += ' ';
        line += response;
        reply = send_secret_line(c, line);
    } else {
        reply = send_line(c, line, true);
        if (is_continuation(reply)) reply = send_secret_line(c, response);
    }
    wipe(line);
    wipe(response);
    if (matches_ok(reply)) return Status::done;
    // A challenge after our response: XOAUTH2's error report, which an
    // empty line acknowledges; any other mechanism's is cancelled.
    if (is_continuation(reply)) reply = send_line(c, mechanism == "XOAUTH2" ? "" : "*", true);
    return password_status(c, reply);
}

struct Session {
    Connection c;
    Mode mode;
    std::string stem;
    Status status = Status::done;
    bool quit = true;  // false once a TLS handshake failed

    // One message: LIST, then RETR or TOP, stored as tail k, then DELE in
    // FETCH mode.  A failure leaves status 2, which stops the handling.
    void handle(long long number, long long k) {
        const std::string n = std::to_string(number);
        const std::string listed = send_line(c, "LIST " + n, true);
        // A server that has gone away ends the handling: its message count
        // could otherwise keep the loop going for billions of rounds.
        if (listed.empty() || listed == failure_marker) {
            status = Status::message_failed;
            return;
        }
        if (!matches_ok(listed)) return;  // skipped, status unchanged
        const std::string command = (mode == Mode::header ? "TOP " + n + " 0" : "RETR " + n) + "\r\n";
        std::string text;
        // Room for the size the server announced (dot-stuffing and the
        // status line add a little), so a large message is not moved
        // about as it grows; a size beyond reason is not trusted.  A
        // header needs no such room.
        if (mode != Mode::header) text.reserve(std::min(listed_size(listed), max_reserve) + retrieve_unit * 4);
        if (!send_raw(c, command) || !receive_message(c, text)) {
            status = Status::message_failed;
            return;
        }
        const std::string tail = std::to_string(k);
        to_stored_message(text);
        const bool stored = setvariable(stem + tail, text);
        text = std::string();
        if (!stored || !setvariable(stem + "0", tail)) {
            status = Status::message_failed;
            return;
        }
        if (mode == Mode::fetch && !matches_ok(send_line(c, "DELE " + n, true))) status = Status::message_failed;
    }
};

// A password or token, wiped however the call ends.
struct Secret {
    std::string text;
    ~Secret() { wipe(text); }
};

// Greeting, TLS as the target asks for it, capabilities, login: done or
// the status of the step that failed.
Status open_mailbox(Session& s, const Target& t, const std::string& user, const Secret& password,
                    const Secret& token) {
    Connection& c = s.c;
    const std::string& host = t.server.host;
    std::string error;
    if (t.security == Security::implicit && !start_tls(c, host, error)) {
        s.quit = false;
        return Status::tls_failed;
    }
    if (!matches_ok(read_reply(c))) return Status::no_server;
    Capabilities caps = ask_capabilities(c);
    if (!is_tls(c) && (caps.stls || t.security == Security::stls)) {
        // Never plain after this: a required or offered TLS that fails ends the session.
        if (!caps.stls || !start_stls(c, host, s.quit)) return Status::tls_failed;
        caps = ask_capabilities(c);
    }
    if (!may_send_secret(c)) return Status::needs_tls;
    if (!token.text.empty()) return authenticate(c, "XOAUTH2", sasl_xoauth2(user, token.text));
    if (caps.sasl_plain) return authenticate(c, "PLAIN", sasl_plain(user, password.text));
    const std::string to_user = send_line(c, "USER " + user, true);
    if (!matches_ok(to_user)) return auth_coded(to_user) ? Status::needs_tls : Status::user_refused;
    Secret line{"PASS " + password.text};
    const std::string to_pass = send_secret_line(c, line.text);
    return matches_ok(to_pass) ? Status::done : password_status(c, to_pass);
}

}  // namespace
}  // namespace tavimor::net

using namespace tavimor;
using namespace tavimor::net;

// pop3mail(server, user, password, mode, name [, number]) -> "0".."8"
TAVIMOR_FUNCTION(pop3mail) {
    const Target target = target_of(call.arg(0));
    const HostPort& server = target.server;
    const std::string user = without_line_ends(call.arg(1));
    const Secret password{without_line_ends(call.arg(2))};
    const std::string mode_text = call.upper(3);
    const std::string name = call.upper(4);
    const long long number = whole_number(call.arg(5));
    const bool one_message = number > 0;

    Session s;
    const std::string first_word = word_at(mode_text, 1);
    const bool stem_form = first_word == "READ" || first_word == "FETCH" || first_word == "HEADER";
    // Refused before the server is asked, with what a name that cannot be set answers.
    if (call.holds_nul(4)) return status_text(stem_form ? Status::message_failed : Status::count_not_stored);
    if (!stem_form) {
        s.mode = Mode::query;
    } else if (mode_text == "READ") {
        s.mode = Mode::read;
    } else if (mode_text == "FETCH") {
        s.mode = Mode::fetch;
    } else if (mode_text == "HEADER") {
        s.mode = Mode::header;
    } else {
        s.mode = Mode::none;
    }
    const std::string count_variable = stem_form ? std::string() : name;
    if (stem_form) {
        s.stem = stemname(name);
        setvariable(s.stem + "0", "0");
    } else {
        setvariable(count_variable, "0");
    }

    switch (open_connection(s.c, server.host, server.port)) {
    case OpenStatus::host_unknown: return status_text(Status::host_unknown);
    case OpenStatus::connect_failed: return status_text(Status::no_server);
    case OpenStatus::connected: break;
    }

    // A token goes in a variable: an argument is cut at 255 characters,
    // and access tokens are often longer.
    Secret token;
    if (password.text.empty())
        lendvariable("POP3MAIL_TOKEN", [&](std::string_view v) { token.text = without_line_ends(v); });
    s.status = open_mailbox(s, target, user, password, token);

    if (s.status == Status::done) {
        const std::string stat = send_line(s.c, "STAT", true);
        long long count = matches_ok(stat) ? whole_number(word_at(stat, 2)) : 0;
        if (count < 0) count = 0;
        if (s.mode == Mode::query) {
            if (!setvariable(count_variable, std::to_string(count))) s.status = Status::count_not_stored;
        } else if (s.mode != Mode::none) {
            if (one_message) {
                if (number > count) {
                    s.status = Status::message_failed;
                } else {
                    s.handle(number, 1);
                }
            } else {
                // Handling stops at the first message that fails; the
                // status already says 2 then.
                for (long long k = 1; k <= count && s.status == Status::done; ++k) s.handle(k, k);
            }
        }
    }

    // A silent server, a signal or a message past the size cap is a
    // failed connection, whichever step it stopped.
    if (transport_gave_up(s.c)) s.status = Status::no_server;
    if (s.quit) send_line(s.c, "QUIT", false);
    close_connection(s.c);
    return status_text(s.status);
}
