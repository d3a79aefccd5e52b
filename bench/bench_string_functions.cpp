// stemsearch and replacestring grow linearly with their input: compare the
// times per item across sizes (10,000 against 100,000 items, 1 MB against
// 10 MB of text).  stringcase on 10 MB of bytes and of UTF-8 text.
#include <benchmark/benchmark.h>

#include "rexx_bench.h"

using tavimor::bench::call_entry;
using tavimor::bench::run_in_rexx;

static void BM_StemSearch(benchmark::State& state) {
    const long n = state.range(0);
    run_in_rexx("do i = 1 to " + std::to_string(n) + "; s.i = 'item number' i 'of the list'; end; s.0 = " +
                    std::to_string(n),
                [&] {
                    for (auto _ : state) benchmark::DoNotOptimize(call_entry(stemsearch, {"NUMBER 7", "s", "", "r"}));
                });
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StemSearch)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

static void BM_ReplaceString(benchmark::State& state) {
    const long kb = state.range(0);
    run_in_rexx("base = copies('alpha beta gamma ', " + std::to_string(kb * 1024 / 17) + ")", [&] {
        for (auto _ : state) {
            benchmark::DoNotOptimize(call_entry(replacestring, {"base", "BETA", "beta"}));
            benchmark::DoNotOptimize(call_entry(replacestring, {"base", "beta", "BETA", "EXACT"}));
        }
    });
    state.SetBytesProcessed(state.iterations() * kb * 1024 * 2);
}
// Both sizes past the last-level cache, so that the ratio shows growth, not the
// step from the cache to memory.
BENCHMARK(BM_ReplaceString)->Arg(16384)->Arg(163840)->Unit(benchmark::kMillisecond);

// Upper case of 10 MB: bytes through the code page, and UTF-8 text of
// several scripts through C.UTF-8.
static void BM_StringCase(benchmark::State& state) {
    const bool utf8 = state.range(0) != 0;
    const std::string piece = utf8 ? "'Zo\u00EB \u0141\u00F3d\u017A \u0395\u03BB\u03AD\u03BD\u03B7 \u6771\u4EAC '"
                                   : "'Zoe Lodz Eleni Tokyo and '";
    const long size = 10L << 20;
    run_in_rexx("base = copies(" + piece + ", " + std::to_string(size) + " % length(" + piece + "))", [&] {
        for (auto _ : state) {
            benchmark::DoNotOptimize(call_entry(stringcase, {"base", "U"}));
            benchmark::DoNotOptimize(call_entry(stringcase, {"base", "L"}));
        }
    });
    state.SetBytesProcessed(state.iterations() * size * 2);
    state.SetLabel(utf8 ? "UTF-8 text" : "bytes");
}
BENCHMARK(BM_StringCase)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
