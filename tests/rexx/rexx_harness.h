// Runs REXX programs for the tests: in-process through the interpreter's
// RexxStart (with the library loaded by the real loader), or as a child
// process with a prepared environment and standard input.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavimor::test {

struct RexxResult {
    long rc = 0;         // RexxStart's return: 0, or a negative REXX error number
    std::string result;  // what the program returned
    short retcode = 0;
};

// Runs source as an in-storage program called as a function.  Unless raw,
// the program starts by registering and loading the library and by turning
// off the "unknown function runs as a command" behaviour.
RexxResult rexx(std::string_view source, const std::vector<std::optional<std::string>>& args = {},
                bool raw = false);

// Shorthand: the program's result text; fails the test when rc is not 0.
std::string rexx_value(std::string_view source,
                       const std::vector<std::optional<std::string>>& args = {});

struct ProcessResult {
    int exit_code = -1;  // exit status, or -signal
    std::string out;     // standard output, byte for byte
};

// Runs argv with exactly env as its environment, feeding input on standard input.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, std::string_view input = {});

// The bytes as lower-case hexadecimal digits, two to a byte (for messages
// that compare binary values).
std::string hex_text(std::string_view bytes);

// Writes a REXX script file (starting with the loader lines) into a fresh
// temporary folder and returns its path.
std::string write_script(std::string_view name, std::string_view body);

// The same, but any user may read and run the script (for unprivileged_run).
std::string write_shared_script(std::string_view name, std::string_view body);

// argv run as the unprivileged user nobody when this process is root (whom
// permissions do not stop), as it stands otherwise.  The child finds the
// library in a copy that any user may read, so that a build in a folder
// closed to others (a clone in root's home) still serves it.
std::vector<std::string> unprivileged_run(std::vector<std::string> argv);

// The full path of a copy of the library under test that every user may
// read, made once per test program.
std::string readable_library();

// Environment for child processes: LD_LIBRARY_PATH and PATH of this process
// plus the given variables.
std::map<std::string, std::string> child_env(const std::map<std::string, std::string>& extra = {});

// Environment for ordinary tools (curl, a web server): PATH only, never
// the sanitizer preload, which hangs some of them.
std::map<std::string, std::string> tool_env(const std::map<std::string, std::string>& extra = {});

// The whole content of a file ("" when it cannot be read).
std::string read_file(const std::string& path);

// Writes a file with exactly these bytes, replacing what it held.
void write_file(const std::string& path, std::string_view bytes);

// How a program ended whose standard output was read for `take` bytes and
// then closed, as a web server does when the browser goes away.
struct ReaderLeft {
    int status = -1;         // as waitpid gives it
    std::size_t taken = 0;  // bytes read before closing
};
// Runs argv (a path, not searched for) with env and SIGPIPE in its default
// action, standard output on such a pipe.
ReaderLeft run_with_reader_leaving(const std::vector<std::string>& argv,
                                   const std::map<std::string, std::string>& env, std::size_t take);

// A loopback port that nothing listens on right now.
int free_port();

// A socket listening on 127.0.0.1 at an ephemeral port (its number in
// port); the caller closes it.
int loopback_listener(int& port, int backlog = 8);

// True when something accepts connections on the loopback port.
bool port_accepts(int port);

// A fresh temporary folder, removed at exit.
std::string temp_dir();

// In a sanitizer build, the LD_PRELOAD value an uninstrumented child
// process (the interpreter, a web server's CGI child) needs; "" otherwise.
std::string sanitizer_preload();

// The lines every script starts with.
extern const char* const load_prelude;

}  // namespace tavimor::test
