// Bounded waits on a socket for the network clients, and the site-wide
// settings that bound them.  Every wait for a connect, for room to send or
// for data ends at its deadline, and a signal that interrupts it (the web
// server's SIGTERM) ends it at once: the wait is not started again, so the
// call returns and the interpreter's own HALT handling can run.
#pragma once

#include <cstddef>

#include "platform/tls.h"

namespace tavimor::platform {

// Longest wait, in whole seconds, for a connect or for data or room to
// send (default 60; 0 waits for ever).  Read from the environment only.
inline constexpr const char* net_timeout_setting = "TAVIMOR_NET_TIMEOUT";
// Largest answer (a document, a message) a client takes, in bytes
// (default 256 MiB).  Read from the environment only.
inline constexpr const char* net_max_bytes_setting = "TAVIMOR_NET_MAX_BYTES";

inline constexpr long long default_net_timeout_seconds = 60;
inline constexpr std::size_t default_net_max_bytes = std::size_t{256} << 20;

// The settings as the environment gives them now; anything but a whole
// number of digits is the default.
long long net_timeout_ms();  // 0: no limit
std::size_t net_max_bytes();

// Milliseconds of the steady clock poll() measures against.
long long steady_now_ms();

// A deadline limit_ms from now; none when limit_ms is 0 or less.
Deadline deadline_after(long long limit_ms);

bool deadline_passed(Deadline deadline);

enum class WaitResult { ready, timed_out, interrupted, failed };

// While one is held (on this thread), the signals that end a CGI process
// (SIGTERM, SIGINT, SIGHUP) are held back outside the waits and let in only
// during them, so one that arrives while a client is busy between two
// waits still ends the next wait, and signal_pending() sees it at once.
// Releasing the last lets any held signal through to its handler.
class SignalGate {
public:
    SignalGate();
    ~SignalGate();
    SignalGate(const SignalGate&) = delete;
    SignalGate& operator=(const SignalGate&) = delete;
};

// Lets the held-back signals in while it lives, for waits that are not
// wait_ready's (the TLS library's): they then end those waits as EINTR.
class OpenSignalGate {
public:
    OpenSignalGate();
    ~OpenSignalGate();
    OpenSignalGate(const OpenSignalGate&) = delete;
    OpenSignalGate& operator=(const OpenSignalGate&) = delete;

private:
    bool opened_ = false;
};

// A held-back ending signal is waiting for its handler.
bool signal_pending();

// Waits until fd can be read (or, for_writing, written) or the deadline
// passes.  An error or hang-up on fd counts as ready: the next call on it
// reports what happened.  A signal (EINTR) gives interrupted and is never
// retried; under a SignalGate so does one that arrived before the wait.
WaitResult wait_ready(int fd, bool for_writing, Deadline deadline);

}  // namespace tavimor::platform
