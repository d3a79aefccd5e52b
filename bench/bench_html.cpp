// Throughput of the HTML builders on large inputs: lists from texts of many
// lines (the one builder whose input has no size limit) and the largest bar
// graph and calendar.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "html/bar_graph.h"
#include "html/calendar.h"
#include "html/html_list.h"

namespace {

std::string lines(std::size_t count, bool markers) {
    std::string text;
    const char* const prefixes[] = {"*", "**", "**", "continued text", "", "*"};
    for (std::size_t i = 0; i < count; ++i) {
        if (markers) text += prefixes[i % 6];
        text += " item number " + std::to_string(i) + " with some words\r\n";
    }
    return text;
}

void SimpleList(benchmark::State& state) {
    const std::string text = lines(static_cast<std::size_t>(state.range(0)), false);
    for (auto _ : state) benchmark::DoNotOptimize(tavimor::html::simple_list(text, 'u', 0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// Also a tenfold pair of sizes past the last-level cache (about 12 MB and
// 120 MB of lines), which the scaling check takes.
BENCHMARK(SimpleList)->Range(1 << 10, 1 << 18)->Arg(300000)->Arg(3000000);

void MarkerList(benchmark::State& state) {
    const std::string text = lines(static_cast<std::size_t>(state.range(0)), true);
    for (auto _ : state) benchmark::DoNotOptimize(tavimor::html::marker_list(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(MarkerList)->Range(1 << 10, 1 << 18)->Arg(300000)->Arg(3000000);

void GraphOfHundredItems(benchmark::State& state) {
    std::vector<tavimor::html::GraphItem> items;
    for (int i = 0; i < 100; ++i) items.push_back({"label" + std::to_string(i), i * 1.5 - 40, "red", "http://x.org"});
    tavimor::html::GraphSettings settings;
    settings.horizontal = state.range(0) != 0;
    for (auto _ : state) benchmark::DoNotOptimize(tavimor::html::build_graph(settings, items));
}
BENCHMARK(GraphOfHundredItems)->Arg(0)->Arg(1);

void CalendarMonth(benchmark::State& state) {
    const tavimor::html::CalendarOptions options;
    std::vector<std::string> perday(32, "note");
    for (auto _ : state)
        benchmark::DoNotOptimize(state.range(0) ? tavimor::html::build_css_calendar(5, 2010, options, perday, {})
                                                : tavimor::html::build_calendar(5, 2010, options, perday, {}));
}
BENCHMARK(CalendarMonth)->Arg(0)->Arg(1);

}  // namespace
