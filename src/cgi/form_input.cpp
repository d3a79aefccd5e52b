// Form input: getformdata stores the raw request data in WWWFORMDATA (and on
// request the usual CGI variables); getfieldnames lists the field names.
#include "cgi/form_input.h"

#include <algorithm>
#include <limits>

#include "frame/call.h"
#include "frame/text_helpers.h"
#include "frame/variables.h"
#include "platform/environment.h"
#include "platform/memory.h"

namespace tavimor::cgi {

namespace {

// Reads ask for whatever room the buffer has, between these bounds.
constexpr std::size_t read_chunk = 64 * 1024;
constexpr std::size_t max_read = 1024 * 1024;

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Environment values are taken whole: a cut would silently lose form fields
// of long GET requests and corrupt long cookie headers.
std::string env(std::string_view name) { return platform::environment(name).value_or(std::string()); }

}  // namespace

platform::ByteBuffer read_body(std::FILE* stream, unsigned long long length) {
    platform::ByteBuffer data;
    while (data.size() < length) {
        // Each read asks for at most one chunk, and only the bytes that
        // arrive make the buffer grow.
        char* at = data.tail(read_chunk);
        const unsigned long long left = length - data.size();
        const std::size_t want = static_cast<std::size_t>(std::min<unsigned long long>({data.room(), max_read, left}));
        const std::size_t n = std::fread(at, 1, want, stream);
        data.grow(n);
        if (n < want) break;  // end of input or a read error
    }
    return data;
}

KeptFormBody& kept_form_body() {
    // The one body of a process that runs one request; the interpreter
    // calls the library from the script's thread only.
    static KeptFormBody kept;
    return kept;
}

std::string content_type_class(std::string_view content_type) {
    std::string type = upper(content_type);
    std::string_view cls;
    for (std::string_view name :
         {"MULTIPART/FORM-DATA", "TEXT/PLAIN", "APPLICATION/X-WWW-FORM-URLENCODED"})
        if (contains(type, name)) cls = name;
    if (!cls.empty()) type.assign(cls);
    return type;
}

long long content_length(std::string_view text) {
    constexpr long long most = std::numeric_limits<long long>::max();
    return std::max(parse_whole(text).value_or(0), -most);
}

std::vector<std::string_view> field_names(std::string_view data) {
    // The data is scanned as if "&" stood before it: the first name starts
    // at data[0], every later one right after an "&" found at or after the
    // "=" that ended the previous name.
    std::vector<std::string_view> names;
    if (data.empty()) return names;
    std::size_t start = 0;
    for (;;) {
        const std::size_t eq = data.find('=', start);
        const std::size_t end = eq == std::string_view::npos ? data.size() : eq;
        names.push_back(data.substr(start, end - start));
        if (eq == std::string_view::npos) break;
        const std::size_t amp = data.find('&', eq);
        if (amp == std::string_view::npos) break;
        start = amp + 1;
    }
    return names;
}

}  // namespace tavimor::cgi

using namespace tavimor;

namespace {

const char* const cgi_variables[] = {"HTTP_COOKIE", "HTTP_USER_AGENT", "REMOTE_ADDR", "REMOTE_HOST",
                                     "HTTP_HOST",   "SERVER_NAME",     "SERVER_ADDR"};

// The answers of getformdata and getfieldnames.
constexpr char found[] = "0";
constexpr char none[] = "1";     // no form data, or no field names in it
constexpr char refused[] = "2";  // a variable could not be set

}  // namespace

// getformdata([option]) -> "0" form data stored, "1" none, "2" a variable refused
TAVIMOR_FUNCTION(getformdata) {
    bool failed = false;
    if (call.upper(0) == "OS2ENVIRONMENT") {
        for (const char* name : cgi_variables)
            if (!setvariable(name, cgi::env(name))) failed = true;
        if (!setvariable("CONTENT_TYPE", cgi::content_type_class(cgi::env("CONTENT_TYPE"))))
            failed = true;
    }

    cgi::kept_form_body().drop();  // WWWFORMDATA is about to be replaced
    const std::string method = cgi::env("REQUEST_METHOD");
    long long length = 0;
    if (method == "GET") {
        const std::string query = cgi::env("QUERY_STRING");
        length = static_cast<long long>(query.size());
        if (!setvariable("WWWFORMDATA", query)) failed = true;
    } else if (method == "POST") {
        // A body without a length (a chunked request, which the web server
        // hands on as it comes) is the whole of standard input.
        const std::optional<std::string> announced = platform::environment("CONTENT_LENGTH");
        const bool unannounced = !announced || trim(*announced).empty();
        length = unannounced ? 0 : cgi::content_length(*announced);
        platform::ByteBuffer body;
        if (unannounced) {
            body = cgi::read_body(stdin, std::numeric_limits<unsigned long long>::max());
            length = static_cast<long long>(body.size());
        } else if (length > 0) {
            body = cgi::read_body(stdin, static_cast<unsigned long long>(length));
        }
        const bool stored = setvariable("WWWFORMDATA", body.view());
        if (!stored) failed = true;
        // getfielddata reads a multipart body's parts from the kept bytes.
        if (stored && platform::freed_memory_kept() &&
            cgi::contains(upper(cgi::env("CONTENT_TYPE")), "MULTIPART/FORM-DATA"))
            cgi::kept_form_body().bytes = std::move(body);
    }
    if (length != 0) return failed ? refused : found;
    return setvariable("WWWFORMDATA", "") ? none : refused;
}

// getfieldnames(stem) -> "0" names listed, "1" none, "2" a variable refused
TAVIMOR_FUNCTION(getfieldnames) {
    if (call.holds_nul(0)) return refused;
    const std::string stem = stemname(call.upper(0));
    setvariable(stem + "0", "");

    const std::string type = upper(cgi::env("CONTENT_TYPE"));
    const bool urlencoded = type.empty() || cgi::contains(type, "TEXT/PLAIN") ||
                            cgi::contains(type, "APPLICATION/X-WWW-FORM-URLENCODED");
    bool failed = false;
    std::size_t count = 0;
    if (urlencoded) {
        const std::string data = getvariable("WWWFORMDATA");
        std::string name = stem;
        for (const std::string_view field : cgi::field_names(trim(data))) {
            ++count;
            name.resize(stem.size());
            name += std::to_string(count);
            if (!setvariable(name, field)) {
                failed = true;
                break;
            }
        }
    }
    const char* status = failed ? refused : count == 0 ? none : found;
    if (!setvariable(stem + "0", std::to_string(count))) status = refused;
    return status;
}
