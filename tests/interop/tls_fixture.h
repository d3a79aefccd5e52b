// A certificate authority made with the openssl tool at test time (no key
// is ever kept in the repository) and nginx serving TLS on loopback with
// its certificates: a good one, one for another name, one from an
// authority nobody trusts, and an expired one.  Self-contained, so that the
// benchmarks use it too.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace tavimor::test {

// The name the good certificate carries, besides 127.0.0.1 and ::1.
inline constexpr const char* tls_test_name = "www.tavimor.test";
// The body of /hello.txt.
inline constexpr const char* tls_test_body = "hello over TLS\n";

// A certificate authority and its certificates, made in a fresh folder:
// "ca" and "rogue" (an authority nobody trusts); "good" (for
// www.tavimor.test, 127.0.0.1 and ::1), "other" (another name), "untrusted"
// (from the rogue authority), "expired" (2020).  Each as NAME.pem and
// NAME.key, readable by the servers' unprivileged workers.
class TestAuthority {
public:
    TestAuthority() {
        char tmpl[] = "/tmp/tavimor-tls-XXXXXX";
        dir_ = mkdtemp(tmpl) ? tmpl : "";
        if (dir_.empty()) return;
        ::chmod(dir_.c_str(), 0755);  // servers' workers run as nobody under root
        std::filesystem::create_directories(dir_ + "/newcerts");
        std::ofstream(dir_ + "/index.txt");
        std::ofstream(dir_ + "/serial") << "1000\n";
        std::ofstream(dir_ + "/openssl.cnf")
            << "[req]\ndistinguished_name = dn\nx509_extensions = authority\n[dn]\n"
            << "[authority]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n"
            << "subjectKeyIdentifier = hash\n"
            << "[ca]\ndefault_ca = test_ca\n[test_ca]\ndatabase = " << dir_ << "/index.txt\nnew_certs_dir = " << dir_
            << "/newcerts\nserial = " << dir_ << "/serial\nunique_subject = no\ndefault_md = sha256\npolicy = any\ncopy_extensions = copy\n"
            << "x509_extensions = leaf\n[any]\ncommonName = supplied\n"
            << "[leaf]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n"
            << "extendedKeyUsage = serverAuth\n";
        ok_ = authority("ca") && authority("rogue") &&
              leaf("good", "ca", "DNS:www.tavimor.test,IP:127.0.0.1,IP:::1", "") &&
              leaf("other", "ca", "DNS:other.tavimor.test", "") &&
              leaf("untrusted", "rogue", "DNS:www.tavimor.test,IP:127.0.0.1,IP:::1", "") &&
              leaf("expired", "ca", "DNS:www.tavimor.test,IP:127.0.0.1,IP:::1",
                   "-startdate 20200101000000Z -enddate 20200201000000Z") &&
              shell("mkdir -p " + dir_ + "/hashed && cp " + dir_ + "/ca.pem " + dir_ + "/hashed/ && openssl rehash " +
                    dir_ + "/hashed");
        if (!ok_) return;
        for (const char* f : {"good", "other", "untrusted", "expired"}) ::chmod(key(f).c_str(), 0644);
    }
    ~TestAuthority() {
        std::error_code ec;
        if (!dir_.empty() && !std::getenv("TAVIMOR_TEST_KEEP")) std::filesystem::remove_all(dir_, ec);
    }
    TestAuthority(const TestAuthority&) = delete;
    TestAuthority& operator=(const TestAuthority&) = delete;

    bool ok() const { return ok_; }
    std::string folder() const { return dir_; }
    std::string cert(const std::string& name) const { return dir_ + "/" + name + ".pem"; }
    std::string key(const std::string& name) const { return dir_ + "/" + name + ".key"; }
    // The test authority's certificate, and a folder holding it under its
    // subject hash (as /etc/ssl/certs holds the system's).
    std::string authority_file() const { return dir_ + "/ca.pem"; }
    std::string authority_folder() const { return dir_ + "/hashed"; }

private:
    bool shell(const std::string& command) const {
        return std::system(("(" + command + ") >>" + dir_ + "/openssl.log 2>&1").c_str()) == 0;
    }
    bool authority(const std::string& name) const {
        return shell("openssl req -config " + dir_ + "/openssl.cnf -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 " +
                     "-nodes -keyout " + dir_ + "/" + name + ".key -out " + dir_ + "/" + name + ".pem -days 30 " +
                     "-subj '/CN=TAVIMOR test authority " + name + "'");
    }
    bool leaf(const std::string& name, const std::string& by, const std::string& names, const std::string& dates) const {
        const std::string base = dir_ + "/" + name;
        return shell("openssl req -config " + dir_ + "/openssl.cnf -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 " +
                     "-nodes -keyout " + base + ".key -out " + base + ".csr -subj '/CN=" + name +
                     "' -addext 'subjectAltName=" + names + "'") &&
               shell("openssl ca -config " + dir_ + "/openssl.cnf -batch -notext -cert " + dir_ + "/" + by +
                     ".pem -keyfile " + dir_ + "/" + by + ".key -in " + base + ".csr -out " + base + ".pem " +
                     (dates.empty() ? std::string("-days 30") : dates));
    }
    std::string dir_;
    bool ok_ = false;
};

class TlsServer {
public:
    TlsServer() {
        dir_ = ca_.folder();
        ok_ = ca_.ok();
        if (!ok_) return;
        std::filesystem::create_directories(dir_ + "/htdocs");
        std::ofstream(dir_ + "/htdocs/hello.txt") << tls_test_body;
        for (int& p : ports_) p = free_port();
        std::string servers;
        const auto server = [&](int port, const std::string& cert, const std::string& extra) {
            servers += "    server {\n        listen 127.0.0.1:" + std::to_string(port) + " ssl" + extra + ";\n" +
                       "        ssl_certificate " + dir_ + "/" + cert + ".pem;\n        ssl_certificate_key " + dir_ +
                       "/" + cert + ".key;\n        root " + dir_ + "/htdocs;\n" +
                       "        location = /sni { default_type text/plain; return 200 \"[$ssl_server_name]\"; }\n" +
                       "    }\n";
        };
        server(ports_[0], "good", " default_server;\n        listen [::1]:" + std::to_string(ports_[0]) + " ssl");
        server(ports_[1], "other", " default_server");
        // The same port as the other-name server: chosen by the name sent.
        servers += "    server {\n        listen 127.0.0.1:" + std::to_string(ports_[1]) +
                   " ssl;\n        server_name www.tavimor.test;\n        ssl_certificate " + dir_ +
                   "/good.pem;\n        ssl_certificate_key " + dir_ + "/good.key;\n        root " + dir_ +
                   "/htdocs;\n    }\n";
        server(ports_[2], "untrusted", "");
        server(ports_[3], "expired", "");
        std::ofstream(dir_ + "/nginx.conf")
            << "daemon off;\npid " << dir_ << "/nginx.pid;\nerror_log " << dir_ << "/error.log;\n"
            << (::geteuid() == 0 ? "user nobody nogroup;\n" : "") << "events { worker_connections 64; }\n"
            << "http {\n    access_log off;\n    client_body_temp_path " << dir_ << "/body;\n    fastcgi_temp_path "
            << dir_ << "/fastcgi;\n    proxy_temp_path " << dir_ << "/proxy;\n    uwsgi_temp_path " << dir_
            << "/uwsgi;\n    scgi_temp_path " << dir_ << "/scgi;\n"
            << servers << "}\n";
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            const std::string conf = dir_ + "/nginx.conf", log = dir_ + "/error.log";
            execl("/usr/sbin/nginx", "nginx", "-p", dir_.c_str(), "-c", conf.c_str(), "-e", log.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && !accepts(ports_[3]); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~TlsServer() {
        if (pid_ > 0) {
            kill(-pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    bool running() const { return ok_ && pid_ > 0 && accepts(ports_[0]) && accepts(ports_[3]); }

    // Ports of the servers: the good certificate (also on [::1]); the
    // other name's by default and the good one for www.tavimor.test; the
    // untrusted authority's; the expired one.
    int good_port() const { return ports_[0]; }
    int named_port() const { return ports_[1]; }
    int untrusted_port() const { return ports_[2]; }
    int expired_port() const { return ports_[3]; }

    // The test authority's certificate, and a folder holding it under its
    // subject hash (as /etc/ssl/certs holds the system's).
    std::string authority_file() const { return ca_.authority_file(); }
    // The folder every site of the server serves.
    std::string htdocs() const { return dir_ + "/htdocs"; }
    std::string authority_folder() const { return ca_.authority_folder(); }
    const TestAuthority& authority() const { return ca_; }
    std::string folder() const { return dir_; }

    static int free_port() {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }

private:
    static bool accepts(int port) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

    TestAuthority ca_;
    std::string dir_;
    bool ok_ = false;
    int ports_[4] = {};
    pid_t pid_ = -1;
};

}  // namespace tavimor::test
