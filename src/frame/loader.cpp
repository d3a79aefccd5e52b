// The loader: registers every entry point of the function list with the
// interpreter.  The handlers are handed over by address: the interpreter then
// has no symbol of its own to look up per name, which is most of what loading
// the library costs a short script.
#include "frame/call.h"
#include "frame/entry_points.h"
#include "tavimor.h"

// TavimorLoadFuncs() -> "" (status 40 when given any argument)
extern "C" TAVIMOR_EXPORT __attribute__((hot)) APIRET APIENTRY TavimorLoadFuncs(PCSZ, ULONG argc, PRXSTRING, PCSZ,
                                                           PRXSTRING result) {
    if (result != nullptr) result->strlength = 0;
    if (argc > 0) return 40;
    // A refused registration (already registered, say) changes nothing.
#define TAVIMOR_REGISTER_ENTRY(name, ...) RexxRegisterFunctionExe(#name, &name);
    TAVIMOR_ENTRY_POINTS(TAVIMOR_REGISTER_ENTRY)
#undef TAVIMOR_REGISTER_ENTRY
    return 0;
}
