// sendsmtp against a real SMTP server: Debian's aiosmtpd, run by Debian's
// own Python on a loopback port that the fixture starts and stops.  Every
// delivered message is then taken apart by Python's email package, an
// independent MIME parser, which must give back the exact text and
// attachment bytes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "rexx/rexx_harness.h"

using namespace tavimor::test;

namespace {

const char* const python = "/usr/bin/python3";

// Serves SMTP on 127.0.0.1 (port chosen by the system, printed first) and
// stores each message as N.eml and its envelope as N.env in the folder
// given; stops when its standard input closes.
const char* const server_script = R"PY(
import asyncio, os, sys
from aiosmtpd.smtp import SMTP

class Store:
    def __init__(self, folder):
        self.folder, self.count = folder, 0
    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        with open(base + ".env", "w") as f:
            f.write("\n".join([envelope.mail_from] + envelope.rcpt_tos))
        return "250 Message accepted"

async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(lambda: SMTP(Store(sys.argv[1]), hostname="interop.test"),
                                      "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    await loop.run_in_executor(None, sys.stdin.read)
    server.close()

asyncio.run(main())
)PY";

// One line per leaf part: type, file name, payload bytes in hex; then the
// header fields and the number of defects the parser found.
const char* const parse_script = R"PY(
import email, sys
from email import policy
msg = email.message_from_bytes(open(sys.argv[1], "rb").read(), policy=policy.compat32)
defects = len(msg.defects)
for part in msg.walk():
    defects += len(part.defects)
    if part.is_multipart():
        continue
    print(part.get_content_type(), part.get_filename() or "-", part.get_content_charset() or "-",
          part.get_payload(decode=True).hex(), sep="\t")
for field in ("To", "Cc", "Bcc", "From", "Subject", "Reply-To"):
    print(field, msg.get(field, "-"), sep="\t")
print("defects", defects, sep="\t")
)PY";

// Compares without printing megabytes of hex on a mismatch.
void expect_lines(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_TRUE(got[i] == want[i]) << "line " << i << ": got " << got[i].substr(0, 120) << "... want "
                                       << want[i].substr(0, 120) << "...";
}


std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

class SmtpRelay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(access(python, X_OK), 0) << "Debian's python3 is missing";
        folder_ = temp_dir();
        const std::string script = folder_ + "/server.py";
        std::ofstream(script) << server_script;
        mkdir((folder_ + "/mail").c_str(), 0700);
        int in_pipe[2], out_pipe[2];
        ASSERT_EQ(pipe(in_pipe), 0);
        ASSERT_EQ(pipe(out_pipe), 0);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in_pipe[0], 0);
            dup2(out_pipe[1], 1);
            close(in_pipe[1]);
            close(out_pipe[0]);
            execl(python, python, script.c_str(), (folder_ + "/mail").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in_pipe[0]);
        close(out_pipe[1]);
        stdin_ = in_pipe[1];
        // The first line is the port.
        std::string line;
        pollfd p{out_pipe[0], POLLIN, 0};
        char c;
        while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) == 1 && read(out_pipe[0], &c, 1) == 1)
            line.push_back(c);
        close(out_pipe[0]);
        port_ = std::atoi(line.c_str());
        ASSERT_GT(port_, 0) << "the SMTP server did not start";
    }

    void TearDown() override {
        if (stdin_ >= 0) close(stdin_);  // the server stops at end of input
        if (pid_ > 0) {
            int status = 0;
            for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) usleep(100'000);
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGTERM);
                waitpid(pid_, &status, 0);
            }
        }
    }

    std::string relay() const { return "'127.0.0.1:" + std::to_string(port_) + "'"; }
    std::string mail(int n, const char* ext) const { return folder_ + "/mail/" + std::to_string(n) + ext; }

    // The parser's lines for delivered message n.
    std::vector<std::string> parsed(int n) {
        const std::string script = folder_ + "/parse.py";
        std::ofstream(script) << parse_script;
        const auto r = run_process({python, script, mail(n, ".eml")}, tool_env());
        EXPECT_EQ(r.exit_code, 0);
        std::vector<std::string> lines;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }

    std::string folder_;
    pid_t pid_ = -1;
    int stdin_ = -1;
    int port_ = 0;
};

}  // namespace

TEST_F(SmtpRelay, TextAndBinaryAttachmentsSurviveAnIndependentParser) {
    const std::string big = random_bytes(300'000, 11);
    const std::string one = random_bytes(1, 12);
    const std::string odd = random_bytes(109, 13);
    std::ofstream(folder_ + "/photo.jpg", std::ios::binary) << big;
    std::ofstream(folder_ + "/one.bin", std::ios::binary) << one;
    std::ofstream(folder_ + "/odd.pdf", std::ios::binary) << odd;

    // The text: punctuation, digits, "=", high bytes, CR LF breaks, a
    // lone dot line and a long line of words.
    std::string text = "Dear reader,\r\n.\r\nPrices: 100% = 5.50 EUR; caf\xE9 & na\xEFve \"quotes\" =3D\r\n";
    for (int i = 0; i < 40; ++i) text += "word" + std::to_string(i) + " ";
    text += "\r\nlast line";
    const std::string binary_var = std::string("\0\x01\xFF\r\n.\r\n", 8) + random_bytes(200, 14);

    std::string setup = "sendsmtp_charset = 'iso-8859-1'; replyto = 'office@site.test'\n"
                        "body = x2c('" + hex_text(text) + "'); blob = x2c('" + hex_text(binary_var) + "')\n"
                        "r.0 = 3; r.1 = 'ann@dest.test'; r.2 = 'cc: bob@dest.test'; r.3 = 'bcc:cy@dest.test'\n"
                        "a.0 = 4; a.1 = '" + folder_ + "/photo.jpg'; a.2 = '" + folder_ + "/one.bin'\n"
                        "a.3 = 'VAR:blob NAME:data.bin'; a.4 = '" + folder_ + "/odd.pdf'\n";
    EXPECT_EQ(rexx_value(setup + "return sendsmtp(" + relay() +
                         ", 'web@site.test', 'r.', 'Monthly report', 'BODY', 'a.')"),
              "0");

    EXPECT_EQ(read_file(mail(1, ".env")), "web@site.test\nann@dest.test\nbob@dest.test\ncy@dest.test");
    // The text's last line ends with a hard line break before the first
    // part's delimiter, so the parser gives back the text and CR LF.
    const std::vector<std::string> expected = {
        "text/plain\t-\tiso-8859-1\t" + hex_text(text + "\r\n"),
        "image/jpeg\tphoto.jpg\t-\t" + hex_text(big),
        "application/octet-stream\tone.bin\t-\t" + hex_text(one),
        "application/octet-stream\tdata.bin\t-\t" + hex_text(binary_var),
        "application/pdf\todd.pdf\t-\t" + hex_text(odd),
        "To\tann@dest.test",
        "Cc\tbob@dest.test",
        "Bcc\t-",
        "From\tweb@site.test",
        "Subject\tMonthly report",
        "Reply-To\toffice@site.test",
        "defects\t0",
    };
    expect_lines(parsed(1), expected);
}

TEST_F(SmtpRelay, SevenBitTextWithDotLines) {
    const std::string text = ".leading dot\r\n.\r\n..two dots\r\nplain line\r\n";
    EXPECT_EQ(rexx_value("body = x2c('" + hex_text(text) + "')\nreturn sendsmtp(" + relay() +
                         ", 'web@site.test', 'ann@dest.test', 'Dots', 'BODY', '', 'P')"),
              "0");
    // The last piece goes out as one line, so the text gains the line end
    // that ends it; the dots come back as written.
    const auto lines = parsed(1);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "text/plain\t-\tus-ascii\t" + hex_text(text + "\r\n"));
    EXPECT_EQ(lines.back(), "defects\t0");
}
