// Reading a 100 MB POST body, side by side with cat of the same file into
// /dev/null: once the library's reader alone, once a whole CGI run of
// getformdata in a child interpreter (which also stores the body in the
// script's variable).
#include <benchmark/benchmark.h>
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
