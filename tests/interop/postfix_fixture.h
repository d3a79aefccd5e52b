// A private Postfix (Debian's postfix) for sendsmtp's interoperability
// tests, run as root with its own configuration, queue and data folders in
// a temporary folder (the system's /etc/postfix and its service are never
// touched), and a private Dovecot that answers Postfix's login checks over
// an authentication socket of its own.  Postfix listens on loopback ports,
// one service each: plain; STARTTLS required; login required; both; TLS
// from the first byte (with login); STARTTLS with a certificate nobody
// trusts.  Certificates come from TestAuthority.  Mail for ann@dest.test is
// delivered to a Maildir in the folder.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "interop/tls_fixture.h"
#include "rexx/rexx_harness.h"

namespace tavimor::test {

// Brings a mail relay and its login server up in the constructor and takes both down in the
// destructor, so one object spans one running pair. The constructor checks its needs, lays out the
// folder, picks the ports, writes both configurations, then starts Dovecot and Postfix. It neither
// throws on purpose nor asserts: a failure leaves a text that trouble() returns, to be looked at
// before the ports are used. To observe a delivery, take the size of delivered() before sending
// and hand it to wait_for_delivery().
class PostfixRelay {
public:
    // The values index ports_ and the options table in write_postfix(), so a new service needs its
    // entry at the same position in both lists, and service_count must stay last because it sizes
    // them.
    enum Service { plain, tls_required, login_required, tls_and_login, implicit_tls, untrusted_tls, service_count };

    static constexpr const char* user = "ann";
    static constexpr const char* password = "smtp-Secret7";
    static constexpr const char* mailbox = "ann@dest.test";

    PostfixRelay() {
        if (::getuid() != 0) {
            why_ = "Postfix's own instance needs root";
            return;
        }
        if (::access(postfix, X_OK) != 0 || ::access(dovecot, X_OK) != 0) {
            why_ = "postfix or dovecot-core is not installed";
            return;
        }
        if (!ca_.ok()) {
            why_ = "the test authority could not be made";
            return;
        }
        dir_ = temp_dir();
        ::chmod(dir_.c_str(), 0755);  // Postfix's and Dovecot's own users pass through it
        for (const char* sub : {"/conf", "/queue", "/data", "/vmail", "/dovecot"})
            std::filesystem::create_directories(dir_ + sub);
        for (const char* sub : {"/new", "/cur", "/tmp"}) std::filesystem::create_directories(maildir() + sub);
        // The recursive walk does not yield /vmail itself, hence the separate chown after it.
        // Postfix delivers under mail_id, which must be able to write here.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir_ + "/vmail"))
            ::chown(e.path().c_str(), mail_id, mail_id);
        ::chown((dir_ + "/vmail").c_str(), mail_id, mail_id);
        ::chown((dir_ + "/data").c_str(), postfix_uid(), static_cast<gid_t>(-1));
        // Picked before write_postfix(), which copies the numbers into master.cf.
        for (int& p : ports_) p = free_port();
        write_dovecot();
        write_postfix();
        // Postfix waits for a file written in the current second to settle
        // (an editor may still be at it) each time it reads it: date them back.
        for (const char* f : {"/conf/main.cf", "/conf/master.cf", "/conf/vmailbox"})
            std::filesystem::last_write_time(dir_ + f, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));

        // With -F Dovecot stays in the foreground as a direct child, so this pid is the one to
        // signal and reap. A failed exec ends the child with _exit, and the parent notices only
        // because the login socket never appears.
        dovecot_pid_ = ::fork();
        if (dovecot_pid_ == 0) {
            const std::string conf = dir_ + "/dovecot/dovecot.conf";
            ::execl(dovecot, dovecot, "-F", "-c", conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto r = run_process({postfix, "-c", dir_ + "/conf", "start"}, tool_env());
        if (r.exit_code != 0) {
            why_ = "postfix start failed: " + read_file(dir_ + "/maillog");
            return;
        }
        // Set before the wait for readiness, so that the destructor also stops a Postfix that
        // started but did not come up in time.
        started_ = true;
        // Polls for about 5 seconds (200 times 25 ms). The last service's port stands for all of
        // them; the socket is awaited too because the services with login depend on it.
        for (int i = 0; i < 200 && !(port_accepts(ports_[service_count - 1]) && auth_socket_ready()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!port_accepts(ports_[service_count - 1]) || !auth_socket_ready())
            why_ = "Postfix or Dovecot did not come up: " + read_file(dir_ + "/maillog") +
                   read_file(dir_ + "/dovecot/dovecot.log");
    }

    ~PostfixRelay() {
        if (started_) {
            // Read before the stop, while the file still names the running master.
            const std::string pid_text = read_file(dir_ + "/queue/pid/master.pid");
            run_process({postfix, "-c", dir_ + "/conf", "stop"}, tool_env());
            // Wait for the master to go, so that no process of it outlives
            // the folder it works in.
            const pid_t master = static_cast<pid_t>(std::atol(pid_text.c_str()));
            // The master is not a child of this process, so it cannot be waited for; signal 0 only
            // asks whether it still exists, for about 2 seconds. An unreadable pid gives 0, which
            // kill() would take as this process's own group, hence the check.
            for (int i = 0; master > 0 && i < 100 && ::kill(master, 0) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Also runs when Postfix failed to start. The check matters: kill() with -1 would signal
        // every process it may reach.
        if (dovecot_pid_ > 0) {
            ::kill(dovecot_pid_, SIGTERM);
            ::waitpid(dovecot_pid_, nullptr, 0);
        }
    }
    // A copy would stop the same two servers a second time.
    PostfixRelay(const PostfixRelay&) = delete;
    PostfixRelay& operator=(const PostfixRelay&) = delete;

    // Empty when the relay runs; otherwise why it does not.
    const std::string& trouble() const { return why_; }
    int port(Service s) const { return ports_[s]; }
    const TestAuthority& authority() const { return ca_; }
    std::string maildir() const { return dir_ + "/vmail/ann/Maildir"; }
    std::string log() const { return read_file(dir_ + "/maillog"); }

    // The delivered messages' files, in the order of their names.
    std::vector<std::string> delivered() const {
        // Looks in new only, where a Maildir delivery is moved once it is completely written, so a
        // listed file can be read at once.
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::directory_iterator(maildir() + "/new")) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }
    // Waits until more than `had` messages were delivered; the newest, or
    // "" when none came within the time.
    std::string wait_for_delivery(std::size_t had) const {
        // Tries for about 10 seconds. With had = 2 it returns as soon as a third file is there; if
        // two arrive between looks, only the newer is returned.
        for (int i = 0; i < 400; ++i) {
            const auto files = delivered();
            if (files.size() > had) return newest(files);
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return {};
    }

private:
    static constexpr const char* postfix = "/usr/sbin/postfix";
    static constexpr const char* dovecot = "/usr/sbin/dovecot";
    static constexpr uid_t mail_id = 65534;  // nobody: the Maildir's owner

    static uid_t postfix_uid() {
        const auto r = run_process({"/usr/bin/id", "-u", "postfix"}, tool_env());
        return static_cast<uid_t>(std::atol(r.out.c_str()));
    }
    static std::string newest(const std::vector<std::string>& files) {
        std::string best;
        // This start value is the file clock's epoch, which may lie later than real file times;
        // best.empty() therefore takes the first file whatever its date. On equal times the
        // earlier name stays.
        std::filesystem::file_time_type when{};
        for (const auto& f : files)
            if (const auto t = std::filesystem::last_write_time(f); best.empty() || t > when) best = f, when = t;
        return best;
    }
    bool auth_socket_ready() const { return std::filesystem::exists(dir_ + "/dovecot/auth-client"); }

    void write_dovecot() const {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // Dovecot is started.
        std::ofstream(dir_ + "/dovecot/passwd") << user << ":{PLAIN}" << password << "::::::\n";
        // No mail protocol is served, only the auth service. Its socket has mode 0666 so that
        // Postfix's smtpd, running as another user, can connect.
        std::ofstream(dir_ + "/dovecot/dovecot.conf")
            << "base_dir = " << dir_ << "/dovecot/run\nstate_dir = " << dir_ << "/dovecot/state\n"
            << "log_path = " << dir_ << "/dovecot/dovecot.log\n"
            << "protocols =\nlisten = 127.0.0.1\nssl = no\ndisable_plaintext_auth = no\n"
               "auth_mechanisms = plain login\nauth_failure_delay = 0\n"
               "default_internal_user = dovecot\ndefault_internal_group = dovecot\n"
            << "default_login_user = " << (std::filesystem::exists("/etc/dovecot") ? "dovenull" : "nobody") << "\n"
            << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << dir_ << "/dovecot/passwd\n}\n"
            << "userdb {\n  driver = static\n  args = uid=" << mail_id << " gid=" << mail_id << " home=" << dir_
            << "/vmail/%u\n}\n"
            << "service auth {\n  unix_listener " << dir_ << "/dovecot/auth-client {\n    mode = 0666\n  }\n}\n"
            << "service anvil {\n  chroot =\n}\n";
    }

    void write_postfix() const {
        // The path is relative to virtual_mailbox_base and must agree with maildir(); the closing
        // slash selects Maildir format. texthash reads this file as it is, without postmap.
        std::ofstream(dir_ + "/conf/vmailbox") << mailbox << " ann/Maildir/\n";
        // These are the defaults for all services: TLS offered, login off. The -o options in
        // master.cf override them for each port.
        std::ofstream(dir_ + "/conf/main.cf")
            << "compatibility_level = 3.6\n"
            << "queue_directory = " << dir_ << "/queue\ndata_directory = " << dir_ << "/data\n"
            << "maillog_file_prefixes = " << dir_ << "\nmaillog_file = " << dir_ << "/maillog\n"
            << "mail_owner = postfix\nsetgid_group = postdrop\n"
               "myhostname = relay.tavimor.test\nmydestination =\nalias_maps =\nalias_database =\n"
               "inet_interfaces = 127.0.0.1\ninet_protocols = ipv4\n"
               "virtual_mailbox_domains = dest.test\n"
            << "virtual_mailbox_base = " << dir_ << "/vmail\nvirtual_mailbox_maps = texthash:" << dir_
            << "/conf/vmailbox\n"
            << "virtual_uid_maps = static:" << mail_id << "\nvirtual_gid_maps = static:" << mail_id << "\n"
            << "smtpd_tls_cert_file = " << ca_.cert("good") << "\nsmtpd_tls_key_file = " << ca_.key("good") << "\n"
            << "smtpd_tls_security_level = may\nsmtpd_tls_received_header = yes\n"
            << "smtpd_sasl_type = dovecot\nsmtpd_sasl_path = " << dir_ << "/dovecot/auth-client\n"
            << "smtpd_sasl_auth_enable = no\nsmtpd_error_sleep_time = 0\n";
        // Turns login on and refuses recipients from clients that have not logged in. The leading
        // space lets it be appended to other options.
        const std::string login = " -o smtpd_sasl_auth_enable=yes"
                                  " -o smtpd_recipient_restrictions=permit_sasl_authenticated,reject";
        // In the order of Service: index 3, tls_and_login, demands STARTTLS and offers login only
        // after it. The last entry changes just the certificate and keeps the optional TLS of
        // main.cf.
        const std::string options[service_count] = {
            " -o smtpd_tls_security_level=none",
            " -o smtpd_tls_security_level=encrypt",
            " -o smtpd_tls_security_level=none" + login,
            " -o smtpd_tls_security_level=encrypt -o smtpd_tls_auth_only=yes" + login,
            " -o smtpd_tls_wrappermode=yes -o smtpd_tls_security_level=encrypt" + login,
            " -o smtpd_tls_cert_file=" + ca_.cert("untrusted") + " -o smtpd_tls_key_file=" + ca_.key("untrusted"),
        };
        std::ofstream master(dir_ + "/conf/master.cf");
        // The third field after inet is "n", no chroot: smtpd must reach the login socket, which
        // lies outside the queue folder.
        for (int s = 0; s < service_count; ++s)
            master << "127.0.0.1:" << ports_[s] << " inet n - n - - smtpd" << options[s] << "\n";
        // master.cf replaces the system's whole table, so the internal services are listed too;
        // postlog is what writes maillog_file.
        master << "cleanup unix n - n - 0 cleanup\nqmgr unix n - n 300 1 qmgr\ntlsmgr unix - - n 1000? 1 tlsmgr\n"
                  "rewrite unix - - n - - trivial-rewrite\nbounce unix - - n - 0 bounce\n"
                  "defer unix - - n - 0 bounce\ntrace unix - - n - 0 bounce\nverify unix - - n - 1 verify\n"
                  "proxymap unix - - n - - proxymap\nerror unix - - n - - error\nretry unix - - n - - error\n"
                  "discard unix - - n - - discard\nvirtual unix - n n - - virtual\nanvil unix - - n - 1 anvil\n"
                  "scache unix - - n - 1 scache\npostlog unix-dgram n - n - 1 postlogd\n";
    }

    TestAuthority ca_;
    std::string dir_;
    std::string why_;
    bool started_ = false;
    int ports_[service_count] = {};
    pid_t dovecot_pid_ = -1;
};

}  // namespace tavimor::test
