// The multipart reader on hand-made bodies, malformed ones included.
#include <gtest/gtest.h>

#include <string>

#include "cgi/multipart.h"

using tavimor::cgi::find_part;
using tavimor::cgi::multipart_delimiter;

namespace {

std::string part(const std::string& header, const std::string& body) {
    return "--xyz\r\nContent-Disposition: form-data; " + header + "\r\n\r\n" + body + "\r\n";
}

}  // namespace

TEST(Multipart, Delimiter) {
    struct Case {
        const char* type;
        const char* expected;
    } cases[] = {
        {"multipart/form-data; boundary=xyz", "--xyz"},
        {"multipart/form-data; BOUNDARY= a1b2 ; charset=x", "--a1b2"},
        {"multipart/form-data; boundary=\"quoted=b\"", "--quoted=b"},
        {"multipart/form-data; boundary=\"unclosed", "--unclosed"},
        {"multipart/form-data; boundary=ab\rcd", "--ab"},
        {"multipart/form-data", "--t/form-data"},  // from the 9th character on
        {"multipart", "--t"},
    };
    for (const auto& c : cases) EXPECT_EQ(multipart_delimiter(c.type), c.expected) << c.type;
}

TEST(Multipart, FindsTheFirstPartOfTheField) {
    const std::string binary = std::string("\0\r\n\r\n--xy\xff\x80", 11);
    const std::string data = part("name=\"a\"", "one") + part("name=\"file\"; filename=\"c:\\x y.bin\"", binary) +
                             part("name=\"a\"", "two") + part("name=\"empty\"", "") + "--xyz--\r\n";
    struct Case {
        const char* field;
        bool found;
        std::string value;
        std::string filename;
    } cases[] = {
        {"A", true, "one", ""},
        {"FILE", true, binary, "c:\\x y.bin"},
        {"EMPTY", true, "", ""},
        {"MISSING", false, "", ""},
        {"FIL", false, "", ""},
    };
    for (const auto& c : cases) {
        const auto p = find_part(data, "--xyz", c.field);
        EXPECT_EQ(p.found, c.found) << c.field;
        EXPECT_EQ(std::string(p.value), c.value) << c.field;
        EXPECT_EQ(p.filename, c.filename) << c.field;
    }
}

TEST(Multipart, MalformedBodies) {
    // A file name equal to the field name matches by containment.
    EXPECT_TRUE(find_part(part("name=\"x\"; filename=\"UP\"", "v") + "--xyz--", "--xyz", "UP").found);
    // A file name without its closing quote runs to the end of the header.
    auto p = find_part(part("name=\"f\"; filename=\"open.txt", "v") + "--xyz--", "--xyz", "F");
    EXPECT_EQ(p.filename, "open.txt");
    EXPECT_EQ(std::string(p.value), "v");
    // An empty file name.
    p = find_part(part("name=\"f\"; filename=\"\"", "") + "--xyz--", "--xyz", "F");
    EXPECT_TRUE(p.found);
    EXPECT_EQ(p.filename, "");
    // Parts after the closing delimiter are not read.
    EXPECT_FALSE(find_part(part("name=\"a\"", "1") + "--xyz--\r\n" + part("name=\"b\"", "2"), "--xyz", "B").found);
    // A header that never ends, and a preamble with a blank line.
    EXPECT_FALSE(find_part("--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n", "--xyz", "A").found);
    EXPECT_EQ(std::string(find_part("preamble\r\n\r\n" + part("name=\"a\"", "1") + "--xyz--", "--xyz", "A").value),
              "1");
    // An empty body whose line break before the delimiter is missing.
    p = find_part("--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--xyz--", "--xyz", "A");
    EXPECT_TRUE(p.found);
    EXPECT_EQ(std::string(p.value), "");
    // File content full of blank lines before the wanted part: still found.
    std::string blanks;
    for (int i = 0; i < 1000; ++i) blanks += "\r\n\r\n";
    EXPECT_EQ(std::string(find_part(part("name=\"f\"; filename=\"b\"", blanks) + part("name=\"t\"", "ok") + "--xyz--",
                                    "--xyz", "T")
                              .value),
              "ok");
}
