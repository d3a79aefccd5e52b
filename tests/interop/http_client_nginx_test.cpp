// gethttpdocument against a real nginx on loopback: every redirection code,
// relative Locations of the kind CGI scripts write, chunked answers (SSI
// pages), and POSTs redirected to a lighttpd CGI script that shows the
// method and body it got.  curl -sL fetching the same addresses is the
// reference for where a chain ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "interop/lighttpd_fixture.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

// nginx in the foreground on a free port, with the server block given.
class Nginx {
public:
    explicit Nginx(const std::string& server_block) : run_(temp_dir()) {
        port_ = free_port();
        std::filesystem::create_directory(run_ + "/htdocs");
        std::ofstream(run_ + "/server.conf")
            << "daemon off;\npid " << run_ << "/nginx.pid;\nerror_log " << run_ << "/error.log;\n"
            << (::geteuid() == 0 ? "user nobody nogroup;\n" : "") << "events { worker_connections 16; }\nhttp {\n"
            << "access_log off;\nclient_body_temp_path " << run_ << "/body;\nproxy_temp_path " << run_
            << "/proxy;\nfastcgi_temp_path " << run_ << "/fastcgi;\nuwsgi_temp_path " << run_
            << "/uwsgi;\nscgi_temp_path " << run_ << "/scgi;\ndefault_type text/plain;\n"
            << "server {\nlisten 127.0.0.1:" << port_ << ";\nroot " << run_ << "/htdocs;\n"
            << server_block << "\n}\n}\n";
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const std::string conf = run_ + "/server.conf", log = run_ + "/error.log";
            execl("/usr/sbin/nginx", "nginx", "-p", run_.c_str(), "-c", conf.c_str(), "-e", log.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && !port_accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ~Nginx() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool running() const { return port_accepts(port_); }
    std::string log() const { return read_file(run_ + "/error.log"); }
    void file(const std::string& name, const std::string& bytes) const {
        std::ofstream(run_ + "/htdocs/" + name, std::ios::binary) << bytes;
        ::chmod(run_.c_str(), 0755);
        ::chmod((run_ + "/htdocs").c_str(), 0755);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    std::string run_;
    int port_ = 0;
    pid_t pid_ = -1;
};

std::string fetch(const std::string& address, const std::string& form = "") {
    const auto r = rexx("a = arg(1); f = arg(2); r = gethttpdocument('a', 'doc', '', 'tester', 'f'); return r'|'doc",
                        {address, form});
    EXPECT_EQ(r.rc, 0);
    return r.result;
}

// What curl -sL makes of the address: the document, then the address it ended at.
std::string curl_follow(const std::string& address) {
    return run_process({"/usr/bin/curl", "-sL", "--noproxy", "*", "-w", "|%{url_effective}", address}, tool_env()).out;
}

}  // namespace

TEST(HttpClientNginx, RedirectionsEndWhereCurlEnds) {
    // Targets answer with the address they were asked for, so the document
    // tells where the chain ended.  Without absolute_redirect, nginx sends
    // the Locations as written: relative ones, as CGI scripts write them.
    Nginx server(R"(absolute_redirect off;
location = /r301 { return 301 /target/301; }
location = /r302 { return 302 /target/302?x=1; }
location = /r303 { return 303 ../target/303; }
location = /r307 { return 307 /target/307; }
location = /r308 { return 308 /target/308; }
location = /cgi/rel.sh { return 302 hello.txt; }
location = /cgi/up.sh { return 302 ../target/up; }
location = /cgi/query.sh {
    if ($args = "") { return 303 ?only=query; }
    return 200 "$request_method http://$http_host$request_uri";
}
location = /chain { return 302 /r301; }
location /target/ { return 200 "$request_method http://$http_host$request_uri"; }
location /cgi/ { return 200 "$request_method http://$http_host$request_uri"; }
location = /loop { return 302 /loop; })");
    ASSERT_TRUE(server.running()) << server.log();
    for (const char* path : {"/r301", "/r302", "/r303", "/r307", "/r308", "/cgi/rel.sh", "/cgi/up.sh",
                             "/cgi/query.sh", "/chain"}) {
        const std::string curl = curl_follow(server.url(path));
        const std::string ours = fetch(server.url(path));
        ASSERT_EQ(ours.substr(0, 2), "0|") << path << ": " << ours;
        // curl's document is "GET <url>", then "|" and the URL it ended at.
        const std::string document = ours.substr(2);
        EXPECT_EQ(document + "|" + document.substr(4), curl) << path;
    }
    EXPECT_EQ(fetch(server.url("/cgi/rel.sh")), "0|GET " + server.url("/cgi/hello.txt"));
    EXPECT_EQ(fetch(server.url("/loop")), "99|");
}

TEST(HttpClientNginx, PostRedirectedBy302And307) {
    Lighttpd cgi;
    ASSERT_TRUE(cgi.running());
    cgi.script("echo.rexx",
               "call getformdata\n"
               "say 'Content-Type: text/plain'\n"
               "say ''\n"
               "call charout , value('REQUEST_METHOD', , 'ENVIRONMENT')':'wwwformdata\n");
    const std::string echo = cgi.url("echo.rexx");
    Nginx server("location = /p302 { return 302 " + echo + "; }\nlocation = /p307 { return 307 " + echo + "; }");
    ASSERT_TRUE(server.running()) << server.log();
    const std::string body = "name=Ann&note=" + std::string(3000, 'n');
    EXPECT_EQ(fetch(server.url("/p302"), "POST:" + body), "0|GET:");
    EXPECT_EQ(fetch(server.url("/p307"), "POST:" + body), "0|POST:" + body);
}

TEST(HttpClientNginx, ChunkedAnswers) {
    // nginx sends an SSI page in chunks, its length being unknown until the
    // includes are done.
    Nginx server("location / { ssi on; }");
    ASSERT_TRUE(server.running()) << server.log();
    std::string part;
    for (int i = 0; i < 20000; ++i) part += "line " + std::to_string(i) + "\n";
    server.file("part.txt", part);
    server.file("page.html", "<p>start</p>\n<!--# include virtual=\"/part.txt\" -->\n<!--# echo var=\"request_method\" -->\n");
    const std::string raw = run_process({"/usr/bin/curl", "-s", "--raw", "--noproxy", "*", "-D", "-",
                                         server.url("/page.html")}, tool_env()).out;
    ASSERT_NE(raw.find("Transfer-Encoding: chunked"), std::string::npos) << raw.substr(0, 300);
    EXPECT_EQ(fetch(server.url("/page.html")), "0|<p>start</p>\n" + part + "\nGET\n");
}

TEST(HttpClientNginx, GzipAnswersAreDecoded) {
    // gzip_static always sends the compressed copy whatever the request
    // asked for; the client stores the document itself.
    Nginx server("location / { gzip_static always; gunzip off; }");
    ASSERT_TRUE(server.running()) << server.log();
    std::string text;
    for (int i = 0; i < 50000; ++i) text += "row " + std::to_string(i) + "\n";
    server.file("data.txt", text);
    const std::string plain = temp_dir() + "/data.txt";
    write_file(plain, text);
    const auto zipped = run_process({"/bin/gzip", "-c", "-9", plain}, tool_env());
    ASSERT_EQ(zipped.exit_code, 0);
    server.file("data.txt.gz", zipped.out);
    const std::string raw = run_process({"/usr/bin/curl", "-s", "--noproxy", "*", "-D", "-", "-o", "/dev/null",
                                         server.url("/data.txt")}, tool_env()).out;
    ASSERT_NE(raw.find("Content-Encoding: gzip"), std::string::npos) << raw;
    EXPECT_EQ(fetch(server.url("/data.txt")), "0|" + text);
    // A damaged compressed copy is no document.
    server.file("data.txt.gz", zipped.out.substr(0, zipped.out.size() / 2));
    EXPECT_EQ(fetch(server.url("/data.txt")), "4|");
}
