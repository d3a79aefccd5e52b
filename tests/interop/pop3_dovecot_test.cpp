// pop3mail against a real POP3 server: Debian's Dovecot, started by the
// fixture in the foreground on a loopback port (plain, or with STLS and
// TLS listeners and the test authority's certificate) with a configuration,
// Maildir, user database and state of its own in a temporary folder (the
// system's configuration and services are never touched), and stopped
// after each test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "interop/tls_fixture.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

const char* const dovecot = "/usr/sbin/dovecot";
const char* const python = "/usr/bin/python3";


std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::size_t files_in(const std::string& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

class Dovecot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(dovecot, X_OK), 0) << "dovecot-pop3d is missing";
        dir_ = temp_dir();
        // Dovecot's unprivileged processes must reach the folder.
        chmod(dir_.c_str(), 0755);
        maildir_ = dir_ + "/home/ann/Maildir";
        for (const char* sub : {"/new", "/cur", "/tmp"}) std::filesystem::create_directories(maildir_ + sub);

        // As root the mail belongs to Dovecot's own user and the login
        // process runs as its unprivileged user; otherwise everything runs
        // as the user of the test.
        if (getuid() == 0) {
            const passwd* pw = getpwnam("dovecot");
            ASSERT_NE(pw, nullptr);
            mail_uid_ = pw->pw_uid;
            mail_gid_ = pw->pw_gid;
            internal_user_ = "dovecot";
            login_user_ = getpwnam("dovenull") ? "dovenull" : "nobody";
        } else {
            mail_uid_ = getuid();
            mail_gid_ = getgid();
            internal_user_ = login_user_ = getpwuid(getuid())->pw_name;
        }
        port_ = free_port();
        std::ofstream(dir_ + "/passwd") << "ann:{PLAIN}pop-Secret9::::::\n";
        configure("ssl = no\ndisable_plaintext_auth = no\n",
                  "  inet_listener pop3 {\n    address = 127.0.0.1\n    port = " + std::to_string(port_) + "\n  }\n");
    }

    // Writes the configuration: the TLS settings, and the listeners of the
    // login service.
    void configure(const std::string& tls, const std::string& listeners) {
        std::ofstream(dir_ + "/dovecot.conf")
            << "base_dir = " << dir_ << "/run\n"
            << "state_dir = " << dir_ << "/state\n"
            << "log_path = " << dir_ << "/dovecot.log\n"
            << "protocols = pop3\n"
               "listen = 127.0.0.1\n"
            << tls
            << "auth_mechanisms = plain\n"
               "auth_failure_delay = 0\n"
            << "default_internal_user = " << internal_user_ << "\n"
            << "default_internal_group = " << internal_user_ << "\n"
            << "default_login_user = " << login_user_ << "\n"
            << "first_valid_uid = 1\n"
               "mail_location = maildir:~/Maildir\n"
               "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN "
            << dir_ << "/passwd\n}\n"
            << "userdb {\n  driver = static\n  args = uid=" << mail_uid_ << " gid=" << mail_gid_ << " home=" << dir_
            << "/home/%u\n}\n"
            << "service pop3-login {\n  chroot =\n" << listeners << "}\n"
            << "service anvil {\n  chroot =\n}\n";
    }

    void start() {
        std::filesystem::path home = dir_ + "/home";
        for (const auto& e : std::filesystem::recursive_directory_iterator(home))
            ASSERT_EQ(lchown(e.path().c_str(), mail_uid_, mail_gid_), 0);
        ASSERT_EQ(chown(home.c_str(), mail_uid_, mail_gid_), 0);
        pid_ = fork();
        if (pid_ == 0) {
            execl(dovecot, dovecot, "-F", "-c", (dir_ + "/dovecot.conf").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && !port_accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(port_accepts(port_)) << "Dovecot did not start: " << read_file(dir_ + "/dovecot.log");
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

    // Delivers a message (file names sort in delivery order).
    void deliver(const std::string& message) {
        ++delivered_;
        std::ofstream(maildir_ + "/new/17000000" + std::to_string(10 + delivered_) + ".M" +
                          std::to_string(delivered_) + "P1.test",
                      std::ios::binary)
            << message;
    }

    std::string server() const { return "'127.0.0.1:" + std::to_string(port_) + "'"; }

    // pop3mail with the test user in a stem mode: its status, tail 0 and
    // the stored messages.
    std::vector<std::string> pop3(const std::string& mode, const std::string& password = "pop-Secret9",
                                  const std::string& number = "") {
        const std::string out = rexx_value("r = pop3mail(" + server() + ", 'ann', '" + password + "', '" + mode +
                                           "', 'box'" + (number.empty() ? "" : ", " + number) +
                                           ")\n"
                                           "out = r || '00'x || box.0\n"
                                           "do i = 1 to box.0; out = out || '00'x || box.i; end\n"
                                           "return out",
                                           {});
        std::vector<std::string> pieces;
        std::size_t pos = 0;
        for (std::size_t at; (at = out.find('\0', pos)) != std::string::npos; pos = at + 1)
            pieces.push_back(out.substr(pos, at - pos));
        pieces.push_back(out.substr(pos));
        return pieces;
    }

    std::string dir_, maildir_, internal_user_, login_user_;
    uid_t mail_uid_ = 0;
    gid_t mail_gid_ = 0;
    int port_ = 0;
    pid_t pid_ = -1;
    int delivered_ = 0;
};

// Messages with dot lines, a long one, one without a final line break.
std::vector<std::string> sample_messages() {
    std::string big = "From: big@x.test\r\nSubject: big\r\n\r\n";
    std::mt19937 gen(3);
    for (int i = 0; i < 4000; ++i) {
        if (i % 97 == 0) big += ".";
        big += "line " + std::to_string(gen()) + " of text\r\n";
    }
    return {
        "From: ann@x.test\r\nSubject: first\r\n\r\n.leading dot\r\n.\r\n..two\r\nend\r\n",
        big,
        "From: cy@x.test\r\nSubject: no final break\r\n\r\nlast",
    };
}

}  // namespace

TEST_F(Dovecot, CountReadHeaderAndOneMessage) {
    const auto messages = sample_messages();
    for (const auto& m : messages) deliver(m);
    start();

    EXPECT_EQ(rexx_value("r = pop3mail(" + server() + ", 'ann', 'pop-Secret9', 'QUERY', 'n'); return r n"), "0 3");

    auto got = pop3("READ");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "0");
    EXPECT_EQ(got[1], "3");
    EXPECT_EQ(got[2], messages[0].substr(0, messages[0].size() - 2));
    EXPECT_TRUE(got[3] == messages[1].substr(0, messages[1].size() - 2)) << got[3].size();
    EXPECT_EQ(got[4], messages[2]);  // the server ends its last line; the stored message does not

    got = pop3("HEADER");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "0");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[2 + i], messages[i].substr(0, messages[i].find("\r\n\r\n") + 2)) << i;

    got = pop3("READ", "pop-Secret9", "2");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], "1");
    EXPECT_TRUE(got[2] == messages[1].substr(0, messages[1].size() - 2));
    EXPECT_EQ(pop3("READ", "pop-Secret9", "4"), (std::vector<std::string>{"2", "0"}));

    EXPECT_EQ(pop3("READ", "wrong"), (std::vector<std::string>{"3", "0"}));
    // READ deleted nothing.
    EXPECT_EQ(rexx_value("r = pop3mail(" + server() + ", 'ann', 'pop-Secret9', 'QUERY', 'n'); return r n"), "0 3");
}

TEST_F(Dovecot, FetchEmptiesTheMailbox) {
    const auto messages = sample_messages();
    for (const auto& m : messages) deliver(m);
    start();
    const auto got = pop3("FETCH");
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "0");
    EXPECT_EQ(got[2], messages[0].substr(0, messages[0].size() - 2));
    EXPECT_EQ(got[4], messages[2]);
    EXPECT_EQ(rexx_value("r = pop3mail(" + server() + ", 'ann', 'pop-Secret9', 'QUERY', 'n'); return r n"), "0 0");
    EXPECT_EQ(files_in(maildir_ + "/new") + files_in(maildir_ + "/cur"), 0u);
    EXPECT_EQ(pop3("READ"), (std::vector<std::string>{"0", "0"}));
}

TEST_F(Dovecot, FetchedMessageWrittenOutAndParsed) {
    // A message made by Python's email package with a binary attachment:
    // fetched, written to a file and taken apart again.
    const std::string made = dir_ + "/made.eml";
    const auto r = run_process(
        {python, "-c",
         "import sys, random\n"
         "from email.message import EmailMessage\n"
         "from email import policy\n"
         "random.seed(4)\n"
         "data = bytes(random.randrange(256) for _ in range(5000))\n"
         "open(sys.argv[1] + '.bin', 'wb').write(data)\n"
         "m = EmailMessage()\n"
         "m['To'] = 'ann@x.test'\n"
         "m['From'] = 'bob@x.test'\n"
         "m['Subject'] = 'parts'\n"
         "m.set_content('Hello Ann.\\n')\n"
         "m.add_attachment(data, maintype='application', subtype='octet-stream', filename='blob.bin')\n"
         "open(sys.argv[1], 'wb').write(m.as_bytes(policy=policy.SMTP))\n",
         made},
        child_env());
    ASSERT_EQ(r.exit_code, 0);
    deliver(read_file(made));
    start();
    const std::string file = dir_ + "/fetched.eml";
    EXPECT_EQ(rexx_value("r = pop3mail(" + server() +
                         ", 'ann', 'pop-Secret9', 'FETCH', 'box')\n"
                         "w = writetofile(arg(1), 'box.1')\n"
                         "p = parsesmtpmsg(arg(1), 'msg', '', '')\n"
                         "return r w p msg.0 msg.5.3 '|' msg.6.1 msg.6.2 msg.6.4 (msg.6.3 == arg(2))",
                         {file, read_file(made + ".bin")}),
              "0 0 0 6 Hello Ann.\r\n | Attachment blob.bin 5000 1");  // the text keeps its line end
}

TEST_F(Dovecot, TlsListenersAndPlaintextRefusal) {
    // One server: ssl = required with the test authority's certificate, a
    // pop3 listener (STLS) and a pop3s one (TLS from the first byte).  The
    // pop3 listener also answers on 127.0.0.2 without TLS, where Dovecot
    // does not count the connection as secured (the peer, 127.0.0.1, is not
    // its own address), so it refuses a plaintext login there.
    const TestAuthority authority;
    ASSERT_TRUE(authority.ok());
    const int tls_port = free_port();
    const std::string pop3 = std::to_string(port_), pop3s = std::to_string(tls_port);
    configure("ssl = required\nssl_cert = <" + authority.cert("good") + "\nssl_key = <" + authority.key("good") + "\n",
              "  inet_listener pop3 {\n    address = 127.0.0.1, 127.0.0.2\n    port = " + pop3 +
                  "\n  }\n  inet_listener pop3s {\n    address = 127.0.0.1\n    port = " + pop3s +
                  "\n    ssl = yes\n  }\n");
    std::ofstream(dir_ + "/dovecot.conf", std::ios::app) << "local 127.0.0.2 {\n  ssl = no\n}\n";
    deliver("From: a@x.test\r\nSubject: one\r\n\r\nbody\r\n");
    deliver("From: b@x.test\r\nSubject: two\r\n\r\nbody\r\n");
    start();

    const std::string script = write_script("tls.rexx",
                                            "parse arg server password\n"
                                            "r = pop3mail(server, 'ann', password, 'QUERY', 'n')\n"
                                            "say r n\n");
    const std::map<std::string, std::string> trusting{{"SSL_CERT_FILE", authority.authority_file()}};
    struct Case {
        std::string server;
        const char* password;
        bool trusted;
        const char* result;
    };
    const Case cases[] = {
        // STLS (offered to a bare host, required by pop3://), pop3s://.
        {"127.0.0.1:" + pop3, "pop-Secret9", true, "0 2"},
        {"pop3://127.0.0.1:" + pop3, "pop-Secret9", true, "0 2"},
        {"POP3S://127.0.0.1:" + pop3s + "/", "pop-Secret9", true, "0 2"},
        // Dovecot says [AUTH] for a wrong password as well.
        {"pop3s://127.0.0.1:" + pop3s, "wrong", true, "3 0"},
        // A certificate that is not trusted, or names another host: no
        // login, and no falling back to plain text either.
        {"127.0.0.1:" + pop3, "pop-Secret9", false, "7 0"},
        {"pop3s://localhost:" + pop3s, "pop-Secret9", true, "7 0"},
        {"pop3s://127.0.0.1:" + pop3, "pop-Secret9", true, "7 0"},
        // Where no STLS is offered: required TLS fails; a plaintext login is refused.
        {"pop3://127.0.0.2:" + pop3, "pop-Secret9", true, "7 0"},
        {"127.0.0.2:" + pop3, "pop-Secret9", true, "8 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server + (c.trusted ? "" : " untrusted"));
        const auto r = run_process({"/usr/bin/regina", script, c.server + " " + c.password},
                                   child_env(c.trusted ? trusting : std::map<std::string, std::string>{}));
        EXPECT_EQ(r.out, std::string(c.result) + "\n");
    }
    // Every login that Dovecot let in came over TLS, none as a secured
    // plain connection.
    std::string log;
    for (int i = 0; i < 50 && count_of(log, "Info: Login: ") < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        log = read_file(dir_ + "/dovecot.log");
    }
    EXPECT_EQ(count_of(log, "Info: Login: "), 3u) << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Info: Login: ") != std::string::npos) {
            EXPECT_NE(line.find(", TLS, "), std::string::npos) << line;
        }
    }
}
