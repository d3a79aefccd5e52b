// Hot paths of the encoders and the replace engine on 1 MB and 10 MB inputs.
// Linear cost shows as the 10 MB case taking about ten times the 1 MB one.
#include <benchmark/benchmark.h>

#include <string>

#include "cgi/encoders.h"
#include "frame/text_helpers.h"

namespace {

std::string repeat(const std::string& unit, std::size_t bytes) {
    std::string s;
    s.reserve(bytes + unit.size());
    while (s.size() < bytes) s += unit;
    return s;
}

constexpr long mb = 1 << 20;

void BM_urldecode(benchmark::State& state) {
    const std::string text = repeat("name=J%C3%B6rg+M%FCller&x=%0D%0A%zz", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tavimor::cgi::url_decode(text, "CPB"));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}

void BM_htmlescape(benchmark::State& state) {
    const std::string text = repeat("<a href=\"/x\">caf\xE9 & more</a>\r\n", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tavimor::cgi::html_escape(text));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}

void BM_replaceall_many(benchmark::State& state) {
    const std::string text = repeat("one two one\r\n", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tavimor::replace_all(text, "three", "one", "MIXED"));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}

void BM_replaceall_refused(benchmark::State& state) {
    // Every second occurrence is refused by its neighbours, and overlapping
    // occurrences follow each refusal.
    const std::string text = repeat("$1 x1 aaaa ", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(tavimor::replace_all(text, "one", "1", "EXACT", "=#36", "!x"));
        benchmark::DoNotOptimize(tavimor::replace_all(text, "b", "aa", "EXACT", "", "!a"));
    }
    state.SetBytesProcessed(state.iterations() * 2 * static_cast<long>(text.size()));
}

}  // namespace

// 1 MB and 10 MB, and a tenfold pair past the last-level cache (16 MB and
// 160 MB), where the ratio shows growth rather than the step from the cache
// to memory.
BENCHMARK(BM_urldecode)->Arg(mb)->Arg(10 * mb)->Arg(16 * mb)->Arg(160 * mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_htmlescape)->Arg(mb)->Arg(10 * mb)->Arg(16 * mb)->Arg(160 * mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replaceall_many)->Arg(mb)->Arg(10 * mb)->Arg(16 * mb)->Arg(160 * mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replaceall_refused)->Arg(mb)->Arg(10 * mb)->Arg(16 * mb)->Arg(160 * mb)->Unit(benchmark::kMillisecond);
