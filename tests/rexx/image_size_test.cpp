// getimagesize from REXX on images written by a real image tool in each
// format, and on files whose name and content disagree.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <string>

#include "rexx/rexx_harness.h"

using tavimor::test::rexx_value;
using tavimor::test::temp_dir;

namespace {

namespace fs = std::filesystem;

// Has an external image tool write small pictures into a temporary folder, then asks getimagesize
// about them through a one-line REXX program. The answer is compared as one string, type, width
// and height, such as "GIF 37 23"; the empty string means that no size was found. One test covers
// the formats, the other misleading names, odd paths and the two size limits. Both skip where the
// tool cannot be executed, since they have no pictures of their own.
const char* const convert_tool = "/usr/bin/convert";

// Runs the image tool with argv; true when it wrote its output.
bool convert(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        std::string tool = convert_tool;
        argv.push_back(tool.data());
        // execv wants writable char pointers, so the arguments are copied. The copy must not
        // change once its pointers are in argv.
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(convert_tool, argv.data());
        // Reached only when execv fails. _exit leaves without running the test program's own exit
        // handlers a second time in the child, and 127 makes convert return false.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Limits left out still reach the function, as empty strings and not as omitted arguments.
std::string size_of(const std::string& file, const std::string& max_w = {}, const std::string& max_h = {}) {
    return rexx_value("return getimagesize(arg(1), arg(2), arg(3))", {file, max_w, max_h});
}

void copy_as(const std::string& from, const std::string& to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

}  // namespace

TEST(GetImageSize, ImagesWrittenByARealTool) {
    if (access(convert_tool, X_OK) != 0) GTEST_SKIP() << "no image tool";
    const std::string dir = temp_dir();
    struct Case {
        const char* file;
        std::vector<std::string> options;  // before the output name
        const char* expected;
    } cases[] = {
        {"plain.gif", {}, "GIF 37 23"},
        {"windows.bmp", {}, "BMP 37 23"},
        {"windows3.bmp", {}, "BMP 37 23"},
        {"core.bmp", {}, "BMP 37 23"},
        {"baseline.jpg", {}, "JPG 37 23"},
        {"progressive.JPEG", {"-interlace", "Plane"}, "JPG 37 23"},
        {"gray.jpeg", {"-colorspace", "Gray"}, "JPG 37 23"},
    };
    // A prefix before the output path picks the BMP variant, which the extension alone cannot do.
    const std::map<std::string, std::string> prefix = {{"windows3.bmp", "BMP3:"}, {"core.bmp", "BMP2:"}};
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-size", "37x23", "xc:red"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto p = prefix.find(c.file);
        const std::string out = dir + "/" + c.file;
        args.push_back((p == prefix.end() ? "" : p->second) + out);
        // Without the picture the size check would mean nothing, so a failed conversion ends the
        // test, while a wrong size lets the other cases run.
        ASSERT_TRUE(convert(args)) << c.file;
        EXPECT_EQ(size_of(out), c.expected) << c.file;
    }
    // A comment of 30,000 bytes pushes the frame header out of reach.
    ASSERT_TRUE(convert({"-size", "37x23", "xc:red", "-set", "comment", std::string(30000, 'x'), dir + "/far.jpg"}));
    EXPECT_EQ(size_of(dir + "/far.jpg"), "");
}

TEST(GetImageSize, NameChoosesTheReaderContentTheType) {
    if (access(convert_tool, X_OK) != 0) GTEST_SKIP() << "no image tool";
    const std::string dir = temp_dir();
    ASSERT_TRUE(convert({"-size", "120x60", "xc:blue", dir + "/a.gif"}));
    ASSERT_TRUE(convert({"-size", "800x600", "xc:blue", dir + "/a.jpg"}));
    ASSERT_TRUE(convert({"-size", "640x480", "xc:blue", dir + "/a.bmp"}));
    // The three sources differ in size, so an answer also shows whose content was read.
    copy_as(dir + "/a.gif", dir + "/gif_named.bmp");
    copy_as(dir + "/a.jpg", dir + "/jpeg_named.gif");
    copy_as(dir + "/a.gif", dir + "/gif_named.jpg");
    copy_as(dir + "/a.gif", dir + "/no_extension");
    copy_as(dir + "/a.bmp", dir + "/UPPER.BMP");
    fs::create_directory(dir + "/folder.gif");
    struct Case {
        std::string file, max_w, max_h, expected;
    } cases[] = {
        {dir + "/gif_named.bmp", "", "", "GIF 120 60"},
        {dir + "/jpeg_named.gif", "", "", ""},
        {dir + "/gif_named.jpg", "", "", ""},
        {dir + "/no_extension", "", "", ""},
        {dir + "/UPPER.BMP", "", "", "BMP 640 480"},
        {"  " + dir + "/a.gif  ", "", "", "GIF 120 60"},  // the name is trimmed
        {dir + "/folder.gif", "", "", ""},
        {dir + "/missing.gif", "", "", ""},
        // Scaling: width first, then height; never enlarged; odd limits ignored.
        {dir + "/a.gif", "60", "", "GIF 60 30"},
        {dir + "/a.jpg", "400", "200", "JPG 267 200"},
        {dir + "/a.jpg", "0", "0", "JPG 800 600"},
        {dir + "/a.jpg", "wide", "4x", "JPG 800 600"},
        {dir + "/a.jpg", "9999", "9999", "JPG 800 600"},
        {dir + "/a.bmp", "99999999999999999999", "240", "BMP 320 240"},
        {dir + "/a.jpg", "-99999999999999999999", "-5", "JPG 800 600"},
        {dir + "/a.jpg", " 400", "+200", "JPG 267 200"},  // a blank makes no number
    };
    // For a.jpg with limits 400 and 200, the width limit turns 800x600 into 400x300, then the
    // height limit gives 200 and a width of 266.67, rounded to 267.
    for (const auto& c : cases) EXPECT_EQ(size_of(c.file, c.max_w, c.max_h), c.expected) << c.file;
    // Arguments after the third are ignored; none at all is an incorrect call.
    EXPECT_EQ(rexx_value("return getimagesize(arg(1), 60, , 'extra')", {dir + "/a.gif"}), "GIF 60 30");
    // The trap turns the raised condition into a return value that can be compared; a call that
    // came back normally would give 'no'.
    EXPECT_EQ(rexx_value("signal on syntax name t; x = getimagesize(); return 'no'; t: return 'SYNTAX' rc"),
              "SYNTAX 40");
}
