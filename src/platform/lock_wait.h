// Waiting for an flock lock that another process holds: every wait is
// bounded, and the web server's SIGTERM ends a process that waits.
#pragma once

namespace tavimor::platform {

// Environment variable with the longest wait for a lock, in whole seconds
// (default 30); once it has passed the function fails with its status.
inline constexpr const char* lock_timeout_setting = "TAVIMOR_LOCK_TIMEOUT";

// Takes a shared or an exclusive flock lock on fd.  A lock that is free
// costs one call; a held one is tried again after short sleeps until the
// holder lets go or the time runs out (false).  While it waits, SIGTERM
// has its default action (unless it is ignored), so that it ends the
// process rather than a handler that would only start the wait again.
bool wait_for_lock(int fd, bool exclusive);

// The setting in whole seconds, as the environment gives it now (the
// database store bounds its lock waits by it too).
long lock_timeout_seconds();

}  // namespace tavimor::platform
