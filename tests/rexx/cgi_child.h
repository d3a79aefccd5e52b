// Environments for child interpreters in CGI-style tests.  In a sanitizer
// build the library that the child interpreter loads is instrumented while
// the interpreter is not, so the sanitizer runtime that this test program
// uses is preloaded into the child as well.
#pragma once

#include <link.h>

#include <cstring>
#include <map>
#include <string>

#include "rexx/rexx_harness.h"

namespace tavimor::test {

#if defined(__SANITIZE_ADDRESS__)
inline std::string asan_runtime() {
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* out) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "libasan.so") != nullptr) {
                *static_cast<std::string*>(out) = info->dlpi_name;
                return 1;
            }
            return 0;
        },
        &found);
    return found;
}
#endif

// child_env plus, in a sanitizer build, the preloaded runtime.
inline std::map<std::string, std::string> cgi_env(const std::map<std::string, std::string>& extra = {}) {
    auto env = child_env(extra);
#if defined(__SANITIZE_ADDRESS__)
    if (env.find("LD_PRELOAD") == env.end()) env["LD_PRELOAD"] = asan_runtime();
    // The interpreter's own allocations are not this library's to answer for.
    env["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=1";
#endif
    return env;
}

}  // namespace tavimor::test
