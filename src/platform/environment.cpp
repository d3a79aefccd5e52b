// Environment lookup: exact name first, then without regard to ASCII case.
#include "platform/environment.h"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tavimor::platform {

namespace {
char fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}

std::optional<std::string> environment(std::string_view name) {
    const std::string key(name);
    if (const char* v = std::getenv(key.c_str())) return std::string(v);
    if (name.empty() || environ == nullptr) return std::nullopt;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq == nullptr || static_cast<std::size_t>(eq - *e) != name.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = fold((*e)[i]) == fold(name[i]);
        if (same) return std::string(eq + 1);
    }
    return std::nullopt;
}

}  // namespace tavimor::platform
