// ntpdatetime: the date and time of a daytime (RFC 867) server, as local
// time and as UTC.
#include <algorithm>
#include <cstdio>
#include <string>

#include "dates/date_engine.h"
#include "dates/date_pattern.h"
#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "net/daytime.h"
#include "net/socket_session.h"
#include "platform/process.h"

namespace tavimor::net {

namespace {

bool digits_at(std::string_view text, std::initializer_list<std::size_t> positions) {
    for (const std::size_t p : positions)
        if (p >= text.size() || text[p] < '0' || text[p] > '9') return false;
    return true;
}

int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// A signed number of a sign and up to two digits; 0 when absent.  Not a
// whole-number reading: an offset component is two characters cut from TZ
// and may hold a stray sign or nothing, whose digits alone count.
int signed_part(char sign, std::string_view digits) {
    int v = 0;
    for (const char c : digits)
        if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    return sign == '-' ? -v : v;
}

std::string two(int v) {
    std::string s = std::to_string(v);
    return s.size() < 2 ? "0" + s : s;
}

// The longest line the client writes: a daytime answer is one short line,
// and anything past that is the server's, not the script's, to say.
constexpr std::size_t longest_line = 100;

// The answer's first line without its control characters, cut to
// longest_line bytes (fewer where the cut would split a UTF-8 character).  Written to the script's standard output, it must not
// be able to start header lines or put markup of the server's into the page
// beyond one line of text (a CR, an LF or an escape would let it).
std::string first_line(std::string_view answer) {
    answer = trim(answer);
    answer = answer.substr(0, answer.find_first_of("\r\n"));
    std::string line;
    line.reserve(std::min(answer.size(), longest_line));
    for (const char ch : answer) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32 || c == 127) continue;
        if (line.size() == longest_line) {
            // Not in the middle of a UTF-8 character: back to its lead byte.
            if ((c & 0xC0) == 0x80) {
                std::size_t lead = line.size();
                while (lead > 0 && line.size() - lead < 3 && (static_cast<unsigned char>(line[lead - 1]) & 0xC0) == 0x80)
                    --lead;
                if (lead > 0 && static_cast<unsigned char>(line[lead - 1]) >= 0xC0) line.resize(lead - 1);
            }
            break;
        }
        line.push_back(ch);
    }
    return line;
}

}  // namespace

// The result text for a daytime answer, or "" when its date and time words
// are not "yy-mm-dd" and "hh:mm:ss".
std::string daytime_result(std::string_view answer, char form) {
    const std::string date = word_at(answer, 2), time = word_at(answer, 3);
    if (date.size() != 8 || !digits_at(date, {0, 1, 3, 4, 6, 7}) || time.size() < 8 ||
        !digits_at(time, {0, 1, 3, 4, 6, 7}))
        return {};
    // The zone's offset at the moment the server gave (summer time included).
    const std::string utc_date = dates::convert_date(date, 'O', 'I');
    long long utc_seconds = 0;
    if (utc_date.size() == 10 && dates::is_valid_date(utc_date)) {
        const dates::daynum n = dates::day_number(dates::fields_of(utc_date));
        utc_seconds = (n - dates::day_number(1970, 1, 1)) * 86400LL + two_digits(time, 0) * 3600 +
                      two_digits(time, 3) * 60 + two_digits(time, 6);
    }
    const std::string offset = dates::time_zone_offset_at_utc("FROMLOCAL", "HM", utc_seconds);
    const char sign = offset.empty() ? '+' : offset[0];
    const int off_hours = signed_part(sign, std::string_view(offset).substr(1, 2));
    const int off_minutes = offset.size() >= 5 ? signed_part(sign, std::string_view(offset).substr(3, 2)) : 0;

    int hours = two_digits(time, 0) - off_hours;
    int minutes = two_digits(time, 3) - off_minutes;
    if (minutes < 0) {
        --hours;
        minutes = 60 - (-minutes);
    } else if (minutes > 59) {
        ++hours;
        minutes -= 60;
    }
    minutes = (minutes < 0 ? -minutes : minutes) % 60;
    int shift = 0;
    if (hours < 0) {
        shift = -1;
        hours += 24;
    } else if (hours > 23) {
        shift = 1;
        hours -= 24;
    }
    hours = (hours < 0 ? -hours : hours) % 24;

    const std::string utc = dates::convert_date(date, 'O', 'I');
    const std::string local = dates::add_days(utc, shift);
    if (local.empty()) return {};
    const std::string localtime = two(hours) + ":" + two(minutes) + std::string(time.substr(5, 3));
    return dates::convert_date(local, 'I', form) + " " + localtime + " " + dates::convert_date(utc, 'I', form) + " " +
           time;
}

}  // namespace tavimor::net

using namespace tavimor;

namespace {

// The answers of ntpdatetime when no time came back (docs/clients.md).
constexpr std::string_view nothing_usable = "0";  // connected, no date and time received
constexpr std::string_view no_connection = "5";  // also a time-out or a signal
constexpr std::string_view host_unknown = "6";

}  // namespace

// ntpdatetime(server [, form]) -> "local-date local-time utc-date utc-time", or "0", "5", "6"
TAVIMOR_FUNCTION(ntpdatetime) {
    const std::string form_arg = call.upper(1);
    const char form = (!form_arg.empty() && (form_arg[0] == 'A' || form_arg[0] == 'S')) ? form_arg[0] : 'I';
    const net::HostPort hp = net::split_host_port(call.arg(0), net::daytime_port);

    std::string_view status = nothing_usable;
    std::string reply;
    {
        net::Connection c;
        switch (net::open_connection(c, hp.host, hp.port)) {
        case net::OpenStatus::host_unknown: status = host_unknown; break;
        case net::OpenStatus::connect_failed: status = no_connection; break;
        case net::OpenStatus::connected:
            reply = net::read_reply(c);
            // A silent server or a signal is a failed connection.
            if (net::transport_gave_up(c)) status = no_connection;
            net::send_line(c, "QUIT", false);
            break;
        }
        net::close_connection(c);
    }
    if (reply == net::failure_marker) reply.clear();
    // The result is read from the line written, so a later line cannot
    // reach the script through it either.
    const std::string line = net::first_line(reply);
    {
        // A reader that has gone away must not end the script.
        const platform::BrokenPipeGuard guard;
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputs("\r\n", stdout);
        std::fflush(stdout);
    }
    if (line.empty()) return std::string(status);
    const std::string result = net::daytime_result(line, form);
    // An answer that carries no date and time at the expected places is as
    // good as none.
    return result.empty() ? std::string(status) : result;
}
