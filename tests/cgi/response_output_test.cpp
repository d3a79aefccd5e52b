// Error pages, redirections and downloads as the web server receives them:
// REXX scripts run by the real interpreter in a child process, whose
// standard output and exit code are compared byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>

#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

// Runs during static initialisation, before the first test, so that LD_PRELOAD stands in this
// process's environment when tests start children. An empty list leaves the variable as it was and
// counts as success.
const bool preload_set = [] {
    const std::string libs = sanitizer_preload();
    return libs.empty() || setenv("LD_PRELOAD", libs.c_str(), 1) == 0;
}();

// The last entry gets its line end too, and an empty entry gives the blank line that ends a
// header: lines({"a", ""}) is "a\r\n\r\n".
std::string lines(std::initializer_list<const char*> ls) {
    std::string out;
    for (const char* l : ls) out.append(l).append("\r\n");
    return out;
}

ProcessResult run_script(const std::string& body, const std::map<std::string, std::string>& extra = {}) {
    const std::string path = write_script("response.rexx", body);
    return run_process({"/usr/bin/regina", path}, child_env(extra));
}

// A REXX string literal for any text.
std::string literal(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // REXX writes a quote inside a quoted string as two, so it's becomes 'it''s'; all other
        // bytes pass unchanged.
        if (c == '\'') out += '\'';
        out += c;
    }
    return out + "'";
}

// The disposition brings its own semicolon and the name must already be escaped, since both are
// pasted in as they are. The blank line at the end lets callers append the content directly;
// length counts the content alone.
std::string download_headers(const char* type, const char* disposition, const std::string& name,
                             std::size_t length) {
    return std::string("Content-Type: ") + type + "\r\nContent-Disposition: " + disposition + " filename=\"" +
           name + "\"\r\nContent-Transfer-Encoding: binary\r\nContent-Length: " + std::to_string(length) +
           "\r\nConnection: close\r\n\r\n";
}

const std::string error_page = lines({"Content-Type: text/html", "", "<html>", "<head>",
                                      "   <title>CGI Script Error</title>", "</head>", "<body bgcolor=\"#FFFFFF\">",
                                      "<h1>CGI Error</h1>", "Your request to execute this script has been denied.",
                                      "</body>", "</html>"});

// Expects the meta line before the title, as cgiscripterror writes it when given an address; the
// urlredirect page below has them the other way round. Address and colour go in as they are, so
// callers pass them already escaped.
std::string redirect_meta_first(const std::string& address, const std::string& colour) {
    return "Content-Type: text/html\r\n\r\n<html>\r\n<head>\r\n   <meta HTTP-EQUIV=refresh content=\"0; URL=" +
           address + "\">\r\n   <title></title>\r\n</head>\r\n<body bgcolor=\"" + colour +
           "\">\r\n</body>\r\n</html>\r\n";
}

std::string redirect_title_first(const std::string& address) {
    return "Content-Type: text/html\r\n\r\n<html>\r\n<head>\r\n   <title></title>\r\n"
           "   <meta HTTP-EQUIV=refresh content=\"0; URL=" +
           address + "\">\r\n</head>\r\n<body bgcolor=\"#FFFFFF\">\r\n</body>\r\n</html>\r\n";
}

}  // namespace

TEST(CgiScriptError, PageThenProcessEnds) {
    struct Case {
        const char* what;
        const char* call;
        std::string expected;
    } cases[] = {
        {"error page", "call cgiscripterror", error_page},
        {"colour alone keeps the error page white", "call cgiscripterror '', '#000080'", error_page},
        {"redirect with address unchanged and colour",
         "call cgiscripterror '/index.html', '#000080'", redirect_meta_first("/index.html", "#000080")},
        {"redirect with default colour", "call cgiscripterror 'x.html?a=1&b=2'",
         redirect_meta_first("x.html?a=1&b=2", "#FFFFFF")},
        {"address and colour cannot break out of the attribute",
         "call cgiscripterror 'a\"><script>' || '0d0a'x || 'x', 'red\" onload=\"x'",
         redirect_meta_first("a&quot;&gt;&lt;script&gt;x", "red&quot; onload=&quot;x")},
    };
    for (const auto& c : cases) {
        // Output that the script wrote before comes first; nothing after runs.
        const auto r = run_script(std::string("say 'X-Before: 1';") + c.call + "; say 'after'; exit 3");
        // If the call returned, the script would print "after" and exit 3. Exit code 0 and output
        // that stops at the page show that the call itself ended the process.
        EXPECT_EQ(r.exit_code, 0) << c.what;
        EXPECT_EQ(r.out, "X-Before: 1\n" + c.expected) << c.what;
    }
}

TEST(UrlRedirect, PageAndScriptContinues) {
    struct Case {
        const char* address;
        const char* written;
    } cases[] = {
        {"h.d.tld/x", "http://h.d.tld/x"},
        {"HTTP://A/B", "HTTP://A/B"},
        {"https://a/b", "http://https://a/b"},
        {"a", "http://a"},
        {"", "http://"},
        {"h/?q=\"<b>\"", "http://h/?q=&quot;&lt;b&gt;&quot;"},
    };
    for (const auto& c : cases) {
        const auto r = run_script("say 'Set-Cookie: A=1'; r = urlredirect(" + literal(c.address) +
                                  ", 'ignored'); say '|'r; exit 5");
        // Exit code 5 is the script's own, so control came back from urlredirect; the "|0" after
        // the page is its return value.
        EXPECT_EQ(r.exit_code, 5) << c.address;
        EXPECT_EQ(r.out, "Set-Cookie: A=1\n" + redirect_title_first(c.written) + "|0\n") << c.address;
    }
}

TEST(ReturnByHttp, VariableSources) {
    // The length is given because the text holds a zero byte, where a plain literal would stop.
    // The literal is split after \xff, or the hex escape would swallow the c, d, e and f that
    // follow.
    const std::string ten("a\0b\r\n\xff" "cdef", 10);
    struct Case {
        const char* what;
        std::string program;
        std::string expected;
    } cases[] = {
        {"variable, name as written", "report = '610062'x || '0d0a'x || 'ff'x || 'cdef'; r = returnbyhttp('VAR:report')",
         download_headers("application/octet-stream", "attachment;", "report", 10) + ten},
        {"prefix in any case, name given", "x = 'abc'; r = returnbyhttp('var:x', 'out.txt')",
         download_headers("application/octet-stream", "attachment;", "out.txt", 3) + "abc"},
        {"unset variable is empty content", "drop nothing; r = returnbyhttp('Var:nothing')",
         download_headers("application/octet-stream", "attachment;", "nothing", 0)},
        {"announced name quoted, line ends dropped",
         "x = 1; r = returnbyhttp('VAR:x', 'a\"b\\c' || '0d0a'x || 'Set-Cookie: y')",
         download_headers("application/octet-stream", "attachment;", "a\\\"b\\\\cSet-Cookie: y", 1) + "1"},
    };
    for (const auto& c : cases) {
        // The bar printed after the call marks where the content ends, so a byte too many or too
        // few shows up just before the return value.
        const auto r = run_script(c.program + "; say '|'r");
        EXPECT_EQ(r.exit_code, 0) << c.what;
        EXPECT_EQ(r.out, c.expected + "|0\n") << c.what;
    }

    // Content beyond any argument or result limit goes out whole.
    const auto big = run_script("x = copies('0123456789', 100000); r = returnbyhttp('VAR:x'); say '|'r");
    std::string digits;
    for (int i = 0; i < 100000; ++i) digits += "0123456789";
    EXPECT_EQ(big.out, download_headers("application/octet-stream", "attachment;", "x", 1000000) + digits + "|0\n");
}

// The rows vary two marks: MSIE, in any case of letters, expects force-download, but MSIE on a Mac
// expects octet-stream with "junk;". A Mac without MSIE expects the same headers as the requests
// above that set no agent.
TEST(ReturnByHttp, UserAgentChoosesTypeAndDisposition) {
    struct Case {
        const char* agent;
        const char* type;
        const char* disposition;
    } cases[] = {
        {"Mozilla/4.0 (compatible; MSIE 5.0; Mac_PowerPC)", "application/octet-stream", "junk;"},
        {"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)", "application/force-download", "attachment;"},
        {"mozilla/4.0 (compatible; msie 6.0; windows)", "application/force-download", "attachment;"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X)", "application/octet-stream", "attachment;"},
    };
    for (const auto& c : cases) {
        const auto r = run_script("x = 'z'; r = returnbyhttp('VAR:x'); say '|'r", {{"HTTP_USER_AGENT", c.agent}});
        EXPECT_EQ(r.out, download_headers(c.type, c.disposition, "x", 1) + "z|0\n") << c.agent;
    }
}

TEST(ReturnByHttp, FileSources) {
    const std::string dir = temp_dir();
    // More than two 256 KiB blocks, every byte value.
    std::string content(600000, '\0');
    // Since 7 is odd, each full run of 256 bytes holds all 256 values. Adding i / 256 starts the
    // next run one higher, so neighbouring runs differ: byte 0 is 0, byte 256 is 1793, stored as
    // 1.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 256);
    // A backslash is an ordinary character in a POSIX file name, so this is one file directly in
    // dir and no folder "sub" is needed.
    const std::string file = dir + "/sub\\data.bin";
    write_file(file, content);
    write_file(dir + "/empty", "");

    struct Case {
        const char* what;
        std::string call;
        std::string expected;
    } cases[] = {
        {"name after the last backslash", "returnbyhttp(" + literal(file) + ")",
         download_headers("application/octet-stream", "attachment;", "data.bin", content.size()) + content},
        {"name given", "returnbyhttp(" + literal(file) + ", 'report.pdf')",
         download_headers("application/octet-stream", "attachment;", "report.pdf", content.size()) + content},
        {"empty file", "returnbyhttp(" + literal(dir + "/empty") + ")",
         download_headers("application/octet-stream", "attachment;", "empty", 0)},
        {"missing file writes nothing", "returnbyhttp(" + literal(dir + "/missing") + ")", ""},
        {"a directory is not a file", "returnbyhttp(" + literal(dir) + ")", ""},
        {"VAR: alone names a file", "returnbyhttp('VAR:')", ""},
    };
    for (const auto& c : cases) {
        const auto r = run_script("r = " + c.call + "; say '|'r");
        EXPECT_EQ(r.exit_code, 0) << c.what;
        // An empty expectation stands for refusal: no headers, no content and return value 1. The
        // empty file is not such a case, because its headers still go out with length 0 and the
        // result is 0.
        EXPECT_EQ(r.out, c.expected + (c.expected.empty() ? "|1\n" : "|0\n")) << c.what;
    }
}

TEST(ReturnByHttp, RefusesWithoutWaiting) {
    const std::string dir = temp_dir();
    // A FIFO would block an ordinary open until a writer comes.
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    auto r = run_script("r = returnbyhttp(" + literal(fifo) + "); say '|'r");
    EXPECT_EQ(r.out, "|1\n");

    // A file being written (held under an exclusive lock) is refused.
    const std::string file = dir + "/busy";
    write_file(file, "data");
    const int fd = open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // A flock lock belongs to the open file description, so this one also stands against a
    // separate open of the file in the child process.
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    r = run_script("r = returnbyhttp(" + literal(file) + "); say '|'r");
    EXPECT_EQ(r.out, "|1\n");
    // Closing the descriptor drops the lock; the same call then succeeds, which shows that the
    // lock caused the refusal.
    close(fd);
    r = run_script("r = returnbyhttp(" + literal(file) + "); say '|'r");
    EXPECT_EQ(r.out, download_headers("application/octet-stream", "attachment;", "busy", 4) + "data|0\n");
}

namespace {

// Runs a script whose standard output is a pipe that the reader closes
// after read_first bytes, with SIGPIPE in its default (killing) state;
// returns the exit status as run_process does.
int run_with_reader_gone(const std::string& script, std::size_t read_first) {
    const ReaderLeft left = run_with_reader_leaving({"/usr/bin/regina", script}, child_env(), read_first);
    // -1000 cannot be mistaken for a real ending: exit codes are 0 to 255, and a signal gives its
    // small negated number, such as -13 for SIGPIPE.
    if (left.status == -1) return -1000;
    return WIFEXITED(left.status) ? WEXITSTATUS(left.status) : -WTERMSIG(left.status);
}

}  // namespace

TEST(Responses, ReaderGoneEndsOutputNotProcess) {
    const std::string dir = temp_dir();
    const std::string big = dir + "/big";
    // 4 MiB is far more than the 300000 bytes read plus what a pipe normally buffers, so the
    // script is still writing when the reader leaves.
    write_file(big, std::string(4 << 20, 'x'));
    // The script notes its result in a file because its standard output has no reader left to
    // receive it.
    const std::string note = dir + "/note";
    struct Case {
        const char* what;
        std::string call;
        std::size_t read_first;
        const char* noted;
    } cases[] = {
        {"download stopped half-way reports failure", "r = returnbyhttp(" + literal(big) + ")", 300000, "1"},
        {"variable download to a closed pipe", "x = copies('y', 100000); r = returnbyhttp('VAR:x')", 0, "1"},
        {"redirect to a closed pipe", "r = urlredirect('h/x')", 0, "0"},
    };
    for (const auto& c : cases) {
        // lineout appends to an existing file, so the note of the previous case must go first.
        std::remove(note.c_str());
        const std::string script = write_script(
            "gone.rexx", c.call + "; call lineout " + literal(note) + ", r; call lineout " + literal(note) + "; exit 4");
        EXPECT_EQ(run_with_reader_gone(script, c.read_first), 4) << c.what;
        EXPECT_EQ(read_file(note), std::string(c.noted) + "\n") << c.what;
    }
    // The error page still ends the process normally.
    const std::string script = write_script("gone.rexx", "call cgiscripterror; exit 4");
    // Neither the script's own 4, which would mean that the call returned, nor a negative signal
    // number.
    EXPECT_EQ(run_with_reader_gone(script, 0), 0);
}
