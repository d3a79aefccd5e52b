// Speed of the mail sender: base64 of a 50 MB attachment, a 10 MB body
// sent quoted-printable, a 50 MB file attachment sent to a loopback relay
// measured side by side with the system's base64 command writing the same
// file to /dev/null (counter "vs_base64": at most 3 is the aim), and a 20 MB
// attachment through STARTTLS to a loopback relay that offers it
// (bench/peers/smtp_tls_sink.py; bench/peers/run.py's smtp_tls group sets
// Python's smtplib beside it).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#define INCL_RXFUNC
#include <rexxsaa.h>

#include "../tests/interop/tls_fixture.h"
#include "../tests/net/scripted_peer.h"
#include "net/base64.h"

extern "C" APIRET APIENTRY sendsmtp(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING);

namespace {

using tavimor::test::ScriptedPeer;

std::string random_bytes(std::size_t n) {
    std::mt19937_64 gen(5);
    std::string s(n, '\0');
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        const auto v = gen();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

const std::string& attachment_file() {
    static const std::string path = [] {
        const std::string p = "/tmp/tavimor_bench_attachment_" + std::to_string(getpid()) + ".bin";
        std::ofstream(p, std::ios::binary) << random_bytes(50 << 20);
        std::atexit([] { std::remove(("/tmp/tavimor_bench_attachment_" + std::to_string(getpid()) + ".bin").c_str()); });
        return p;
    }();
    return path;
}

// Runs a REXX program in this process with sendsmtp registered from the
// static library; returns its result.
std::string run_rexx(const std::string& source) {
    static const bool registered = [] {
        RexxRegisterFunctionExe("SENDSMTP", reinterpret_cast<RexxFunctionHandler*>(&sendsmtp));
        return true;
    }();
    (void)registered;
    std::string program = source + "\n";
    RXSTRING instore[2] = {{program.size(), program.data()}, {0, nullptr}};
    RXSTRING result{0, nullptr};
    SHORT rc = 0;
    RexxStart(0, nullptr, "benchsmtp", instore, "SYSTEM", RXFUNCTION, nullptr, &rc, &result);
    std::string out = result.strptr ? std::string(result.strptr, result.strlength) : "";
    if (result.strptr) RexxFreeMemory(result.strptr);
    if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
    return out;
}

void relay_script(ScriptedPeer& peer) {
    peer.recording(false);
    peer.send("220 relay.test\r\n").skip_line().send("250 hi\r\n").skip_line().send("250 ok\r\n");
    peer.skip_line().send("250 ok\r\n").skip_line().send("354 go\r\n").take_until().send("250 done\r\n");
}

std::string send_program(const ScriptedPeer& peer, const std::string& setup, const std::string& tail) {
    return setup + "\nreturn sendsmtp('127.0.0.1:" + std::to_string(peer.port()) +
           "', 'a@site.test', 'b@dest.test', 'S', 'BODY'" + tail + ")";
}

}  // namespace

static void Base64Encode50MB(benchmark::State& state) {
    const std::string bytes = random_bytes(50 << 20);
    std::string line;
    for (auto _ : state) {
        std::size_t total = 0;
        for (std::size_t i = 0; i < bytes.size(); i += 54) {
            line.clear();
            tavimor::net::base64_append(line, std::string_view(bytes).substr(i, 54));
            total += line.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(Base64Encode50MB)->Unit(benchmark::kMillisecond);

// A quoted-printable body of 10 MB (words, digits, punctuation, line
// breaks) sent to a loopback relay.
static void SendQuotedPrintableBody10MB(benchmark::State& state) {
    const std::string setup = "body = copies('Price 100.50 EUR, paid.' || '0d0a'x, 436907)";
    for (auto _ : state) {
        ScriptedPeer peer;
        relay_script(peer);
        peer.start();
        if (run_rexx(send_program(peer, setup, "")) != "0") state.SkipWithError("not sent");
        peer.finish();
    }
    state.SetBytesProcessed(state.iterations() * 10'485'768);
}
BENCHMARK(SendQuotedPrintableBody10MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// A 50 MB file attachment to a loopback relay, and beside it the base64
// command on the same file.
static void SendAttachment50MBVsBase64Command(benchmark::State& state) {
    const std::string& file = attachment_file();
    const std::string command = "base64 " + file + " > /dev/null";
    double send_seconds = 0, tool_seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("base64 failed");
        auto t1 = std::chrono::steady_clock::now();
        ScriptedPeer peer;
        relay_script(peer);
        peer.start();
        if (run_rexx(send_program(peer, "body = 'see attachment'; f.0 = 1; f.1 = '" + file + "'", ", 'F.'")) != "0")
            state.SkipWithError("not sent");
        auto t2 = std::chrono::steady_clock::now();
        peer.finish();
        tool_seconds += std::chrono::duration<double>(t1 - t0).count();
        send_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["send_ms"] = 1000 * send_seconds / static_cast<double>(state.iterations());
    state.counters["base64_ms"] = 1000 * tool_seconds / static_cast<double>(state.iterations());
    state.counters["vs_base64"] = send_seconds / tool_seconds;
}
BENCHMARK(SendAttachment50MBVsBase64Command)->Unit(benchmark::kMillisecond)->Iterations(3);

// The 20 MB attachment through STARTTLS (smtp://) to the Python relay of
// bench/peers, with a certificate of the test authority that this process
// trusts.
static void SendAttachment20MBOverStartTls(benchmark::State& state) {
    static tavimor::test::TestAuthority authority;
    if (!authority.ok()) {
        state.SkipWithError("no test authority");
        return;
    }
    ::setenv("SSL_CERT_FILE", authority.authority_file().c_str(), 1);
    const std::string file = "/tmp/tavimor_bench_tls_" + std::to_string(getpid()) + ".bin";
    std::ofstream(file, std::ios::binary) << random_bytes(20 << 20);
    int to_sink[2], from_sink[2];
    if (::pipe(to_sink) != 0 || ::pipe(from_sink) != 0) return;
    const pid_t sink = fork();
    if (sink == 0) {
        ::dup2(to_sink[0], 0);
        ::dup2(from_sink[1], 1);
        ::close(to_sink[1]);
        ::close(from_sink[0]);
        const std::string here = __FILE__;
        const std::string script = here.substr(0, here.rfind('/') + 1) + "peers/smtp_tls_sink.py";
        ::execl("/usr/bin/python3", "python3", script.c_str(), authority.cert("good").c_str(),
                authority.key("good").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(to_sink[0]);
    ::close(from_sink[1]);
    std::string port;
    char c;
    while (::read(from_sink[0], &c, 1) == 1 && c != '\n') port += c;
    const std::string program = "body = 'see attachment'; f.0 = 1; f.1 = '" + file +
                                "'\nreturn sendsmtp('smtp://127.0.0.1:" + port +
                                "', 'a@site.test', 'b@dest.test', 'S', 'BODY', 'F.')";
    for (auto _ : state)
        if (run_rexx(program) != "0") state.SkipWithError("not sent");
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(20 << 20));
    ::close(to_sink[1]);
    ::close(from_sink[0]);
    ::waitpid(sink, nullptr, 0);
    std::remove(file.c_str());
}
BENCHMARK(SendAttachment20MBOverStartTls)->Unit(benchmark::kMillisecond)->Iterations(5);
