// A whole CGI request with a hand-made multipart body on standard input:
// getformdata, then getfielddata for an upload, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "rexx/rexx_harness.h"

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
