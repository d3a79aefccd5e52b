// Speed of the mail readers: pop3mail retrieving one large message from a
// loopback POP3 peer, and parsesmtpmsg taking apart a message file whose
// attachment is large, base64-encoded, each measured side by side with the
// system's base64 command decoding the same attachment text to /dev/null
// (counter "vs_base64": at most 4 is the aim).  Sizes 12 and 50 MB show
// that the cost grows linearly; and parsesmtpmsg on messages of 8,000 and
// 80,000 small parts, whose stems of nested tails must cost no more per
// item as they grow.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#define INCL_RXFUNC
#include <rexxsaa.h>

#include "../tests/net/scripted_peer.h"
#include "net/base64.h"

extern "C" APIRET APIENTRY pop3mail(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING);
extern "C" APIRET APIENTRY parsesmtpmsg(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING);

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

// Base64 text of about megabytes MB in lines of 76 characters.
std::string attachment_text(std::size_t megabytes) {
    const std::string bytes = random_bytes(megabytes * 1024 * 1024 / 4 * 3);
    const std::string flat = tavimor::net::base64_encode(bytes);
    std::string text;
    text.reserve(flat.size() + flat.size() / 76 * 2 + 2);
    for (std::size_t i = 0; i < flat.size(); i += 76) {
        text.append(flat, i, 76);
        text.append("\r\n");
    }
    return text;
}

struct Files {
    std::string attachment;  // the base64 text alone
    std::string message;     // a message carrying it
    std::size_t message_size;
};

// Written once per size, removed at exit.
const Files& files(std::size_t megabytes) {
    static std::map<std::size_t, Files> made;
    auto it = made.find(megabytes);
    if (it != made.end()) return it->second;
    const std::string base = "/tmp/tavimor_bench_mail_" + std::to_string(getpid()) + "_" + std::to_string(megabytes);
    const std::string text = attachment_text(megabytes);
    const std::string message =
        "To: ann@x.test\r\nFrom: bob@x.test\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b-1\"\r\n\r\n--b-1\r\n"
        "Content-Type: text/plain\r\n\r\nsee the attachment\r\n\r\n--b-1\r\n"
        "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"big.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\n" +
        text + "\r\n--b-1--\r\n";
    // The command takes LF line ends only.
    std::string lf_text;
    lf_text.reserve(text.size());
    for (const char c : text)
        if (c != '\r') lf_text.push_back(c);
    std::ofstream(base + ".b64", std::ios::binary) << lf_text;
    std::ofstream(base + ".eml", std::ios::binary) << message;
    static const bool cleanup = [] {
        std::atexit([] {
            for (const auto& [mb, f] : made) {
                std::remove(f.attachment.c_str());
                std::remove(f.message.c_str());
            }
        });
        return true;
    }();
    (void)cleanup;
    return made[megabytes] = Files{base + ".b64", base + ".eml", message.size()};
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a REXX program in this process with the two functions registered
// from the static library; returns its result.
std::string run_rexx(const std::string& source) {
    static const bool registered = [] {
        RexxRegisterFunctionExe("POP3MAIL", reinterpret_cast<RexxFunctionHandler*>(&pop3mail));
        RexxRegisterFunctionExe("PARSESMTPMSG", reinterpret_cast<RexxFunctionHandler*>(&parsesmtpmsg));
        return true;
    }();
    (void)registered;
    std::string program = source + "\n";
    RXSTRING instore[2] = {{program.size(), program.data()}, {0, nullptr}};
    RXSTRING result{0, nullptr};
    SHORT rc = 0;
    RexxStart(0, nullptr, "benchmail", instore, "SYSTEM", RXFUNCTION, nullptr, &rc, &result);
    std::string out = result.strptr ? std::string(result.strptr, result.strlength) : "";
    if (result.strptr) RexxFreeMemory(result.strptr);
    if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
    return out;
}

// Writes 64 MB, twice the last-level cache: each timed call starts from
// memory, at both sizes alike, so that the smaller message does not run
// partly from the cache.
void evict_caches() {
    static std::vector<char> sweep(64u << 20);
    std::memset(sweep.data(), static_cast<int>(sweep[0]) + 1, sweep.size());
    benchmark::DoNotOptimize(sweep.data());
}

double base64_command_seconds(const Files& f) {
    const std::string command = "base64 -d " + f.attachment + " > /dev/null";
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void report(benchmark::State& state, double seconds, double tool_seconds, std::size_t bytes) {
    const double n = static_cast<double>(state.iterations());
    state.counters["call_ms"] = 1000 * seconds / n;
    state.counters["base64_ms"] = 1000 * tool_seconds / n;
    state.counters["vs_base64"] = seconds / tool_seconds;
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

}  // namespace

// One message of the given size retrieved with READ from a loopback peer.
static void Pop3RetrieveVsBase64Command(benchmark::State& state) {
    const Files& f = files(static_cast<std::size_t>(state.range(0)));
    const std::string answer = "+OK message follows\r\n" + read_file(f.message) + ".\r\n";
    double seconds = 0, tool_seconds = 0;
    for (auto _ : state) {
        tool_seconds += base64_command_seconds(f);
        ScriptedPeer peer;
        peer.recording(false);
        // CAPA refused (a plain server), then USER and PASS.
        peer.send("+OK ready\r\n").skip_line().send("-ERR\r\n").skip_line().send("+OK\r\n").skip_line().send("+OK\r\n");
        peer.skip_line().send("+OK 1 " + std::to_string(answer.size()) + "\r\n");
        peer.skip_line().send("+OK 1 " + std::to_string(f.message_size) + "\r\n").skip_line().send(answer);
        peer.start();
        evict_caches();
        const auto t0 = std::chrono::steady_clock::now();
        const std::string r = run_rexx("r = pop3mail('127.0.0.1:" + std::to_string(peer.port()) +
                                       "', 'u', 'p', 'READ', 'box'); return r length(box.1)");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        peer.finish();
        if (r != "0 " + std::to_string(f.message_size - 2)) state.SkipWithError(("not retrieved: " + r).c_str());
    }
    report(state, seconds, tool_seconds, f.message_size);
}
BENCHMARK(Pop3RetrieveVsBase64Command)->Arg(12)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The message file taken apart, its attachment decoded into the stem.
static void ParseMessageVsBase64Command(benchmark::State& state) {
    const Files& f = files(static_cast<std::size_t>(state.range(0)));
    const std::size_t decoded = static_cast<std::size_t>(state.range(0)) * 1024 * 1024 / 4 * 3;
    double seconds = 0, tool_seconds = 0;
    for (auto _ : state) {
        tool_seconds += base64_command_seconds(f);
        evict_caches();
        const auto t0 = std::chrono::steady_clock::now();
        const std::string r = run_rexx("r = parsesmtpmsg('" + f.message + "', 'msg', '', ''); return r msg.0 msg.6.4");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r != "0 6 " + std::to_string(decoded)) state.SkipWithError(("not parsed: " + r).c_str());
    }
    report(state, seconds, tool_seconds, f.message_size);
}
BENCHMARK(ParseMessageVsBase64Command)->Arg(12)->Arg(50)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A message of many small parts, each laid out as a stem item of its own
// (S.n and its four tails).
static void ParseSmtpMsgParts(benchmark::State& state) {
    const auto parts = static_cast<std::size_t>(state.range(0));
    const std::string path = "/tmp/tavimor_bench_parts_" + std::to_string(getpid()) + "_" + std::to_string(parts);
    std::string message = "To: ann@x.test\r\nSubject: parts\r\nContent-Type: multipart/mixed; boundary=p\r\n\r\n";
    for (std::size_t i = 0; i < parts; ++i) message += "--p\r\n\r\npart\r\n";
    message += "--p--\r\n";
    std::ofstream(path, std::ios::binary) << message;
    const std::string expected = "0 " + std::to_string(parts + 4) + " part";
    for (auto _ : state) {
        const std::string r = run_rexx("r = parsesmtpmsg('" + path + "', 'msg', '', ''); return r msg.0 msg." +
                                       std::to_string(parts + 4) + ".3");
        if (r != expected) state.SkipWithError(("not parsed: " + r).c_str());
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(parts));
}
BENCHMARK(ParseSmtpMsgParts)->Arg(8000)->Arg(80000)->Unit(benchmark::kMillisecond)->UseRealTime();
