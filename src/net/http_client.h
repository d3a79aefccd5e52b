// The HTTP client behind gethttpdocument: one request per connection
// ("Connection: close"), over plain TCP or TLS; answers framed by their
// Content-Length, by chunks or by the server closing.  The address and
// request logic is exposed for the unit tests of URL handling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/byte_buffer.h"

namespace tavimor::net {

struct HttpFetch {
    // The answers of gethttpdocument, as docs/clients.md lists them.
    static constexpr int received = 0;       // HTTP 200: the document
    static constexpr int not_modified = 1;   // 304
    static constexpr int not_found = 2;      // 404
    static constexpr int refused = 3;        // another answer of 400 or above, or one that is not HTTP
    static constexpr int no_connection = 4;  // the connection, TLS, the request or the answer's end failed
    static constexpr int host_unknown = 5;
    static constexpr int not_stored = 6;     // set by the function: the document variable refused it
    static constexpr int credentials_refused = 7;  // a password would go out unencrypted: nothing sent
    static constexpr int redirected = 99;    // the tenth request was still redirected

    int status = refused;         // one of the answers above
    platform::ByteBuffer answer;  // the final answer: its header, then the document (chunks decoded in place)
    std::size_t body = 0;         // where its document starts (status 0 only)
    std::size_t body_end = 0;     // where it ends
    std::string request;          // the last request sent

    // The body of the final answer; empty unless the status is 0.
    std::string_view document() const {
        return status == received ? answer.view().substr(body, body_end - body) : std::string_view();
    }
};

// An address taken apart: what a request needs of it.
struct HttpUrl {
    bool https = false;
    std::string userinfo;  // "user:password" as written (percent-encoded), empty when none
    std::string host;      // a name or an address, IPv6 ones without brackets
    int port = 0;          // -1 for a port text that is no port
    std::string target;    // path and query, "/" at least; never a fragment
};

// "[http[s]://][user:password@]host[:port][/path][?query][#fragment]"; the
// scheme may be left out (http).  nullopt for another scheme.
std::optional<HttpUrl> parse_http_url(std::string_view address);

// The absolute address a Location names, read against the address it came
// from as RFC 3986 (section 5.2) resolves references; it may name another
// scheme, which parse_http_url then refuses.
std::string resolve_location(const HttpUrl& base, std::string_view location);

// What the Host line carries: brackets for IPv6, the port unless it is the scheme's own.
std::string host_line(const HttpUrl& url);

// True for names and addresses of this machine itself (localhost, 127.x.y.z, ::1).
bool is_loopback_host(std::string_view host);

struct HttpRequest {
    HttpUrl url;
    bool post = false;
    std::string body;           // the POST body
    std::string credentials;    // "user:password" decoded, for Basic authorization; empty for none
    std::string changedsince;   // an HTTP date for If-Modified-Since, or empty
    std::string useragent;
};

// The bytes of the request.  CR and LF never leave the line they were put on.
std::string request_bytes(const HttpRequest& r);

// Fetches address ("http://" optional, "https://" over TLS), following up to
// ten redirections.  formdata: "POST:..." posts the rest, "GET:..." or plain
// text becomes the query (joined to one in the address with "&").
// changedsince: a date "dd-mm-yyyy" for If-Modified-Since on the first
// request, anything else for none.
HttpFetch http_fetch(std::string_view address, std::string_view formdata, std::string_view changedsince,
                    std::string_view useragent);

}  // namespace tavimor::net
