// Process and machine services on Linux.
#include "platform/process.h"

#include <spawn.h>
#include <sys/reboot.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

// Passed to posix_spawn, so the replacement program inherits this process's environment.
extern char** environ;

namespace tavimor::platform {

void end_process(int code) {
    std::fflush(nullptr);
    // _exit, not exit: the interpreter's exit handlers and static
    // destructors must not run underneath its own active call.
    _exit(code);
}

std::string executable_path() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink cuts a long path silently and adds no terminator, so a result that fills the
        // buffer may be incomplete: 4096 bytes in a 4096-byte buffer leads to another try with
        // 8192.
        if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
        buf.resize(buf.size() * 2);
    }
}

BrokenPipeGuard::BrokenPipeGuard() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Stays false if sigaction fails, so the destructor never installs a disposition that was not
    // saved.
    saved_ = sigaction(SIGPIPE, &ignore, &previous_) == 0;
}

BrokenPipeGuard::~BrokenPipeGuard() {
    if (saved_) sigaction(SIGPIPE, &previous_, nullptr);
}

void restart_computer() {
    // Must come first, as reboot itself does not write out buffered data.
    sync();
    if (const char* replacement = std::getenv(restart_setting)) {
        if (*replacement == '\0') return;
        char* argv[] = {const_cast<char*>(replacement), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, replacement, nullptr, nullptr, argv, environ) != 0) return;
        int status = 0;
        // A signal can interrupt the wait while the child still runs; its exit status is ignored.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return;
    }
    reboot(RB_AUTOBOOT);
}

}  // namespace tavimor::platform
