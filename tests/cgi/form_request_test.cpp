// Whole CGI requests: a hand-made multipart body on standard input
// (getformdata, then getfielddata for an upload, byte for byte), and UTF-8
// forms under the locales and charset settings a site may have.
#include <gtest/gtest.h>

#include <string>

#include "rexx/rexx_harness.h"
#include "rexx/test_locales.h"

using tavimor::test::child_env;
using tavimor::test::run_process;
using tavimor::test::write_script;

TEST(UploadRequest, BinaryUploadFromStandardInput) {
    const std::string script = write_script(
        "upload.rexx",
        "call getformdata; r = getfielddata('file', '', 'F', , 'f');"
        "s = getfielddata('t', '', 'T');"
        "call charout , r'|'f_name'|'f_size'|'f'|'s'|'t; exit 0");
    std::string content;
    for (int round = 0; round < 64; ++round)
        for (int b = 0; b < 256; ++b) content += static_cast<char>(b);
    content += "\r\n-- not the delimiter\r\n\r\n";
    const std::string head = "--B0undary\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bytes.bin\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    const std::string text = "\r\n--B0undary\r\nContent-Disposition: form-data; name=\"t\"\r\n\r\nlast";
    for (const std::string& tail : {std::string("\r\n--B0undary--\r\n"), std::string()}) {
        // Without its closing delimiter line the body is read as if it had one.
        const std::string body = head + content + text + tail;
        const auto r = run_process({"/usr/bin/regina", script},
                                   child_env({{"REQUEST_METHOD", "POST"},
                                            {"CONTENT_LENGTH", std::to_string(body.size())},
                                            {"CONTENT_TYPE", "multipart/form-data; boundary=B0undary"}}),
                                   body);
        EXPECT_TRUE(r.out == "0|bytes.bin|" + std::to_string(content.size()) + "|" + content + "|0|last")
            << "closing line " << (tail.empty() ? "missing" : "present");
    }
}

namespace {

std::string part(const std::string& name, const std::string& value, const std::string& file = "") {
    return "--B0undary\r\nContent-Disposition: form-data; name=\"" + name + "\"" +
           (file.empty() ? "" : "; filename=\"" + file + "\"") + "\r\n\r\n" + value + "\r\n";
}

// A script run on a multipart body, as the process that keeps what it frees
// (the default) and as one that gives it back.
std::vector<std::string> run_both_ways(const std::string& script, const std::string& body) {
    std::vector<std::string> outs;
    for (const char* release : {"", "1"}) {
        const auto r = run_process({"/usr/bin/regina", script},
                                   child_env({{"REQUEST_METHOD", "POST"},
                                              {"CONTENT_LENGTH", std::to_string(body.size())},
                                              {"CONTENT_TYPE", "multipart/form-data; boundary=B0undary"},
                                              {"TAVIMOR_RELEASE_MEMORY", release}}),
                                   body);
        EXPECT_EQ(r.exit_code, 0);
        outs.push_back(r.out);
    }
    return outs;
}

}  // namespace

// A multiple choice whose later parts come after a large upload, far past
// the first 64 KB of the body: every value is read, and again on a second
// call, when the parts are listed already.
TEST(UploadRequest, RepeatedFieldAfterALargeUpload) {
    const std::string upload(200 * 1024, 'u');
    const std::string body = part("pick", "red") + part("up", upload, "a.bin") + part("pick", "green") +
                             part("note", "n") + part("pick", "blue") + "--B0undary--\r\n";
    const std::string script = write_script(
        "repeat.rexx",
        "call getformdata; a = getfielddata('pick', '', 'T', , 'v'); u = getfielddata('up', '', 'F', , 'f');"
        "again = getfielddata('PICK', '', 'T', , 'w'); call charout , a'|'v'|'u'|'f_name'|'f_size'|'again'|' || (v == w); exit 0");
    for (const std::string& out : run_both_ways(script, body))
        EXPECT_EQ(out, "0|red\r\ngreen\r\nblue|0|a.bin|204800|0|1");
}

// A script that replaces WWWFORMDATA between two calls is answered from what
// the variable holds now, whatever was read before: another long form of
// another length, a short one, and the body as it came.
TEST(UploadRequest, AnswersFollowTheFormDataTheScriptSets) {
    const std::string pad(100 * 1024, 'p');
    const std::string body = part("pick", "red") + part("up", pad, "a.bin") + part("pick", "green") + "--B0undary--";
    const std::string other = part("pick", "blue") + part("up", pad + pad, "b.bin") + part("pick", "cyan") + "--B0undary--";
    const std::string other_file = tavimor::test::temp_dir() + "/other.body";
    tavimor::test::write_file(other_file, other);
    const std::string script = write_script(
        "replace.rexx",
        "crlf = '0d0a'x; call getformdata; sent = wwwformdata; out = ''; o = '" + other_file + "';"
        "do form = 1 to 4;"
        "  if form = 2 then wwwformdata = charin(o, 1, chars(o));"
        "  if form = 3 then wwwformdata = '--B0undary'crlf'Content-Disposition: form-data; name=\"pick\"'crlf||crlf'short'crlf'--B0undary--';"
        "  if form = 4 then wwwformdata = sent;"
        "  rc = getfielddata('pick', '', 'T', , 'v'); call getfielddata 'up', '', 'F', , 'f';"
        "  out = out || rc'='translate(v, '/', crlf, '/')'/'f_name'/'f_size' ';"
        "end; call charout , out; exit 0");
    for (const std::string& out : run_both_ways(script, body))
        EXPECT_EQ(out, "0=red//green/a.bin/102400 0=blue//cyan/b.bin/204800 0=short//0 0=red//green/a.bin/102400 ");
}

// UTF-8 text maps by C.UTF-8 whatever the environment's locale, so a
// Turkish or a Latin-1 code page never touches its bytes; Latin-1 bytes keep
// the code page's map.  TAVIMOR_CHARSET=latin-1 makes the UTF-8 value bytes
// too (its limit cuts a character in two), utf-8 makes the Latin-1 value
// text (its invalid bytes kept, not mapped).
TEST(Utf8Request, LocalesAndCharsetSetting) {
    const std::string script = write_script(
        "charset.rexx",
        "call getformdata; r = getfielddata('u', 4, 'T', 'U', 'a'); call getfielddata 'b', '', 'T', 'U', 'b';"
        "s = x2c('C4B169C39F'); call stringcase 's', 'U';"
        "call charout , r c2x(a) c2x(b) c2x(s) getfielddata('\u0131SIM', '', 'T', , 'n') n; exit 0");
    struct Case {
        const char* locale;
        const char* charset;
        const char* expected;
    } cases[] = {
        {"C", "", "1 4949205A E954E92049 4949C39F 0 x"},
        {"de_DE.ISO-8859-1", "", "1 4949205A C954C92049 4949C39F 0 x"},
        {"tr_TR.ISO-8859-9", "", "1 4949205A C954C920DD 4949C39F 0 x"},
        {"de_DE.ISO-8859-1", "latin-1", "1 C4B149 C954C92049 C4B149C39F 4 "},
        {"tr_TR.ISO-8859-9", "utf-8", "1 4949205A E954E92049 4949C39F 0 x"},
    };
    for (const auto& c : cases) {
        const auto r = run_process({"/usr/bin/regina", script},
                                   child_env({{"LC_ALL", c.locale},
                                              {"LOCPATH", tavimor::test::test_locales()},
                                              {"TAVIMOR_CHARSET", c.charset},
                                              {"REQUEST_METHOD", "GET"},
                                              {"QUERY_STRING", "u=%C4%B1i+zo%C3%AB&b=%E9t%E9+i&isim=x"}}));
        EXPECT_EQ(r.out, c.expected) << c.locale << " charset " << c.charset;
    }
}
