// Multipart forms made by a real client (curl -F) posted through lighttpd to
// a REXX CGI script: uploaded files arrive byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "interop/lighttpd_fixture.h"

using tavimor::test::Lighttpd;
using tavimor::test::write_file;

TEST(UploadThroughLighttpd, FilesOfEveryByteValue) {
    Lighttpd server;
    ASSERT_TRUE(server.running());
    // For each field: status, file name, size, then the content between bars.
    server.script("upload.rexx",
                  "call getformdata; out = '';"
                  "fields = 'one none large missing';"
                  "do i = 1 to words(fields); f = word(fields, i);"
                  "  r = getfielddata(f, '', 'F', , 'v'); out = out || r'|'v_name'|'v_size'|'v'|';"
                  "end;"
                  "r = getfielddata('note', '', 'T', , 'n'); out = out || r'|'n;"
                  "call charout , 'Content-Type: application/octet-stream' || '0d0a0d0a'x || out; exit 0");
    std::string every;
    for (int round = 0; round < 3; ++round)
        for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    every += "\r\n--\r\n\r\n--";  // line breaks and dashes at the very end
    std::string big(3 * 1024 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
    const std::string dir = server.folder();
    write_file(dir + "/every.bin", every);
    write_file(dir + "/empty.bin", "");
    write_file(dir + "/big.bin", big);

    const std::string out = server.curl({"-F", "one=@" + dir + "/every.bin",
                                         "-F", "none=@" + dir + "/empty.bin",
                                         "-F", "large=@" + dir + "/big.bin;filename=Big File.dat",
                                         "-F", "note=  hello  ",
                                         server.url("upload.rexx")});
    const std::string expected = "0|every.bin|" + std::to_string(every.size()) + "|" + every + "|" +
                                 "3|empty.bin|0||" +  // an empty upload is "empty", its name kept
                                 "0|Big File.dat|" + std::to_string(big.size()) + "|" + big + "|" +
                                 "4||0||" + "0|hello";
    EXPECT_EQ(out.size(), expected.size()) << out.substr(0, 200);
    EXPECT_TRUE(out == expected);
}

TEST(UploadThroughLighttpd, FileNameEqualToAnotherFieldsName) {
    Lighttpd server;
    ASSERT_TRUE(server.running());
    server.script("match.rexx",
                  "call getformdata; r = getfielddata('b', '', 'T');"
                  "call charout , 'Content-Type: text/plain' || '0d0a0d0a'x || r'|' || b; exit 0");
    const std::string dir = server.folder();
    write_file(dir + "/a.txt", "from the file");
    // The part of field "a" carries filename="b" and comes first, so its
    // header contains name="b" as well and is taken for field "b", before
    // the part of "b" itself.
    EXPECT_EQ(server.curl({"-F", "a=@" + dir + "/a.txt;filename=b", "-F", "b=plain", server.url("match.rexx")}),
              "0|from the file\r\nplain");
}
