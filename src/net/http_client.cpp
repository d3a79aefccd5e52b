// gethttpdocument: GET and POST with redirections over a plain TCP session.
#include "net/http_client.h"


#include "dates/date_engine.h"
#include "dates/date_pattern.h"
#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "net/socket_session.h"

namespace tavimor::net {

namespace {

constexpr int http_port = 80;
constexpr int max_requests = 10;
// Receives go straight into the answer's buffer, a large piece at a time:
// a document of many megabytes is never copied after it arrived.
constexpr std::size_t receive_piece = 1 << 20;

// The text after the first "LOCATION:" up to the end of its line, trimmed.
std::optional<std::string> location(std::string_view answer) {
    static constexpr std::string_view key = "LOCATION:";
    const std::size_t at = find_nocase(answer, key);
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t start = at + key.size();
    std::size_t end = answer.find('\n', start);
    if (end == std::string_view::npos) end = answer.size();
    return std::string(trim(answer.substr(start, end - start)));
}

}  // namespace

HttpFetch http_fetch(std::string_view address_in, std::string_view formdata_in, std::string_view changedsince_in,
                     std::string_view useragent) {
    HttpFetch f;
    // "Still redirected" until an answer says otherwise: it keeps the loop going.
    f.status = HttpFetch::redirected;
    std::string address(address_in);
    // Only the first request of a redirection chain asks about changes.
    std::string changedsince;
    if (dates::is_valid_date(changedsince_in)) {
        const dates::Date d = dates::fields_of(changedsince_in);
        changedsince = dates::format_date_pattern("ddd, dd mmm yyyy hh:nn:ss \"GMT\"",
                                                dates::DateTime{d.year, d.month, d.day, 0, 0, 0});
    }
    for (int round = 0; round < max_requests && f.status == HttpFetch::redirected; ++round) {
        std::string_view rest = address;
        if (startswith_nocase(rest, "http://")) rest.remove_prefix(7);
        const std::size_t slash = rest.find('/');
        const std::string hostpart = without_line_ends(rest.substr(0, slash));
        const std::string path = slash == std::string_view::npos ? "/" : without_line_ends(rest.substr(slash));

        std::string_view form = formdata_in;
        bool post = false;
        if (startswith_nocase(form, "POST:")) {
            post = true;
            form.remove_prefix(5);
        } else if (startswith_nocase(form, "GET:")) {
            form.remove_prefix(4);
        }

        std::string& req = f.request;
        req.clear();
        if (post) {
            req += "POST " + path + " HTTP/1.1\r\n";
        } else {
            req += "GET " + path;
            if (!form.empty()) {
                if (form[0] != '?') req += '?';
                req += without_line_ends(form);
            }
            req += " HTTP/1.1\r\n";
        }
        req += "Host: " + hostpart + "\r\n";
        req += "Connection: close\r\n";
        req += "User-Agent: " + without_line_ends(useragent) + "\r\n";
        req += "Accept: */*\r\n";
        req += "Accept-encoding:  \r\n";
        if (!post && !changedsince.empty()) req += "If-Modified-Since: " + without_line_ends(changedsince) + "\r\n";
        if (post) {
            req += "Content-Type: application/x-www-form-urlencoded\r\n";
            req += "Content-Length: " + std::to_string(form.size()) + "\r\n\r\n";
            req.append(form);
        }
        req += "\r\n";
        changedsince.clear();

        const HostPort hp = split_host_port(hostpart, http_port);
        Connection c;
        const OpenStatus open = open_connection(c, hp.host, hp.port);
        if (open == OpenStatus::host_unknown) {
            f.status = HttpFetch::host_unknown;
            break;
        }
        if (open != OpenStatus::connected || !send_raw(c, req)) {
            f.status = HttpFetch::no_connection;
            break;
        }
        f.answer = platform::ByteBuffer();
        for (;;) {  // until the server closes; a failed receive ends the answer too
            const long n = receive(c, f.answer.tail(receive_piece), receive_piece);
            if (n <= 0) break;
            f.answer.grow(static_cast<std::size_t>(n));
        }
        // A silent server, a signal or an answer past the size cap.
        if (transport_gave_up(c)) {
            f.status = HttpFetch::no_connection;
            break;
        }
        close_connection(c);
        const std::string_view answer = f.answer.view();

        const std::size_t first_lf = answer.find('\n');
        if (first_lf == std::string_view::npos) {
            f.status = HttpFetch::refused;
            break;
        }
        const bool crlf = first_lf > 0 && answer[first_lf - 1] == '\r';
        const std::string code_text = word_at(answer.substr(0, first_lf), 2);
        // A status word of more than nine characters is not HTTP, even one
        // that reads as a small number behind leading zeros.
        const std::optional<long long> number = parse_whole(code_text);
        if (!number || code_text.size() > 9) {
            f.status = HttpFetch::refused;
            break;
        }
        const long long code = *number;
        if (code == 304) {
            f.status = HttpFetch::not_modified;
        } else if (code == 404) {
            f.status = HttpFetch::not_found;
        } else if (code >= 400) {
            f.status = HttpFetch::refused;
        } else if (code == 301 || code == 302) {
            const auto loc = location(answer);
            if (!loc || loc->empty()) {
                f.status = HttpFetch::refused;
                break;
            }
            if (startswith_nocase(*loc, "http://")) {
                address = *loc;
            } else {
                // A location that starts with "/" is a path on the same host.
                address = "http://" + hostpart + ((*loc)[0] == '/' ? "" : "/") + *loc;
            }
            f.status = HttpFetch::redirected;
        } else {
            const std::string_view blank = crlf ? "\r\n\r\n" : "\n\n";
            const std::size_t body = answer.find(blank);
            f.body = body == std::string_view::npos ? answer.size() : body + blank.size();
            f.status = HttpFetch::received;
        }
    }
    return f;
}

}  // namespace tavimor::net

using namespace tavimor;

// gethttpdocument(address [, document [, since [, agent [, form]]]]) -> "0".."6", "99"
TAVIMOR_FUNCTION(gethttpdocument) {
    if (call.holds_nul(1)) return std::to_string(net::HttpFetch::not_stored);
    const std::string address = getvariable(call.arg(0));
    std::string docvar = call.upper(1);
    if (docvar.empty()) docvar = "HTTPDOCUMENT";
    // No request goes out; the document variable is set as on any failure.
    if (call.any_nul({0, 4})) return std::to_string(setvariable(docvar, "") ? net::HttpFetch::no_connection
                                                                            : net::HttpFetch::not_stored);
    // The agent name the original platform sent, kept for compatibility:
    // servers' logs and filters may know callers by it.
    const std::string useragent = call.count() < 4 ? std::string("tavimor.dll (OS/2)") : call.arg(3);
    const std::string formvar = call.upper(4);
    const std::string form = formvar.empty() ? std::string() : getvariable(formvar);

    net::HttpFetch f = net::http_fetch(address, form, call.arg(2), useragent);
    if (f.status == net::HttpFetch::received) {
        if (!setvariable(docvar, f.document())) f.status = net::HttpFetch::not_stored;
    } else {
        setvariable(docvar, "");
    }
    return std::to_string(f.status);
}
