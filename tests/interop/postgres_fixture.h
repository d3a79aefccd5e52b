// A PostgreSQL server of Debian's package, made for a test program with
// initdb in a temporary folder and run in the foreground on a free loopback
// port and a socket in that folder, as the unprivileged user nobody when
// the tests run as root (the server refuses root).  Never the system's
// service.  Local and most loopback logins are trusted; the role "secured"
// must give its password over TCP and owns the database of its name.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "rexx/rexx_harness.h"

namespace tavimor::test {

inline constexpr const char* postgres_bin = "/usr/lib/postgresql/15/bin";
inline constexpr const char* secured_password = "Open-Sesame-4711";

class PostgresServer {
public:
    PostgresServer() : dir_(temp_dir()) {
        if (::geteuid() == 0) {
            std::filesystem::permissions(dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_exec);
            (void)::chown(dir_.c_str(), 65534, 65534);
        }
        const auto init = run_process(as_server({std::string(postgres_bin) + "/initdb", "-D", data(), "-U", "tavimor",
                                                 "--auth=trust", "-E", "UTF8", "--locale=C", "--no-sync",
                                                 "--no-instructions"}),
                                      tool_env());
        if (init.exit_code != 0) return;
        std::ofstream(data() + "/pg_hba.conf")
            << "local all all trust\n"
            << "host all secured 127.0.0.1/32 scram-sha-256\n"
            << "host all secured ::1/128 scram-sha-256\n"
            << "host all all 127.0.0.1/32 trust\n"
            << "host all all ::1/128 trust\n";
        port_ = free_port();
        const std::vector<std::string> argv =
            as_server({std::string(postgres_bin) + "/postgres", "-D", data(), "-p", std::to_string(port_), "-k", dir_,
                       "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "synchronous_commit=off",
                       "-c", "full_page_writes=off", "-c", "max_connections=200", "-c", "logging_collector=off",
                       "-c", "log_min_messages=fatal"});
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        for (int i = 0; i < 400 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (running()) {
            psql("CREATE ROLE secured LOGIN PASSWORD '" + std::string(secured_password) + "'");
            psql("CREATE DATABASE secured OWNER secured");
        }
    }
    ~PostgresServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGINT);  // fast shutdown: kept sessions need not end first
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool running() const { return pid_ > 0 && ready(); }
    int port() const { return port_; }
    const std::string& folder() const { return dir_; }
    std::string data() const { return dir_ + "/data"; }

    // The address of a store over TCP (trusted login as tavimor).
    std::string uri(const std::string& store, const std::string& user = "tavimor") const {
        return "postgresql://" + user + "@127.0.0.1:" + std::to_string(port_) + "/postgres?store=" + store;
    }

    // Runs SQL with psql over the socket; its output, rows unaligned.
    std::string psql(const std::string& sql) const {
        return run_process({std::string(postgres_bin) + "/psql", "-X", "-q", "-A", "-t", "-h", dir_, "-p",
                            std::to_string(port_), "-U", "tavimor", "-d", "postgres", "-v", "ON_ERROR_STOP=1", "-c",
                            sql},
                           tool_env())
            .out;
    }

private:
    std::vector<std::string> as_server(std::vector<std::string> argv) const {
        if (::geteuid() == 0)
            argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
        return argv;
    }

    bool ready() const {
        if (!port_accepts(port_)) return false;
        return run_process({std::string(postgres_bin) + "/pg_isready", "-q", "-h", dir_, "-p", std::to_string(port_)},
                           tool_env())
                   .exit_code == 0;
    }

    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};

// The one server of this test program, started at its first use.
inline PostgresServer& postgres() {
    static PostgresServer server;
    return server;
}

}  // namespace tavimor::test
