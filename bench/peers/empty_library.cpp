// A function library with a loader that registers nothing: what loading any
// external library through RxFuncAdd costs the interpreter, for comparison
// with the start-up that TAVIMOR adds.
#define INCL_RXFUNC
#include <rexxsaa.h>

extern "C" __attribute__((visibility("default"))) APIRET APIENTRY TavimorLoadFuncs(PCSZ, ULONG, PRXSTRING, PCSZ,
                                                                                  PRXSTRING result) {
    if (result != nullptr) result->strlength = 0;
    return 0;
}
