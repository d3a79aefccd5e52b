// gethttpdocument: GET and POST with redirections, over plain TCP or TLS.
// Answers are framed as RFC 9112 says (chunks, a Content-Length, or the
// server closing), so a document is either whole or a failure.
#include "net/http_client.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "dates/date_engine.h"
#include "dates/date_pattern.h"
#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "net/base64.h"
#include "net/socket_session.h"
#include "platform/inflate.h"
#include "platform/net_wait.h"

namespace tavimor::net {

namespace {

constexpr int http_port = 80;
constexpr int https_port = 443;
constexpr int max_requests = 10;
// Receives go straight into the answer's buffer, a large piece at a time:
// a document of many megabytes is never copied after it arrived.
constexpr std::size_t receive_piece = 1 << 20;
// A header that goes on for longer than this is not an answer.
constexpr std::size_t max_header = 16 << 20;

// The port text after a host: empty for the scheme's own, -1 for no port.
int port_of(std::string_view text, int default_port) {
    if (text.empty()) return default_port;
    if (text.size() > 5) return -1;
    for (const char c : text)
        if (c < '0' || c > '9') return -1;
    const long long v = parse_whole(text).value_or(-1);
    return v >= 1 && v <= 65535 ? static_cast<int>(v) : -1;
}

// "user:password" of a userinfo, decoded; a missing password is empty.
std::string credentials_of(std::string_view userinfo) {
    const std::size_t colon = userinfo.find(':');
    if (colon == std::string_view::npos) return percent_decoded(userinfo) + ":";
    return percent_decoded(userinfo.substr(0, colon)) + ":" + percent_decoded(userinfo.substr(colon + 1));
}

// The parts of a URI reference (RFC 3986 appendix B); the flags tell an
// absent part from an empty one.
struct Reference {
    std::string_view scheme, authority, path, query;
    bool has_scheme = false, has_authority = false, has_query = false;
};

Reference split_reference(std::string_view r) {
    Reference ref;
    if (const std::size_t hash = r.find('#'); hash != std::string_view::npos) r = r.substr(0, hash);
    const std::size_t colon = r.find(':');
    if (colon != std::string_view::npos && colon > 0 && r.find_first_of("/?") > colon) {
        ref.scheme = r.substr(0, colon);
        ref.has_scheme = true;
        r.remove_prefix(colon + 1);
    }
    if (r.starts_with("//")) {
        r.remove_prefix(2);
        const std::size_t end = std::min(r.find_first_of("/?"), r.size());
        ref.authority = r.substr(0, end);
        ref.has_authority = true;
        r.remove_prefix(end);
    }
    const std::size_t q = r.find('?');
    ref.path = r.substr(0, q);
    if (q != std::string_view::npos) {
        ref.query = r.substr(q + 1);
        ref.has_query = true;
    }
    return ref;
}

// RFC 3986 section 5.2.4.
std::string remove_dot_segments(std::string_view in) {
    std::string out;
    auto drop_last = [&out] {
        const std::size_t slash = out.rfind('/');
        out.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!in.empty()) {
        if (in.starts_with("../")) {
            in.remove_prefix(3);
        } else if (in.starts_with("./") || in.starts_with("/./")) {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.starts_with("/../")) {
            in.remove_prefix(3);
            drop_last();
        } else if (in == "/..") {
            in = "/";
            drop_last();
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            const std::size_t end = std::min(in.find('/', 1), in.size());
            out.append(in.substr(0, end));
            in.remove_prefix(end);
        }
    }
    return out;
}

// The position after the empty line that ends a header begun before from;
// npos while it has not come.
std::size_t header_end(std::string_view text, std::size_t from) {
    for (std::size_t lf = text.find('\n', from); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
        if (lf + 1 < text.size() && text[lf + 1] == '\n') return lf + 2;
        if (lf + 2 < text.size() && text[lf + 1] == '\r' && text[lf + 2] == '\n') return lf + 3;
    }
    return std::string_view::npos;
}

// The values of every header line called name (without its status line).
std::vector<std::string_view> header_values(std::string_view head, std::string_view name) {
    std::vector<std::string_view> values;
    std::size_t at = head.find('\n');
    while (at != std::string_view::npos && at + 1 < head.size()) {
        const std::size_t start = at + 1;
        at = head.find('\n', start);
        const std::string_view line = head.substr(start, (at == std::string_view::npos ? head.size() : at) - start);
        if (line.size() > name.size() && line[name.size()] == ':' && startswith_nocase(line, name))
            values.push_back(trim(line.substr(name.size() + 1)));
    }
    return values;
}

// The body's length from its Content-Length lines: nullopt when there are
// none, -1 when they are no number or disagree.
std::optional<long long> content_length(std::string_view head) {
    std::optional<long long> length;
    for (std::string_view value : header_values(head, "Content-Length")) {
        // "5, 5" is what a proxy makes of two equal lines.
        while (!value.empty()) {
            const std::size_t comma = std::min(value.find(','), value.size());
            const std::string_view item = trim(value.substr(0, comma));
            value.remove_prefix(std::min(comma + 1, value.size()));
            const auto n = item.empty() || item.size() > 18 || item[0] == '-' || item[0] == '+'
                               ? std::nullopt
                               : parse_whole(item);
            if (!n || (length && *length != *n)) return -1;
            length = n;
        }
    }
    return length;
}

bool chunked(std::string_view head) {
    const auto values = header_values(head, "Transfer-Encoding");
    if (values.empty()) return false;
    std::string_view last = values.back();
    if (const std::size_t comma = last.rfind(','); comma != std::string_view::npos) last.remove_prefix(comma + 1);
    return equal_nocase(trim(last), "chunked");
}

// Receives into the answer's buffer.
class AnswerReader {
public:
    AnswerReader(Connection& c, platform::ByteBuffer& b) : c_(c), b_(b) {}
    // One receive: false when the peer closed or the receive failed.
    bool more() {
        const long n = receive(c_, b_.tail(receive_piece), receive_piece);
        if (n < 0) failed = true;
        if (n <= 0) return false;
        b_.grow(static_cast<std::size_t>(n));
        return true;
    }
    bool failed = false;

private:
    Connection& c_;
    platform::ByteBuffer& b_;
};

// The answer's Content-Encoding is gzip (or its old name x-gzip).
bool gzip_encoded(std::string_view header) {
    const auto values = header_values(header, "Content-Encoding");
    if (values.empty()) return false;
    const std::string_view v = trim(values.back());
    return equal_nocase(v, "gzip") || equal_nocase(v, "x-gzip");
}

// The document decoded in place of its compressed bytes; false when it
// cannot be (zlib missing, damaged data, past the size cap).
bool gunzip_document(HttpFetch& f) {
    std::string decoded, error;
    if (!platform::gunzip(f.answer.view().substr(f.body, f.body_end - f.body), decoded,
                          platform::net_max_bytes(), error))
        return false;
    platform::ByteBuffer whole;
    const std::string_view header = f.answer.view().substr(0, f.body);
    std::memcpy(whole.tail(header.size() + decoded.size()), header.data(), header.size());
    std::memcpy(whole.data() + header.size(), decoded.data(), decoded.size());
    whole.grow(header.size() + decoded.size());
    f.answer = std::move(whole);
    f.body_end = f.body + decoded.size();
    return true;
}

enum class Body { whole, cut, malformed };

// Decodes the chunks that follow the header at from, in place: the
// document ends at `end`.  Reads on until the last chunk and its trailers.
Body read_chunked(AnswerReader& reader, platform::ByteBuffer& buf, std::size_t from, std::size_t& end) {
    std::size_t pos = from;  // the next raw byte
    end = from;              // the end of the decoded document
    for (;;) {
        std::size_t lf;
        while ((lf = buf.view().find('\n', pos)) == std::string_view::npos) {
            if (buf.size() - pos > 4096) return Body::malformed;  // no size line is that long
            if (!reader.more()) return Body::cut;
        }
        const std::string_view line = buf.view().substr(pos, lf - pos);
        std::size_t i = 0;
        unsigned long long size = 0;
        while (i < line.size() && hex_digit(line[i]) >= 0) {
            if (size >> 56) return Body::malformed;
            size = size * 16 + static_cast<unsigned>(hex_digit(line[i++]));
        }
        if (i == 0) return Body::malformed;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // A chunk extension (";name=value") means nothing to this client.
        if (i < line.size() && line[i] != ';' && !(line[i] == '\r' && i + 1 == line.size())) return Body::malformed;
        if (size == 0) {
            // Trailer lines up to an empty one; none of them is kept.
            std::size_t done;
            while ((done = header_end(buf.view(), lf)) == std::string_view::npos)
                if (!reader.more()) return Body::cut;
            return Body::whole;
        }
        const std::size_t data = lf + 1;
        while (buf.size() < data + size + 2) {
            if (!reader.more()) {
                // The chunk's own LF-only ending is complete with one byte.
                if (buf.size() == data + size + 1) break;
                return Body::cut;
            }
        }
        std::memmove(buf.data() + end, buf.data() + data, size);
        end += size;
        const std::string_view after = buf.view().substr(data + size);
        if (after.starts_with("\r\n")) {
            pos = data + size + 2;
        } else if (after.starts_with("\n")) {
            pos = data + size + 1;
        } else {
            return Body::malformed;
        }
    }
}

// Who the credentials of an address belong to: they go with requests to
// that scheme, host and port only.
struct Credentials {
    std::string text;  // "user:password"
    bool https = false;
    std::string host;
    int port = 0;
    bool for_url(const HttpUrl& u) const {
        return !text.empty() && u.https == https && u.port == port && equal_nocase(u.host, host);
    }
};

}  // namespace

std::optional<HttpUrl> parse_http_url(std::string_view address) {
    HttpUrl u;
    std::string_view rest = address;
    if (startswith_nocase(rest, "https://")) {
        u.https = true;
        rest.remove_prefix(8);
    } else if (startswith_nocase(rest, "http://")) {
        rest.remove_prefix(7);
    } else {
        // Another scheme, not a "host:port" without one.
        const std::size_t colon = rest.find("://");
        if (colon != std::string_view::npos && colon > 0 && rest.find_first_of("/?#@") > colon &&
            (rest[0] < '0' || rest[0] > '9')) {
            bool scheme = true;
            for (const char c : rest.substr(0, colon))
                scheme = scheme && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                    c == '+' || c == '-' || c == '.');
            if (scheme) return std::nullopt;
        }
    }
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const std::size_t end = std::min(rest.find_first_of("/?"), rest.size());
    std::string_view authority = rest.substr(0, end);
    u.target = rest.substr(end);
    if (u.target.empty() || u.target[0] == '?') u.target.insert(0, "/");
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        u.userinfo = authority.substr(0, at);
        authority.remove_prefix(at + 1);
    }
    const int default_port = u.https ? https_port : http_port;
    if (authority.starts_with('[') && authority.find(']') != std::string_view::npos) {
        const std::size_t close = authority.find(']');
        u.host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        u.port = after.empty() ? default_port : after[0] == ':' ? port_of(after.substr(1), default_port) : -1;
    } else {
        const std::size_t colon = authority.rfind(':');
        u.host = authority.substr(0, colon);
        u.port = colon == std::string_view::npos ? default_port : port_of(authority.substr(colon + 1), default_port);
    }
    return u;
}

std::string host_line(const HttpUrl& url) {
    std::string line = url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    if (url.port != (url.https ? https_port : http_port)) line += ":" + std::to_string(url.port);
    return line;
}

std::string resolve_location(const HttpUrl& base, std::string_view location) {
    const Reference r = split_reference(location);
    const std::size_t q = base.target.find('?');
    const std::string_view base_path = std::string_view(base.target).substr(0, q);
    const std::string_view base_query =
        q == std::string::npos ? std::string_view() : std::string_view(base.target).substr(q + 1);
    std::string scheme = base.https ? "https" : "http";
    std::string authority = host_line(base);
    bool has_authority = true;
    std::string path;
    std::string_view query = r.query;
    bool has_query = r.has_query;
    if (r.has_scheme) {
        scheme = r.scheme;
        authority = r.authority;
        has_authority = r.has_authority;
        path = remove_dot_segments(r.path);
    } else if (r.has_authority) {
        authority = r.authority;
        path = remove_dot_segments(r.path);
    } else if (r.path.empty()) {
        path = base_path;
        if (!has_query) {
            query = base_query;
            has_query = q != std::string::npos;
        }
    } else if (r.path[0] == '/') {
        path = remove_dot_segments(r.path);
    } else {
        const std::size_t slash = base_path.rfind('/');
        const std::string merged =
            (slash == std::string_view::npos ? std::string("/") : std::string(base_path.substr(0, slash + 1))) +
            std::string(r.path);
        path = remove_dot_segments(merged);
    }
    std::string out = scheme + ":" + (has_authority ? "//" + authority : std::string()) + path;
    if (has_query) out += "?" + std::string(query);
    return out;
}

bool is_loopback_host(std::string_view host) {
    if (equal_nocase(host, "localhost") || host == "::1") return true;
    // 127.x.y.z written out in full: four numbers, the first 127.
    int parts = 0;
    std::size_t i = 0;
    while (i <= host.size()) {
        const std::size_t dot = std::min(host.find('.', i), host.size());
        const std::string_view part = host.substr(i, dot - i);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
            return false;
        if (parts == 0 && part != "127") return false;
        ++parts;
        i = dot + 1;
    }
    return parts == 4;
}

std::string request_bytes(const HttpRequest& r) {
    std::string req;
    req += r.post ? "POST " : "GET ";
    req += without_line_ends(r.url.target) + " HTTP/1.1\r\n";
    req += "Host: " + without_line_ends(host_line(r.url)) + "\r\n";
    req += "Connection: close\r\n";
    req += "User-Agent: " + without_line_ends(r.useragent) + "\r\n";
    req += "Accept: */*\r\n";
    // A compressed document would need zlib to read: only the plain one is asked for.
    req += "Accept-Encoding: identity\r\n";
    if (!r.credentials.empty()) req += "Authorization: Basic " + base64_encode(r.credentials) + "\r\n";
    if (!r.post && !r.changedsince.empty()) req += "If-Modified-Since: " + without_line_ends(r.changedsince) + "\r\n";
    if (r.post) {
        req += "Content-Type: application/x-www-form-urlencoded\r\n";
        req += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
        req += r.body;
    }
    req += "\r\n";
    return req;
}

HttpFetch http_fetch(std::string_view address, std::string_view formdata, std::string_view changedsince,
                     std::string_view useragent) {
    HttpFetch f;
    std::optional<HttpUrl> url = parse_http_url(address);
    if (!url) return f;  // refused: a scheme this client does not speak

    HttpRequest r;
    r.useragent = useragent;
    std::string_view form = formdata;
    if (startswith_nocase(form, "POST:")) {
        r.post = true;
        r.body = form.substr(5);
    } else {
        if (startswith_nocase(form, "GET:")) form.remove_prefix(4);
        if (form.starts_with('?')) form.remove_prefix(1);
        if (!form.empty()) url->target += (url->target.find('?') == std::string::npos ? "?" : "&") + std::string(form);
    }
    // Only the first request of a redirection chain asks about changes.
    if (dates::is_valid_date(changedsince)) {
        const dates::Date d = dates::fields_of(changedsince);
        r.changedsince = dates::format_date_pattern("ddd, dd mmm yyyy hh:nn:ss \"GMT\"",
                                                  dates::DateTime{d.year, d.month, d.day, 0, 0, 0});
    }
    Credentials credentials;
    // "Still redirected" until an answer says otherwise: it keeps the loop going.
    f.status = HttpFetch::redirected;
    for (int round = 0; round < max_requests && f.status == HttpFetch::redirected; ++round) {
        if (!url->userinfo.empty()) {
            credentials = {credentials_of(url->userinfo), url->https, url->host, url->port};
            url->userinfo.clear();
        }
        r.url = *url;
        r.credentials = credentials.for_url(*url) ? credentials.text : std::string();
        if (!r.credentials.empty() && !url->https && !is_loopback_host(url->host)) {
            f.status = HttpFetch::credentials_refused;
            break;
        }
        f.request = request_bytes(r);
        r.changedsince.clear();

        Connection c;
        const OpenStatus open = open_connection(c, url->host, url->port);
        if (open == OpenStatus::host_unknown) {
            f.status = HttpFetch::host_unknown;
            break;
        }
        std::string tls_error;
        // A missing libssl is written to standard error where TLS starts;
        // a refused certificate, like a refused connection, is the status alone.
        if (open == OpenStatus::connected && url->https && !start_tls(c, url->host, tls_error)) {
            f.status = HttpFetch::no_connection;
            break;
        }
        if (open != OpenStatus::connected || !send_raw(c, f.request)) {
            f.status = HttpFetch::no_connection;
            break;
        }

        f.answer = platform::ByteBuffer();
        AnswerReader reader(c, f.answer);
        std::size_t head = 0;  // where the final (not interim) answer starts
        std::size_t end = std::string_view::npos;
        std::optional<long long> number;
        for (;;) {
            std::size_t scan = head;
            while ((end = header_end(f.answer.view(), scan)) == std::string_view::npos) {
                scan = std::max(head, f.answer.size() >= 2 ? f.answer.size() - 2 : 0);
                if (f.answer.size() - head > max_header || !reader.more()) break;
            }
            const std::string_view answer = f.answer.view().substr(head);
            const std::size_t first_lf = answer.find('\n');
            if (first_lf == std::string_view::npos) break;
            const std::string code_text = word_at(answer.substr(0, first_lf), 2);
            // A status word of more than nine characters is not HTTP, even one
            // that reads as a small number behind leading zeros.
            number = code_text.size() > 9 ? std::nullopt : parse_whole(code_text);
            // Interim answers (100 Continue and the like) come before the real one.
            if (!number || *number < 100 || *number > 199 || *number == 101 || end == std::string_view::npos) break;
            head = end;
        }
        const bool complete = end != std::string_view::npos;
        // A silent server, a signal or an answer past the size cap: the
        // transport gave up, whatever had arrived.
        if (transport_gave_up(c)) {
            f.status = HttpFetch::no_connection;
            break;
        }
        if (!number) {
            f.status = HttpFetch::refused;
            break;
        }
        // A header cut short still names its status; the answer has no body then.
        const std::string_view header = f.answer.view().substr(head, complete ? end - head : std::string_view::npos);
        const long long code = *number;
        if (code == 304) {
            f.status = HttpFetch::not_modified;
        } else if (code == 404) {
            f.status = HttpFetch::not_found;
        } else if (code >= 400) {
            f.status = HttpFetch::refused;
        } else if (code == 301 || code == 302 || code == 303 || code == 307 || code == 308) {
            const auto locations = header_values(header, "Location");
            if (locations.empty() || locations.front().empty()) {
                f.status = HttpFetch::refused;
                break;
            }
            const std::string target = resolve_location(*url, locations.front());
            url = startswith_nocase(target, "http://") || startswith_nocase(target, "https://")
                      ? parse_http_url(target)
                      : std::nullopt;
            if (!url) {
                f.status = HttpFetch::refused;
                break;
            }
            // After a POST, 301, 302 and 303 go on with a GET, as browsers do;
            // 307 and 308 repeat the request as it was.
            if (r.post && code != 307 && code != 308) {
                r.post = false;
                r.body.clear();
            }
            f.status = HttpFetch::redirected;
        } else if (!complete) {
            f.status = HttpFetch::no_connection;
        } else {
            f.body = end;
            // Read before the body: reading it may move the answer's bytes.
            const bool gzip = gzip_encoded(header);
            Body body = Body::whole;
            if (code == 204) {
                f.body_end = end;
            } else if (chunked(header)) {
                body = read_chunked(reader, f.answer, end, f.body_end);
            } else if (const auto length = content_length(header)) {
                if (*length < 0) {
                    body = Body::malformed;
                } else {
                    const std::size_t need = end + static_cast<std::size_t>(*length);
                    while (f.answer.size() < need && reader.more()) {
                    }
                    body = f.answer.size() < need ? Body::cut : Body::whole;
                    f.body_end = need;
                }
            } else {
                while (reader.more()) {
                }
                body = reader.failed ? Body::cut : Body::whole;
                f.body_end = f.answer.size();
            }
            f.status = transport_gave_up(c)    ? HttpFetch::no_connection
                       : body == Body::whole       ? HttpFetch::received
                       : body == Body::malformed ? HttpFetch::refused
                                                 : HttpFetch::no_connection;
            // No compressed document is asked for, but some servers send one
            // all the same (nginx's gzip_static always): it is decoded.
            if (f.status == HttpFetch::received && gzip && !gunzip_document(f))
                f.status = HttpFetch::no_connection;
        }
        close_connection(c);
    }
    return f;
}

}  // namespace tavimor::net

using namespace tavimor;

// gethttpdocument(address [, document [, since [, agent [, form]]]]) -> "0".."7", "99"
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
