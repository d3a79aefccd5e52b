// Reading a 100 MB POST body, side by side with cat of the same file into
// /dev/null: once the library's reader alone, once a whole CGI run of
// getformdata in a child interpreter (which also stores the body in the
// script's variable), and the peak memory of that run against the body's
// size: the body read and the interpreter's copy of it, no more.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cgi/form_input.h"

namespace {

const std::string& body_file() {
    static const std::string path = [] {
        const std::string p = "/tmp/tavimor-bench-body-" + std::to_string(getpid());
        std::ofstream f(p, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
        for (int i = 0; i < 100; ++i) f << block;
        std::atexit([] { std::filesystem::remove(body_file()); });
        return p;
    }();
    return path;
}

std::string library_dir() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path().string();
}

}  // namespace

static void BM_CatToDevNull(benchmark::State& state) {
    const std::string cmd = "cat " + body_file() + " > /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cat failed");
    state.SetBytesProcessed(state.iterations() * (100 << 20));
}
BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond);

static void BM_ReadToEnd(benchmark::State& state) {
    for (auto _ : state) {
        std::FILE* f = std::fopen(body_file().c_str(), "rb");
        benchmark::DoNotOptimize(tavimor::cgi::read_body(f, 100 << 20).size());
        std::fclose(f);
    }
    state.SetBytesProcessed(state.iterations() * (100 << 20));
}
BENCHMARK(BM_ReadToEnd)->Unit(benchmark::kMillisecond);

static void BM_GetFormDataProcess(benchmark::State& state) {
    const std::string dir = "/tmp/tavimor-bench-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    {
        std::ofstream s(dir + "/post.rexx");
        s << "call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'; call TavimorLoadFuncs\n"
             "rc = getformdata(); if length(wwwformdata) \\= 104857600 then exit 1; exit 0\n";
    }
    const std::string cmd = "LD_LIBRARY_PATH=" + library_dir() + " REQUEST_METHOD=POST CONTENT_LENGTH=104857600 "
                            "regina " + dir + "/post.rexx < " + body_file();
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("script failed");
    std::filesystem::remove_all(dir);
    state.SetBytesProcessed(state.iterations() * (100 << 20));
}
BENCHMARK(BM_GetFormDataProcess)->Unit(benchmark::kMillisecond);

// Peak resident memory of one getformdata run (ru_maxrss of the child
// alone), as a multiple of the body, given whole and announced as 5 bytes.
static void BM_GetFormDataPeakMemory(benchmark::State& state) {
    const bool whole = state.range(0) != 0;
    const std::string dir = "/tmp/tavimor-bench-rss-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    {
        std::ofstream s(dir + "/post.rexx");
        s << "call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', 'TavimorLoadFuncs'; call TavimorLoadFuncs\n"
             "rc = getformdata(); exit 0\n";
    }
    const std::string script = "LD_LIBRARY_PATH=" + library_dir() + " REQUEST_METHOD=POST CONTENT_LENGTH=" +
                               (whole ? "104857600" : "5") + " exec regina " + dir + "/post.rexx < " + body_file();
    double ratio = 0;
    for (auto _ : state) {
        pid_t pid;
        const char* argv[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("spawn failed");
            break;
        }
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("script failed");
        ratio = static_cast<double>(usage.ru_maxrss) * 1024 / (100 << 20);
    }
    std::filesystem::remove_all(dir);
    state.counters["peak_per_body_byte"] = ratio;
}
BENCHMARK(BM_GetFormDataPeakMemory)->Arg(1)->Arg(0)->Iterations(3)->Unit(benchmark::kMillisecond);
