// sendsmtp against a real Postfix (tests/interop/postfix_fixture.h): the
// message delivered over every route (plain, STARTTLS asked for or taken
// when offered, login, both, TLS from the first byte) read back from the
// Maildir and taken apart by Python's email package; Postfix's Received
// line shows whether TLS and the login were used.  Then the refusals,
// each with its status and nothing delivered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "interop/postfix_fixture.h"
#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

// The Message-ID, the subject, how Postfix received the message (the
// protocol word of its Received line: ESMTP, ESMTPS, ESMTPA, ESMTPSA),
// then one line per leaf part: type, file name, payload in hex; and the
// parser's defects.
const char* const parse_script = R"PY(
import email, email.header, re, sys
from email import policy
# Postfix stores the message with bare line feeds; put back the CR LF of the wire.
raw = open(sys.argv[1], "rb").read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
msg = email.message_from_bytes(raw, policy=policy.compat32)
print(msg.get("Message-ID", "-"))
sys.stdout.reconfigure(encoding="utf-8", errors="surrogateescape")
print(str(email.header.make_header(email.header.decode_header(msg.get("Subject", "-")))))
received = " ".join(msg.get("Received", "").split())
m = re.search(r" with (E?SMTP\w*)", received)
print(m.group(1) if m else "-")
defects = len(msg.defects)
for part in msg.walk():
    defects += len(part.defects)
    if not part.is_multipart():
        print(part.get_content_type(), part.get_filename() or "-", part.get_payload(decode=True).hex(), sep="\t")
print("defects", defects)
)PY";

class SendSmtpPostfix : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        relay_ = std::make_unique<PostfixRelay>();
        // The script's TLS trusts the test authority (read at the first
        // TLS connection of this process).
        ::setenv("SSL_CERT_FILE", relay_->authority().authority_file().c_str(), 1);
    }
    static void TearDownTestSuite() { relay_.reset(); }
    void SetUp() override {
        if (!relay_->trouble().empty()) GTEST_SKIP() << relay_->trouble();
    }

    static std::string address(const char* scheme, PostfixRelay::Service s) {
        return std::string(scheme) + "127.0.0.1:" + std::to_string(relay_->port(s));
    }

    // sendsmtp's status with these settings (REXX clauses) and relay.
    static std::string send(const std::string& setup, const std::string& relay, const std::string& subject,
                            const std::string& attachments = "") {
        return rexx_value(setup + "\nbody = 'Hello Ann,'||'0d0a'x||'the report is attached.'\nreturn sendsmtp('" +
                          relay + "', 'web@site.test', '" + PostfixRelay::mailbox + "', '" + subject + "', 'BODY', '" +
                          attachments + "')");
    }

    static std::vector<std::string> parsed(const std::string& file) {
        const std::string script = temp_dir() + "/parse.py";
        write_file(script, parse_script);
        const auto r = run_process({"/usr/bin/python3", script, file}, tool_env());
        EXPECT_EQ(r.exit_code, 0) << r.out;
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    static std::string credentials() {
        return std::string("sendsmtp_user = '") + PostfixRelay::user + "'; sendsmtp_password = '" +
               PostfixRelay::password + "'";
    }

    static std::unique_ptr<PostfixRelay> relay_;
};

std::unique_ptr<PostfixRelay> SendSmtpPostfix::relay_;

}  // namespace

TEST_F(SendSmtpPostfix, DeliversOverEveryRoute) {
    std::mt19937 gen(7);
    std::string blob(20'000, '\0');
    for (auto& c : blob) c = static_cast<char>(gen() & 0xFF);
    const std::string folder = temp_dir();
    // A name and a subject beyond ASCII, as readers must see them decoded.
    const std::string name = "r\xC3\xA9sum\xC3\xA9 \xC5\x81\xC3\xB3" "d\xC5\xBA.pdf";  // résumé Łódź.pdf
    write_file(folder + "/" + name, blob);

    using S = PostfixRelay;
    const struct {
        const char* what;
        std::string relay;
        std::string setup;
        const char* received_with;
    } routes[] = {
        {"plain relay, bare host", address("", S::plain), "", "ESMTP"},
        {"STARTTLS asked for", address("smtp://", S::tls_required), "", "ESMTPS"},
        {"STARTTLS taken when offered", address("", S::tls_required), "", "ESMTPS"},
        {"login to a loopback relay without TLS", address("", S::login_required), credentials(), "ESMTPA"},
        {"login after STARTTLS", address("smtp://", S::tls_and_login), credentials(), "ESMTPSA"},
        {"TLS from the first byte, with login", address("smtps://", S::implicit_tls), credentials(), "ESMTPSA"},
    };
    for (const auto& r : routes) {
        SCOPED_TRACE(r.what);
        const std::size_t had = relay_->delivered().size();
        const std::string subject = std::string("Bericht f\xC3\xBCr Zo\xC3\xAB: ") + r.what;
        ASSERT_EQ(send(r.setup + "; a.0 = 1; a.1 = '" + folder + "/" + name + "'", r.relay, subject, "a."), "0")
            << relay_->log();
        const std::string file = relay_->wait_for_delivery(had);
        ASSERT_FALSE(file.empty()) << relay_->log();
        const auto lines = parsed(file);
        ASSERT_EQ(lines.size(), 6u);
        // Our own Message-ID (Postfix would add one at relay.tavimor.test).
        EXPECT_TRUE(lines[0].size() == 44 && lines[0].starts_with("<") && lines[0].ends_with("@site.test>") &&
                    lines[0].find_first_not_of("0123456789abcdef", 1) == 33)
            << lines[0];
        EXPECT_EQ(lines[1], subject);
        EXPECT_EQ(lines[2], r.received_with);
        EXPECT_EQ(lines[3], "text/plain\t-\t" + hex_text("Hello Ann,\r\nthe report is attached.\r\n"));
        EXPECT_TRUE(lines[4] == "application/pdf\t" + name + "\t" + hex_text(blob)) << lines[4].substr(0, 80);
        EXPECT_EQ(lines[5], "defects 0");
    }
}

TEST_F(SendSmtpPostfix, RefusalsAnswerTheirStatusAndDeliverNothing) {
    using S = PostfixRelay;
    const struct {
        const char* what;
        std::string relay;
        std::string setup;
        const char* status;
    } cases[] = {
        {"smtp:// to a relay without STARTTLS", address("smtp://", S::plain), "", "8"},
        {"a certificate nobody trusts, asked for", address("smtp://", S::untrusted_tls), "", "8"},
        {"a certificate nobody trusts, only offered", address("", S::untrusted_tls), "", "8"},
        {"TLS refused by the script: the relay refuses the sender", address("", S::tls_required),
         "sendsmtp_tls = 'never'", "3"},
        {"login offered only after TLS, TLS refused by the script", address("", S::tls_and_login),
         credentials() + "; sendsmtp_tls = 'never'", "9"},
        // One wrong password only: Dovecot doubles its delay for each
        // further failure from the same address.
        {"wrong password", address("smtps://", S::implicit_tls),
         std::string("sendsmtp_user = '") + S::user + "'; sendsmtp_password = 'wrong'", "9"},
        {"login required, none given: the recipient is refused", address("", S::login_required), "", "2"},
    };
    const std::size_t had = relay_->delivered().size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(send(c.setup, c.relay, c.what), c.status) << relay_->log();
    }
    // Let anything that slipped through arrive before looking.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(relay_->delivered().size(), had);
}
