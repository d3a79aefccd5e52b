// Form data posted through a real web server (lighttpd) to a REXX CGI script.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "interop/lighttpd_fixture.h"

using tavimor::test::Lighttpd;

TEST(FormThroughLighttpd, PostedBytesArriveExactly) {
    Lighttpd server;
    ASSERT_TRUE(server.running());
    server.script("echo.rexx",
                  "rc = getformdata('OS2ENVIRONMENT');"
                  "call charout , 'Content-Type: application/octet-stream' || '0d0a0d0a'x;"
                  "call charout , rc content_type length(wwwformdata) || '|' || wwwformdata; exit 0");

    std::string body;
    for (int round = 0; round < 40; ++round)
        for (int b = 0; b < 256; ++b) body += static_cast<char>(b);
    const std::string file = server.folder() + "/body.bin";
    std::ofstream(file, std::ios::binary) << body;
    EXPECT_EQ(server.curl({"--data-binary", "@" + file, server.url("echo.rexx")}),
              "0 APPLICATION/X-WWW-FORM-URLENCODED " + std::to_string(body.size()) + "|" + body);

    // A GET form longer than 255 characters reaches the script whole (and
    // a GET request has no content type).
    const std::string query = "q=" + std::string(1000, 'z') + "&n=2";
    EXPECT_EQ(server.curl({server.url("echo.rexx?" + query)}),
              "0  " + std::to_string(query.size()) + "|" + query);
}
