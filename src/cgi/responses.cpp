// HTTP responses: error and redirect pages, downloads and cookie lines.
// Output goes through the C stream stdout that the interpreter's SAY uses,
// one flush per complete line, so a script's own header lines and ours come
// out in the order they were written.  A reader that went away (the web
// server closed the pipe) makes the writes fail; it never kills the process.
#include "cgi/responses.h"

#include <array>
#include <cstdio>
#include <memory>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace tavimor::cgi {

namespace {

// Standard output for one response.  After the first failed write nothing
// more is attempted.
class Output {
public:
    void line(std::string_view text) {
        std::string l;
        l.reserve(text.size() + 2);
        l.append(text).append("\r\n");
        bytes(l.data(), l.size());
    }
    void bytes(const char* data, std::size_t size) {
        if (!ok_) return;
        if (std::fwrite(data, 1, size, stdout) != size || std::fflush(stdout) != 0) ok_ = false;
    }
    bool ok() const { return ok_; }

private:
    platform::BrokenPipeGuard guard_;
    bool ok_ = true;
};

constexpr std::size_t block_size = 262144;

void download_headers(Output& out, std::string_view announced, unsigned long long length) {
    const auto agent = platform::environment("HTTP_USER_AGENT");
    const Download kind = download_kind(agent ? std::string_view(*agent) : std::string_view());
    out.line(std::string("Content-Type: ") + kind.type);
    out.line(std::string("Content-Disposition: ") + kind.disposition + " filename=\"" +
             quoted_file_name(announced) + "\"");
    out.line("Content-Transfer-Encoding: binary");
    out.line("Content-Length: " + std::to_string(length));
    out.line("Connection: close");
    out.line("");
}

}  // namespace

std::string attribute_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\r':
        case '\n': break;
        case '"': out += "&quot;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string redirect_address(std::string_view address) {
    if (startswith_nocase(address, "HTTP://")) return std::string(address);
    return "http://" + std::string(address);
}

Download download_kind(std::string_view user_agent) {
    const std::string agent = upper(user_agent);
    const bool msie = agent.find("MSIE") != std::string::npos;
    const bool mac = agent.find("MAC") != std::string::npos;
    if (msie && mac) return {"application/octet-stream", "junk;"};
    if (msie) return {"application/force-download", "attachment;"};
    return {"application/octet-stream", "attachment;"};
}

std::string quoted_file_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c == '\r' || c == '\n') continue;
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

std::string cookie_domain(std::string_view domain) {
    std::string d = without_line_ends(domain);
    std::string_view v = d;
    if (startswith_nocase(v, "HTTP://")) v.remove_prefix(7);
    if (startswith_nocase(v, "HTTPS://")) v.remove_prefix(8);
    const auto slash = v.find('/');
    if (slash != std::string_view::npos && slash > 0) v = v.substr(0, slash);
    // An IPv6 address, bracketed (perhaps with a port) or bare.
    if (!v.empty() && v.front() == '[') return {};
    const auto colon = v.find(':');
    if (colon != std::string_view::npos) {
        if (v.find(':', colon + 1) != std::string_view::npos) return {};
        const std::string_view port = v.substr(colon + 1);
        if (!port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos)
            v = v.substr(0, colon);
    }
    // Browsers take no address and no single-label name (localhost) as a
    // domain, and drop the whole cookie if one is named: such a cookie
    // stays with the host that set it.
    std::string_view host = v;
    if (!host.empty() && host.front() == '.') host.remove_prefix(1);
    if (host.find('.') == std::string_view::npos || host.find_first_not_of("0123456789.") == std::string_view::npos)
        return {};
    if (v.front() == '.') return std::string(v);
    std::string out;
    out.reserve(v.size() + 1);
    out += '.';
    out += v;
    return out;
}

std::optional<std::string> cookie_attributes(std::string_view list) {
    std::string out;
    std::size_t i = 0;
    while (i < list.size()) {
        const std::size_t start = list.find_first_not_of(" ;", i);
        if (start == std::string_view::npos) break;
        std::size_t end = list.find_first_of(" ;", start);
        if (end == std::string_view::npos) end = list.size();
        const std::string word = upper(list.substr(start, end - start));
        if (word == "SECURE") {
            out += ";Secure";
        } else if (word == "HTTPONLY") {
            out += ";HttpOnly";
        } else if (word == "SAMESITE=LAX" || word == "SAMESITE=STRICT" || word == "SAMESITE=NONE") {
            out += ";SameSite=";
            out += word[9];
            for (char c : std::string_view(word).substr(10)) out += static_cast<char>(c - 'A' + 'a');
        } else if (word.starts_with("MAX-AGE=") && word.size() > 8 &&
                   word.find_first_not_of("0123456789", 8) == std::string::npos) {
            out += ";Max-Age=";
            out += word.substr(8);
        } else {
            return std::nullopt;
        }
        i = end;
    }
    return out;
}

std::string cookie_path(std::string_view path) {
    std::string p = without_line_ends(path);
    if (p.empty()) return "/";
    if (p.front() != '/') p.insert(p.begin(), '/');
    if (p.back() != '/') p += '/';
    return p;
}

namespace {

// The bytes a cookie value may carry as they are: RFC 6265's cookie-octet
// (printable ASCII but blank, '"', ',', ';' and '\'), less '%' and '+',
// which url2ascii would read back as something else.
struct CookieOctets {
    std::array<bool, 256> plain{};
    constexpr CookieOctets() {
        for (int c = 0x21; c <= 0x7E; ++c) plain[c] = true;
        for (const char c : std::string_view("\",;\\%+")) plain[static_cast<unsigned char>(c)] = false;
    }
};
constexpr CookieOctets cookie_octets;

}  // namespace

std::string cookie_value(std::string_view value) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() + value.size() / 4);
    for (const char c : value) {
        const auto b = static_cast<unsigned char>(c);
        if (cookie_octets.plain[b]) {
            out += c;
        } else {
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 15];
        }
    }
    return out;
}

std::string cookie_line(bool set, std::string_view domain, std::string_view path,
                        std::string_view expires, std::string_view name, std::string_view value,
                        std::string_view attributes) {
    std::string v = set ? cookie_value(value) : std::string("/");
    if (v.empty()) v = "/";
    const std::string e = set ? without_line_ends(expires) : std::string("Thu, 1-January-1970 00:00:00 GMT");
    std::string line = "Set-Cookie: " + upper(without_line_ends(name)) + "=" + v + ";expires=" + e;
    if (const std::string d = cookie_domain(domain); !d.empty()) line += ";domain=" + d;
    return line + ";path=" + cookie_path(path) + std::string(attributes);
}

}  // namespace tavimor::cgi

using namespace tavimor;

namespace {

// The answers of urlredirect and returnbyhttp.
constexpr char sent[] = "0";
constexpr char not_sent[] = "1";  // nothing, or not all, reached the web server

}  // namespace

// cgiscripterror([url [, colour]]) -> never returns: the page is written and the process ends
TAVIMOR_FUNCTION(cgiscripterror) {
    {
        cgi::Output out;
        out.line("Content-Type: text/html");
        out.line("");
        out.line("<html>");
        out.line("<head>");
        if (call.arg(0).empty()) {
            out.line("   <title>CGI Script Error</title>");
            out.line("</head>");
            out.line("<body bgcolor=\"#FFFFFF\">");
            out.line("<h1>CGI Error</h1>");
            out.line("Your request to execute this script has been denied.");
        } else {
            const std::string& colour = call.arg(1).empty() ? std::string("#FFFFFF") : call.arg(1);
            out.line("   <meta HTTP-EQUIV=refresh content=\"0; URL=" + cgi::attribute_text(call.arg(0)) + "\">");
            out.line("   <title></title>");
            out.line("</head>");
            out.line("<body bgcolor=\"" + cgi::attribute_text(colour) + "\">");
        }
        out.line("</body>");
        out.line("</html>");
    }
    platform::end_process(0);
}

// urlredirect(url [, ignored]) -> "0"
TAVIMOR_FUNCTION(urlredirect) {
    const std::string address = cgi::attribute_text(cgi::redirect_address(call.arg(0)));
    cgi::Output out;
    out.line("Content-Type: text/html");
    out.line("");
    out.line("<html>");
    out.line("<head>");
    out.line("   <title></title>");
    out.line("   <meta HTTP-EQUIV=refresh content=\"0; URL=" + address + "\">");
    out.line("</head>");
    out.line("<body bgcolor=\"#FFFFFF\">");
    out.line("</body>");
    out.line("</html>");
    return sent;
}

// returnbyhttp(source [, filename]) -> "0" sent, "1" not sent or cut short
TAVIMOR_FUNCTION(returnbyhttp) {
    if (call.any_nul({0, 1})) return not_sent;
    const std::string& source = call.arg(0);
    const bool variable = source.size() > 4 && startswith_nocase(source, "VAR:");
    if (variable) {
        const std::string_view name = std::string_view(source).substr(4);
        const std::string content = getvariable(name);
        cgi::Output out;
        download_headers(out, call.arg(1).empty() ? name : std::string_view(call.arg(1)), content.size());
        out.bytes(content.data(), content.size());
        return out.ok() ? sent : not_sent;
    }

    // A shared lock keeps cooperating writers out; a FIFO or a held lock
    // must not hang the response, and open_for_reading never waits.
    const platform::File file = platform::open_for_reading(source, platform::Sharing::deny_write);
    const auto entry = platform::entry_of(file);
    if (!entry) return not_sent;
    // Exactly the announced length goes out, even when the file grows
    // meanwhile: more bytes would corrupt the response after it.
    unsigned long long left = entry->size();
    cgi::Output out;
    download_headers(out, call.arg(1).empty() ? platform::file_name_part(source) : std::string_view(call.arg(1)),
                     left);
    const auto buffer = std::make_unique<char[]>(cgi::block_size);
    while (left > 0 && out.ok()) {
        const std::size_t want = left < cgi::block_size ? static_cast<std::size_t>(left) : cgi::block_size;
        const long got = platform::read_some(file, buffer.get(), want);
        // A file that shrank or failed to read cannot fill the announced
        // length: the response is incomplete.
        if (got <= 0) return not_sent;
        out.bytes(buffer.get(), static_cast<std::size_t>(got));
        left -= static_cast<unsigned long long>(got);
    }
    return out.ok() ? sent : not_sent;
}

// httpcookie(action, domain, path, expires, name [, attributes]) -> the Set-Cookie header line
TAVIMOR_FUNCTION(httpcookie) {
    // No status text can answer here: a name with a NUL is an incorrect call.
    Call::check(!call.holds_nul(4));
    // A cut header line would lose its domain and path, or end inside an escape.
    call.allow_long_result();
    const std::optional<std::string> attributes = cgi::cookie_attributes(call.arg(5));
    Call::check(attributes.has_value());
    const bool set = call.upper_trimmed(0) == "SET";
    const std::string_view name = call.trimmed(4);
    const std::string value = set ? getvariable(name) : std::string();
    return cgi::cookie_line(set, call.trimmed(1), call.trimmed(2), call.trimmed(3), name, value, *attributes);
}
