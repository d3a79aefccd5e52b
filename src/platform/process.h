// The running process and the machine it runs on: ending the process,
// the executable's path, quiet handling of a closed standard output, and
// restarting the computer.
#pragma once

#include <csignal>
#include <string>

namespace tavimor::platform {

// Flushes every output stream (the script's own files included), then ends
// the process at once with code.  Nothing of the interpreter runs after it:
// it is in the middle of a call into this library.
[[noreturn]] void end_process(int code);

// Full path of the running program's executable file ("" when unknown).
std::string executable_path();

// While alive, a write to a pipe whose reader has gone fails with EPIPE
// instead of killing the process; the previous disposition comes back after.
class BrokenPipeGuard {
public:
    BrokenPipeGuard();
    ~BrokenPipeGuard();
    BrokenPipeGuard(const BrokenPipeGuard&) = delete;
    BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

private:
    struct sigaction previous_{};
    bool saved_ = false;
};

// Environment variable that replaces the restart: when set, the program it
// names (a path, run without a shell and without arguments) runs instead of
// restarting the computer; when set but empty, nothing happens.
inline constexpr const char* restart_setting = "TAVIMOR_RESTART_COMMAND";

// Writes all file-system buffers to disk, then restarts the computer.
// Returns only when the restart did not happen (no privilege, or a
// replacement action that came back).
void restart_computer();

}  // namespace tavimor::platform
