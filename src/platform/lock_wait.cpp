// Bounded lock waits: polling with LOCK_NB and growing sleeps, SIGTERM's
// disposition set to its default for the duration of the wait.
#include "platform/lock_wait.h"

#include <sys/file.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/environment.h"

namespace tavimor::platform {

namespace {

constexpr long default_timeout_seconds = 30;

}  // namespace

// A whole number of seconds; anything else (a sign, a fraction, more than
// nine digits) is the default.
long lock_timeout_seconds() {
    const std::optional<std::string> value = environment(lock_timeout_setting);
    if (!value) return default_timeout_seconds;
    std::string_view v = *value;
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    if (v.empty() || v.size() > 9) return default_timeout_seconds;
    long seconds = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return default_timeout_seconds;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}

namespace {

// The interpreter's SIGTERM handler returns into the interrupted call, so a
// script stuck waiting could not be stopped; an ignored SIGTERM stays ignored.
class TermEndsProcess {
public:
    TermEndsProcess() {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        sigemptyset(&fallback.sa_mask);
        saved_ = ::sigaction(SIGTERM, &fallback, &previous_) == 0;
        if (saved_ && previous_.sa_handler == SIG_IGN) {
            ::sigaction(SIGTERM, &previous_, nullptr);
            saved_ = false;
        }
        sigset_t term;
        sigemptyset(&term);
        sigaddset(&term, SIGTERM);
        unblocked_ = ::pthread_sigmask(SIG_UNBLOCK, &term, &mask_) == 0;
    }
    ~TermEndsProcess() {
        if (unblocked_) ::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
        if (saved_) ::sigaction(SIGTERM, &previous_, nullptr);
    }
    TermEndsProcess(const TermEndsProcess&) = delete;
    TermEndsProcess& operator=(const TermEndsProcess&) = delete;

private:
    struct sigaction previous_ {};
    sigset_t mask_{};
    bool saved_ = false, unblocked_ = false;
};

bool try_lock(int fd, int how) { return ::flock(fd, how | LOCK_NB) == 0; }

}  // namespace

bool wait_for_lock(int fd, bool exclusive) {
    const int how = exclusive ? LOCK_EX : LOCK_SH;
    if (try_lock(fd, how)) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;

    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::seconds(lock_timeout_seconds());
    const TermEndsProcess term;
    // Short at first, as most holders are writers that finish in
    // milliseconds; never so long that a freed lock waits much.
    auto pause = std::chrono::microseconds(500);
    for (;;) {
        if (try_lock(fd, how)) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        const auto now = clock::now();
        if (now >= deadline) return false;
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
        std::this_thread::sleep_for(pause < left ? pause : left);
        if (pause < std::chrono::milliseconds(20)) pause *= 2;
    }
}

}  // namespace tavimor::platform
