// The loader: registers every row of the function table with the interpreter.
#include <cstring>

#include "frame/call.h"

extern "C" TAVIMOR_EXPORT APIRET APIENTRY TavimorLoadFuncs(PCSZ, ULONG argc, PRXSTRING, PCSZ,
                                                           PRXSTRING result) {
    if (result != nullptr) result->strlength = 0;
    if (argc > 0) return 40;
    for (const auto& row : tavimor::frame::function_table) {
        char name[32];
        static_assert(sizeof name > 21, "room for the longest name");
        std::memcpy(name, row.name.data(), row.name.size());
        name[row.name.size()] = '\0';
        // A refused registration (already registered, say) changes nothing.
        RexxRegisterFunctionDll(name, "TAVIMOR", name);
    }
    return 0;
}
