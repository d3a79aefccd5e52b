// Test harness: in-process REXX runs and child-process runs.
#include "rexx/rexx_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#define INCL_RXSHV
#define INCL_RXFUNC
#include <gtest/gtest.h>
#include <rexxsaa.h>

#if defined(__SANITIZE_ADDRESS__)
// Options for the sanitized test programs themselves.
extern "C" const char* __asan_default_options() { return "abort_on_error=1:detect_leaks=1"; }
// The sanitizer run-time calls this at start-up for its defaults, and UBSAN_OPTIONS can still
// override them. With halt_on_error a finding ends the test program instead of only being printed.
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
#endif

namespace tavimor::test {

namespace {
// No test restarts the machine or sets its clock: unless the environment
// already chose a replacement, the restart does nothing and every clock
// request is refused, in this process and in every child it starts.
const bool safe_actions = [] {
    // The last argument 0 keeps a value that is already set. This runs during static
    // initialization, before main, and child_env later copies both names to the children.
    setenv("TAVIMOR_RESTART_COMMAND", "", 0);
    setenv("TAVIMOR_SETCLOCK", "refuse", 0);
    return true;
}();

// The argument and environment arrays of an execve, made before the fork.
class ExecVectors {
public:
    // The pointer arrays are filled only after their string vectors are complete, since growing a
    // vector moves its strings and would leave earlier pointers dangling. For the same reason an
    // object must not be copied: the copy's pointers would still refer to the source's strings.
    ExecVectors(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
        : args_(argv) {
        for (const auto& [k, v] : env) env_.push_back(k + "=" + v);
        for (auto& a : args_) argp_.push_back(a.data());
        argp_.push_back(nullptr);
        for (auto& e : env_) envp_.push_back(e.data());
        envp_.push_back(nullptr);
    }
    // Only returns when the program could not be started.
    void run() {
        if (!args_.empty()) execve(argp_[0], argp_.data(), envp_.data());
    }

private:
    std::vector<std::string> args_, env_;
    std::vector<char*> argp_, envp_;
};
}  // namespace

// Finds the sanitizer libraries mapped into this very process, so a child can preload the same
// files. The result is empty when neither is mapped, and "asan path:ubsan path" when both are.
std::string sanitizer_preload() {
    std::string asan, ubsan, line;
    std::ifstream maps("/proc/self/maps");
    while (std::getline(maps, line)) {
        // The path is the rest of the line from its first slash; mappings without a file have none
        // and are skipped.
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (path.find("/libasan.so") != std::string::npos) asan = path;
        if (path.find("/libubsan.so") != std::string::npos) ubsan = path;
    }
    // The address sanitizer's run-time must come first.
    return asan.empty() ? ubsan : ubsan.empty() ? asan : asan + ":" + ubsan;
}

const char* const load_prelude =
    "options NOEXT_COMMANDS_AS_FUNCS; call RxFuncAdd 'TavimorLoadFuncs', 'TAVIMOR', "
    "'TavimorLoadFuncs'; call TavimorLoadFuncs;";

RexxResult rexx(std::string_view source, const std::vector<std::optional<std::string>>& args,
                bool raw) {
    std::string program = raw ? std::string(source) : std::string(load_prelude) + std::string(source);
    program += "\n";
    std::vector<RXSTRING> argv(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        // A missing optional becomes a null string pointer, which REXX treats as an omitted
        // argument. An empty string is different: its pointer is not null, so the argument counts
        // as given. The pointers borrow from args, which must outlive the run.
        if (args[i]) {
            argv[i].strptr = const_cast<char*>(args[i]->data());
            argv[i].strlength = args[i]->size();
        } else {
            argv[i].strptr = nullptr;
            argv[i].strlength = 0;
        }
    }
    RXSTRING instore[2];
    instore[0].strptr = program.data();
    instore[0].strlength = program.size();
    instore[1].strptr = nullptr;
    instore[1].strlength = 0;
    // With a null pointer here the interpreter allocates the result itself, so it must be released
    // with RexxFreeMemory, as must any program image it leaves in instore[1].
    RXSTRING result{0, nullptr};
    SHORT retcode = 0;
    RexxResult r;
    r.rc = static_cast<long>(RexxStart(static_cast<LONG>(argv.size()), argv.empty() ? nullptr : argv.data(),
                                       "tavimortest", instore, "SYSTEM", RXFUNCTION, nullptr, &retcode,
                                       &result));
    r.retcode = retcode;
    if (result.strptr != nullptr) {
        r.result.assign(result.strptr, result.strlength);
        RexxFreeMemory(result.strptr);
    }
    if (instore[1].strptr != nullptr) RexxFreeMemory(instore[1].strptr);
    return r;
}

// The check does not stop the test: after a failure the caller still gets the result, usually
// empty, and carries on.
std::string rexx_value(std::string_view source, const std::vector<std::optional<std::string>>& args) {
    const RexxResult r = rexx(source, args);
    EXPECT_EQ(r.rc, 0) << "REXX program failed:\n" << source;
    return r.result;
}

// Input and output are served in one poll loop. Writing all input first could deadlock, with the
// child blocked on a full output pipe while this process is blocked on a full input pipe. Standard
// error is not captured.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, std::string_view input) {
    ProcessResult r;
    int in_pipe[2], out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return r;
    ExecVectors exec(argv, env);

    const pid_t pid = fork();
    if (pid == 0) {
        // The test process ignores SIGPIPE; the child must not inherit that.
        signal(SIGPIPE, SIG_DFL);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        close(in_pipe[0]);
        // If the child kept this write end open, it would never see the end of its own standard
        // input.
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(out_pipe[1]);
        exec.run();
        // _exit skips static destructors; a plain exit would run the child's copy of ~TempDirs and
        // delete folders the parent still uses.
        _exit(127);
    }
    close(in_pipe[0]);
    // While the parent held this end, the read below could never report end of file.
    close(out_pipe[1]);
    // A child that closes its input early then causes a write error here instead of killing the
    // test program. The setting stays in force after the return.
    signal(SIGPIPE, SIG_IGN);
    std::size_t written = 0;
    int in_fd = in_pipe[1];
    if (input.empty()) {
        close(in_fd);
        in_fd = -1;
    } else {
        // POLLOUT promises room for only part of a large input, so a blocking write could still
        // stall while output waits to be read.
        fcntl(in_fd, F_SETFL, O_NONBLOCK);
    }
    char buf[65536];
    for (;;) {
        pollfd fds[2];
        int n = 0;
        fds[n++] = {out_pipe[0], POLLIN, 0};
        if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
        if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // fds[1] is filled only while the input is open, so in_fd must be tested first.
        if (in_fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = write(in_fd, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            // On an error such as EPIPE the rest of the input is given up by counting it as
            // written, which leads to the close below.
            if (w < 0 && errno != EAGAIN) written = input.size();
            if (written >= input.size()) {
                close(in_fd);
                in_fd = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = read(out_pipe[0], buf, sizeof buf);
            // End of file comes when every holder of the write end has closed it, including any
            // process the child started, not simply when the child exits.
            if (got <= 0) break;
            r.out.append(buf, static_cast<std::size_t>(got));
        }
    }
    if (in_fd >= 0) close(in_fd);
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit gives its status, with 127 also standing for a failed start; death by a signal
    // gives the negated number, so SIGKILL is -9.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    return r;
}

namespace {
// Tests that run clients from several threads at once make folders at
// once: the list is guarded.
struct TempDirs {
    std::mutex guard;
    std::vector<std::string> dirs;
    ~TempDirs() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        for (const auto& d : dirs) std::filesystem::remove_all(d, ec);
    }
};
TempDirs temp_dirs;
}  // namespace

std::string temp_dir() {
    char tmpl[] = "/tmp/tavimor-test-XXXXXX";
    const char* d = mkdtemp(tmpl);
    std::string dir = d ? d : "/tmp";
    // Only a folder made here is registered. Listing the /tmp fallback would make the clean-up
    // remove everything under /tmp.
    if (d) {
        const std::lock_guard<std::mutex> lock(temp_dirs.guard);
        temp_dirs.dirs.push_back(dir);
    }
    return dir;
}

std::string write_script(std::string_view name, std::string_view body) {
    const std::string path = temp_dir() + "/" + std::string(name);
    std::ofstream f(path, std::ios::binary);
    f << "/* test script */\n" << load_prelude << "\n" << body << "\n";
    f.close();
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

std::string write_shared_script(std::string_view name, std::string_view body) {
    // mkdtemp makes the folder accessible to its owner only, so the folder must be opened as well
    // as the file before another user can reach the script.
    const std::string path = write_script(name, body);
    ::chmod(std::filesystem::path(path).parent_path().c_str(), 0755);
    ::chmod(path.c_str(), 0755);
    return path;
}

std::string readable_library() {
    // The static makes one copy per process, on first use, even when several threads ask at once.
    static const std::string copy = [] {
        const std::string folder = temp_dir();
        const std::string target = folder + "/libtavimor.so";
        std::error_code ec;
        std::filesystem::copy_file(TAVIMOR_LIBRARY, target, ec);
        ::chmod(folder.c_str(), 0755);
        ::chmod(target.c_str(), 0755);
        return target;
    }();
    return copy;
}

std::vector<std::string> unprivileged_run(std::vector<std::string> argv) {
    // Only root can change user, so for anyone else argv is returned unchanged. For root, env runs
    // after the switch and points LD_LIBRARY_PATH at the readable copy, overriding an inherited
    // value: "prog x" becomes "setpriv ... env LD_LIBRARY_PATH=folder prog x".
    if (::geteuid() == 0) {
        const std::string folder = std::filesystem::path(readable_library()).parent_path();
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                   "/usr/bin/env", "LD_LIBRARY_PATH=" + folder});
    }
    return argv;
}

// The child gets only the listed variables, those that are set. The sanitizer settings replace
// inherited ones, and extra is applied last, so a test can override anything.
std::map<std::string, std::string> child_env(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env;
    for (const char* k : {"LD_LIBRARY_PATH", "PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LD_PRELOAD",
                          "TAVIMOR_RESTART_COMMAND", "TAVIMOR_SETCLOCK"})
        if (const char* v = std::getenv(k)) env[k] = v;
    // An uninstrumented interpreter needs the sanitizer run-times preloaded
    // to load the instrumented library.
    if (const std::string preload = sanitizer_preload(); !preload.empty()) {
        env["LD_PRELOAD"] = preload;
        // The interpreter's own allocations are not ours to judge.
        env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
        env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1";
    }
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
}

}  // namespace tavimor::test

namespace tavimor::test {


std::string read_file(const std::string& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void write_file(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Takes at most the given number of bytes and then closes the pipe, so that a child still writing
// meets a reader that has gone. If the child ends early, taken stays below take.
ReaderLeft run_with_reader_leaving(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::string>& env, std::size_t take) {
    ReaderLeft left;
    int out[2];
    if (argv.empty() || pipe(out) != 0) return left;
    ExecVectors exec(argv, env);
    const pid_t pid = fork();
    if (pid == 0) {
        // An ignored signal stays ignored across execve, and run_process leaves SIGPIPE ignored in
        // this process.
        signal(SIGPIPE, SIG_DFL);
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        exec.run();
        _exit(127);
    }
    close(out[1]);
    char buf[4096];
    while (left.taken < take) {
        const ssize_t n = read(out[0], buf, std::min(sizeof buf, take - left.taken));
        if (n <= 0) break;
        left.taken += static_cast<std::size_t>(n);
    }
    // The close must come before the wait: a child blocked on a full pipe would otherwise never
    // end. The status stored is the raw wait status, unlike run_process's exit_code.
    close(out[0]);
    if (pid > 0) waitpid(pid, &left.status, 0);
    return left;
}

namespace {
// A socket bound to 127.0.0.1 at a port of the kernel's choice.
int bound_loopback(int& port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Zeroing the address leaves port 0, which asks the kernel to choose; getsockname then reads
    // the choice back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return s;
}
}  // namespace

// Nothing holds the port after the return; loopback_listener is the one that keeps its socket
// open.
int free_port() {
    int port = 0;
    ::close(bound_loopback(port));
    return port;
}

// The caller owns the returned socket and must close it. The kernel completes connections up to
// the backlog even before anyone calls accept.
int loopback_listener(int& port, int backlog) {
    const int s = bound_loopback(port);
    ::listen(s, backlog);
    return s;
}

// The probe is a real connection, closed at once, so a server under test sees a client that sends
// nothing.
bool port_accepts(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// Unlike child_env, this passes no library path, preload or sanitizer options, so outside tools
// run without them.
std::map<std::string, std::string> tool_env(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env;
    for (const char* k : {"PATH", "HOME"})
        if (const char* v = std::getenv(k)) env[k] = v;
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
}

std::string hex_text(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * bytes.size());
    for (const char ch : bytes) {
        // Where char is signed, a byte such as FF would be negative and index before the table; as
        // unsigned, AF splits into 10 and 15, giving "af".
        const auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace tavimor::test
