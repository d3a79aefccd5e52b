// Field extraction: an upload taken from a 50 MB multipart body side by side
// with one memcpy of the body (into warm and into fresh memory), the one
// walk that lists the parts of such a body, and the last field of
// URL-encoded forms of 200 and 2,000 fields (ASCII names, and UTF-8 names
// and values, whose names are decoded and folded).  The upload costs
// one copy out of the interpreter, the scans, and the interpreter's own copy
// when the value is stored.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "cgi/multipart.h"
#include "rexx_bench.h"

using tavimor::bench::call_entry;
using tavimor::bench::run_in_rexx;

namespace {
constexpr long body_mb = 50;
const std::string multipart_setup =
    "crlf = '0d0a'x; chunk = xrange('00'x, 'ff'x);"
    "wwwformdata = '--xyz'crlf'Content-Disposition: form-data; name=\"note\"'crlf||crlf'hello'crlf"
    "'--xyz'crlf'Content-Disposition: form-data; name=\"upload\"; filename=\"big.bin\"'crlf"
    "'Content-Type: application/octet-stream'crlf||crlf||copies(chunk, " +
    std::to_string(body_mb * 4096) + ")||crlf'--xyz--'crlf";
}  // namespace

static void BM_MemcpyOfBody(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(body_mb) << 20;
    std::vector<char> from(size, 'x'), to(size);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(size));
}
BENCHMARK(BM_MemcpyOfBody)->Unit(benchmark::kMillisecond);

// One copy of the body into memory the process has not touched yet, as any
// store of a new 50 MB value must make (the interpreter's own included).
static void BM_CopyIntoFreshMemory(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(body_mb) << 20;
    std::vector<char> from(size, 'x');
    for (auto _ : state) {
        char* to = static_cast<char*>(std::malloc(size));
        std::memcpy(to, from.data(), size);
        benchmark::DoNotOptimize(to);
        benchmark::ClobberMemory();
        std::free(to);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(size));
}
BENCHMARK(BM_CopyIntoFreshMemory)->Unit(benchmark::kMillisecond);

static void BM_UploadFromMultipart(benchmark::State& state) {
    setenv("CONTENT_TYPE", "multipart/form-data; boundary=xyz", 1);
    run_in_rexx(multipart_setup, [&] {
        for (auto _ : state)
            if (call_entry(getfielddata, {"upload", "", "F"}) != "0") state.SkipWithError("upload not found");
    });
    state.SetBytesProcessed(state.iterations() * (body_mb << 20));
    unsetenv("CONTENT_TYPE");
}
BENCHMARK(BM_UploadFromMultipart)->Unit(benchmark::kMillisecond);

// The walk that lists every part of a body of three text fields and a
// 50 MB upload of random bytes (as getfielddata makes once per kept body);
// compare with the memcpy of the same size.
static void BM_IndexOfUploadBody(benchmark::State& state) {
    std::string body;
    for (int i = 1; i <= 3; ++i)
        body += "--xyz\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\nText\r\n";
    body += "--xyz\r\nContent-Disposition: form-data; name=\"upload\"; filename=\"a.bin\"\r\n\r\n";
    std::mt19937_64 random(7);
    for (std::size_t n = 0; n < (static_cast<std::size_t>(body_mb) << 20) / 8; ++n) {
        const std::uint64_t word = random();
        body.append(reinterpret_cast<const char*>(&word), 8);
    }
    body += "\r\n--xyz--";
    for (auto _ : state) {
        const tavimor::cgi::PartIndex index(body, "--xyz");
        if (!index.find("F2", false) || !index.find("F2", false)->found) state.SkipWithError("field not found");
    }
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(body.size()));
}
BENCHMARK(BM_IndexOfUploadBody)->Unit(benchmark::kMillisecond);

static void BM_LastUrlEncodedField(benchmark::State& state) {
    const long fields = state.range(0);
    unsetenv("CONTENT_TYPE");
    run_in_rexx("wwwformdata = ''; do i = 1 to " + std::to_string(fields) +
                    "; wwwformdata = wwwformdata || 'field' || i || '=value+number+' || i || '&'; end",
                [&] {
                    const std::string last = "field" + std::to_string(fields);
                    for (auto _ : state)
                        if (call_entry(getfielddata, {last, "", "T"}) != "0") state.SkipWithError("field not found");
                });
    state.SetItemsProcessed(state.iterations() * fields);
}
BENCHMARK(BM_LastUrlEncodedField)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The same forms with UTF-8 names and values, the value upper-cased.
static void BM_LastUrlEncodedFieldUtf8(benchmark::State& state) {
    const long fields = state.range(0);
    unsetenv("CONTENT_TYPE");
    run_in_rexx("wwwformdata = ''; do i = 1 to " + std::to_string(fields) +
                    "; wwwformdata = wwwformdata || 'f%C3%A9ld' || i || '=Zo%C3%AB+%C5%81%C3%B3d%C5%BA+' || i || '&'; end",
                [&] {
                    const std::string last = "F\u00C9LD" + std::to_string(fields);
                    // A UTF-8 name is no REXX symbol: the value goes to V.
                    for (auto _ : state)
                        if (call_entry(getfielddata, {last, "", "T", "U", "v"}) != "0") state.SkipWithError("field not found");
                });
    state.SetItemsProcessed(state.iterations() * fields);
}
BENCHMARK(BM_LastUrlEncodedFieldUtf8)->Arg(200)->Arg(2000)->Unit(benchmark::kMicrosecond);

// A request may bring a long delimiter and data made of near misses of it:
// the search stays linear (compare with the memcpy of the same size).
static void BM_CraftedDelimiterSearch(benchmark::State& state) {
    const std::string data(static_cast<std::size_t>(body_mb) << 20, '-');
    const tavimor::cgi::Finder finder(std::string(2000, '-') + "x");
    for (auto _ : state) benchmark::DoNotOptimize(finder.find(data));
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(data.size()));
}
BENCHMARK(BM_CraftedDelimiterSearch)->Unit(benchmark::kMillisecond);
