// A loader that registers nothing, in a library that carries the C++
// run-time linked in as TAVIMOR does (exceptions, strings, number
// conversion): what the run-time alone adds to a script's start.
#define INCL_RXFUNC
#include <rexxsaa.h>

#include <charconv>
#include <stdexcept>
#include <string>

extern "C" __attribute__((visibility("default"))) APIRET APIENTRY TavimorLoadFuncs(PCSZ, ULONG argc, PRXSTRING argv,
                                                                                  PCSZ, PRXSTRING result) {
    if (result != nullptr) result->strlength = 0;
    try {
        if (argc > 0) {
            const std::string text(argv[0].strptr, argv[0].strlength);
            double value = 0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            if (value < 0) throw std::invalid_argument(text);
        }
    } catch (const std::exception&) {
        return 40;
    }
    return 0;
}
