// A lighttpd web server on a free loopback port that runs REXX CGI scripts
// with the freshly built library, started for a test and stopped after it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rexx/rexx_harness.h"

namespace tavimor::test {

class Lighttpd {
public:
    // Serves the scripts in a fresh document root; add them with script().
    // extra_conf: further configuration lines (redirections, say).
    explicit Lighttpd(const std::string& extra_conf = "") : root_(temp_dir()) {
        port_ = free_port();
        const std::string libdir = std::filesystem::path(TAVIMOR_LIBRARY).parent_path().string();
        std::string env = "\"LD_LIBRARY_PATH\" => \"" + libdir + "\"";
        for (const auto& [k, v] : child_env())
            if (k == "ASAN_OPTIONS" || k == "UBSAN_OPTIONS" || k == "LD_PRELOAD")
                env += ", \"" + k + "\" => \"" + v + "\"";
        std::ofstream conf(root_ + "/lighttpd.conf");
        conf << "server.modules = (\"mod_redirect\", \"mod_cgi\", \"mod_setenv\")\n"
             << "server.document-root = \"" << root_ << "/htdocs\"\n"
             << "server.bind = \"127.0.0.1\"\n"
             << "server.port = " << port_ << "\n"
             << "server.errorlog = \"" << root_ << "/error.log\"\n"
             << "server.upload-dirs = (\"" << root_ << "\")\n"
             << "server.max-request-size = 200000\n"
             << "cgi.assign = (\".rexx\" => \"/usr/bin/regina\")\n"
             << "setenv.add-environment = (" << env << ")\n"
             << extra_conf << "\n";
        conf.close();
        std::filesystem::create_directory(root_ + "/htdocs");
        pid_ = fork();
        if (pid_ == 0) {
            const std::string cf = root_ + "/lighttpd.conf";
            execl("/usr/sbin/lighttpd", "lighttpd", "-D", "-f", cf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && !port_accepts(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ~Lighttpd() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    Lighttpd(const Lighttpd&) = delete;
    Lighttpd& operator=(const Lighttpd&) = delete;

    bool running() const { return pid_ > 0 && port_accepts(port_); }

    // Writes a CGI script (loader lines first) into the document root.
    void script(const std::string& name, const std::string& body) const {
        const std::string path = root_ + "/htdocs/" + name;
        std::ofstream f(path, std::ios::binary);
        f << "/* test CGI script */\n" << load_prelude << "\n" << body << "\n";
        f.close();
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // Writes a plain file into the document root.
    void file(const std::string& name, const std::string& bytes) const {
        std::ofstream(root_ + "/htdocs/" + name, std::ios::binary) << bytes;
    }

    int port() const { return port_; }

    std::string url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
    }

    // Runs curl with the arguments (the URL among them) and returns the
    // response body.
    std::string curl(const std::vector<std::string>& args) const {
        std::vector<std::string> argv = {"/usr/bin/curl", "-s", "--noproxy", "*"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_process(argv, tool_env()).out;
    }

    const std::string& folder() const { return root_; }

private:
    std::string root_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace tavimor::test
