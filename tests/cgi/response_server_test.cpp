// Responses through a real web server: lighttpd runs REXX CGI scripts that
// call the response functions, and curl shows what the server made of them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {


struct Fetched {
    std::string headers;  // as curl received them, status line first
    std::string body;
};

// One server serves the whole suite: the static set-up starts it once, and the static members
// carry its folder, port and process to the tests. A test first writes its script into the
// document root, then fetches it by name.
class WebServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = temp_dir();
        docroot_ = dir_ + "/htdocs";
        std::filesystem::create_directory(docroot_);
        auto env = child_env();
        const std::string preload = sanitizer_preload();
        if (!preload.empty()) env["LD_PRELOAD"] = preload;
        // The CGI environment is the server's own: hand on what the
        // interpreter needs to find (and run) the library.
        std::string cgi_env;
        for (const char* k : {"LD_LIBRARY_PATH", "LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
            if (env.count(k)) cgi_env += std::string(cgi_env.empty() ? "" : ", ") + "\"" + k + "\" => \"" + env[k] + "\"";
        // A port found free may be taken by another process before lighttpd binds it, so a failed
        // start is tried again, up to five times, with a newly chosen port and a rewritten
        // configuration.
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) {
            port_ = free_port();
            std::ofstream(dir_ + "/lighttpd.conf")
                << "server.modules = (\"mod_cgi\", \"mod_setenv\")\n"
                << "server.document-root = \"" << docroot_ << "\"\n"
                << "server.bind = \"127.0.0.1\"\nserver.port = " << port_ << "\n"
                << "server.errorlog = \"" << dir_ << "/error.log\"\n"
                << "server.upload-dirs = (\"" << dir_ << "\")\n"
                << "cgi.assign = (\".rexx\" => \"/usr/bin/regina\")\n"
                << "setenv.add-environment = (" << cgi_env << ")\n";
            const pid_t pid = fork();
            if (pid == 0) {
                // All strings are in place before the next loop takes their pointers, because a
                // growing vector may move them. execve needs the null pointer at the end of the
                // list.
                std::vector<std::string> env_text;
                for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
                std::vector<char*> envp;
                for (auto& e : env_text) envp.push_back(e.data());
                envp.push_back(nullptr);
                std::string conf = dir_ + "/lighttpd.conf";
                // -D keeps lighttpd in the foreground, so the forked pid stays the server's own
                // and the later kill and waitpid reach it.
                char prog[] = "/usr/sbin/lighttpd", d[] = "-D", f[] = "-f";
                char* argv[] = {prog, d, f, conf.data(), nullptr};
                execve(prog, argv, envp.data());
                // Reached only if execve fails; _exit skips the exit handlers and output buffers
                // that fork copied from the test process.
                _exit(127);
            }
            // Waits for about 2 seconds at most, 100 times 20 ms, and gives up early when the
            // child has already ended.
            for (int i = 0; i < 100 && !port_accepts(port_); ++i) {
                if (waitpid(pid, nullptr, WNOHANG) == pid) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (port_accepts(port_)) {
                pid_ = pid;
            } else {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    static void TearDownTestSuite() {
        // With pid_ still 0 after a failed start, kill would signal the test's own process group.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    void SetUp() override { ASSERT_GT(pid_, 0) << "lighttpd did not start:\n" << read_file(dir_ + "/error.log"); }

    // The stream is a temporary, closed at the end of the statement, so the script is complete
    // before it is fetched. It needs no execute permission, since cgi.assign hands it to regina.
    static void script(const std::string& name, const std::string& body) {
        std::ofstream(docroot_ + "/" + name) << "/* */\n" << load_prelude << "\n" << body << "\n";
    }

    static Fetched fetch(const std::string& name, const std::string& agent = "curl-test",
                         const std::string& body_file = "") {
        const std::string headers = dir_ + "/headers", body = body_file.empty() ? dir_ + "/body" : body_file;
        run_process({"/usr/bin/curl", "-s", "--noproxy", "*", "-A", agent, "-D", headers, "-o", body,
                     "http://127.0.0.1:" + std::to_string(port_) + "/" + name},
                    tool_env());
        // With a body_file the body stays on disk and f.body is empty, so a large download need
        // not be held in memory.
        Fetched f{read_file(headers), body_file.empty() ? read_file(body) : std::string()};
        // Headers left behind could pass for the next response if curl received none.
        std::filesystem::remove(headers);
        return f;
    }

    static inline std::string dir_, docroot_;
    static inline int port_ = 0;
    static inline pid_t pid_ = 0;
};

bool has_header(const std::string& headers, const std::string& line) {
    // The line must stand whole between two line ends, so "Content-Length: 10" does not match
    // "Content-Length: 104857600". The blank line closing the headers lets the last header match
    // too; the status line, with nothing before it, cannot.
    return headers.find("\r\n" + line + "\r\n") != std::string::npos;
}

}  // namespace

TEST_F(WebServer, RedirectPageIsAnOrdinaryPage) {
    script("redirect.rexx", "call urlredirect 'h.d.tld/x'");
    const auto r = fetch("redirect.rexx");
    EXPECT_EQ(r.headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r.headers;
    EXPECT_TRUE(has_header(r.headers, "Content-Type: text/html")) << r.headers;
    EXPECT_EQ(r.headers.find("Location:"), std::string::npos) << r.headers;
    EXPECT_NE(r.body.find("   <meta HTTP-EQUIV=refresh content=\"0; URL=http://h.d.tld/x\">\r\n"), std::string::npos);
}

TEST_F(WebServer, ErrorPageEndsTheScript) {
    script("error.rexx", "call cgiscripterror; say 'not reached'");
    const auto r = fetch("error.rexx");
    EXPECT_EQ(r.headers.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r.headers;
    EXPECT_NE(r.body.find("<h1>CGI Error</h1>\r\n"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.substr(r.body.size() - 9), "</html>\r\n");
}

TEST_F(WebServer, CookieLineAmongTheScriptsHeaders) {
    script("cookie.rexx",
           "user = 'joe'; say httpcookie('set', 'http://127.0.0.1/x', 'cgi', 'Fri, 31-Dec-2038 23:59:59 GMT', 'user');"
           "call urlredirect '127.0.0.1/next'");
    const auto r = fetch("cookie.rexx");
    // The variable name comes out in capitals and the path 'cgi' as /cgi/. This line and the
    // redirect page's Content-Type arrive in one header block.
    EXPECT_TRUE(has_header(r.headers,
                           "Set-Cookie: USER=joe;expires=Fri, 31-Dec-2038 23:59:59 GMT;path=/cgi/"))
        << r.headers;
    EXPECT_TRUE(has_header(r.headers, "Content-Type: text/html")) << r.headers;
}

TEST_F(WebServer, VariableDownload) {
    script("var.rexx", "report = 'ten bytes' || '00'x; call returnbyhttp 'VAR:report', 'r\"1.txt'");
    const auto r = fetch("var.rexx", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)");
    EXPECT_TRUE(has_header(r.headers, "Content-Type: application/force-download")) << r.headers;
    EXPECT_TRUE(has_header(r.headers, "Content-Disposition: attachment; filename=\"r\\\"1.txt\"")) << r.headers;
    // Nine characters and the zero byte make 10; the comparison below needs the explicit length
    // for the same zero byte.
    EXPECT_TRUE(has_header(r.headers, "Content-Length: 10")) << r.headers;
    EXPECT_EQ(r.body, std::string("ten bytes\0", 10));
}

TEST_F(WebServer, HundredMegabyteFileArrivesWhole) {
    const std::string file = dir_ + "/big.bin";
    {
        std::string block(1 << 20, '\0');
        std::uint32_t x = 2463534242u;
        // The start must not be zero, since shifting and xoring zero gives only zeros. The state
        // runs on from block to block, so the 1 MiB blocks are not copies of one another; 100 of
        // them make 104857600 bytes.
        std::ofstream out(file, std::ios::binary);
        for (int b = 0; b < 100; ++b) {
            for (auto& c : block) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = static_cast<char>(x);
            }
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    script("big.rexx", "call returnbyhttp '" + file + "'");
    const std::string got = dir_ + "/got.bin";
    const auto r = fetch("big.rexx", "curl-test", got);
    EXPECT_TRUE(has_header(r.headers, "Content-Length: 104857600")) << r.headers;
    EXPECT_TRUE(has_header(r.headers, "Content-Disposition: attachment; filename=\"big.bin\"")) << r.headers;
    EXPECT_TRUE(has_header(r.headers, "Content-Type: application/octet-stream")) << r.headers;
    // cmp exits 0 only when both length and bytes agree.
    EXPECT_EQ(run_process({"/usr/bin/cmp", "-s", file, got}, tool_env()).exit_code, 0);
    std::filesystem::remove(file);
    std::filesystem::remove(got);
}
