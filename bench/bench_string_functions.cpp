// stemsearch and replacestring grow linearly with their input: compare the
// times per item across sizes (10,000 against 100,000 items, 1 MB against
// 10 MB of text).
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
