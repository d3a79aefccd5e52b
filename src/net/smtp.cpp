// sendsmtp: one mail message through an SMTP relay.  The dialogue is plain
// SMTP (HELO, no extensions, no authentication) over one socket session;
// the message itself is written by net/smtp_message.
#include <string>
#include <string_view>
#include <vector>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "net/smtp_message.h"
#include "net/socket_session.h"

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
    relay_not_ready = '5',     // greeting or HELO not a success
    no_connection = '6',       // also a time-out, a signal or an over-long reply
    relay_unknown = '7',
};

bool is_code(std::string_view reply, std::string_view code) { return reply.substr(0, 3) == code; }

// Does text hold a line that begins with "220 "?  Searches from `from` on.
bool holds_ready_line(std::string_view text, std::size_t from) {
    if (from == 0 && text.starts_with("220 ")) return true;
    return text.find("\r\n220 ", from) != std::string_view::npos;
}

// The dialogue from the greeting to the reply to the final "."; returns the status.
Status dialogue(Connection& c, Mail& m) {
    const std::string greeting = read_reply(c);
    if (!is_code(greeting, "220")) return Status::relay_not_ready;
    const std::string_view first_line = std::string_view(greeting).substr(0, greeting.find("\r\n"));
    const std::string server = word_at(trim(first_line.substr(std::min<std::size_t>(4, first_line.size()))), 1);
    if (!greeting.starts_with("220 ")) {
        std::string gathered = greeting;
        std::size_t from = 0;
        while (!holds_ready_line(gathered, from)) {
            const std::string more = read_reply(c);
            if (more.empty() || more == failure_marker) return Status::relay_not_ready;
            from = gathered.size() >= 6 ? gathered.size() - 6 : 0;
            gathered += more;
        }
    }
    if (!is_code(send_line(c, "HELO " + server, true), "250")) return Status::relay_not_ready;

    if (!is_code(send_line(c, "MAIL FROM:<" + m.sender + ">", true), "250")) return Status::sender_refused;

    std::size_t accepted = 0;
    for (auto& r : m.recipients) {
        const std::string reply = send_line(c, "RCPT TO:<" + r.address + ">", true);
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

    if (!is_code(send_line(c, "DATA", true), "354")) return Status::message_refused;
    if (send_message(c, m) && is_code(send_line(c, ".", true), "250")) return Status::sent;
    return Status::message_refused;
}

}  // namespace
}  // namespace tavimor::net

// sendsmtp(relay, sender, recipients, subject, body [, attachments [, encoding [, receipt]]]) -> "0".."7"
TAVIMOR_FUNCTION(sendsmtp) {
    using namespace tavimor;
    using namespace tavimor::net;
    using namespace tavimor::net::smtp;
    // Refused before the relay is asked, so nothing is sent and no stem rewritten.
    if (call.holds_nul(2)) return std::string(1, static_cast<char>(Status::recipients_refused));
    if (call.any_nul({4, 5})) return std::string(1, static_cast<char>(Status::message_refused));
    Mail m = read_mail(call);
    const HostPort relay = split_host_port(call.arg(0), smtp_port);
    Status status = m.recipients.empty() ? Status::recipients_refused : Status::sent;

    const platform::AddressList addresses = lookuphost(relay.host);
    if (addresses.empty()) {
        status = Status::relay_unknown;
    } else if (status == Status::sent) {
        Connection c;
        if (open_connection(c, addresses, relay.port) != OpenStatus::connected)
            status = Status::no_connection;
        else
            status = dialogue(c, m);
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
