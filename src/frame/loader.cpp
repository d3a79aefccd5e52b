// The loader: registers every entry point of the function table with the
// interpreter.  The handlers are handed over by address: the interpreter then
// has no symbol of its own to look up per name, which is most of what loading
// the library costs a short script.
#include "frame/call.h"
#include "frame/entry_points.h"

#define TAVIMOR_DECLARE_ENTRY(f) extern "C" RexxFunctionHandler f;
TAVIMOR_ENTRY_POINTS(TAVIMOR_DECLARE_ENTRY)
#undef TAVIMOR_DECLARE_ENTRY

extern "C" TAVIMOR_EXPORT __attribute__((hot)) APIRET APIENTRY TavimorLoadFuncs(PCSZ, ULONG argc, PRXSTRING, PCSZ,
                                                           PRXSTRING result) {
    if (result != nullptr) result->strlength = 0;
    if (argc > 0) return 40;
    // A refused registration (already registered, say) changes nothing.
#define TAVIMOR_REGISTER_ENTRY(f) RexxRegisterFunctionExe(#f, &f);
    TAVIMOR_ENTRY_POINTS(TAVIMOR_REGISTER_ENTRY)
#undef TAVIMOR_REGISTER_ENTRY
    return 0;
}
