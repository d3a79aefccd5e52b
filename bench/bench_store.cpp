// Speed of the text-string store and of template expansion on large files:
// each benchmark runs at two sizes ten times apart, and the complexity fit
// shows whether the cost grows linearly.  Then one call of a store of 1,000
// entries, in a file and in a PostgreSQL server of the benchmark's own on
// loopback, through the stores the functions use.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <unordered_map>

#include "text/database_store.h"
#include "text/store_backend.h"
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

// A PostgreSQL server in a temporary folder (as nobody when run as root,
// since the server refuses root), stopped when the program ends; its
// address, or "" when it cannot be started.
std::string database_uri() {
    static const std::string uri = []() -> std::string {
        const std::string dir = bench_dir() + "/pg";
        const std::string bin = "/usr/lib/postgresql/15/bin";
        const std::string as = ::geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
        const std::string port = "54" + std::to_string(10 + ::getpid() % 80);
        const std::string setup = "mkdir -p " + dir + " && chmod 755 " + bench_dir() + " && " +
                                  (as.empty() ? "" : "chown nobody " + dir + " && ") + as + bin + "/initdb -D " +
                                  dir + "/data -U tavimor --auth=trust --no-sync -E UTF8 --locale=C >/dev/null && " +
                                  as + bin + "/pg_ctl -D " + dir + "/data -w -l " + dir + "/log -o '-p " + port +
                                  " -k " + dir + " -c listen_addresses=127.0.0.1' start >/dev/null";
        if (std::system(setup.c_str()) != 0) return "";
        static const std::string stop = as + bin + "/pg_ctl -D " + dir + "/data -m fast stop >/dev/null";
        std::atexit([] { (void)std::system(stop.c_str()); });
        return "postgresql://tavimor@127.0.0.1:" + port + "/postgres?store=bench";
    }();
    return uri;
}

// The same 1,000 entries in a file and in the database.
constexpr long call_entries = 1000;

text::Store* call_store(bool database, std::string& error) {
    static const std::string path = make_store(call_entries);
    static text::FileStore file(path);
    if (!database) return &file;
    static const std::string uri = database_uri();
    if (uri.empty()) {
        error = "no PostgreSQL server could be started";
        return nullptr;
    }
    static text::DatabaseStore db(uri);
    static const bool filled = db.update([](std::string_view) { return text::read_store(path); });
    if (!filled) error = "the database store could not be filled";
    return filled ? &db : nullptr;
}

void BM_store_call_gettextstring(benchmark::State& state) {
    std::string error;
    text::Store* store = call_store(state.range(0) == 1, error);
    if (store == nullptr) return state.SkipWithError(error.c_str());
    const std::string name = "ENTRY" + std::to_string(call_entries - 1);
    for (auto _ : state) {
        const auto content = store->read_name(name);
        const auto found = text::lookup_string(text::Lines(content.value_or("")), name);
        if (!found.found) return state.SkipWithError("entry not found");
        benchmark::DoNotOptimize(found.text.data());
    }
    state.SetLabel(state.range(0) == 1 ? "database" : "file");
}
BENCHMARK(BM_store_call_gettextstring)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_store_call_settextstring(benchmark::State& state) {
    std::string error;
    text::Store* store = call_store(state.range(0) == 1, error);
    if (store == nullptr) return state.SkipWithError(error.c_str());
    const std::string name = "ENTRY" + std::to_string(call_entries / 2);
    long round = 0;
    for (auto _ : state) {
        const std::string value = "changed " + std::to_string(++round);
        if (!store->set_string(name, value)) return state.SkipWithError("write failed");
    }
    state.SetLabel(state.range(0) == 1 ? "database" : "file");
}
BENCHMARK(BM_store_call_settextstring)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
