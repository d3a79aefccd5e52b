// Runs library functions inside a real interpreter call for benchmarks: a
// REXX program prepares the script's variables and calls "benchhook", a C++
// external function whose body (given by the benchmark) then calls the
// library's entry points directly, within the program's variable pool.
#pragma once

#include <functional>
#include <string>

#include "tavimor.h"

namespace tavimor::bench {

inline std::function<void()>& hook_body() {
    static std::function<void()> body;
    return body;
}

inline APIRET APIENTRY benchhook(PCSZ, ULONG, PRXSTRING, PCSZ, PRXSTRING result) {
    hook_body()();
    result->strlength = 0;
    return 0;
}

// Calls an entry point with string arguments; returns its result text.
inline std::string call_entry(RexxFunctionHandler* entry, std::initializer_list<std::string> args) {
    RXSTRING argv[8];
    std::size_t n = 0;
    for (const auto& a : args) {
        argv[n].strptr = const_cast<char*>(a.data());
        argv[n].strlength = a.size();
        ++n;
    }
    char buffer[256];
    RXSTRING result{sizeof buffer, buffer};
    entry("bench", static_cast<ULONG>(n), argv, "SESSION", &result);
    return std::string(result.strptr, result.strlength);
}

// Runs setup (REXX source) and then body inside the same program.
inline void run_in_rexx(const std::string& setup, std::function<void()> body) {
    static const bool registered = [] {
        RexxRegisterFunctionExe("benchhook", benchhook);
        return true;
    }();
    (void)registered;
    hook_body() = std::move(body);
    std::string program = setup + "\ncall benchhook\nreturn ''\n";
    RXSTRING instore[2] = {{program.size(), program.data()}, {0, nullptr}};
    RXSTRING result{0, nullptr};
    SHORT rc = 0;
    RexxStart(0, nullptr, "bench", instore, "SYSTEM", RXFUNCTION, nullptr, &rc, &result);
    if (result.strptr) RexxFreeMemory(result.strptr);
    if (instore[1].strptr) RexxFreeMemory(instore[1].strptr);
}

}  // namespace tavimor::bench
