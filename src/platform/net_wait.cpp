// Socket waits with poll() against the steady clock, and the network settings.
#include "platform/net_wait.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/environment.h"

namespace tavimor::platform {

namespace {

// A whole number of at most 12 digits, blanks around it allowed; nullopt
// for anything else.
std::optional<long long> digits_setting(const char* name) {
    const std::optional<std::string> value = environment(name);
    if (!value) return std::nullopt;
    std::string_view v = *value;
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    // Twelve digits keep n, and the seconds * 1000 in net_timeout_ms, far inside long long:
    // 999999999999 * 1000 is below 10^15.
    if (v.empty() || v.size() > 12) return std::nullopt;
    long long n = 0;
    for (const char c : v) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The gates held on this thread, and the signal mask from before the first.
thread_local int gate_depth = 0;
// Holds a mask only while gate_depth is above 0; every reader checks that first.
thread_local sigset_t mask_before;

sigset_t ending_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
    return set;
}

}  // namespace

SignalGate::SignalGate() {
    // Only the outermost gate saves the mask. A nested one would save a mask with the signals
    // already blocked, and the waits would then keep them out.
    if (gate_depth++ > 0) return;
    const sigset_t ending = ending_signals();
    // If blocking fails, the current mask is still read, because the destructor and ppoll use
    // mask_before either way.
    if (::pthread_sigmask(SIG_BLOCK, &ending, &mask_before) != 0) ::pthread_sigmask(SIG_BLOCK, nullptr, &mask_before);
}

SignalGate::~SignalGate() {
    if (--gate_depth > 0) return;
    ::pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
}

OpenSignalGate::OpenSignalGate() {
    // With no gate held there is nothing to open; opened_ stays false and the destructor leaves
    // the mask alone.
    if (gate_depth == 0) return;
    opened_ = ::pthread_sigmask(SIG_SETMASK, &mask_before, nullptr) == 0;
}

OpenSignalGate::~OpenSignalGate() {
    if (!opened_) return;
    const sigset_t ending = ending_signals();
    ::pthread_sigmask(SIG_BLOCK, &ending, nullptr);
}

bool signal_pending() {
    if (gate_depth == 0) return false;
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    // A signal the thread had already blocked before the first gate does not count, since the
    // waits would not let it in either.
    for (const int s : {SIGTERM, SIGINT, SIGHUP})
        if (sigismember(&pending, s) == 1 && sigismember(&mask_before, s) == 0) return true;
    return false;
}

long long net_timeout_ms() {
    const long long seconds = digits_setting(net_timeout_setting).value_or(default_net_timeout_seconds);
    return seconds * 1000;
}

std::size_t net_max_bytes() {
    const std::optional<long long> n = digits_setting(net_max_bytes_setting);
    // Zero falls back to the default here, unlike the time-out, where zero means no limit.
    if (!n || *n == 0) return default_net_max_bytes;
    return static_cast<std::size_t>(*n);
}

long long steady_now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Deadline deadline_after(long long limit_ms) {
    if (limit_ms <= 0) return Deadline{};
    return Deadline{steady_now_ms() + limit_ms};
}

bool deadline_passed(Deadline deadline) { return deadline.at_ms >= 0 && steady_now_ms() >= deadline.at_ms; }

WaitResult wait_ready(int fd, bool for_writing, Deadline deadline) {
    pollfd p{fd, static_cast<short>(for_writing ? POLLOUT : POLLIN), 0};
    int wait_ms = -1;
    if (deadline.at_ms >= 0) {
        const long long left = deadline.at_ms - steady_now_ms();
        // A deadline already reached gives timed_out without a look at fd, even if it is ready.
        if (left <= 0) return WaitResult::timed_out;
        wait_ms = left > INT_MAX ? INT_MAX : static_cast<int>(left);
    }
    int n;
    if (gate_depth > 0) {
        // The signals held back are let in for the wait alone, atomically,
        // so none slips in between a check and the wait.
        timespec wait{};
        wait.tv_sec = wait_ms / 1000;
        wait.tv_nsec = static_cast<long>(wait_ms % 1000) * 1'000'000L;
        n = ::ppoll(&p, 1, wait_ms < 0 ? nullptr : &wait, &mask_before);
    } else {
        n = ::poll(&p, 1, wait_ms);
    }
    if (n > 0) return WaitResult::ready;
    // A wait cut to INT_MAX milliseconds, about 24.8 days, can end before its deadline. It is
    // reported as ready, so callers must cope with a socket that has nothing for them yet.
    if (n == 0) return deadline_passed(deadline) ? WaitResult::timed_out : WaitResult::ready;
    return errno == EINTR ? WaitResult::interrupted : WaitResult::failed;
}

}  // namespace tavimor::platform
