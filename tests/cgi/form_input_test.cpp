// getformdata in a real CGI process: a child interpreter with a prepared
// environment and standard input; the stored form data is compared byte for
// byte.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "rexx/rexx_harness.h"

using tavimor::test::child_env;
using tavimor::test::run_process;
using tavimor::test::write_script;

namespace {

using Env = std::map<std::string, std::string>;

// Prints the status, a bar and WWWFORMDATA, raw.
const std::string& plain_script() {
    // The static local writes the script once, on the first call, and each later run in the
    // process reuses its path. An unset Rexx variable evaluates to its own name in upper case, so
    // an expected "1|" also demands that WWWFORMDATA was set to the empty string, not merely left
    // alone.
    static const std::string path =
        write_script("form.rexx", "rc = getformdata(arg(1)); call charout , rc || '|' || wwwformdata; exit 0");
    return path;
}

// Runs the plain script in a fresh interpreter with input as its standard input and returns the
// raw output. An empty option is left off the command line, so arg(1) is then empty in the script.
// A bad exit code is recorded without stopping the calling test.
std::string run(const Env& env, const std::string& input = {}, const std::string& option = {}) {
    std::vector<std::string> argv = {"/usr/bin/regina", plain_script()};
    if (!option.empty()) argv.push_back(option);
    const auto r = run_process(argv, child_env(env), input);
    EXPECT_EQ(r.exit_code, 0);
    return r.out;
}

}  // namespace

// Variable names match in any letter case, but the method's value does not: "get" gives status 1
// just as a missing method does.
TEST(GetFormData, GetRequests) {
    // 408 characters; the closing "&end=1" would be the first part lost if the value were cut.
    const std::string long_query = "q=" + std::string(400, 'x') + "&end=1";
    struct Case {
        const char* what;
        Env env;
        std::string expected;
    } cases[] = {
        {"query string", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "a=1&b=2"}}, "0|a=1&b=2"},
        {"long query string is taken whole", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", long_query}},
         "0|" + long_query},
        {"empty query string", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", ""}}, "1|"},
        {"missing query string", {{"REQUEST_METHOD", "GET"}}, "1|"},
        {"names in any case", {{"request_method", "GET"}, {"Query_String", "x=y"}}, "0|x=y"},
        {"method in lower case", {{"REQUEST_METHOD", "get"}, {"QUERY_STRING", "a=1"}}, "1|"},
        {"no method", {{"QUERY_STRING", "a=1"}}, "1|"},
        {"other method", {{"REQUEST_METHOD", "PUT"}, {"QUERY_STRING", "a=1"}}, "1|"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.env), c.expected) << c.what;
}

// The status does not simply tell whether bytes arrived: 10 announced with nothing sent gives 0
// and empty data, while an announced 0 gives 1 although a body is waiting.
TEST(GetFormData, PostBodiesReadUpToTheAnnouncedLength) {
    // Exactly 25 bytes; its first 10 are "name=abc&x", which the shorter announced length must
    // yield.
    const std::string body25 = "name=abc&x=1234567890ZZZZ";
    // The explicit 6 keeps the bytes from the NUL onward; without it the string would end after
    // "a=".
    const std::string binary = std::string("a=\0\r\n\xff", 6) + "&b=\r\n";
    struct Case {
        const char* what;
        std::string length;  // "-" for no CONTENT_LENGTH
        std::string body;
        std::string expected;
    } cases[] = {
        {"exact length", "25", body25, "0|" + body25},
        {"shorter announced length: the rest is not read", "10", body25, "0|name=abc&x"},
        {"longer announced length", "100", "a=1", "0|a=1"},
        {"announced but nothing sent", "10", "", "0|"},
        {"NUL bytes and CR LF", std::to_string(binary.size()), binary, "0|" + binary},
        {"zero length reads nothing", "0", body25, "1|"},
        {"no length (a chunked request): standard input to its end", "-", body25, "0|" + body25},
        {"empty length: the same", "", body25, "0|" + body25},
        {"no length and nothing sent", "-", "", "1|"},
        {"garbage length", "12abc", body25, "1|"},
        {"negative length reads nothing", "-5", body25, "0|"},
        {"huge length never allocates", "99999999999", body25, "0|" + body25},
        {"length beyond 64 bits", "999999999999999999999999", "a=1", "0|a=1"},
    };
    for (const auto& c : cases) {
        Env env = {{"REQUEST_METHOD", "POST"}};
        // An empty string still sets the variable, so absent and empty lengths are separate cases.
        if (c.length != "-") env["CONTENT_LENGTH"] = c.length;
        EXPECT_EQ(run(env, c.body), c.expected) << c.what;
    }
}

// A visitor announcing 5 bytes and sending 30 MB gets 5 bytes taken: what
// follows the announced length is never read, let alone kept.
TEST(GetFormData, ShortLengthBeforeAHugeBody) {
    const std::string body = "a=1&b" + std::string(30 * 1024 * 1024, 'x');
    EXPECT_EQ(run({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "5"}}, body), "0|a=1&b");
}

TEST(GetFormData, TwentyMegabytesOfEveryByteValue) {
    std::string body(20 * 1024 * 1024, '\0');
    // As 7 is odd, every block of 256 bytes holds each value once, and i / 256 shifts the next
    // block by one: byte 0 is 0, byte 1 is 7, byte 256 is 1. A lost or doubled block therefore
    // shows up. The pattern repeats after 65536 bytes, where the size check has to catch a loss.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    const std::string out =
        run({{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())}}, body);
    // The 2 extra bytes are the status and the bar. A wrong size ends the test here, before the
    // comparison at offset 2.
    ASSERT_EQ(out.size(), body.size() + 2);
    EXPECT_EQ(out.substr(0, 2), "0|");
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 20 MB strings.
    EXPECT_TRUE(out.compare(2, std::string::npos, body) == 0);
}

TEST(GetFormData, CopiesTheCgiEnvironment) {
    // A set variable prints as "|NAME=value" and an unset one as "| NAME" with a blank, so a
    // variable set to empty can be told from one never set.
    const std::string script = write_script(
        "env.rexx",
        "rc = getformdata(arg(1)); out = rc;"
        "do i = 1 to 8; n = word('HTTP_COOKIE HTTP_USER_AGENT REMOTE_ADDR REMOTE_HOST HTTP_HOST "
        "SERVER_NAME SERVER_ADDR CONTENT_TYPE', i);"
        "  if symbol(n) = 'VAR' then out = out || '|' || n || '=' || value(n); else out = out || '|' n;"
        "end; call charout , out; exit 0");
    const std::string cookie = "session=" + std::string(300, 'c') + "; theme=dark";
    // REMOTE_HOST, HTTP_HOST and SERVER_ADDR are left out on purpose: with the option they must
    // come back set to empty.
    const Env env = {{"REQUEST_METHOD", "GET"},
                     {"QUERY_STRING", "a=1"},
                     {"HTTP_COOKIE", cookie},
                     {"http_user_agent", "agent/1.0"},
                     {"REMOTE_ADDR", "127.0.0.1"},
                     {"SERVER_NAME", "example.test"},
                     {"CONTENT_TYPE", "multipart/form-data; boundary=xyz"}};
    auto r = run_process({"/usr/bin/regina", script, "os2environment"}, child_env(env));
    EXPECT_EQ(r.out, "0|HTTP_COOKIE=" + cookie +
                         "|HTTP_USER_AGENT=agent/1.0|REMOTE_ADDR=127.0.0.1|REMOTE_HOST=|HTTP_HOST="
                         "|SERVER_NAME=example.test|SERVER_ADDR=|CONTENT_TYPE=MULTIPART/FORM-DATA");

    // Without the option nothing is copied.
    r = run_process({"/usr/bin/regina", script, "other"}, child_env(env));
    // The status stays 0, since the form data is read whatever the option says.
    EXPECT_EQ(r.out, "0| HTTP_COOKIE| HTTP_USER_AGENT| REMOTE_ADDR| REMOTE_HOST| HTTP_HOST| SERVER_NAME|"
                     " SERVER_ADDR| CONTENT_TYPE");

    // Content type classes: a later class wins; an unknown type is kept upper-cased.
    struct Case {
        const char* type;
        const char* expected;
    } types[] = {
        {"application/x-www-form-urlencoded; charset=utf-8", "APPLICATION/X-WWW-FORM-URLENCODED"},
        {"text/plain", "TEXT/PLAIN"},
        {"multipart/form-data; x=text/plain", "TEXT/PLAIN"},
        {"application/json", "APPLICATION/JSON"},
    };
    // No REQUEST_METHOD is given here, so the content type has to be copied even when there is no
    // form to read.
    const std::string ct = write_script("ct.rexx", "call getformdata 'OS2ENVIRONMENT'; call charout , content_type; exit 0");
    for (const auto& t : types) {
        r = run_process({"/usr/bin/regina", ct}, child_env({{"CONTENT_TYPE", t.type}}));
        EXPECT_EQ(r.out, t.expected) << t.type;
    }
}
