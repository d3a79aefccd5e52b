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

// The index of a body's parts answers every name as the search does, or
// says it cannot: bodies as browsers send them, and crafted ones (bare
// delimiters inside a body, blank lines, names twice or inside file names).
TEST(Multipart, IndexAnswersAsTheSearch) {
    struct Body {
        const char* what;
        std::string data;
        bool answers;  // the index must answer here
    } bodies[] = {
        {"repeats around a file",
         part("name=\"a\"", "1") + part("name=\"f\"; filename=\"x.bin\"", "\r\n\r\nbin") + part("name=\"A\"", "2") +
             part("name=\"b\"", "") + part("name=\"a\"", "3") + "--xyz--\r\n",
         true},
        {"names twice and inside file names",
         part("name=\"a\"; name=\"a\"", "1") + part("name=\"x\"; filename=\"UP\"", "2") +
             part("name=\"up\"; xname=\"a\"", "3") + part("name=\"n=\"a\"", "4") + "--xyz--",
         true},
        {"parts after the closing line", part("name=\"a\"", "1") + "--xyz--\r\n" + part("name=\"a\"", "2"), true},
        {"preamble and an empty body without its line break",
         "pre\r\n\r\n" + part("name=\"a\"", "1") + "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n--xyz--",
         true},
        {"bare delimiter inside a body",
         part("name=\"a\"", "1--xyz\r\nname=\"a\"\r\n\r\nfake") + part("name=\"a\"", "2") + "--xyz--", false},
        {"delimiter right after a body", part("name=\"a\"", "1") + "--xyz\r\nname=\"a\"\r\n\r\n2--xyz\r\nname=\"a\"\r\n\r\n3\r\n--xyz--",
         false},
        {"a longer delimiter after a line break", part("name=\"a\"", "1\r\n--xyzzy\r\nname=\"a\"\r\n\r\n2") + "--xyz--",
         false},
        {"a header across the delimiter after a body",
         part("name=\"a\"", "1--xyz y\r\n--xyz\r\nname=\"a\"\r\n\r\n2") + "--xyz--", false},
        {"a header that never ends", part("name=\"a\"", "1") + "--xyz\r\nname=\"a\"\r\n--xyz--", false},
    };
    for (const Body& b : bodies) {
        const tavimor::cgi::PartIndex index(b.data, "--xyz");
        for (const char* name : {"A", "B", "F", "UP", "X", "N=", "MISSING", ""}) {
            for (const bool first_only : {true, false}) {
                const auto listed = index.find(name, first_only);
                if (b.answers) {
                    EXPECT_TRUE(listed.has_value()) << b.what << " / " << name;
                }
                if (!listed) continue;
                const auto searched = tavimor::cgi::find_field(b.data, "--xyz", name, first_only);
                EXPECT_EQ(listed->found, searched.found) << b.what << " / " << name;
                EXPECT_EQ(listed->text(), searched.text()) << b.what << " / " << name;
                EXPECT_EQ(listed->filename, searched.filename) << b.what << " / " << name;
            }
        }
        // A name with a quote may match across quotes in a header: left to the search.
        EXPECT_FALSE(index.find("N=\"A", false).has_value()) << b.what;
    }
    // A body of tiny parts would cost more in lists than it holds: not listed.
    std::string tiny;
    for (int i = 0; i < 1000; ++i) tiny += "--xyz\r\n\r\n";
    EXPECT_FALSE(tavimor::cgi::PartIndex(tiny + "--xyz--", "--xyz").find("A", false).has_value());
}
