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

// find_part with the value copied out of the data it views.
struct Found {
    bool found;
    std::string value;
    std::string filename;
};
Found find(const std::string& data, const char* field) {
    const auto p = find_part(data, "--xyz", field);
    return {p.found, std::string(p.value), p.filename};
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
    EXPECT_TRUE(find(part("name=\"x\"; filename=\"UP\"", "v") + "--xyz--", "UP").found);
    // A file name without its closing quote runs to the end of the header.
    auto p = find(part("name=\"f\"; filename=\"open.txt", "v") + "--xyz--", "F");
    EXPECT_EQ(p.filename, "open.txt");
    EXPECT_EQ(p.value, "v");
    // An empty file name.
    p = find(part("name=\"f\"; filename=\"\"", "") + "--xyz--", "F");
    EXPECT_TRUE(p.found);
    EXPECT_EQ(p.filename, "");
    // Parts after the closing delimiter are not read.
    EXPECT_FALSE(find(part("name=\"a\"", "1") + "--xyz--\r\n" + part("name=\"b\"", "2"), "B").found);
    // A header that never ends, and a preamble with a blank line.
    EXPECT_FALSE(find("--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n", "A").found);
    EXPECT_EQ(find("preamble\r\n\r\n" + part("name=\"a\"", "1") + "--xyz--", "A").value, "1");
    // An empty body whose line break before the delimiter is missing.
    p = find("--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--xyz--", "A");
    EXPECT_TRUE(p.found);
    EXPECT_EQ(p.value, "");
    // File content full of blank lines before the wanted part: still found.
    std::string blanks;
    for (int i = 0; i < 1000; ++i) blanks += "\r\n\r\n";
    EXPECT_EQ(find(part("name=\"f\"; filename=\"b\"", blanks) + part("name=\"t\"", "ok") + "--xyz--", "T").value,
              "ok");
}

TEST(Multipart, DelimiterSearchFindsEveryPlacement) {
    // Patterns of repeated characters and their near misses, at the start,
    // in the middle and at the end.
    const std::string delimiter = "--" + std::string(24, '-') + "ab";
    const tavimor::cgi::Finder finder(delimiter);
    const std::string near = std::string(40, '-') + "a-b";
    for (std::size_t at : {std::size_t{0}, std::size_t{5}, near.size()}) {
        std::string data = near;
        data.insert(at, delimiter);
        EXPECT_EQ(finder.find(data), at) << at;
        EXPECT_EQ(finder.find(data, at + 1), std::string::npos) << at;
    }
    EXPECT_EQ(finder.find(near), std::string::npos);
    // Long runs of near misses hand the search over to the linear one.
    const std::string lure(1 << 20, '-');
    for (std::size_t at : {std::size_t{3}, std::size_t{70000}, lure.size()}) {
        std::string data = lure;
        data.insert(at, delimiter);
        EXPECT_EQ(finder.find(data, 1), at) << at;
        EXPECT_EQ(finder.find(data, at + 1), std::string::npos) << at;
    }
    EXPECT_EQ(finder.find("", 0), std::string::npos);
    EXPECT_EQ(finder.find(delimiter, delimiter.size() + 1), std::string::npos);
}
