// Speed of the text-string store and of template expansion on large files:
// each benchmark runs at two sizes ten times apart, and the complexity fit
// shows whether the cost grows linearly.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <unordered_map>

#include "text/template_file.h"
#include "text/text_store.h"

using namespace tavimor;

namespace {

std::string bench_dir() {
    static const std::string dir = [] {
        char tmpl[] = "/tmp/tavimor-bench-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return dir;
}

// A store of n entries, the name looked for last.
std::string make_store(long n) {
    const std::string path = bench_dir() + "/store" + std::to_string(n) + ".txt";
    std::ofstream out(path, std::ios::binary);
    for (long i = 0; i < n; ++i) out << "ENTRY" << i << ": the text of entry number " << i << "\r\n";
    return path;
}

void BM_gettextstring(benchmark::State& state) {
    const long n = state.range(0);
    const std::string path = make_store(n);
    const std::string name = "entry" + std::to_string(n - 1);
    for (auto _ : state) {
        const auto content = text::read_store(path);
        const auto found = text::lookup_string(text::Lines(*content), name);
        benchmark::DoNotOptimize(found.text.data());
    }
    state.SetComplexityN(n);
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text::read_store(path)->size()));
}
BENCHMARK(BM_gettextstring)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_settextstring(benchmark::State& state) {
    const long n = state.range(0);
    const std::string path = make_store(n);
    const std::string name = "ENTRY" + std::to_string(n / 2);
    long round = 0;
    for (auto _ : state) {
        const std::string value = "changed " + std::to_string(++round);
        const bool ok = text::update_store(path, [&](std::string_view content) {
            return std::optional<std::string>(text::with_string(text::Lines(content), name, value));
        });
        if (!ok) state.SkipWithError("rewrite failed");
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_settextstring)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// A page of n placeholders (about 51 bytes a placeholder: 5 MB for 100,000),
// with attribute colours and formatted placeholders mixed in.
void BM_gettextfile(benchmark::State& state) {
    const long n = state.range(0);
    std::string text;
    text.reserve(static_cast<std::size_t>(n) * 52);
    for (long i = 0; i < n; i += 2)
        text += "<tr><td class=\"item\" bgcolor=\"#FFEEDD\">#NAME#</td><td class=\"price\" align=\"right\">#R8:PRICE#</td></tr>\n";
    const std::unordered_map<std::string, std::string> vars{{"NAME", "Fountain pen"}, {"PRICE", "24.00"}};
    const text::TemplateLookup lookup = [&](std::string_view name, std::string& value) {
        const auto it = vars.find(std::string(name));
        if (it == vars.end()) return false;
        value = it->second;
        return true;
    };
    const text::TemplateOptions options;
    for (auto _ : state) {
        const std::string out = text::expand_template(text, options, lookup);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetComplexityN(n);
    state.SetBytesProcessed(state.iterations() * static_cast<long>(text.size()));
}
// The last pair (20 MB and 200 MB of template) lies past the last-level cache.
BENCHMARK(BM_gettextfile)->Arg(10000)->Arg(100000)->Arg(400000)->Arg(4000000)->Unit(benchmark::kMillisecond);

}  // namespace
