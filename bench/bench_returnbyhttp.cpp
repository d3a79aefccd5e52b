// A 100 MB file download through returnbyhttp, against cat copying the same
// file to /dev/null: the download should cost at most twice as much.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tavimor.h"

// Times an in-process download call and a spawned cat over the same 100 MiB temporary file, so
// that their byte rates can be compared. The first benchmark to run creates the file and the other
// reuses it. Both send their output to /dev/null: the download by redirecting this process's
// descriptor 1, cat by redirecting only the child's.
extern char** environ;

namespace {

constexpr std::size_t file_size = 100u << 20;

const std::string& bench_file() {
    static const std::string path = [] {
        char tmpl[] = "/tmp/tavimor-bench-XXXXXX";
        const int fd = mkstemp(tmpl);
        std::string block(1 << 20, 'x');
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 31 + 7);
        // Block size divides file_size exactly, so 100 writes of 1 MiB end on the full size; a
        // short write aborts, since the byte rates assume that size.
        for (std::size_t done = 0; done < file_size; done += block.size())
            if (write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) std::abort();
        close(fd);
        std::atexit([] { std::remove(bench_file().c_str()); });
        return std::string(tmpl);
    }();
    return path;
}

// Standard output goes to /dev/null while the loop runs; the report after.
class QuietStdout {
public:
    QuietStdout() {
        // Flushed before the switch, or report text still buffered would end up in /dev/null.
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        // Flushed while descriptor 1 is still /dev/null, so buffered download output cannot spill
        // into the report.
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

void BM_ReturnByHttpFile(benchmark::State& state) {
    std::string source = bench_file();
    RXSTRING arg{source.size(), source.data()};
    char buf[256];
    QuietStdout quiet;
    for (auto _ : state) {
        // Rebuilt on every pass because the call overwrites the result's length and may change its
        // pointer.
        RXSTRING result{sizeof buf, buf};
        returnbyhttp("RETURNBYHTTP", 1, &arg, nullptr, &result);
        if (result.strlength != 1 || result.strptr[0] != '0') state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

void BM_CatToDevNull(benchmark::State& state) {
    std::string file = bench_file();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char cat[] = "/bin/cat";
    char* argv[] = {cat, file.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawn(&pid, cat, &actions, nullptr, argv, environ) != 0) state.SkipWithError("no cat");
        int status = 0;
        waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file_size));
}

}  // namespace

BENCHMARK(BM_ReturnByHttpFile)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is needed here: cat works in a child, whose CPU time this process's own clock leaves
// out.
BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();
