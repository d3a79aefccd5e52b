// Line splitting of text-string files and the rewrites built from the
// lines, where the corner cases of line ends are easiest to see.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/text_store.h"

using tavimor::LineReader;
using namespace tavimor::text;

namespace {

// No lines at all and one empty line are different results here: {} against {""}.
std::vector<std::string_view> split(std::string_view content) {
    std::vector<std::string_view> lines;
    std::string_view line;
    for (LineReader r = Lines(content).reader(); r.next(line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(TextStoreLines, LineEnds) {
    // CR LF is one line end but LF CR is two, so "\n\r" gives two empty lines. A line end at the
    // close of the content starts no further line. The byte \x1a stops the reading, and text
    // before it on its line still counts.
    struct Case {
        std::string content;
        std::vector<std::string_view> lines;
    } cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r", {"a"}},
        {"\r\n", {""}},
        {"\n\r", {"", ""}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"\x1a" "a\r\n", {}},
        {"a\rb\x1a\r\nc", {"a", "b"}},
        {std::string("a\0b\r\n", 5), {std::string_view("a\0b", 3)}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.content), c.lines) << c.content;
}

TEST(TextStoreLines, Rewrites) {
    // Mixes all three line ends, both cases of the key, and a "k:" inside the value of X that must
    // not count as a key.
    const std::string content = "K: 1\r\nk:2\n\nX: k: 3\rK: 4";
    const Lines lines(content);
    EXPECT_EQ(with_string(lines, "k", "v"), "k: v\r\nk:2\r\n\r\nX: k: 3\r\nK: 4\r\n");
    EXPECT_EQ(with_added(lines, "k", "v"), "K: 1\r\nk:2\r\n\r\nX: k: 3\r\nK: 4\r\nk: v\r\n");
    EXPECT_EQ(with_collection(lines, "K", {"a"}), "K: a\r\nX: k: 3\r\n");
    EXPECT_EQ(with_collection(lines, "K", {}), "X: k: 3\r\n");
    // The three old K lines give their places to "a", "b" and "c", and "d" follows the last of
    // them. The empty line is dropped.
    EXPECT_EQ(with_collection(lines, "K", {"a", "b", "c", "d"}), "K: a\r\nK: b\r\nX: k: 3\r\nK: c\r\nK: d\r\n");
    EXPECT_EQ(with_string(Lines(""), "N", ""), "N: \r\n");
}
