// File and directory functions against the tools a script would otherwise
// run: getfile / writetofile of a 200 MB file against cp of it, and
// getdirectoryusage over 100,000 files against du -sb.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tavimor.h"

namespace {

namespace fs = std::filesystem;

// The folder for the fixtures, removed when the program ends.
struct Workdir {
    std::string path;
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array. If
    // it fails, path stays empty and the destructor removes nothing.
    Workdir() {
        char tmpl[] = "/tmp/tavimor-bench-files-XXXXXX";
        if (mkdtemp(tmpl) != nullptr) path = tmpl;
    }
    ~Workdir() {
        std::error_code ec;
        // The error_code overload reports a failed removal instead of throwing out of a
        // destructor.
        if (!path.empty()) fs::remove_all(path, ec);
    }
} the_workdir;

const std::string& workdir() { return the_workdir.path; }

// Built on the first call, which the benchmarks make before their timed loops. 200 blocks of 1 MiB
// give the 209,715,200 bytes that they count per iteration.
const std::string& big_file() {
    static const std::string path = [] {
        const std::string p = workdir() + "/big.bin";
        std::ofstream f(p, std::ios::binary);
        std::string block(1 << 20, '\0');
        // The cast keeps the low eight bits: i = 0, 1, 2 give 7, 138 and 13 (269 - 256). As 131 is
        // odd, 256 successive bytes take every value once.
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
        for (int i = 0; i < 200; ++i) f.write(block.data(), static_cast<std::streamsize>(block.size()));
        return p;
    }();
    return path;
}

// 100 folders of 1,000 files give the 100,000 items that the two usage benchmarks report.
const std::string& big_tree() {
    static const std::string path = [] {
        const std::string p = workdir() + "/tree";
        for (int d = 0; d < 100; ++d) {
            const std::string sub = p + "/d" + std::to_string(d);
            fs::create_directories(sub);
            for (int f = 0; f < 1000; ++f) {
                std::ofstream out(sub + "/f" + std::to_string(f), std::ios::binary);
                // Sizes run from 0 to 96 bytes and start again at f = 97; opening the stream
                // creates the file even when it stays empty.
                out << std::string(static_cast<std::size_t>(f % 97), 'x');
            }
        }
        return p;
    }();
    return path;
}

void register_functions() {
    static const bool done = [] {
        RexxRegisterFunctionExe("getfile", getfile);
        RexxRegisterFunctionExe("writetofile", writetofile);
        RexxRegisterFunctionExe("getdirectoryusage", getdirectoryusage);
        return true;
    }();
    (void)done;
}

// The argument strings are passed by pointer, without a copy here, so args must outlive the
// RexxStart call.
std::string run_rexx(const std::string& source, const std::vector<std::string>& args) {
    register_functions();
    std::string program = source + "\n";
    std::vector<RXSTRING> argv(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        argv[i].strptr = const_cast<char*>(args[i].data());
        argv[i].strlength = args[i].size();
    }
    // The first entry holds the source text; the second starts empty and may come back with the
    // interpreter's tokenised form, which is freed below.
    RXSTRING instore[2] = {{program.size(), program.data()}, {0, nullptr}};
    RXSTRING result{0, nullptr};
    SHORT rc = 0;
    RexxStart(static_cast<LONG>(argv.size()), argv.data(), "bench", instore, "SYSTEM", RXFUNCTION, nullptr,
              &rc, &result);
    // A program that returns no value gives an empty string, which fails the callers' comparisons
    // with "0".
    std::string out;
    if (result.strptr != nullptr) {
        out.assign(result.strptr, result.strlength);
        RexxFreeMemory(result.strptr);
    }
    if (instore[1].strptr != nullptr) RexxFreeMemory(instore[1].strptr);
    return out;
}

void run_tool(std::vector<std::string> args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // Sends the tool's output away from the benchmark's own report.
        if (freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
        execvp(argv[0], argv.data());
        // Reached only if execvp fails. _exit skips static destructors, so the child does not
        // delete the work folder that the parent still uses.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
}

void BM_GetFile200MB(benchmark::State& state) {
    const std::string& in = big_file();
    for (auto _ : state) {
        const std::string r = run_rexx("return getfile(arg(1), 'v')", {in});
        if (r != "0") state.SkipWithError("getfile failed");
    }
    state.SetBytesProcessed(state.iterations() * 209715200LL);
}
BENCHMARK(BM_GetFile200MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GetFileWriteToFile200MB(benchmark::State& state) {
    const std::string& in = big_file();
    const std::string out = workdir() + "/copy.bin";
    for (auto _ : state) {
        // REXX joins the two results with a blank, hence "0 0", and evaluates them left to right,
        // so getfile runs before writetofile.
        const std::string r = run_rexx("return getfile(arg(1), 'v') writetofile(arg(2), 'v')", {in, out});
        if (r != "0 0") state.SkipWithError("round trip failed");
    }
    state.SetBytesProcessed(state.iterations() * 209715200LL);
}
BENCHMARK(BM_GetFileWriteToFile200MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Cp200MB(benchmark::State& state) {
    const std::string& in = big_file();
    const std::string out = workdir() + "/cp.bin";
    // From the second iteration on, cp overwrites the file left by the one before.
    for (auto _ : state) run_tool({"cp", in, out});
    state.SetBytesProcessed(state.iterations() * 209715200LL);
}
BENCHMARK(BM_Cp200MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GetDirectoryUsage100k(benchmark::State& state) {
    const std::string& tree = big_tree();
    for (auto _ : state) benchmark::DoNotOptimize(run_rexx("return getdirectoryusage(arg(1), 'SB')", {tree}));
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_GetDirectoryUsage100k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DuSb100k(benchmark::State& state) {
    const std::string& tree = big_tree();
    for (auto _ : state) run_tool({"du", "-sb", tree});
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_DuSb100k)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
