// Environment lookup: exact name first, then without regard to ASCII case.
#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

#include "platform/ascii.h"

// Looks a variable up in two passes: getenv for the exact name, then a scan of environ whose first
// match in ASCII letter case wins. The value is returned as a copy.
extern char** environ;

namespace tavimor::platform {

std::optional<std::string> environment(std::string_view name) {
    const std::string key(name);
    if (const char* v = std::getenv(key.c_str())) return std::string(v);
    if (name.empty() || environ == nullptr) return std::nullopt;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        // Equal lengths are required first, so "PATHS=x" cannot match PATH.
        if (eq == nullptr || static_cast<std::size_t>(eq - *e) != name.size()) continue;
        if (equal_nocase(std::string_view(*e, name.size()), name)) return std::string(eq + 1);
    }
    return std::nullopt;
}

}  // namespace tavimor::platform
