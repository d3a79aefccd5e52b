// Speed of the date engine: day-number round trips, and day arithmetic whose
// cost must not grow with the distance moved.
#include <benchmark/benchmark.h>

#include <string>

#include "dates/date_engine.h"
#include "dates/date_pattern.h"

using namespace tavimor::dates;

// One million day numbers to dates and back, across the whole calendar.
static void RoundTripMillionDays(benchmark::State& state) {
    for (auto _ : state) {
        daynum agree = 0;
        for (daynum k = 0; k < 1'000'000; ++k) {
            const daynum n = k * 1096095 / 1'000'000 + 1;
            agree += day_number(date_from_day_number(n)) == n;
        }
        benchmark::DoNotOptimize(agree);
    }
    state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(RoundTripMillionDays)->Unit(benchmark::kMillisecond);

// add_days over distances from one day to a million: the time stays flat.
static void AddDaysByDistance(benchmark::State& state) {
    const std::int64_t days = state.range(0);
    for (auto _ : state) benchmark::DoNotOptimize(add_days("15-06-1900", days));
}
BENCHMARK(AddDaysByDistance)->RangeMultiplier(100)->Range(1, 1'000'000);

static void FormatCookieDate(benchmark::State& state) {
    const DateTime t{2009, 1, 5, 9, 7, 3};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            format_date_pattern("ddd, dd\"-\"mmmm\"-\"yyyy hh:nn:ss \"GMT\"", t));
}
BENCHMARK(FormatCookieDate);
