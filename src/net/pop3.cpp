// pop3mail: one POP3 session (USER/PASS login) that counts the messages of a
// mailbox or copies them, raw, into a stem of the calling script, deleting
// them from the server in FETCH mode.
//
// Choices where callers leave room:
// - a greeting that is not "+OK" gives status 5, as if no POP3 server had
//   answered: no command but QUIT is sent;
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
#include "net/socket_session.h"

namespace tavimor::net {
namespace {

constexpr std::size_t retrieve_unit = 1024;
constexpr std::size_t max_reserve = std::size_t{256} << 20;
constexpr std::string_view terminator = "\r\n.\r\n";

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

struct Session {
    Connection c;
    Mode mode;
    std::string stem;
    Status status = Status::done;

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

}  // namespace
}  // namespace tavimor::net

using namespace tavimor;
using namespace tavimor::net;

// pop3mail(server, user, password, mode, name [, number]) -> "0".."6"
TAVIMOR_FUNCTION(pop3mail) {
    const HostPort server = split_host_port(call.arg(0), pop3_port);
    const std::string user = without_line_ends(call.arg(1));
    const std::string password = without_line_ends(call.arg(2));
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

    s.status = Status::no_server;
    if (matches_ok(read_reply(s.c))) {
        s.status = Status::user_refused;
        if (matches_ok(send_line(s.c, "USER " + user, true))) {
            s.status = Status::password_refused;
            if (matches_ok(send_line(s.c, "PASS " + password, true))) s.status = Status::done;
        }
    }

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
    send_line(s.c, "QUIT", false);
    close_connection(s.c);
    return status_text(s.status);
}
