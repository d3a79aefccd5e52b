// The address logic of gethttpdocument: addresses taken apart, Location
// references resolved, the Host line, and the bytes of a request.
#include <gtest/gtest.h>

#include <string>

#include "net/http_client.h"

using namespace tavimor::net;

TEST(HttpUrl, AddressForms) {
    // One row holds the address and all that is taken from it, including the Host line built from
    // the parsed parts again.
    struct Case {
        const char* address;
        bool https;
        // The part before the last "@" ahead of the path, so "a@b@host" gives "a@b", while the "@"
        // in "/p@q" belongs to the target. Percent escapes stay as written.
        const char* userinfo;
        // IPv6 hosts are held without their brackets; host_line puts them back.
        const char* host;
        // A missing or empty port becomes 80 or 443 by scheme, and one that is not a number
        // becomes -1 without the address being refused.
        int port;
        // Path and query without the fragment. A missing path becomes "/", also in front of a
        // query.
        const char* target;
        // The port is left out only when it is the default of the scheme, so https on port 80
        // shows it.
        const char* host_line;
    } cases[] = {
        {"example.org", false, "", "example.org", 80, "/", "example.org"},
        {"HTTP://example.org:8080/a/b?x=1#part", false, "", "example.org", 8080, "/a/b?x=1", "example.org:8080"},
        {"https://example.org/", true, "", "example.org", 443, "/", "example.org"},
        {"https://example.org:80/x", true, "", "example.org", 80, "/x", "example.org:80"},
        {"http://example.org:443?q", false, "", "example.org", 443, "/?q", "example.org:443"},
        {"http://[::1]:8080/p", false, "", "::1", 8080, "/p", "[::1]:8080"},
        {"http://[2001:db8::7]/p#f", false, "", "2001:db8::7", 80, "/p", "[2001:db8::7]"},
        {"https://[::1]/", true, "", "::1", 443, "/", "[::1]"},
        {"http://ann:se%40cret@[::1]:81/", false, "ann:se%40cret", "::1", 81, "/", "[::1]:81"},
        {"http://a@b@host/p@q", false, "a@b", "host", 80, "/p@q", "host"},
        {"http://host:/", false, "", "host", 80, "/", "host"},
        {"http://host:http/", false, "", "host", -1, "/", "host:-1"},
        {"http://host#only", false, "", "host", 80, "/", "host"},
    };
    for (const auto& c : cases) {
        const auto u = parse_http_url(c.address);
        // This has to end the test on failure, because the lines below read through the optional.
        ASSERT_TRUE(u) << c.address;
        EXPECT_EQ(u->https, c.https) << c.address;
        EXPECT_EQ(u->userinfo, c.userinfo) << c.address;
        EXPECT_EQ(u->host, c.host) << c.address;
        EXPECT_EQ(u->port, c.port) << c.address;
        EXPECT_EQ(u->target, c.target) << c.address;
        EXPECT_EQ(host_line(*u), c.host_line) << c.address;
    }
    // A scheme other than http or https gives no value, whereas an address without any scheme is
    // taken as http.
    for (const char* other : {"ftp://example.org/", "file:///etc/passwd", "gopher://h:70/"})
        EXPECT_FALSE(parse_http_url(other)) << other;
}

// The examples of RFC 3986 section 5.4, normal and abnormal, and a few of
// this client's own (other ports, IPv6, https).
TEST(HttpUrl, LocationReferences) {
    const HttpUrl base = *parse_http_url("http://a/b/c/d;p?q");
    // Relative paths replace what follows the last slash of the base, so "g" lands in "/b/c/".
    // Steps above the root are ignored: "../../../g" still gives "/g". Dots count only in the
    // path, so "g?y/./x" keeps its query untouched. Fragments are dropped from the results, and
    // references with a scheme of their own, even "http:g", come back unchanged.
    const std::pair<const char*, const char*> rfc[] = {
        {"g:h", "g:h"},          {"g", "http://a/b/c/g"},         {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"}, {"/g", "http://a/g"},          {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"}, {"g?y", "http://a/b/c/g?y"}, {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"}, {";x", "http://a/b/c/;x"},     {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},  {"./", "http://a/b/c/"},         {"..", "http://a/b/"},
        {"../", "http://a/b/"},  {"../g", "http://a/b/g"},        {"../..", "http://a/"},
        {"../../g", "http://a/g"}, {"../../../g", "http://a/g"},  {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},  {"/../g", "http://a/g"},         {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"}, {"g..", "http://a/b/c/g.."},   {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"}, {"./g/.", "http://a/b/c/g/"}, {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"}, {"g;x=1/./y", "http://a/b/c/g;x=1/y"}, {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"}, {"g#s/../x", "http://a/b/c/g"}, {"http:g", "http:g"},
    };
    for (const auto& [ref, expected] : rfc) EXPECT_EQ(resolve_location(base, ref), expected) << ref;

    // These bases have a port and a bracketed host, which must survive in results built from a
    // relative reference. A reference starting with "//" takes over nothing but the scheme.
    const HttpUrl cgi = *parse_http_url("http://127.0.0.1:8080/cgi/rel.sh?x=1");
    const HttpUrl v6 = *parse_http_url("https://[::1]/dir/page");
    const struct {
        const HttpUrl& base;
        const char* ref;
        const char* expected;
    } ours[] = {
        {cgi, "hello.txt", "http://127.0.0.1:8080/cgi/hello.txt"},
        {cgi, "?q", "http://127.0.0.1:8080/cgi/rel.sh?q"},
        {cgi, "//127.0.0.1:9090/p", "http://127.0.0.1:9090/p"},
        {cgi, "https://h/x", "https://h/x"},
        {v6, "../up", "https://[::1]/up"},
        {v6, "//[::1]:8443/x?y#z", "https://[::1]:8443/x?y"},
    };
    for (const auto& c : ours) EXPECT_EQ(resolve_location(c.base, c.ref), c.expected) << c.ref;
}

TEST(HttpUrl, LoopbackHosts) {
    // The name is matched in any case, and IPv6 comes without brackets, as parse_http_url delivers
    // it.
    for (const char* yes : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1"})
        EXPECT_TRUE(is_loopback_host(yes)) << yes;
    for (const char* no : {"127.0.0.1.example.org", "example.org", "128.0.0.1", "127.0.0", "127.0.0.1.", "::2",
                           "localhost.example.org", ""})
        EXPECT_FALSE(is_loopback_host(no)) << no;
}

TEST(HttpUrl, RequestWithCredentialsOverHttps) {
    HttpRequest r;
    r.url = *parse_http_url("https://[2001:db8::1]:8443/p?q");
    // The credentials are given in plain form and encoded to Base64 as a whole, so the "@" needs
    // no escape here.
    r.credentials = "ann:se@cret";
    r.useragent = "agent";
    r.post = true;
    r.body = "a=1";
    // The content length of 3 covers only "a=1"; the CR LF sent after the body is not counted.
    EXPECT_EQ(request_bytes(r),
              "POST /p?q HTTP/1.1\r\nHost: [2001:db8::1]:8443\r\nConnection: close\r\nUser-Agent: agent\r\n"
              "Accept: */*\r\nAccept-Encoding: identity\r\nAuthorization: Basic YW5uOnNlQGNyZXQ=\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=1\r\n");
}
