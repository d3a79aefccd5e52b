// sendsmtp: one mail message through an SMTP relay.  The dialogue greets
// with EHLO (HELO when a relay refuses it), secures the session with TLS
// (from the first byte for smtps://, by STARTTLS for smtp:// and, when the
// relay offers it, for a bare host), logs in when the script gives
// credentials (AUTH PLAIN, LOGIN, OAUTHBEARER or XOAUTH2), then sends the
// envelope and the message, which net/smtp_message writes.
#include <string>
#include <string_view>
#include <vector>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "net/base64.h"
#include "net/sasl.h"
#include "net/smtp_message.h"
#include "net/socket_session.h"
#include "platform/ascii.h"
#include "platform/host_name.h"

namespace tavimor::net {
namespace {

using namespace smtp;

// The answers of sendsmtp, as docs/clients.md lists them.
enum class Status : char {
    sent = '0',                // the relay accepted the message
    some_refused = '1',        // two or more recipients, but not all, accepted; nothing sent
    recipients_refused = '2',  // no recipient, or fewer than two accepted; nothing sent
    sender_refused = '3',
    message_refused = '4',     // DATA, the message lines or the final "." failed
    relay_not_ready = '5',     // greeting, EHLO and HELO not a success
    no_connection = '6',       // also a time-out, a signal or an over-long reply
    relay_unknown = '7',
    tls_failed = '8',          // TLS failed, or was needed and not offered
    login_refused = '9',       // credentials refused, or no mechanism to use
};

constexpr int submission_port = 587;
constexpr int implicit_tls_port = 465;

enum class TlsUse {
    opportunistic,  // bare host: STARTTLS when offered
    never,          // bare host with SENDSMTP_TLS=never
    starttls,       // smtp://, or SENDSMTP_TLS=required: STARTTLS or nothing
    implicit,       // smtps://: TLS from the first byte
};

struct Relay {
    HostPort where;
    TlsUse tls = TlsUse::opportunistic;
};

Relay read_relay(std::string_view text) {
    Relay r;
    int port = smtp_port;
    if (platform::startswith_nocase(text, "smtps://")) {
        r.tls = TlsUse::implicit;
        port = implicit_tls_port;
        text.remove_prefix(8);
    } else if (platform::startswith_nocase(text, "smtp://")) {
        r.tls = TlsUse::starttls;
        port = submission_port;
        text.remove_prefix(7);
    } else {
        // A script may ask for more safety than the default, or for none on
        // a bare host; the URL forms always keep theirs.
        const std::string choice = upper(trim(getvariable("SENDSMTP_TLS")));
        if (choice == "NEVER") r.tls = TlsUse::never;
        else if (choice == "REQUIRED") r.tls = TlsUse::starttls;
    }
    // "smtp://host/" as a URL may be written.
    if (r.tls == TlsUse::implicit || r.tls == TlsUse::starttls)
        if (text.ends_with('/')) text.remove_suffix(1);
    r.where = split_host_port(text, port);
    return r;
}

bool is_code(std::string_view reply, std::string_view code) { return reply.substr(0, 3) == code; }

// Where the reply that starts text ends: just past the CR LF of its first
// line that is not a continuation ("250-"); npos while that line has not
// come.  Lines before `from` are known continuations, and from is moved
// past every complete one looked at, so gathering stays linear.
std::size_t reply_end(std::string_view text, std::size_t& from) {
    while (true) {
        const std::size_t eol = text.find("\r\n", from);
        if (eol == std::string_view::npos) return std::string_view::npos;
        const std::string_view line = text.substr(from, eol - from);
        from = eol + 2;
        if (line.size() < 4 || line[3] != '-') return from;
    }
}

std::size_t reply_end(std::string_view text) {
    std::size_t from = 0;
    return reply_end(text, from);
}

// A whole reply, its lines gathered from as many reads as it takes.  A read
// that did not end a line (an over-long line, or a peer that closed in one)
// ends the reply as it stands.
std::string whole_reply(Connection& c, std::string text) {
    std::size_t from = 0;
    while (text != failure_marker && text.ends_with("\r\n") && reply_end(text, from) == std::string::npos) {
        const std::string more = read_reply(c);
        if (more.empty() || more == failure_marker) return std::string(failure_marker);
        text += more;
    }
    return text;
}

std::string command(Connection& c, std::string_view line) { return whole_reply(c, send_line(c, line, true)); }

// What an EHLO answer announces that the dialogue uses.
struct Extensions {
    bool starttls = false;
    std::string auth;  // the AUTH line's mechanisms, upper-cased, blank-separated
};

Extensions read_extensions(std::string_view reply) {
    Extensions ext;
    std::size_t at = reply.find("\r\n");  // the first line is the greeting
    while (at != std::string_view::npos && at + 2 < reply.size()) {
        const std::size_t start = at + 2;
        at = reply.find("\r\n", start);
        const std::string_view line = reply.substr(start, (at == std::string_view::npos ? reply.size() : at) - start);
        if (line.size() < 4) continue;
        const std::string_view rest = line.substr(4);
        const std::string_view keyword = rest.substr(0, rest.find_first_of(" ="));
        if (platform::equal_nocase(keyword, "STARTTLS")) ext.starttls = true;
        // "AUTH=" is the form some old relays announce besides "AUTH".
        if (platform::equal_nocase(keyword, "AUTH") && keyword.size() < rest.size())
            ext.auth += " " + platform::ascii_upper(rest.substr(keyword.size() + 1));
    }
    return ext;
}

bool offers(const Extensions& ext, std::string_view mechanism) {
    for (long long n = 1;; ++n) {
        const std::string word = word_at(ext.auth, n);
        if (word.empty()) return false;
        if (word == mechanism) return true;
    }
}

// The name we greet with: SENDSMTP_HELO, else the machine's.
std::string helo_name() {
    std::string name(trim(without_line_ends(getvariable("SENDSMTP_HELO"))));
    return name.empty() ? platform::host_name() : name;
}

// EHLO, and HELO when the relay refuses it (then it announces nothing).
bool greet(Connection& c, const std::string& name, Extensions& ext) {
    ext = {};
    const std::string reply = command(c, "EHLO " + name);
    if (is_code(reply, "250")) {
        ext = read_extensions(reply);
        return true;
    }
    if (reply == failure_marker) return false;
    return is_code(command(c, "HELO " + name), "250");
}

// Starts TLS; on failure the connection is closed at once, since its
// state is unknown and nothing more, not even QUIT, may go over it.
bool begin_tls(Connection& c, const std::string& host) {
    std::string error;
    if (start_tls(c, host, error)) return true;
    close_connection(c);
    return false;
}

// prefix and a secret response sent as one line, both copies wiped; the
// relay's reply.
std::string send_secret(Connection& c, std::string_view prefix, std::string response) {
    std::string line;
    line.reserve(prefix.size() + response.size());
    line += prefix;
    line += response;
    wipe(response);
    const std::string reply = whole_reply(c, send_secret_line(c, line));
    wipe(line);
    return reply;
}

// Ends an exchange the relay wants to go on with (a 334 challenge after a
// refusal, or a mechanism we cannot finish): the cancel line, then its reply.
Status cancelled(Connection& c, std::string_view reply, std::string_view cancel) {
    if (is_code(reply, "334")) command(c, cancel);
    return Status::login_refused;
}

// The login, when the script set SENDSMTP_USER and a password or token.
// Status::sent when there was none to make or the relay accepted it.  The
// secrets are read here, used once and wiped.
Status login(Connection& c, const Extensions& ext) {
    const std::string user = getvariable("SENDSMTP_USER");
    if (user.empty()) return Status::sent;
    std::string token = getvariable("SENDSMTP_TOKEN");
    std::string password = token.empty() ? getvariable("SENDSMTP_PASSWORD") : std::string();
    if (token.empty() && password.empty()) return Status::sent;

    Status status = Status::login_refused;
    if (!may_send_secret(c)) {
        status = Status::tls_failed;
    } else if (!token.empty()) {
        // A token goes only by a token mechanism, never as a password.
        if (offers(ext, "OAUTHBEARER")) {
            const std::string reply = send_secret(c, "AUTH OAUTHBEARER ", sasl_oauthbearer(user, token));
            // A refusal comes as a 334 error report that wants ^A back.
            status = is_code(reply, "235") ? Status::sent : cancelled(c, reply, "AQ==");
        } else if (offers(ext, "XOAUTH2")) {
            const std::string reply = send_secret(c, "AUTH XOAUTH2 ", sasl_xoauth2(user, token));
            status = is_code(reply, "235") ? Status::sent : cancelled(c, reply, "");
        }
    } else if (offers(ext, "PLAIN")) {
        const std::string reply = send_secret(c, "AUTH PLAIN ", sasl_plain(user, password));
        status = is_code(reply, "235") ? Status::sent : cancelled(c, reply, "*");
    } else if (offers(ext, "LOGIN")) {
        std::string reply = command(c, "AUTH LOGIN");
        if (is_code(reply, "334")) reply = command(c, base64_encode(user));
        if (is_code(reply, "334")) {
            reply = send_secret(c, "", base64_encode(password));
            status = is_code(reply, "235") ? Status::sent : cancelled(c, reply, "*");
        } else {
            status = cancelled(c, reply, "*");
        }
    }
    wipe(token);
    wipe(password);
    return status;
}

// The address of an entry for the envelope: what stands between its last
// "<" and the ">" after it when it has a display name ("Zoë Ñuñez
// <zoe@example.org>" goes as zoe@example.org; the header keeps the name),
// else the entry as it is.
std::string envelope_address(std::string_view entry) {
    const std::size_t open = entry.rfind('<');
    if (open == std::string_view::npos) return std::string(entry);
    const std::size_t close = entry.find('>', open);
    if (close == std::string_view::npos || trim(entry.substr(close + 1)).size() != 0) return std::string(entry);
    // A display name holds no "@" outside its quoted strings: anything else
    // before the "<" is no name but part of the address as given.
    bool quoted = false;
    for (std::size_t i = 0; i < open; ++i) {
        if (entry[i] == '"') quoted = !quoted;
        else if (entry[i] == '\\' && quoted) ++i;
        else if (entry[i] == '@' && !quoted) return std::string(entry);
    }
    return std::string(entry.substr(open + 1, close - open - 1));
}

// The dialogue from the greeting to the reply to the final "."; returns the status.
Status dialogue(Connection& c, const Relay& relay, Mail& m) {
    if (relay.tls == TlsUse::implicit && !begin_tls(c, relay.where.host)) return Status::tls_failed;
    if (!is_code(whole_reply(c, read_reply(c)), "220")) return Status::relay_not_ready;
    const std::string name = helo_name();
    Extensions ext;
    if (!greet(c, name, ext)) return Status::relay_not_ready;

    if (relay.tls == TlsUse::starttls || relay.tls == TlsUse::opportunistic) {
        if (ext.starttls) {
            const std::string reply = command(c, "STARTTLS");
            if (is_code(reply, "220")) {
                // Bytes after the 220 reply came before the handshake: a
                // peer (or a man in the middle) that wants them read as
                // replies of the secured session.  Never start on that.
                if (reply_end(reply) != reply.size()) {
                    close_connection(c);
                    return Status::tls_failed;
                }
                if (!begin_tls(c, relay.where.host)) return Status::tls_failed;
                if (!greet(c, name, ext)) return Status::relay_not_ready;
            } else if (relay.tls == TlsUse::starttls) {
                return Status::tls_failed;
            }
        } else if (relay.tls == TlsUse::starttls) {
            return Status::tls_failed;
        }
    }

    if (const Status s = login(c, ext); s != Status::sent) return s;

    if (!is_code(command(c, "MAIL FROM:<" + envelope_address(m.sender) + ">"), "250")) return Status::sender_refused;

    std::size_t accepted = 0;
    for (auto& r : m.recipients) {
        const std::string reply = command(c, "RCPT TO:<" + envelope_address(r.address) + ">");
        if (is_code(reply, "250") || is_code(reply, "251"))
            ++accepted;
        else
            r.kind = Kind::refused;
    }
    // Any refusal stops the message.  The two answers are the split that
    // callers know from the reference and test for: with two or more
    // accepted the list was mostly good and the refused stem names what to
    // fix; with fewer the list as a whole failed.
    if (accepted < m.recipients.size()) return accepted >= 2 ? Status::some_refused : Status::recipients_refused;

    if (!is_code(command(c, "DATA"), "354")) return Status::message_refused;
    if (send_message(c, m) && is_code(command(c, "."), "250")) return Status::sent;
    return Status::message_refused;
}

}  // namespace
}  // namespace tavimor::net

// sendsmtp(relay, sender, recipients, subject, body [, attachments [, encoding [, receipt]]]) -> "0".."9"
TAVIMOR_FUNCTION(sendsmtp) {
    using namespace tavimor;
    using namespace tavimor::net;
    using namespace tavimor::net::smtp;
    // Refused before the relay is asked, so nothing is sent and no stem rewritten.
    if (call.holds_nul(2)) return std::string(1, static_cast<char>(Status::recipients_refused));
    if (call.any_nul({4, 5})) return std::string(1, static_cast<char>(Status::message_refused));
    Mail m = read_mail(call);
    const Relay relay = read_relay(call.arg(0));
    Status status = m.recipients.empty() ? Status::recipients_refused : Status::sent;

    const platform::AddressList addresses = lookuphost(relay.where.host);
    if (addresses.empty()) {
        status = Status::relay_unknown;
    } else if (status == Status::sent) {
        Connection c;
        if (open_connection(c, addresses, relay.where.port) != OpenStatus::connected)
            status = Status::no_connection;
        else
            status = dialogue(c, relay, m);
        // A silent relay, a signal or a flood of reply lines is a failed
        // connection, whichever step it stopped.
        if (transport_gave_up(c)) status = Status::no_connection;
        if (c.has_socket()) send_line(c, "QUIT", false);
        close_connection(c);
    }

    if (status != Status::sent && m.recipients_stem) {
        std::vector<std::string> refused;
        for (const auto& r : m.recipients)
            if (r.kind == Kind::refused) refused.push_back(r.address);
        setstem(stemname(call.arg(2)), refused);
    }
    return std::string(1, static_cast<char>(status));
}
