// Hot paths of the encoders and the replace engine on 1 MB and 10 MB inputs.
// Linear cost shows as the 10 MB case taking about ten times the 1 MB one.
// The _utf8 rows take the byte rows' texts with their letters in UTF-8;
// they should stay within 1.2 times the byte figures.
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

// The byte rows' texts with their letters in UTF-8, and a line of several
// scripts (Polish, Greek, Cyrillic, CJK, emoji) for the escape.
void BM_htmlescape_utf8(benchmark::State& state) {
    const std::string text = repeat("<a href=\"/x\">caf\xC3\xA9 & more</a>\r\n", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tavimor::cgi::html_escape(text));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}

const std::string scripts_line =
    "<p>Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 & \xCE\xB1\xCE\xB2\xCE\xB3 \xD0\x9A\xD0\xB8\xD1\x80 "
    "\xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x99\x82</p>\r\n";

void BM_htmlescape_scripts(benchmark::State& state) {
    const std::string text = repeat(scripts_line, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tavimor::cgi::html_escape(text));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}

void BM_urldecode_utf8(benchmark::State& state) {
    const std::string text = repeat("name=J%C3%B6rg+M%C3%BCller&x=%0D%0A%zz", static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tavimor::cgi::url_decode(text, "CPB"));
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}

void BM_urlencode_utf8(benchmark::State& state) {
    const std::string text = repeat(scripts_line, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(tavimor::cgi::url_encode(text));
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
BENCHMARK(BM_htmlescape_utf8)->Arg(mb)->Arg(10 * mb)->Arg(16 * mb)->Arg(160 * mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_htmlescape_scripts)->Arg(mb)->Arg(10 * mb)->Arg(16 * mb)->Arg(160 * mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_urldecode_utf8)->Arg(mb)->Arg(10 * mb)->Arg(16 * mb)->Arg(160 * mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_urlencode_utf8)->Arg(mb)->Arg(10 * mb)->Arg(16 * mb)->Arg(160 * mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replaceall_many)->Arg(mb)->Arg(10 * mb)->Arg(16 * mb)->Arg(160 * mb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_replaceall_refused)->Arg(mb)->Arg(10 * mb)->Arg(16 * mb)->Arg(160 * mb)->Unit(benchmark::kMillisecond);
